#include "systemserialline.h"

#include "linebounds.h"
#include "outputqueue.h"
#include "ttychecks.h"

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds directWriteLimit = 2ms;

} // namespace

SystemSerialLine::SystemSerialLine(const QString &device, const QString &lockFolder, QObject *parent)
    : SerialLine(parent)
    , m_device(device)
    , m_lockFolder(lockFolder)
{
    m_port.setPortName(device);
    m_port.setBaudRate(LineBounds::baudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // Past this much unread, QSerialPort stops reading: the driver then holds
    // a USB device back, and a UART without flow control drops in the kernel,
    // as it does for any program that is not reading.
    m_port.setReadBufferSize(LineBounds::unreadBytes);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SystemSerialLine::handleError);
    connect(&m_port, &QSerialPort::bytesWritten, this, &SystemSerialLine::handOn);
    connect(&m_hangUpWatch, &HangUpWatch::woken, this, &SystemSerialLine::watchWoken);
}

LineResult SystemSerialLine::open(ModemLines lines)
{
    // QSerialPort would open a regular file or a directory as if it were a port.
    if (auto unfit = TtyChecks::unfitDevice(m_device))
        return unfit;
    if (const auto holder = TtyChecks::lockHolder(m_device, m_lockFolder))
        return LineFailure{SerialErrorKind::PortBusy,
                           QStringLiteral("held by another program (process %1)").arg(*holder)};
    if (!m_port.open(QIODevice::ReadWrite))
        return describeOpenFailure();
    // Input that waited in the driver from before the open is not this session's.
    m_port.clear(QSerialPort::Input);
    // The system raises both lines on open; they must show the stored values.
    // A device without modem-control lines is still a usable port.
    m_port.setDataTerminalReady(lines.dataTerminalReady);
    m_port.setRequestToSend(lines.requestToSend);
    m_hangUpWatch.start(m_port.handle());
    return std::nullopt;
}

LineFailure SystemSerialLine::describeOpenFailure() const
{
    const QString reason = m_port.errorString();
    switch (m_port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return {SerialErrorKind::NoSuchDevice, reason};
    case QSerialPort::PermissionError:
        // The lock and the access check report alike; only write access tells them apart.
        if (TtyChecks::accessDenied(m_device))
            return {SerialErrorKind::PermissionDenied, TtyChecks::whyAccessDenied(TtyChecks::deviceAccess(m_device))};
        return {SerialErrorKind::PortBusy, QStringLiteral("held by another program")};
    case QSerialPort::UnsupportedOperationError:
        return {SerialErrorKind::NotSerialDevice, reason};
    default:
        return {SerialErrorKind::OpenFailed, reason};
    }
}

LineResult SystemSerialLine::close()
{
    m_hangUpWatch.stop();
    if (!m_port.isOpen())
        return std::nullopt;
    // QSerialPort hands its queue to the driver as the event loop turns, and
    // the driver sends at the line's pace. A device that goes away meanwhile
    // ends the session and says so through hungUp.
    const OutputQueue::Drained drained = OutputQueue::drain(
        m_wait, [this] { return pendingOutput(); }, [this] { return !m_port.isOpen() || noticeHangUp(); });
    if (!m_port.isOpen())
        return std::nullopt;
    if (drained.unsent > 0) {
        m_unsent.clear();
        m_port.clear(QSerialPort::Output); // so that closing does not wait for them
    }
    m_port.close();
    if (drained.unsent > 0)
        return LineFailure{SerialErrorKind::OutputNotDrained,
                           OutputQueue::whyNotSent(drained, QStringLiteral("the device"))};
    return std::nullopt;
}

void SystemSerialLine::abandonWaiting()
{
    m_wait.abandon();
}

LineResult SystemSerialLine::setDataTerminalReady(bool high)
{
    return modemLine(m_port.isOpen() && m_port.setDataTerminalReady(high), "DTR");
}

LineResult SystemSerialLine::setRequestToSend(bool high)
{
    return modemLine(m_port.isOpen() && m_port.setRequestToSend(high), "RTS");
}

LineResult SystemSerialLine::modemLine(bool set, const char *name)
{
    if (set)
        return std::nullopt;
    if (noticeHangUp())
        return LineFailure{SerialErrorKind::DeviceDisconnected, m_hangUpReason};
    const QString reason = m_port.isOpen() ? m_port.errorString() : QStringLiteral("the port is closed");
    return LineFailure{SerialErrorKind::NoModemLines,
                       QStringLiteral("cannot set %1: the device has no modem-control lines (%2)")
                           .arg(QLatin1String(name), reason)};
}

LineResult SystemSerialLine::write(const QByteArray &bytes)
{
    if (noticeHangUp())
        return LineFailure{SerialErrorKind::DeviceDisconnected, m_hangUpReason};
    if (!m_port.isOpen())
        return LineFailure{SerialErrorKind::DeviceDisconnected, QStringLiteral("the device refused the data")};
    // A device that can take more at once (a fast adapter, a
    // pseudo-terminal) gets it straight away, for a moment at most, so that
    // the window never waits on it; what is queued already goes first.
    qsizetype taken = 0;
    if (m_unsent.isEmpty() && m_port.bytesToWrite() == 0)
        taken = TtyChecks::writeWhatFitsNow(m_port.handle(), bytes, directWriteLimit);
    m_unsent.append(bytes, taken);
    handOn();
    if (!m_port.isOpen())
        return LineFailure{SerialErrorKind::DeviceDisconnected,
                           QStringLiteral("the device refused the data: %1").arg(m_port.errorString())};
    return std::nullopt;
}

// Gives QSerialPort, which copies what it is given and writes a piece a turn
// of the event loop, the next slice whenever what it holds runs low.
void SystemSerialLine::handOn()
{
    while (m_port.isOpen() && !m_unsent.isEmpty() && m_port.bytesToWrite() < LineBounds::outputSlice) {
        const QByteArrayView slice = m_unsent.front(LineBounds::outputSlice - m_port.bytesToWrite());
        if (m_port.write(slice.data(), slice.size()) != slice.size())
            return; // the port failed, and says so through errorOccurred
        m_unsent.drop(slice.size());
    }
}

QByteArray SystemSerialLine::read(qsizetype most)
{
    if (!m_port.isOpen())
        return {};
    // Input that the line holds is counted first, which costs the least. Only
    // where it finds none does one poll ask both whether the device went away
    // and whether the driver holds input yet to be handed on: a poll of a
    // terminal waits for that hand-over, and a stream paid for it twice a
    // piece, here and in QSerialPort's own wait. A hang-up is told once what
    // the line held has been taken: what came before the end goes first.
    qint64 waiting = TtyChecks::bytesWaiting(m_port.handle());
    if (waiting == 0) {
        const TtyChecks::Readiness now = TtyChecks::readiness(m_port.handle());
        if (now.hungUp && noticeHangUp())
            return {};
        if (!now.inputWaiting)
            return takeHeld(most);
        waiting = TtyChecks::bytesWaiting(m_port.handle());
    }
    pullPendingInput(waiting);
    if (!m_port.isOpen())
        return {};
    return takeHeld(most);
}

// Asked for no more than it holds, QIODevice hands over its piece as it is;
// asked for more, it first allocates all that was asked for, and a short read
// of a 256 KiB bound took and gave back heap from the system at every Receive.
QByteArray SystemSerialLine::takeHeld(qsizetype most)
{
    const QByteArray bytes = m_port.read(std::min<qint64>(most, m_port.bytesAvailable()));
    takeInAgain();
    return bytes;
}

// A read makes room. QSerialPort stops taking in when its store is full, and
// starts again only when a read empties the store, or when its bound is set:
// after a read that leaves some behind, what waits in the system would stay
// there, and the watch, woken by it at every turn, would never rest.
void SystemSerialLine::takeInAgain()
{
    m_port.setReadBufferSize(LineBounds::unreadBytes);
    m_hangUpWatch.resume();
}

// QSerialPort only takes in what the system holds when the event loop lets
// it; a read wants everything that has arrived up to this moment, which is
// what the caller has just counted. The count, not a poll, says how much to
// take: a line the driver has hung up polls as readable, and a read of it
// would end the session with QSerialPort's words for an empty read in place
// of the hang-up's; while counted bytes remain, a read finds them. What
// arrives meanwhile is the next read's.
void SystemSerialLine::pullPendingInput(qint64 waiting)
{
    const qint64 wanted = std::min<qint64>(m_port.bytesAvailable() + waiting, LineBounds::unreadBytes);
    while (m_port.isOpen() && m_port.bytesAvailable() < wanted) {
        const auto before = std::pair(m_port.bytesAvailable(), m_port.bytesToWrite());
        m_port.waitForReadyRead(0);
        if (std::pair(m_port.bytesAvailable(), m_port.bytesToWrite()) == before)
            break;
    }
}

qint64 SystemSerialLine::pendingOutput() const
{
    const qint64 inDriver = m_port.isOpen() ? OutputQueue::inSystem(m_port.handle()) : 0;
    return m_unsent.size() + m_port.bytesToWrite() + inDriver;
}

void SystemSerialLine::handleError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        break;
    default:
        return; // reported through the result of the call that met it
    }
    if (m_port.isOpen())
        endSession(m_port.errorString());
}

// The device goes away as it happens, so that a board pulled out is let go
// of before it is plugged back, and comes back under its old name.
void SystemSerialLine::watchWoken()
{
    if (noticeHangUp())
        return;
    // QSerialPort holds its most unread, and leaves the rest in the system.
    if (m_port.bytesAvailable() >= LineBounds::unreadBytes)
        m_hangUpWatch.rest();
}

// A real driver hangs up a terminal whose device went away (a USB adapter
// pulled out): reads end quietly from then on, and QSerialPort takes that
// for nothing to read. Qt 6.8's QSerialPort no longer reports the I/O error
// of a pseudo-terminal whose far end closed either (6.4's did), and wakes
// without end until the port is closed. Asked before every call and by the
// watch in between, the line tells both.
bool SystemSerialLine::noticeHangUp()
{
    if (!m_port.isOpen() || !TtyChecks::hungUp(m_port.handle()))
        return false;
    // What the system took in before the end may not have reached
    // QSerialPort yet: the watch can be woken before QSerialPort's notifier.
    // Taking it in may meet the end as an error, which ends the session.
    pullPendingInput(TtyChecks::bytesWaiting(m_port.handle()));
    if (m_port.isOpen())
        endSession(m_hangUpReason);
    return true;
}

void SystemSerialLine::endSession(const QString &reason)
{
    m_hangUpWatch.stop();
    // Closed at once: left open, a hung-up port reports the same error without end.
    const QByteArray unread = m_port.readAll();
    m_unsent.clear();
    m_port.close();
    emit hungUp(reason, unread);
}
