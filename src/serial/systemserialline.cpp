#include "systemserialline.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {

constexpr qint32 baudRate = 9600;
constexpr int bitsPerCharacter = 10; // start bit, 8 data bits, stop bit
constexpr std::chrono::milliseconds drainMargin = 1s;
constexpr std::chrono::milliseconds drainLimit = 5s;
constexpr std::chrono::milliseconds drainPollInterval = 10ms;
constexpr std::chrono::milliseconds directWriteLimit = 2ms;

// How long queued output may take to go out before the port is closed anyway:
// the time the bytes need on the line, plus a margin for the device.
std::chrono::milliseconds drainBound(qint64 bytes)
{
    const auto onTheLine = std::chrono::milliseconds(bytes * bitsPerCharacter * 1000 / baudRate);
    return std::min(onTheLine + drainMargin, drainLimit);
}

#ifdef Q_OS_UNIX
// Serial programs mark a port they hold with a lock file named after the
// device, which starts with the holder's process id. QSerialPort takes any
// such file that it did not write itself for a stale one and removes it, so
// the port of a terminal program still running would be opened under it.
std::optional<qint64> lockHolder(const QString &device)
{
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QFile lock(QStringLiteral("/var/lock/LCK..") + name);
    if (!lock.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool isNumber = false;
    const qint64 pid = lock.readLine(32).trimmed().toLongLong(&isNumber);
    if (!isNumber || pid <= 0 || pid == ::getpid())
        return std::nullopt;
    const bool alive = ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
    return alive ? std::optional(pid) : std::nullopt;
}
#endif

} // namespace

std::unique_ptr<SerialLine> createSystemSerialLine()
{
    return std::make_unique<SystemSerialLine>();
}

SystemSerialLine::SystemSerialLine(QObject *parent)
    : SerialLine(parent)
{
    m_port.setBaudRate(baudRate);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    // No limit: a long answer is kept whole until it is read.
    m_port.setReadBufferSize(0);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SystemSerialLine::handleError);
}

std::optional<LineFailure> SystemSerialLine::open(const QString &device)
{
    m_unread.clear();
#ifdef Q_OS_UNIX
    // QSerialPort would open a regular file or a directory as if it were a port.
    struct stat status {};
    if (::stat(QFile::encodeName(device).constData(), &status) != 0) {
        const int error = errno;
        const auto kind = (error == ENOENT || error == ENOTDIR) ? SerialErrorKind::NoSuchDevice
                                                                : SerialErrorKind::OpenFailed;
        return LineFailure{kind, qt_error_string(error)};
    }
    if (!S_ISCHR(status.st_mode))
        return LineFailure{SerialErrorKind::NotSerialDevice, QStringLiteral("not a character device")};
    if (const auto holder = lockHolder(device))
        return LineFailure{SerialErrorKind::PortBusy,
                           QStringLiteral("held by another program (process %1)").arg(*holder)};
#endif
    m_port.setPortName(device);
    if (!m_port.open(QIODevice::ReadWrite))
        return describeOpenFailure(device);
    // Input that waited in the driver from before the open is not this session's.
    m_port.clear(QSerialPort::Input);
    return std::nullopt;
}

LineFailure SystemSerialLine::describeOpenFailure(const QString &device) const
{
    const QString reason = m_port.errorString();
    switch (m_port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return {SerialErrorKind::NoSuchDevice, reason};
    case QSerialPort::PermissionError: {
        // The lock and the access check report alike; only write access tells them apart.
#ifdef Q_OS_UNIX
        if (::access(QFile::encodeName(device).constData(), R_OK | W_OK) != 0)
            return {SerialErrorKind::PermissionDenied,
                    QStringLiteral("permission denied (is the user in the dialout group?)")};
#endif
        return {SerialErrorKind::PortBusy, QStringLiteral("held by another program")};
    }
    case QSerialPort::UnsupportedOperationError:
        return {SerialErrorKind::NotSerialDevice, reason};
    default:
        return {SerialErrorKind::OpenFailed, reason};
    }
}

qint64 SystemSerialLine::close()
{
    m_unread.clear();
    if (!m_port.isOpen())
        return 0;

    // Without an event-loop turn nothing queued would go out before the close.
    const QDeadlineTimer deadline(drainBound(pendingOutput()));
    while (m_port.isOpen() && pendingOutput() > 0 && !deadline.hasExpired()) {
        if (m_port.bytesToWrite() > 0)
            m_port.waitForBytesWritten(int(deadline.remainingTime()));
        else
            QThread::msleep(drainPollInterval.count());
    }
    if (!m_port.isOpen())
        return m_outputLostOnHangUp; // the device went away while draining

    const qint64 unsent = pendingOutput();
    if (unsent > 0)
        m_port.clear(QSerialPort::Output); // so that closing does not wait for them
    m_port.close();
    return unsent;
}

bool SystemSerialLine::setDataTerminalReady(bool high)
{
    return m_port.isOpen() && m_port.setDataTerminalReady(high);
}

bool SystemSerialLine::setRequestToSend(bool high)
{
    return m_port.isOpen() && m_port.setRequestToSend(high);
}

bool SystemSerialLine::write(const QByteArray &bytes)
{
    if (!m_port.isOpen())
        return false;
    const qsizetype taken = writeWhatTheDeviceTakesNow(bytes);
    if (taken == bytes.size())
        return true;
    return m_port.write(bytes.constData() + taken, bytes.size() - taken) == bytes.size() - taken;
}

// QSerialPort writes one chunk per turn of the event loop. A device that can
// take more at once (a fast adapter, a pseudo-terminal) gets it straight
// away, for a moment at most, so that the window never waits on it.
qsizetype SystemSerialLine::writeWhatTheDeviceTakesNow(const QByteArray &bytes)
{
    qsizetype taken = 0;
#ifdef Q_OS_UNIX
    if (m_port.bytesToWrite() > 0)
        return 0; // what is queued goes first
    const QDeadlineTimer moment(directWriteLimit);
    while (taken < bytes.size() && !moment.hasExpired()) {
        const ssize_t written = ::write(m_port.handle(), bytes.constData() + taken, size_t(bytes.size() - taken));
        if (written > 0)
            taken += written;
        else if (written < 0 && errno == EINTR)
            continue;
        else
            break; // full for now, or failing: QSerialPort takes over and reports
    }
#endif
    return taken;
}

QByteArray SystemSerialLine::readAll()
{
    pullPendingInput();
    QByteArray bytes = std::exchange(m_unread, {});
    if (m_port.isOpen())
        bytes += m_port.readAll();
    return bytes;
}

// QSerialPort only takes in what the system holds when the event loop lets
// it; a read wants everything that has arrived up to this moment.
void SystemSerialLine::pullPendingInput()
{
#ifdef Q_OS_UNIX
    int waiting = 0;
    while (m_port.isOpen() && ::ioctl(m_port.handle(), FIONREAD, &waiting) == 0 && waiting > 0) {
        const auto before = std::pair(m_port.bytesAvailable(), m_port.bytesToWrite());
        m_port.waitForReadyRead(0);
        if (std::pair(m_port.bytesAvailable(), m_port.bytesToWrite()) == before)
            break;
    }
#endif
}

qint64 SystemSerialLine::bytesQueuedInDriver() const
{
#ifdef Q_OS_UNIX
    int queued = 0;
    if (m_port.isOpen() && ::ioctl(m_port.handle(), TIOCOUTQ, &queued) == 0)
        return queued;
#endif
    return 0;
}

void SystemSerialLine::handleError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        break;
    default:
        return; // reported through the return value of the call that met it
    }
    if (!m_port.isOpen())
        return;
    // Closed at once: left open, a hung-up port reports the same error without end.
    const QString reason = m_port.errorString();
    m_outputLostOnHangUp = pendingOutput();
    m_unread += m_port.readAll();
    m_port.close();
    emit hungUp(reason);
}
