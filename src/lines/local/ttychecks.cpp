#include "ttychecks.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TtyChecks {

LineResult unfitDevice(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        const int error = errno;
        const auto kind = (error == ENOENT || error == ENOTDIR) ? SerialErrorKind::NoSuchDevice
                                                                : SerialErrorKind::OpenFailed;
        return LineFailure{kind, qt_error_string(error)};
    }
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
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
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

bool accessDenied(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) != 0;
}

qint64 bytesWaiting(qintptr descriptor)
{
    int waiting = 0;
    return ::ioctl(int(descriptor), FIONREAD, &waiting) == 0 ? waiting : 0;
}

bool hungUp(qintptr descriptor)
{
    pollfd state {int(descriptor), POLLIN, 0};
    return ::poll(&state, 1, 0) == 1 && (state.revents & POLLHUP) != 0;
}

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

} // namespace TtyChecks
