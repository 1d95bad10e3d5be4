/*
 * Turns a port number into the address it stands for. A name set for the number wins and is parsed
 * as a device path or a network URL, then joined with its TLS files; otherwise the system's ports
 * are listed, sorted and searched by number. The sort matters beyond display, because a port
 * without a number of its own is known by its place in the sorted list. Mistakes and unknown
 * numbers come back as an address whose summary explains them.
 */
#include "portmap.h"

#include "systemports.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

QString variableFor(short port)
{
    return QStringLiteral("DOVIRAR_COM%1").arg(port);
}

// Names compared as a person reads them: ttyUSB2 before ttyUSB10.
bool naturalLess(const QString &a, const QString &b)
{
    // i and j move separately, as runs of digits may differ in length: in ttyUSB2 and ttyUSB10
    // both reach the digits together, then "2" is shorter than "10" and so comes first.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && a.at(i).isDigit())
                ++i;
            while (j < b.size() && b.at(j).isDigit())
                ++j;
            // Leading zeros aside, the longer run of digits is the larger number.
            const QStringView numberA = QStringView(a).sliced(startA, i - startA);
            const QStringView numberB = QStringView(b).sliced(startB, j - startB);
            const auto significant = [](QStringView digits) {
                qsizetype zeros = 0;
                // Stops before the last digit, so "000" becomes "0" rather than nothing.
                while (zeros + 1 < digits.size() && digits.at(zeros) == QLatin1Char('0'))
                    ++zeros;
                return digits.sliced(zeros);
            };
            const QStringView valueA = significant(numberA);
            const QStringView valueB = significant(numberB);
            if (valueA.size() != valueB.size())
                return valueA.size() < valueB.size();
            if (const int order = valueA.compare(valueB); order != 0)
                return order < 0;
            // Equal numbers, even written as 1 and 01, leave the decision to what follows them.
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    // One name has run out, and the one with nothing left comes first. Where both have, neither is
    // less, and a stable sort keeps them as they were.
    return a.size() - i < b.size() - j;
}

bool isMotherboardPort(const SystemPort &port)
{
    // The slash and the digits tie the match to the last part of the path: /dev/ttyS0 matches,
    // /dev/ttyUSB0 does not.
    static const QRegularExpression motherboard(QStringLiteral("/ttyS[0-9]+$"));
    return motherboard.match(port.location).hasMatch();
}

QString summaryOf(const SystemPort &port)
{
    const QString names =
        port.alias.isEmpty() ? port.location : QStringLiteral("%1 (%2)").arg(port.alias, port.location);
    QStringList details;
    if (!port.description.isEmpty())
        details << port.description;
    if (!port.manufacturer.isEmpty())
        details << port.manufacturer;
    if (!port.serialNumber.isEmpty())
        details << QStringLiteral("serial %1").arg(port.serialNumber);
    if (!port.driver.isEmpty())
        details << QStringLiteral("driver %1").arg(port.driver);
    return details.isEmpty() ? names : QStringLiteral("%1: %2").arg(names, details.join(QStringLiteral(", ")));
}

// The number a port goes by: its own, or its place in port order.
short numberOf(const QList<SystemPort> &ports, qsizetype index)
{
    // The index has meaning only in a list from inPortOrder. For /dev/ttyS0 and /dev/ttyUSB0
    // without numbers of their own, the places 0 and 1 give COM1 and COM2.
    const short own = ports.at(index).number;
    return own > 0 ? own : short(index + 1);
}

// What the system does have, for a port number that stands for nothing.
// Where the system numbers its ports itself, a port has the number it has
// there, and the way to another is said too.
QString whatTheSystemHas(const QList<SystemPort> &ports, short port)
{
    const bool numbered = std::any_of(ports.cbegin(), ports.cend(), [](const SystemPort &p) { return p.number > 0; });
    const QString renumber =
        numbered ? QStringLiteral("; to use one as COM%1:, give it that number in Device Manager (its Port "
                                  "Settings, Advanced), or name it in %2")
                       .arg(port)
                       .arg(variableFor(port))
                 : QString();
    if (ports.isEmpty())
        return QStringLiteral("the system has no serial port");
    QStringList listed;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        const SystemPort &each = ports.at(i);
        // Uses the same numbering as resolve(), so a number shown here is one that the user can
        // ask for.
        listed << QStringLiteral("%1 (COM%2:)")
                      .arg(each.alias.isEmpty() ? each.location : each.alias)
                      .arg(numberOf(ports, i));
    }
    return (ports.size() == 1 ? QStringLiteral("the system has one serial port, %1").arg(listed.first())
                              : QStringLiteral("the system has %1 serial ports, %2")
                                    .arg(ports.size())
                                    .arg(listed.join(QStringLiteral(", "))))
           + renumber;
}

} // namespace

PortMap::PortMap(Named named, Lister lister, Setting setting)
    : m_named(std::move(named))
    , m_lister(std::move(lister))
    , m_setting(std::move(setting))
{
}

// The environment is read at each lookup rather than once here. An unset variable and an empty one
// both give an empty string, which counts as not named.
PortMap PortMap::system()
{
    return PortMap([](short port) { return qEnvironmentVariable(qPrintable(variableFor(port))); },
                   &SystemPorts::list, [](const QString &name) { return qEnvironmentVariable(qPrintable(name)); });
}

// The files a TLS address is proven and known by. Named for an address in
// the clear, they would promise what the connection does not do, so such an
// address is refused; a key without its certificate is of no use.
PortAddress PortMap::withTlsFiles(PortAddress address, short port) const
{
    const QString variable = variableFor(port);
    // For port 3, "_CA" asks for DOVIRAR_COM3_CA.
    const auto named = [&](const char *suffix) { return m_setting(variable + QLatin1String(suffix)); };
    const QString ca = named("_CA");
    const QString certificate = named("_CERT");
    const QString key = named("_KEY");
    // The refusal is a fresh address that keeps just the text as written, so no host or port from
    // the parse goes along with it.
    const auto refused = [&](const QString &why) {
        return PortAddress{PortAddress::Kind::Malformed, address.address, why};
    };
    // A local device has no use for these files, and a malformed address must keep its own
    // explanation.
    if (address.kind == PortAddress::Kind::Device || !address.exists())
        return address;
    if (!address.tls) {
        for (const auto &[suffix, value] : {std::pair{"_CA", ca}, {"_CERT", certificate}, {"_KEY", key}}) {
            if (!value.isEmpty())
                return refused(QStringLiteral("%1%2 is set, but %3 is in the clear: write %4+tls:// to use TLS, "
                                              "or unset %1%2")
                                   .arg(variable, QLatin1String(suffix), address.address,
                                        address.address.left(address.address.indexOf(QLatin1String("://")))));
        }
        return address;
    }
    if (!key.isEmpty() && certificate.isEmpty())
        return refused(QStringLiteral("%1_KEY names a key, but %1_CERT names no certificate for it").arg(variable));
    address.caFile = ca;
    address.certificateFile = certificate;
    // Without a key of its own, the certificate's file is named for both, as one file can hold the
    // two. With neither set, both stay empty.
    address.keyFile = key.isEmpty() ? certificate : key;
    address.namedBy = variable;
    // Added to the summary that resolve() has already put in place, so that one must be set first.
    address.summary += ca.isEmpty() ? QStringLiteral("; TLS, the server proven by the system's CAs")
                                    : QStringLiteral("; TLS, the server proven by %1 (%2_CA)").arg(ca, variable);
    if (!certificate.isEmpty())
        address.summary += QStringLiteral(", with the client certificate %1").arg(certificate);
    return address;
}

PortAddress PortMap::resolve(short port) const
{
    // A name settles the matter even when it is malformed: the search of the system's ports is not
    // tried as a fallback.
    if (const QString named = m_named(port); !named.isEmpty()) {
        PortAddress address = parse(named);
        // A malformed address keeps the summary that says what is wrong with it.
        if (address.exists())
            address.summary = QStringLiteral("%1, named by %2").arg(named, variableFor(port));
        return withTlsFiles(address, port);
    }
    // One sorted list serves both the search and the message, so the two agree on the numbers.
    const QList<SystemPort> ports = inPortOrder(m_lister());
    for (qsizetype i = 0; i < ports.size(); ++i) {
        if (numberOf(ports, i) == port)
            return {PortAddress::Kind::Device, ports.at(i).location, summaryOf(ports.at(i))};
    }
    return {PortAddress::Kind::None, {}, whatTheSystemHas(ports, port)};
}

PortAddress PortMap::parse(const QString &written)
{
    const qsizetype schemeEnd = written.indexOf(QLatin1String("://"));
    // Anything without "://" is taken as a device path, unchecked; whether it exists shows when it
    // is opened.
    if (schemeEnd < 0)
        return {PortAddress::Kind::Device, written, written};

    const auto malformed = [&](const QString &why) {
        return PortAddress{PortAddress::Kind::Malformed, written, why};
    };
    const QString scheme = written.left(schemeEnd);
    // The kind None is a placeholder: each path below either sets a network kind or returns a
    // malformed address.
    PortAddress address{PortAddress::Kind::None, written, written};
    address.tls = scheme.endsWith(QLatin1String("+tls"));
    // Cuts off the four characters of "+tls", so rfc2217+tls and rfc2217 go through the same
    // comparison.
    const QString protocol = address.tls ? scheme.chopped(4) : scheme;
    if (protocol == QLatin1String("rfc2217"))
        address.kind = PortAddress::Kind::Rfc2217;
    else if (protocol == QLatin1String("socket"))
        address.kind = PortAddress::Kind::Socket;
    else
        return malformed(QStringLiteral("unknown scheme \"%1\": the network ports are rfc2217://HOST:PORT "
                                        "and socket://HOST:PORT, and over TLS rfc2217+tls:// and socket+tls://")
                             .arg(scheme));

    // HOST:PORT, with an IPv6 host in brackets; nothing after the port.
    static const QRegularExpression hostAndPort(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9._-]+)):([0-9]+)/?$"));
    const QString rest = written.mid(schemeEnd + 3);
    // Group 1 is a host in brackets, group 2 a plain one, group 3 the port. "[::1]:4000" gives ::1
    // and 4000, while "::1:4000" does not match, as a plain host may hold no colon.
    const QRegularExpressionMatch match = hostAndPort.match(rest);
    if (!match.hasMatch()) {
        // "box" and "box:" lack a port and get the shorter advice; other mismatches get the full
        // form.
        if (!rest.contains(QLatin1Char(':')) || rest.endsWith(QLatin1Char(':')))
            return malformed(QStringLiteral("no port number: write %1://HOST:PORT").arg(scheme));
        return malformed(QStringLiteral("not HOST:PORT: a host is a name, an IPv4 address or an IPv6 "
                                        "address in brackets, and a port a number"));
    }
    bool isNumber = false;
    const uint port = match.captured(3).toUInt(&isNumber);
    // The pattern admits digits of any length, so a number too large for uint fails the conversion
    // and lands here together with 0 and 70000.
    if (!isNumber || port < 1 || port > 65535)
        return malformed(QStringLiteral("port %1 is out of range: ports are 1 to 65535").arg(match.captured(3)));
    address.host = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
    address.port = quint16(port);
    return address;
}

// Orders by the system's numbers first, then aliased ports, then motherboard ports, then the rest
// by location. Without numbers and aliases, plugging in a USB adapter thus leaves the motherboard
// ports with the numbers they had.
QList<SystemPort> PortMap::inPortOrder(QList<SystemPort> ports)
{
    std::stable_sort(ports.begin(), ports.end(), [](const SystemPort &a, const SystemPort &b) {
        // If either port has a number, the order is decided here: 3 comes before 7, and a port
        // without one after both.
        if (a.number > 0 || b.number > 0)
            return a.number > 0 && (b.number == 0 || a.number < b.number);
        if (a.alias.isEmpty() != b.alias.isEmpty())
            return b.alias.isEmpty();
        // Both have an alias or neither does by now, so looking at one is enough.
        if (!a.alias.isEmpty())
            return naturalLess(a.alias, b.alias);
        const bool motherboardA = isMotherboardPort(a);
        const bool motherboardB = isMotherboardPort(b);
        if (motherboardA != motherboardB)
            return motherboardA;
        return naturalLess(a.location, b.location);
    });
    return ports;
}
