#include "ttychecks.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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

QString lockFile(const QString &path, const QString &lockFolder)
{
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return lockFolder + QStringLiteral("/LCK..") + name;
}

// Serial programs mark a port they hold with a lock file named after the
// device, which starts with the holder's process id. Such a file may hold
// nothing else (the classic form), so its process is asked for here: a lock
// of a terminal program still running is heeded whoever wrote it.
std::optional<qint64> lockHolder(const QString &path, const QString &lockFolder)
{
    QFile lock(lockFile(path, lockFolder));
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

namespace {

bool inGroup(gid_t group)
{
    if (::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(count, 0)));
    const int listed = ::getgroups(int(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(listed, 0), group) != groups.end();
}

QString userName()
{
    if (const passwd *user = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(user->pw_name);
    return QStringLiteral("$USER");
}

} // namespace

DeviceAccess deviceAccess(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    DeviceAccess access;
    access.known = true;
    access.group = status.st_gid;
    access.user = userName();
    access.inGroupNow = inGroup(status.st_gid);
    if (const group *owners = ::getgrgid(status.st_gid)) {
        access.groupName = QString::fromLocal8Bit(owners->gr_name);
        for (char **member = owners->gr_mem; *member; ++member)
            if (access.user == QString::fromLocal8Bit(*member))
                access.listedInGroup = true;
    }
    return access;
}

QString whyAccessDenied(const DeviceAccess &access)
{
    if (!access.known)
        return QStringLiteral("permission denied");
    // Root's group is no group for users to join: the device is meant for
    // its owner, or for the administrator.
    if (access.group == 0)
        return QStringLiteral("permission denied: the device belongs to the group root, so it is not open to users");
    if (access.groupName.isEmpty())
        return QStringLiteral("permission denied: the device belongs to group %1, which has no name on this system")
            .arg(access.group);
    if (access.inGroupNow)
        return QStringLiteral("permission denied: the device does not let its group, %1, read and write it")
            .arg(access.groupName);
    // Group membership is read at login: a user added since must log in again.
    if (access.listedInGroup)
        return QStringLiteral("permission denied: the user was added to the device's group, %1, after "
                              "logging in; log in again")
            .arg(access.groupName);
    return QStringLiteral("permission denied: the device belongs to the group %1; add the user to it with "
                          "\"sudo adduser %2 %1\", then log in again")
        .arg(access.groupName, access.user);
}

} // namespace TtyChecks
