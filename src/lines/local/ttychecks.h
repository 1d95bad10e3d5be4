#pragma once

#include "linefailure.h"

#include <QByteArray>
#include <QString>

#include <optional>

// What the local line asks of a device's path before it opens it, kept in
// one place: none of these opens the device.
namespace TtyChecks {

// A path that QSerialPort would open although it is no serial device: a
// missing one, a regular file, a directory. Nothing when it may be opened.
LineResult unfitDevice(const QString &path);

// The classic lock file of a device in a lock folder: LCK..name, where name
// is the device's path below /dev with each further slash made '_'.
QString lockFile(const QString &path, const QString &lockFolder);

// The process that holds the device through its lock file and is still
// running.
std::optional<qint64> lockHolder(const QString &path, const QString &lockFolder);

// Whether the user lacks read and write access to the device.
bool accessDenied(const QString &path);

// What the system says of who may use a device: its group, and whether the
// user is in it.
struct DeviceAccess
{
    bool known = false;      // the device could be looked at
    unsigned group = 0;      // the device's group id
    QString groupName;       // empty where the group has no name
    QString user;            // the user's name
    bool inGroupNow = false; // this session has the group
    bool listedInGroup = false; // the group names the user as a member
};

DeviceAccess deviceAccess(const QString &path);

// Why the user may not use the device, in terms of the group it belongs to,
// and what gives access: the command that adds the user to that group.
QString whyAccessDenied(const DeviceAccess &access);

} // namespace TtyChecks
