#pragma once

#include "linefailure.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

// What the local line needs of a terminal device beyond what QSerialPort
// offers, kept in one place: each answers for a path or a descriptor.
namespace TtyChecks {

// A path that QSerialPort would open although it is no serial device: a
// missing one, a regular file, a directory. Nothing when it may be opened.
LineResult unfitDevice(const QString &path);

// The process that holds the device through a classic lock file
// (LCK..name in the system's lock folder) and is still running.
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

// Whether the device behind the descriptor went away: a real driver hangs
// up the terminal (reads then end quietly, with no error to tell), where a
// pseudo-terminal whose far end closed reports an I/O error.
bool hungUp(qintptr descriptor);

// Whether it hung up and whether input waits, as one question to the
// system: a read that found nothing asks both.
struct Readiness
{
    bool hungUp = false;
    bool inputWaiting = false;
};
Readiness readiness(qintptr descriptor);

// Reads what the descriptor holds now, `most` bytes at most, into `into`,
// without waiting. Returns the number of bytes read: none where it holds
// nothing or fails (a hang-up is asked about on its own).
qsizetype readWhatWaits(qintptr descriptor, char *into, qsizetype most);

// Writes what the descriptor takes at once, for `limit` at most, without
// waiting for room. Returns the number of bytes taken.
qsizetype writeWhatFitsNow(qintptr descriptor, const QByteArray &bytes, std::chrono::milliseconds limit);

} // namespace TtyChecks
