/*
 * Asks the system directly, through paths and raw descriptors, whether a device is fit to open and
 * how many bytes the kernel holds, and sends bytes past Qt's own buffers. Nothing is kept between
 * calls, and descriptors stay the caller's. A failed transfer shows only as a short count. Outside
 * Unix the same functions object to nothing and move no bytes.
 */
#include "posixport.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace PosixPort {

#ifdef Q_OS_UNIX

// An empty result means only that the path names a character device, not that it is free or may be
// opened.
LineResult unfitDevice(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        // Kept at once, since later calls may overwrite errno.
        const int error = errno;
        const auto kind = (error == ENOENT || error == ENOTDIR) ? SerialErrorKind::NoSuchDevice
                                                                : SerialErrorKind::OpenFailed;
        return LineFailure{kind, qt_error_string(error)};
    }
    // stat follows symbolic links, so a link is judged by what it points to.
    if (!S_ISCHR(status.st_mode))
        return LineFailure{SerialErrorKind::NotSerialDevice, QStringLiteral("not a character device")};
    return std::nullopt;
}

// Serial programs mark a port they hold with a lock file named after the
// device, which starts with the holder's process id. QSerialPort takes any
// such file that it did not write itself for a stale one and removes it, so
// the port of a terminal program still running would be opened under it.
std::optional<qint64> lockHolder(const QString &path)
{
    // /dev/ttyUSB0 gives LCK..ttyUSB0, and /dev/pts/3 gives LCK..pts_3.
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QFile lock(QStringLiteral("/var/lock/LCK..") + name);
    if (!lock.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool isNumber = false;
    const qint64 pid = lock.readLine(32).trimmed().toLongLong(&isNumber);
    // Zero or a negative number would make kill address process groups instead of one process.
    if (!isNumber || pid <= 0 || pid == ::getpid())
        return std::nullopt;
    // Signal 0 only tests for the process; EPERM means that it exists but belongs to another user.
    const bool alive = ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
    return alive ? std::optional(pid) : std::nullopt;
}

// Also true for a missing path, so it speaks of rights only once the device is known to exist.
bool accessDenied(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0;
}

qint64 bytesWaiting(qintptr descriptor)
{
    int waiting = 0;
    return ::ioctl(int(descriptor), FIONREAD, &waiting) == 0 ? waiting : 0;
}

qint64 bytesQueuedToSend(qintptr descriptor)
{
    int queued = 0;
    return ::ioctl(int(descriptor), TIOCOUTQ, &queued) == 0 ? queued : 0;
}

// Needs a non-blocking descriptor, as the limit is checked only between writes.
qsizetype writeWhatFitsNow(qintptr descriptor, const QByteArray &bytes, std::chrono::milliseconds limit)
{
    qsizetype taken = 0;
    const QDeadlineTimer moment(limit);
    while (taken < bytes.size() && !moment.hasExpired()) {
        const ssize_t written = ::write(int(descriptor), bytes.constData() + taken, size_t(bytes.size() - taken));
        if (written > 0)
            taken += written;
        else if (written < 0 && errno == EINTR)
            continue;
        else
            break; // full for now, or failing: the caller's queue takes over and reports
    }
    return taken;
}

// Unlike writeWhatFitsNow, this waits for room until the limit. The result counts the leading
// bytes taken; the caller goes on from there.
qsizetype sendWithin(qintptr socket, const char *bytes, qsizetype size, std::chrono::milliseconds limit)
{
    qsizetype taken = 0;
    const QDeadlineTimer deadline(limit);
    while (taken < size && !deadline.hasExpired()) {
        // Without MSG_NOSIGNAL, sending to a closed connection could end the program by SIGPIPE.
        const ssize_t sent = ::send(int(socket), bytes + taken, size_t(size - taken), MSG_NOSIGNAL);
        if (sent > 0) {
            taken += sent;
        } else if (sent < 0 && errno == EAGAIN) {
            // At least 1 ms, so that a remainder of 0 does not make the loop spin.
            pollfd room {int(socket), POLLOUT, 0};
            ::poll(&room, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        } else if (!(sent < 0 && errno == EINTR)) {
            break; // failing: the socket's own queue takes over and reports
        }
    }
    return taken;
}

// A silent peer is given up after 30 s idle and 3 probes 10 s apart, 60 s in all.
void keepAliveWithinAMinute(qintptr socketDescriptor)
{
    const int fd = int(socketDescriptor);
    const int on = 1;
    const int idleSeconds = 30;
    const int intervalSeconds = 10;
    const int probes = 3;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#ifdef TCP_KEEPIDLE
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
}

#else

LineResult unfitDevice(const QString &) { return std::nullopt; }
std::optional<qint64> lockHolder(const QString &) { return std::nullopt; }
bool accessDenied(const QString &) { return false; }
qint64 bytesWaiting(qintptr) { return 0; }
qint64 bytesQueuedToSend(qintptr) { return 0; }
qsizetype writeWhatFitsNow(qintptr, const QByteArray &, std::chrono::milliseconds) { return 0; }
qsizetype sendWithin(qintptr, const char *, qsizetype, std::chrono::milliseconds) { return 0; }
void keepAliveWithinAMinute(qintptr) {}

#endif

} // namespace PosixPort
