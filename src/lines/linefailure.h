#pragma once

#include <QString>

#include <optional>

// The kinds of failure that a line reports and the serial component raises.
// The numbers are part of what the user sees in a message box, so they never
// change once given out.
enum class SerialErrorKind : int {
    NoSuchDevice = 8001,
    PortBusy = 8002,
    PermissionDenied = 8003,
    NotSerialDevice = 8004,
    PortNotOpen = 8005,
    DeviceDisconnected = 8006,
    NoModemLines = 8007,
    CharacterNotSendable = 8008,
    OutputNotDrained = 8009,
    InvalidPortNumber = 8010,
    PortAlreadyOpen = 8011,
    OpenFailed = 8012,
    BadAddress = 8013,
    ConnectionRefused = 8014,
    HostNotFound = 8015,
    HostUnreachable = 8016,
    TimedOut = 8017,
    ProtocolRefused = 8018,
    CallUnderWay = 8019,
    WaitGivenUp = 8020,
    ServerNotProven = 8021,
    TlsFailed = 8022,
    ClientCertificateRefused = 8023,
    TlsFilesUnusable = 8024,
};

// Why a call of a line failed: the kind of failure and the system's own
// reason, without the port number, which only the component knows.
struct LineFailure
{
    SerialErrorKind kind;
    QString reason;
};

// What a call of a line came to: nothing when it did what was asked,
// otherwise why not. Every call that can fail answers this way.
using LineResult = std::optional<LineFailure>;

// The words every line on a device of the system's own gives for a modem
// line it cannot set, and for data it cannot take.
inline LineFailure modemLineOnAClosedPort(const char *line)
{
    return {SerialErrorKind::NoModemLines, QStringLiteral("cannot set %1: the port is closed").arg(QLatin1String(line))};
}

inline LineFailure noModemLines(const char *line, const QString &why)
{
    return {SerialErrorKind::NoModemLines, QStringLiteral("cannot set %1: the device has no modem-control lines (%2)")
                                               .arg(QLatin1String(line), why)};
}

inline LineFailure dataRefusedByAClosedPort()
{
    return {SerialErrorKind::DeviceDisconnected, QStringLiteral("the device refused the data")};
}

// A name from outside (a device's path, a host) as a message shows it: one
// as long as the system allows would bury the message it is part of, so its
// middle gives way.
inline QString shownInMessage(const QString &name)
{
    constexpr qsizetype longestShown = 120;
    constexpr qsizetype tailShown = 40;
    if (name.size() <= longestShown)
        return name;
    return name.left(longestShown - tailShown - 1) + QChar(0x2026) + name.right(tailShown);
}
