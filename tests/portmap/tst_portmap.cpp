// Which address each port number opens: the user's own choice first, then
// the ports the system has, in a stable order; and what is said when there is
// none. The system's ports come from a list the test makes, never from the
// machine's own devices.
#include "onwindows.h"
#include "portmap.h"
#include "systemports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Only the location is filled in; the description, maker and serial number stay empty. The summary
// of such a port is then its bare location, as the rows with two UARTs expect.
QList<SystemPort> portsAt(const QStringList &locations)
{
    QList<SystemPort> ports;
    for (const QString &location : locations)
        ports.append({location, {}, {}, {}});
    return ports;
}

// `named` plays the user's own choice for COM1 alone; each other port number gets an empty string,
// which means no choice was made.
PortMap mapOver(const QList<SystemPort> &ports, const QString &named = {})
{
    // Both functions hold copies, not references, so the returned map does not depend on the
    // arguments, one of which may be a default temporary.
    return PortMap([named](short port) { return port == 1 ? named : QString(); },
                   [ports] { return ports; });
}

// A tree like the kernel's /sys, built under a temporary folder. A step
// that fails is told by failure(), and the steps after it are not taken.
class SysTree
{
public:
    // The steps return nothing, so a test asks this once after its last step and before it reads
    // the tree.
    bool isBuilt() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    QString path(const QString &relative) const { return m_root.filePath(relative); }

    // mkpath makes the missing parents too and succeeds on a folder that is already there, so
    // steps may name the same folder again.
    void folder(const QString &relative)
    {
        // isValid() is asked first because a temporary folder that could not be made has an empty
        // path, which QDir takes as the current directory.
        step(m_root.isValid() && QDir(m_root.path()).mkpath(relative), relative);
    }
    void file(const QString &relative, const QByteArray &content)
    {
        // The parent comes first, so a test may write files in any order: "class/tty/ttyS0/type"
        // makes "class/tty/ttyS0".
        folder(QFileInfo(relative).path());
        QFile out(path(relative));
        // write() returns the bytes it took, or -1, so a short write counts as a failure just as a
        // failed open does.
        step(isBuilt() && out.open(QIODevice::WriteOnly) && out.write(content) == content.size(), relative);
    }
    // A symbolic link at `relative` whose target is written as given.
    void link(const QString &target, const QString &relative)
    {
        folder(QFileInfo(relative).path());
        // The target need not exist, and a relative one is resolved from the link's own folder:
        // "ttyS0" written at "dev/serial0" means "dev/ttyS0".
        step(isBuilt() && QFile::link(target, path(relative)), relative);
    }
    // A tty of the tty class, and the device behind it unless none is named.
    void tty(const QString &name, const QString &device)
    {
        // The class entry is made even when no device is named, so that a tty with nothing behind
        // it is still listed, as tty0 is.
        folder(QStringLiteral("class/tty/") + name);
        if (device.isEmpty())
            return;
        folder(device);
        // The target is made absolute by path(), so the link holds however deep the device lies in
        // the tree.
        link(path(device), QStringLiteral("class/tty/%1/device").arg(name));
    }

private:
    // Keeps the first failure only, since those after it may be no more than its consequences.
    void step(bool done, const QString &what)
    {
        if (!done && isBuilt())
            m_failure = QStringLiteral("cannot make %1 under %2").arg(what, m_root.path());
    }

    // Deletes the whole tree when the SysTree ends, so whatever reads the tree, such as a map's
    // list function, must be done by then.
    QTemporaryDir m_root;
    QString m_failure;
};

// Reduces the ports to their locations, so that one comparison checks which ports there are and
// their order together.
QStringList locations(const QList<SystemPort> &ports)
{
    QStringList found;
    for (const SystemPort &port : ports)
        found << port.location;
    return found;
}

} // namespace

// Lets the kind travel through a test table's columns. The macro specialises a global template, so
// it stands outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(PortAddress::Kind)

class TestPortMap : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with portOrder() by name and runs that once for each row; the column
    // names and types must match its QFETCH lines.
    void portOrder_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("ordered");
        // Sorted as text, ttyS10 would come before ttyS2; the digits have to be compared as the
        // numbers 10 and 2.
        QTest::newRow("motherboard ports by number")
            << QStringList{"/dev/ttyS10", "/dev/ttyS1", "/dev/ttyS2"}
            << QStringList{"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS10"};
        // By name alone rfcomm0 would lead, as "r" comes before "t"; ttyS4 goes ahead of it
        // because ttyS ports form a group of their own. Within the rest, ttyUSB2 comes before
        // ttyUSB10.
        QTest::newRow("motherboard first, then the rest by name, numbers as numbers")
            << QStringList{"/dev/ttyUSB10", "/dev/rfcomm0", "/dev/ttyUSB2", "/dev/ttyACM0", "/dev/ttyS4",
                           "/dev/ttyAMA0"}
            << QStringList{"/dev/ttyS4", "/dev/rfcomm0", "/dev/ttyACM0", "/dev/ttyAMA0", "/dev/ttyUSB2",
                           "/dev/ttyUSB10"};
        // "010" counts as 10 and so follows 9, though as text its leading "0" would put it first.
        QTest::newRow("leading zeros do not outweigh the number")
            << QStringList{"/dev/ttyX010", "/dev/ttyX9"} << QStringList{"/dev/ttyX9", "/dev/ttyX010"};
    }

    void portOrder()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, ordered);
        QCOMPARE(locations(PortMap::inPortOrder(portsAt(listed))), ordered);
    }

    // An empty address in a row means that nothing can be opened; the summary must then say why,
    // word for word.
    void resolve_data()
    {
        QTest::addColumn<QList<SystemPort>>("system");
        QTest::addColumn<QString>("named");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("summary");

        // Given in reverse, so COM1 comes out as ttyS0 only if resolve() puts the list in order
        // itself.
        const auto twoUarts = portsAt({"/dev/ttyS1", "/dev/ttyS0"});
        QTest::newRow("two UARTs: COM1") << twoUarts << QString() << 1 << "/dev/ttyS0" << "/dev/ttyS0";
        QTest::newRow("two UARTs: COM2") << twoUarts << QString() << 2 << "/dev/ttyS1" << "/dev/ttyS1";
        // The values are location, description, manufacturer and serial number; the summary sets
        // the last three after the colon in that order.
        const QList<SystemPort> adapter = {{"/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI"}};
        QTest::newRow("a laptop's adapter") << adapter << QString() << 1 << "/dev/ttyUSB0"
                                            << "/dev/ttyUSB0: FT232R USB UART, FTDI, serial A50285BI";
        // The fifth value is the driver, shown last. The empty manufacturer and serial number
        // leave no stray comma behind.
        const QList<SystemPort> cable = {{"/dev/ttyUSB0", "USB Serial", {}, {}, "ch341-uart"}};
        QTest::newRow("a cable that names only its driver's chip")
            << cable << QString() << 1 << "/dev/ttyUSB0" << "/dev/ttyUSB0: USB Serial, driver ch341-uart";
        // When the number asked for has no port, the message lists what there is, each with the
        // COM name that would open it.
        QTest::newRow("one port, so no COM2")
            << adapter << QString() << 2 << QString()
            << "the system has one serial port, /dev/ttyUSB0 (COM1:)";
        QTest::newRow("no port at all") << QList<SystemPort>() << QString() << 1 << QString()
                                        << "the system has no serial port";
        // The path is not among the system's ports and is still taken as written, and the summary
        // names the variable in place of a description.
        QTest::newRow("named by the user, before the system's")
            << adapter << "/dev/serial/by-id/usb-FTDI-if00" << 1 << "/dev/serial/by-id/usb-FTDI-if00"
            << "/dev/serial/by-id/usb-FTDI-if00, named by DOVIRAR_COM1";
        // COM2 stays the second system port. Had the name used up COM1's place in the list, COM2
        // would have become ttyS0.
        QTest::newRow("named for COM1 takes nothing from COM2")
            << twoUarts << "/dev/pts/7" << 2 << "/dev/ttyS1" << "/dev/ttyS1";
        // The message lists the ports in port order too, though twoUarts holds them the other way
        // round.
        QTest::newRow("no port number 3") << twoUarts << QString() << 3 << QString()
                                          << "the system has 2 serial ports, /dev/ttyS0 (COM1:), /dev/ttyS1 (COM2:)";

        // Windows numbers its ports itself: COMN: is the system's COMN, or
        // nothing, whatever else it has.
        const QList<SystemPort> numbered = {
            {"COM3", "USB-SERIAL CH340 (COM3)", "wch.cn", {}, "CH341SER_A64", {}, 3},
            {"COM1", "Communications Port (COM1)", "(Standard port types)", {}, "Serial", {}, 1}};
        // The last value of each port is its own number. COM3 is listed first, so the match has to
        // come from the number 1 and not from the place in the list.
        QTest::newRow("Windows: COM1 is COM1") << numbered << QString() << 1 << "COM1"
                                               << "COM1: Communications Port (COM1), (Standard port types), driver Serial";
        // Counted by place, COM2 would open COM3, the second of the two. The number decides
        // instead, so the address is empty and the message tells how to give a port that number.
        QTest::newRow("Windows: COM2 is nothing, though there are two")
            << numbered << QString() << 2 << QString()
            << "the system has 2 serial ports, COM1 (COM1:), COM3 (COM3:); to use one as COM2:, give it that "
               "number in Device Manager (its Port Settings, Advanced), or name it in DOVIRAR_COM2";
        // A name given by the user overrides the numbering. The summary credits the variable and
        // leaves out the description the system has for COM3.
        QTest::newRow("Windows: another port named for COM1")
            << numbered << "COM3" << 1 << "COM3" << "COM3, named by DOVIRAR_COM1";
    }

    void resolve()
    {
        QFETCH(QList<SystemPort>, system);
        QFETCH(QString, named);
        QFETCH(int, port);
        QFETCH(QString, address);
        QFETCH(QString, summary);
        // The column is an int because the rows stream plain int literals, and a column takes only
        // its exact type; the narrowing is done here.
        const PortAddress resolved = mapOver(system, named).resolve(short(port));
        QCOMPARE(resolved.address, address);
        // exists() and the address must agree in each row, so callers may test either one.
        QCOMPARE(resolved.exists(), !address.isEmpty());
        QCOMPARE(resolved.summary, summary);
    }

    // What a written address stands for: its kind, host and port, or what
    // is wrong with it.
    void parse_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<PortAddress::Kind>("kind");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // Part of the summary: a well-formed address as written, or what is wrong.
        QTest::addColumn<QString>("said");

        using Kind = PortAddress::Kind;
        // A path has no host or port, so these stay empty and 0, as they do for a malformed
        // address.
        QTest::newRow("a device's path") << "/dev/ttyUSB0" << Kind::Device << QString() << 0 << "/dev/ttyUSB0";
        QTest::newRow("RFC 2217 by name") << "rfc2217://benchpi:2217" << Kind::Rfc2217 << "benchpi" << 2217
                                          << "rfc2217://benchpi:2217";
        QTest::newRow("raw TCP on IPv4") << "socket://127.0.0.1:4001" << Kind::Socket << "127.0.0.1" << 4001
                                         << "socket://127.0.0.1:4001";
        // The brackets only mark where the host ends: the host is "::1" without them, while the
        // address keeps them.
        QTest::newRow("IPv6 in brackets") << "rfc2217://[::1]:2217" << Kind::Rfc2217 << "::1" << 2217
                                          << "rfc2217://[::1]:2217";
        // A lone slash after the port is let through; anything behind it, as in "host:1/x" below,
        // is refused.
        QTest::newRow("a trailing slash") << "socket://host:1/" << Kind::Socket << "host" << 1 << "socket://host:1/";
        QTest::newRow("the highest port") << "socket://host:65535" << Kind::Socket << "host" << 65535
                                          << "socket://host:65535";
        // The "+tls" does not change the kind: this is Rfc2217 just as in the clear, so the kind
        // alone does not tell whether TLS is used.
        QTest::newRow("RFC 2217 over TLS") << "rfc2217+tls://benchpi:2217" << Kind::Rfc2217 << "benchpi" << 2217
                                           << "rfc2217+tls://benchpi:2217";
        QTest::newRow("raw TCP over TLS") << "socket+tls://[::1]:4001" << Kind::Socket << "::1" << 4001
                                          << "socket+tls://[::1]:4001";
        // The message quotes the scheme whole, with its "+tls", as the user wrote it.
        QTest::newRow("TLS over an unknown scheme") << "telnet+tls://host:23" << Kind::Malformed << QString() << 0
                                                    << "unknown scheme \"telnet+tls\"";
        QTest::newRow("an unknown scheme") << "telnet://host:23" << Kind::Malformed << QString() << 0
                                           << "unknown scheme \"telnet\"";
        QTest::newRow("no port") << "rfc2217://host" << Kind::Malformed << QString() << 0 << "no port number";
        // A colon with nothing after it gets the same words as no colon at all, not the range
        // message that port 0 gets.
        QTest::newRow("an empty port") << "rfc2217://host:" << Kind::Malformed << QString() << 0 << "no port number";
        QTest::newRow("port 0") << "socket://host:0" << Kind::Malformed << QString() << 0 << "out of range";
        // One past the highest port. Cut to 16 bits, 65536 would become 0, so the range has to be
        // checked on the wider number.
        QTest::newRow("port 65536") << "socket://host:65536" << Kind::Malformed << QString() << 0 << "out of range";
        // Without brackets nothing tells which colon ends the host, so the address is refused
        // rather than split at a guess.
        QTest::newRow("IPv6 without brackets") << "socket://::1:4001" << Kind::Malformed << QString() << 0
                                               << "not HOST:PORT";
        QTest::newRow("a path after the port") << "socket://host:1/x" << Kind::Malformed << QString() << 0
                                               << "not HOST:PORT";
        QTest::newRow("a space in the host") << "socket://my host:1" << Kind::Malformed << QString() << 0
                                             << "not HOST:PORT";
    }

    void parse()
    {
        QFETCH(QString, written);
        QFETCH(PortAddress::Kind, kind);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, said);
        const PortAddress parsed = PortMap::parse(written);
        QCOMPARE(parsed.kind, kind);
        // The address is kept exactly as written even when it is malformed; only the kind and the
        // summary show that it is refused.
        QCOMPARE(parsed.address, written);
        QCOMPARE(parsed.host, host);
        QCOMPARE(int(parsed.port), port);
        // Only a part is looked for, so the wording around it may change; the whole summary is
        // printed when the part is missing.
        QVERIFY2(parsed.summary.contains(said), qPrintable(parsed.summary));
    }

    // Over TLS, the port's files come with its address; named for an
    // address in the clear, they would promise what it does not do.
    void tlsFiles_data()
    {
        QTest::addColumn<QString>("address");
        // Each row gives three strings in this order, with "" for a variable that is not set,
        // since tlsFiles() reads places 0 to 2.
        QTest::addColumn<QStringList>("settings"); // CA, CERT, KEY
        QTest::addColumn<QStringList>("files");    // as resolved, or nothing for a refused address
        QTest::addColumn<QString>("said");
        // Three empty names are not the same as an empty list: here the address resolves and needs
        // no files, while an empty list means it is refused.
        QTest::newRow("the system's CAs") << "rfc2217+tls://h:1" << QStringList{"", "", ""}
                                          << QStringList{"", "", ""} << "the server proven by the system's CAs";
        QTest::newRow("a CA, a certificate and its key")
            << "rfc2217+tls://h:1" << QStringList{"/k/ca.crt", "/k/me.crt", "/k/me.key"}
            << QStringList{"/k/ca.crt", "/k/me.crt", "/k/me.key"} << "proven by /k/ca.crt (DOVIRAR_COM1_CA)";
        // With a certificate and no key named, the key file becomes the certificate's own: CERT is
        // /k/both.pem and KEY is "", so both resolve to /k/both.pem.
        QTest::newRow("a certificate with its key in it")
            << "socket+tls://h:1" << QStringList{"", "/k/both.pem", ""}
            << QStringList{"", "/k/both.pem", "/k/both.pem"} << "with the client certificate /k/both.pem";
        // The fallback does not work the other way: a key alone is refused, and the message names
        // both variables.
        QTest::newRow("a key without a certificate")
            << "rfc2217+tls://h:1" << QStringList{"", "", "/k/me.key"} << QStringList{}
            << "DOVIRAR_COM1_KEY names a key, but DOVIRAR_COM1_CERT names no certificate";
        QTest::newRow("a CA for an address in the clear")
            << "rfc2217://h:1" << QStringList{"/k/ca.crt", "", ""} << QStringList{}
            << "DOVIRAR_COM1_CA is set, but rfc2217://h:1 is in the clear: write rfc2217+tls://";
    }
    void tlsFiles()
    {
        QFETCH(QString, address);
        QFETCH(QStringList, settings);
        QFETCH(QStringList, files);
        QFETCH(QString, said);
        // Stands in for the environment, looked up by the full variable name; value() gives an
        // empty string for a name it does not hold.
        const QHash<QString, QString> named{{"DOVIRAR_COM1_CA", settings.at(0)},
                                            {"DOVIRAR_COM1_CERT", settings.at(1)},
                                            {"DOVIRAR_COM1_KEY", settings.at(2)}};
        // The system's list is empty, so a port that resolves here can only come from the named
        // address.
        const PortMap map([address](short port) { return port == 1 ? address : QString(); },
                          [] { return QList<SystemPort>(); }, [named](const QString &name) { return named.value(name); });
        const PortAddress resolved = map.resolve(1);
        QVERIFY2(resolved.summary.contains(said), qPrintable(resolved.summary));
        QCOMPARE(resolved.exists(), !files.isEmpty());
        // A refused address is checked by its message and by exists() only; `files` has nothing to
        // compare with.
        if (files.isEmpty())
            return;
        // The extra parentheses keep the commas inside the braces from being read as more
        // arguments of the macro.
        QCOMPARE((QStringList{resolved.caFile, resolved.certificateFile, resolved.keyFile}), files);
        QCOMPARE(resolved.namedBy, QStringLiteral("DOVIRAR_COM1"));
    }

    // An adapter plugged in after start is found at the next open.
    void worksItOutAgainEachTime()
    {
        QList<SystemPort> system;
        // The list is captured by reference, so the change made below reaches the same map. A map
        // that kept its first answer would fail the second check.
        const PortMap map([](short) { return QString(); }, [&system] { return system; });
        QVERIFY(!map.resolve(1).exists());
        system = portsAt({"/dev/ttyACM0"});
        QCOMPARE(map.resolve(1).address, QStringLiteral("/dev/ttyACM0"));
    }

    void theSystemMapReadsTheVariable()
    {
        // Set before the map is made and asked. The path need not exist, because resolving opens
        // nothing.
        qputenv("DOVIRAR_COM1", "/dev/pts/42");
        QCOMPARE(PortMap::system().resolve(1).address, QStringLiteral("/dev/pts/42"));
        // The environment is shared by the whole process, so the variable is removed before other
        // tests run.
        qunsetenv("DOVIRAR_COM1");
    }

    // The kernel's tty class, as a tree the test builds: which ttys count as
    // serial ports, and what an adapter says of itself.
    void portsFromTheKernelsTtyClass()
    {
        if (onWindows())
            QSKIP("Linux's tty class, a tree of symbolic links that Windows has no like of");
        SysTree sys;
        // A UART that firmware described, and a legacy node with no UART behind it.
        sys.tty(QStringLiteral("ttyS0"), QStringLiteral("devices/pnp0/00:04"));
        // The type file decides whether a ttyS node counts: "4" keeps ttyS0 in the expected list,
        // and "0" drops ttyS1 though it has a device behind it.
        sys.file(QStringLiteral("class/tty/ttyS0/type"), "4\n");
        sys.tty(QStringLiteral("ttyS1"), QStringLiteral("devices/platform/serial8250/ttyS1"));
        sys.file(QStringLiteral("class/tty/ttyS1/type"), "0\n");
        // A USB adapter: its tty sits below the interface, below the USB device.
        const QString usb = QStringLiteral("devices/pci0000:00/usb1/1-2");
        // The files that describe the adapter lie two levels above the tty's device, in 1-2, so
        // they are found only by climbing from ttyUSB0 through 1-2:1.0.
        sys.tty(QStringLiteral("ttyUSB0"), usb + QStringLiteral("/1-2:1.0/ttyUSB0"));
        sys.file(usb + QStringLiteral("/idVendor"), "0403\n");
        // The values end in a newline, as the kernel writes them; the checks below expect it
        // trimmed.
        sys.file(usb + QStringLiteral("/product"), "FT232R USB UART\n");
        sys.file(usb + QStringLiteral("/manufacturer"), "FTDI\n");
        sys.file(usb + QStringLiteral("/serial"), "A50285BI\n");
        // A CH340 cable names itself no better than this; its driver knows the chip.
        const QString cable = QStringLiteral("devices/pci0000:00/usb1/1-3");
        sys.tty(QStringLiteral("ttyUSB1"), cable + QStringLiteral("/1-3:1.0/ttyUSB1"));
        sys.file(cable + QStringLiteral("/idVendor"), "1a86\n");
        sys.file(cable + QStringLiteral("/product"), "USB Serial\n");
        sys.folder(QStringLiteral("bus/usb-serial/drivers/ch341-uart"));
        // The driver's name is the last part of this link's target, here ch341-uart. ttyUSB0 gets
        // no such link, so its driver must come out empty.
        sys.link(sys.path(QStringLiteral("bus/usb-serial/drivers/ch341-uart")),
                 cable + QStringLiteral("/1-3:1.0/ttyUSB1/driver"));
        // A board's UART on Linux 6.5 and later: the tty below the serial
        // core's own port and controller, the UART's driver above them.
        const QString uart = QStringLiteral("devices/platform/soc/3f201000.serial");
        const QString port = uart + QStringLiteral("/3f201000.serial:0/3f201000.serial:0.0");
        sys.tty(QStringLiteral("ttyAMA0"), port);
        sys.file(QStringLiteral("class/tty/ttyAMA0/type"), "32\n");
        // Climbing from the tty meets three drivers in turn: port, ctrl and uart-pl011. The first
        // two belong to the serial core's bus and must be passed over to reach the one that names
        // the hardware.
        for (const auto &[device, driver] : {std::pair(port, QStringLiteral("bus/serial-base/drivers/port")),
                                             std::pair(uart + QStringLiteral("/3f201000.serial:0"),
                                                       QStringLiteral("bus/serial-base/drivers/ctrl")),
                                             std::pair(uart, QStringLiteral("bus/amba/drivers/uart-pl011"))}) {
            sys.folder(driver);
            sys.link(sys.path(driver), device + QStringLiteral("/driver"));
        }
        // A virtual terminal: no device behind it.
        sys.tty(QStringLiteral("tty0"), QString());
        // Checked before anything is read, so a tree that could not be built is not taken for a
        // wrong answer from fromSysfs().
        QVERIFY2(sys.isBuilt(), qPrintable(sys.failure()));

        const QList<SystemPort> found =
            PortMap::inPortOrder(SystemPorts::fromSysfs(sys.path(QStringLiteral("class/tty")), QStringLiteral("/dev")));
        // ttyS1 and tty0 are left out. The checks below go by place in this list, and a mismatch
        // here ends the test before they could reach past its end.
        QCOMPARE(locations(found), QStringList({"/dev/ttyS0", "/dev/ttyAMA0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
        QCOMPARE(found.at(1).driver, QStringLiteral("uart-pl011"));
        QCOMPARE(found.at(2).description, QStringLiteral("FT232R USB UART"));
        QCOMPARE(found.at(2).manufacturer, QStringLiteral("FTDI"));
        QCOMPARE(found.at(2).serialNumber, QStringLiteral("A50285BI"));
        QVERIFY(found.at(2).driver.isEmpty());
        QCOMPARE(found.at(3).description, QStringLiteral("USB Serial"));
        QCOMPARE(found.at(3).driver, QStringLiteral("ch341-uart"));
        // No folder above ttyS0's device has a product file, and that leaves the description empty
        // rather than failing the port.
        QVERIFY(found.at(0).description.isEmpty());
    }

    // A Raspberry Pi's header UARTs go by /dev/serial0 and /dev/serial1,
    // links that Raspberry Pi OS makes to whichever device is wired to the
    // header on that model: those come first, shown by both names.
    void aBoardsHeaderUartsComeFirst_data()
    {
        QTest::addColumn<QStringList>("ttys");
        QTest::addColumn<QStringList>("links"); // serialN=target, as Raspberry Pi OS makes them
        // DEV stands for the tree's own dev folder, whose path is known only at run time; the test
        // puts it in before comparing.
        QTest::addColumn<QString>("com1");
        QTest::addColumn<QString>("com2");
        // COM1: opens the device itself, by its own name.
        QTest::addColumn<QString>("opens");
        // serial0 gives COM1 and serial1 gives COM2, each shown by the link's name with the
        // device's in parentheses.
        QTest::newRow("Pi 3, 4, Zero 2 W with Bluetooth on the PL011: the mini UART on the header")
            << QStringList{"ttyAMA0", "ttyS0"} << QStringList{"serial0=ttyS0", "serial1=ttyAMA0"}
            << "DEV/serial0 (DEV/ttyS0)" << "DEV/serial1 (DEV/ttyAMA0)" << "ttyS0";
        QTest::newRow("Pi 3 and 4 with Bluetooth off: the PL011 on the header, an adapter after it")
            << QStringList{"ttyAMA0", "ttyUSB0"} << QStringList{"serial0=ttyAMA0"}
            << "DEV/serial0 (DEV/ttyAMA0)" << "DEV/ttyUSB0" << "ttyAMA0";
        // The message about a missing COM2 calls the port by its link name alone, without the
        // device in parentheses.
        QTest::newRow("Pi 1, 2 and Zero: one PL011 and nothing else")
            << QStringList{"ttyAMA0"} << QStringList{"serial0=ttyAMA0"} << "DEV/serial0 (DEV/ttyAMA0)"
            << "the system has one serial port, DEV/serial0 (COM1:)" << "ttyAMA0";
        QTest::newRow("Pi 5: the header's UART before the debug connector's")
            << QStringList{"ttyAMA10", "ttyAMA0"} << QStringList{"serial0=ttyAMA0"} << "DEV/serial0 (DEV/ttyAMA0)"
            << "DEV/ttyAMA10" << "ttyAMA0";
        // serial0 points to ttyAMA0, which is not in the tty class, so no port takes that name and
        // ttyS0 keeps its own.
        QTest::newRow("a link to a device that is not there changes nothing")
            << QStringList{"ttyS0"} << QStringList{"serial0=ttyAMA0"} << "DEV/ttyS0"
            << "the system has one serial port, DEV/ttyS0 (COM1:)" << "ttyS0";
        QTest::newRow("a PC, with no such links: nothing changes")
            << QStringList{"ttyUSB0", "ttyS0"} << QStringList{} << "DEV/ttyS0" << "DEV/ttyUSB0" << "ttyS0";
    }

    void aBoardsHeaderUartsComeFirst()
    {
        if (onWindows())
            QSKIP("Linux's tty class, a tree of symbolic links that Windows has no like of");
        QFETCH(QStringList, ttys);
        QFETCH(QStringList, links);
        QFETCH(QString, com1);
        QFETCH(QString, com2);
        QFETCH(QString, opens);
        SysTree sys;
        // No type file is written for these ttys, and they still count as ports: a missing type
        // does not rule one out as "0" does.
        for (const QString &tty : ttys)
            sys.tty(tty, QStringLiteral("devices/platform/") + tty);
        // Made here because a row without links would otherwise have no dev folder at all.
        sys.folder(QStringLiteral("dev"));
        for (const QString &link : links) {
            const QStringList nameAndTarget = link.split(QLatin1Char('='));
            // The target is a bare name such as "ttyS0", and no such node is made in dev, so the
            // link has to be matched by the name it holds and not by opening it.
            sys.link(nameAndTarget.at(1), QStringLiteral("dev/") + nameAndTarget.at(0));
        }
        QVERIFY2(sys.isBuilt(), qPrintable(sys.failure()));
        const QString dev = sys.path(QStringLiteral("dev"));
        // The tree is read anew at each resolve(). The function holds references to `sys` and
        // `dev`, which are declared earlier and so outlive the map.
        const PortMap map([](short) { return QString(); }, [&] {
            return SystemPorts::fromSysfs(sys.path(QStringLiteral("class/tty")), dev);
        });
        const PortAddress first = map.resolve(1);
        // replace() changes the string it is called on, so it works on a copy of the row's value.
        QCOMPARE(first.summary, QString(com1).replace(QLatin1String("DEV"), dev));
        QCOMPARE(first.address, dev + QLatin1Char('/') + opens);
        QCOMPARE(map.resolve(2).summary, QString(com2).replace(QLatin1String("DEV"), dev));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file has to be
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
