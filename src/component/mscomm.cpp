#include "mscomm.h"

#include "linebounds.h"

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

MSComm::MSComm(PortMap ports, LineFactory lines, QObject *parent)
    : QObject(parent)
    , m_ports(std::move(ports))
    , m_lines(std::move(lines))
{
}

MSComm::~MSComm() = default;

void MSComm::setCommPort(short port)
{
    const auto call = oneCallAtATime();
    reportPendingFailure();
    if (portOpen())
        raise(SerialErrorKind::PortAlreadyOpen,
              QStringLiteral("the port number can only be changed while the port is closed"));
    if (port != 1 && port != 2)
        throw SerialError(SerialErrorKind::InvalidPortNumber,
                          QStringLiteral("COM%1: there is no such port; the ports are 1 and 2").arg(port));
    m_device.clear();
    if (std::exchange(m_commPort, port) != port)
        emit commPortChanged(port);
}

void MSComm::setPortOpen(bool open)
{
    const auto call = oneCallAtATime();
    reportPendingFailure();
    if (open) {
        if (portOpen())
            raise(SerialErrorKind::PortAlreadyOpen, QStringLiteral("the port is already open"));
        const PortAddress address = m_ports.resolve(m_commPort);
        m_device = address.address;
        if (address.kind == PortAddress::Kind::None)
            raise(SerialErrorKind::NoSuchDevice, QStringLiteral("no such device: %1").arg(address.summary));
        if (address.kind == PortAddress::Kind::Malformed)
            raise(SerialErrorKind::BadAddress, QStringLiteral("not an address: %1").arg(address.summary));
        std::unique_ptr<SerialLine> line = m_lines(address);
        m_openingOrClosing = line.get();
        const LineResult failure = line->open({m_dtrEnable, m_rtsEnable});
        m_openingOrClosing = nullptr;
        if (failure)
            raise(failure->kind, QStringLiteral("cannot open: %1").arg(failure->reason));
        m_line = std::move(line);
        connect(m_line.get(), &SerialLine::hungUp, this,
                [this, line = m_line.get()](const QString &reason, const QByteArray &unread) {
                    handleHangUp(line, reason, unread);
                });
        emit portOpenChanged(true);
        return;
    }

    if (!portOpen())
        return;
    // Closed from here on, although queued output may still be going out.
    const std::unique_ptr<SerialLine> line = std::exchange(m_line, nullptr);
    emit portOpenChanged(false);
    m_openingOrClosing = line.get();
    const LineResult closed = line->close();
    m_openingOrClosing = nullptr;
    reportPendingFailure();
    if (closed)
        raise(closed->kind, QStringLiteral("closed with %1").arg(closed->reason));
}

void MSComm::setDTREnable(bool enable)
{
    const auto call = oneCallAtATime();
    if (std::exchange(m_dtrEnable, enable) != enable)
        emit dtrEnableChanged(enable);
    applyModemLine(enable, &SerialLine::setDataTerminalReady);
}

void MSComm::setRTSEnable(bool enable)
{
    const auto call = oneCallAtATime();
    if (std::exchange(m_rtsEnable, enable) != enable)
        emit rtsEnableChanged(enable);
    applyModemLine(enable, &SerialLine::setRequestToSend);
}

void MSComm::applyModemLine(bool high, LineResult (SerialLine::*set)(bool))
{
    reportPendingFailure();
    if (!portOpen())
        return; // the value is applied at the next open
    if (const LineResult failure = (m_line.get()->*set)(high)) {
        reportPendingFailure(); // a device that went away while asked says so first
        raise(failure->kind, failure->reason);
    }
}

void MSComm::setOutput(const QString &text)
{
    const auto call = oneCallAtATime();
    requireOpen();
    if (const auto unsendable = firstUnsendable(text))
        raise(SerialErrorKind::CharacterNotSendable,
              QStringLiteral("cannot send character U+%1 at position %2: only characters "
                             "U+0000 to U+00FF can be sent; nothing was sent")
                  .arg(uint(unsendable->codePoint), 4, 16, QLatin1Char('0'))
                  .arg(unsendable->position));
    if (const LineResult failure = m_line->write(text.toLatin1())) {
        reportPendingFailure();
        raise(failure->kind, failure->reason);
    }
}

QString MSComm::input()
{
    const auto call = oneCallAtATime();
    constexpr qsizetype most = LineBounds::bytesPerRead;
    // What arrived before the device went away is handed out before the news.
    if (!portOpen() && !m_unread.isEmpty())
        return QString::fromLatin1(m_unread.take(most));
    requireOpen();
    QByteArray bytes = m_unread.take(most);
    if (bytes.size() < most) {
        bytes += m_line->read(most - bytes.size());
        // A hang-up met while reading hands over what came after.
        bytes += m_unread.take(most - bytes.size());
    }
    return QString::fromLatin1(bytes);
}

void MSComm::abandonWaiting()
{
    if (m_openingOrClosing)
        m_openingOrClosing->abandonWaiting();
    if (m_line)
        m_line->abandonWaiting();
}

// A call that waits on the port runs the event loop, from which its caller
// could call in again; the line under way would then be replaced or closed
// beneath the waiting call.
QScopedValueRollback<bool> MSComm::oneCallAtATime()
{
    if (m_inCall)
        raise(SerialErrorKind::CallUnderWay,
              QStringLiteral("another call is still waiting on the port; nothing was done"));
    return QScopedValueRollback<bool>(m_inCall, true);
}

void MSComm::requireOpen()
{
    reportPendingFailure();
    if (!portOpen())
        raise(SerialErrorKind::PortNotOpen, QStringLiteral("the port is not open"));
}

void MSComm::handleHangUp(SerialLine *line, const QString &reason, const QByteArray &unread)
{
    m_unread.append(unread);
    m_pendingFailure.emplace(SerialErrorKind::DeviceDisconnected,
                             reason.isEmpty() ? QStringLiteral("%1: device disconnected").arg(portName())
                                              : QStringLiteral("%1: device disconnected: %2").arg(portName(), reason));
    // The session ends with its line, now that its bytes are in hand. The
    // line is still emitting, and may be inside a call of ours: it goes at
    // the next access, when none of its calls can be running. A line being
    // closed has ended its session already.
    if (m_line.get() != line)
        return;
    m_endedLine = std::move(m_line);
    emit portOpenChanged(false);
}

void MSComm::raisePendingFailure()
{
    const auto call = oneCallAtATime();
    reportPendingFailure();
}

void MSComm::reportPendingFailure()
{
    m_endedLine.reset();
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
    if (m_device.isEmpty())
        return QStringLiteral("COM%1").arg(m_commPort);
    return QStringLiteral("COM%1 (%2)").arg(m_commPort).arg(shownInMessage(m_device));
}
