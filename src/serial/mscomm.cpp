/*
 * Runs one serial port over a SerialLine, with text carried as one byte per character. Opening
 * resolves the port number to an address through the PortMap, opens the line there and then
 * applies the DTR and RTS values, which are stored even while the port is closed. A hang-up closes
 * the port at once, but its error waits in m_pendingFailure until a later call throws it, and
 * bytes already received wait in m_unread for input(). Errors reach the caller as SerialError
 * exceptions.
 */
#include "mscomm.h"

namespace {

constexpr char32_t highestSendable = 0xFF;

struct UnsendableCharacter
{
    char32_t codePoint;
    qsizetype position; // counted in characters, from 1
};

// Whether every character fits in one byte; written to run as wide as the
// processor allows, since it looks at every character of every Output.
bool fitsInLatin1(QStringView text)
{
    // ORs all the units together without stopping early: a bit above the low eight survives in the
    // result if any unit had it. 'A' and the euro sign give 0x41 | 0x20AC = 0x20ED, which is over
    // 0xFF.
    const char16_t *character = text.utf16();
    const char16_t *const end = character + text.size();
    char16_t seen = 0;
    for (; character != end; ++character)
        seen |= *character;
    return seen <= highestSendable;
}

std::optional<UnsendableCharacter> firstUnsendable(const QString &text)
{
    if (fitsInLatin1(text))
        return std::nullopt;
    qsizetype position = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        ++position;
        char32_t codePoint = text.at(i).unicode();
        // A character beyond U+FFFF takes two units: D83D DE00 is joined to U+1F600, so the error
        // names the real character. A surrogate without its partner is reported by its own value.
        if (QChar::isHighSurrogate(codePoint) && i + 1 < text.size()
            && text.at(i + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (codePoint > highestSendable)
            return UnsendableCharacter{codePoint, position};
    }
    return std::nullopt;
}

} // namespace

MSComm::MSComm(PortMap ports, std::unique_ptr<SerialLine> line, QObject *parent)
    : QObject(parent)
    , m_ports(std::move(ports))
    , m_line(std::move(line))
{
    connect(m_line.get(), &SerialLine::hungUp, this, &MSComm::handleHangUp);
}

MSComm::~MSComm() = default;

void MSComm::setCommPort(short port)
{
    raisePendingFailure();
    if (m_open)
        raise(SerialErrorKind::PortAlreadyOpen,
              QStringLiteral("the port number can only be changed while the port is closed"));
    // Thrown directly, since raise() would put the current port's name before the message instead
    // of the rejected number.
    if (port != 1 && port != 2)
        throw SerialError(SerialErrorKind::InvalidPortNumber,
                          QStringLiteral("COM%1: there is no such port; the ports are 1 and 2").arg(port));
    m_commPort = port;
    // portName() shows m_device, so the old port's path must not stay beside the new number.
    m_device.clear();
}

void MSComm::setPortOpen(bool open)
{
    raisePendingFailure();
    if (open) {
        if (m_open)
            raise(SerialErrorKind::PortAlreadyOpen, QStringLiteral("the port is already open"));
        const PortAddress address = m_ports.resolve(m_commPort);
        if (!address.exists())
            throw SerialError(SerialErrorKind::NoSuchDevice,
                              QStringLiteral("COM%1: no such device: %2").arg(m_commPort).arg(address.summary));
        // Set before the attempt, so that a failure to open names the device too.
        m_device = address.address;
        if (const auto failure = m_line->open(m_device))
            raise(failure->kind, QStringLiteral("cannot open: %1").arg(failure->reason));
        m_open = true;
        // The system raises both lines on open; they must show the stored values.
        // A device without modem-control lines is still a usable port.
        m_line->setDataTerminalReady(m_dtrEnable);
        m_line->setRequestToSend(m_rtsEnable);
        return;
    }

    if (!m_open)
        return;
    const qint64 unsent = m_line->close();
    // Cleared before anything below can throw: the port counts as closed even when closing reports
    // an error. A hang-up noted by now is reported in preference to the unsent bytes.
    m_open = false;
    raisePendingFailure();
    if (unsent > 0)
        raise(SerialErrorKind::OutputNotDrained,
              QStringLiteral("closed with %1 bytes not sent: the device did not take them in time")
                  .arg(unsent));
}

void MSComm::setDTREnable(bool enable)
{
    // Stored before any check, so the value holds for the next open even if this call throws.
    m_dtrEnable = enable;
    applyModemLine(enable, &SerialLine::setDataTerminalReady, "DTR");
}

void MSComm::setRTSEnable(bool enable)
{
    m_rtsEnable = enable;
    applyModemLine(enable, &SerialLine::setRequestToSend, "RTS");
}

void MSComm::applyModemLine(bool high, bool (SerialLine::*set)(bool), const char *lineName)
{
    raisePendingFailure();
    if (!m_open)
        return; // the value is applied at the next open
    if (!(m_line.get()->*set)(high))
        raise(SerialErrorKind::NoModemLines,
              QStringLiteral("cannot set %1: the device has no modem-control lines")
                  .arg(QLatin1String(lineName)));
}

void MSComm::setOutput(const QString &text)
{
    requireOpen();
    // The whole text is checked before the first byte is written, so a refused text is never sent
    // in part.
    if (const auto unsendable = firstUnsendable(text))
        raise(SerialErrorKind::CharacterNotSendable,
              QStringLiteral("cannot send character U+%1 at position %2: only characters "
                             "U+0000 to U+00FF can be sent; nothing was sent")
                  .arg(uint(unsendable->codePoint), 4, 16, QLatin1Char('0'))
                  .arg(unsendable->position));
    if (!m_line->write(text.toLatin1())) {
        // If a hang-up was noted, its error is thrown in place of the general one below.
        raisePendingFailure();
        raise(SerialErrorKind::DeviceDisconnected, QStringLiteral("the device refused the data"));
    }
}

QString MSComm::input()
{
    // What arrived before the device went away is handed out before the news.
    if (!m_open && !m_unread.isEmpty())
        return QString::fromLatin1(std::exchange(m_unread, {}));
    // After a hang-up with bytes kept, the first read returns them, the next throws the
    // disconnection and later ones throw PortNotOpen.
    requireOpen();
    return QString::fromLatin1(std::exchange(m_unread, {}) + m_line->readAll());
}

void MSComm::requireOpen()
{
    raisePendingFailure();
    if (!m_open)
        raise(SerialErrorKind::PortNotOpen, QStringLiteral("the port is not open"));
}

void MSComm::handleHangUp()
{
    m_open = false;
    // Appended, because bytes kept from an earlier hang-up may still be unread.
    m_unread += m_line->readAll();
    m_pendingFailure.emplace(SerialErrorKind::DeviceDisconnected,
                             QStringLiteral("%1: device disconnected").arg(portName()));
}

void MSComm::raisePendingFailure()
{
    // Emptied before throwing, so each failure is reported once and a repeated call gets past it.
    auto failure = std::exchange(m_pendingFailure, std::nullopt);
    if (!failure)
        return;
    if (m_unread.isEmpty())
        throw *failure;
    throw SerialError(failure->kind(),
                      QStringLiteral("%1; the %2 bytes received before it went away are kept "
                                     "for the next read")
                          .arg(failure->description())
                          .arg(m_unread.size()));
}

void MSComm::raise(SerialErrorKind kind, const QString &what) const
{
    throw SerialError(kind, QStringLiteral("%1: %2").arg(portName(), what));
}

QString MSComm::portName() const
{
    // A path as long as the system allows would bury the message it is part of.
    constexpr qsizetype longestShown = 120;
    constexpr qsizetype tailShown = 40;
    if (m_device.isEmpty())
        return QStringLiteral("COM%1").arg(m_commPort);
    QString device = m_device;
    // A longer path keeps 79 leading characters, the ellipsis and the last 40: 120 in all.
    if (device.size() > longestShown)
        device = device.left(longestShown - tailShown - 1) + QChar(0x2026) + device.right(tailShown);
    return QStringLiteral("COM%1 (%2)").arg(m_commPort).arg(device);
}
