#include "systemserialline.h"

#include "linebounds.h"
#include "outputqueue.h"
#include "ttychecks.h"

#include <cstring>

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
    // Reading at once costs the least where input has come, as it has at
    // nearly every read. Only where it finds none does one poll ask both
    // whether the device went away and whether the driver holds input yet
    // to be handed on (a poll of a terminal waits for that hand-over). A
    // hang-up is told once what the line held has been taken: what came
    // before the end goes first.
    QByteArray bytes = take(most);
    if (bytes.isEmpty()) {
        const TtyChecks::Readiness now = TtyChecks::readiness(m_port.handle());
        if (now.hungUp && noticeHangUp())
            return {};
        if (now.inputWaiting)
            bytes = take(most);
    }
    takeInAgain();
    return bytes;
}

// What QSerialPort holds comes first, and then, where there is room, what
// the system holds beyond it, read straight from the line: QSerialPort
// would take each piece in only at the next turn of the event loop, or at
// a wait of its own and a copy into its store and out again. What arrives
// meanwhile, or does not fit, stays in the system for the next read. A
// read of a line that has just failed finds nothing; the next call or the
// watch tells of it, after these bytes, which came before it.
QByteArray SystemSerialLine::take(qsizetype most)
{
    const qint64 held = std::min<qint64>(most, m_port.bytesAvailable());
    const qsizetype room = std::min<qsizetype>(most - held, m_fromTheLine.size());
    const qsizetype got = room > 0 ? TtyChecks::readWhatWaits(m_port.handle(), m_fromTheLine.data(), room) : 0;
    QByteArray bytes(held + got, Qt::Uninitialized);
    const qint64 taken = std::max<qint64>(m_port.read(bytes.data(), held), 0);
    std::memcpy(bytes.data() + taken, m_fromTheLine.data(), size_t(got));
    bytes.truncate(taken + got);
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
    endSession(m_hangUpReason);
    return true;
}

void SystemSerialLine::endSession(const QString &reason)
{
    m_hangUpWatch.stop();
    // What the system took in before the end may not have reached
    // QSerialPort yet: the watch can be woken before QSerialPort's notifier.
    // So all that QSerialPort holds goes, and what one read takes from the line.
    const QByteArray unread = take(m_port.bytesAvailable() + qsizetype(m_fromTheLine.size()));
    // Closed at once: left open, a hung-up port reports the same error without end.
    m_unsent.clear();
    m_port.close();
    emit hungUp(reason, unread);
}
