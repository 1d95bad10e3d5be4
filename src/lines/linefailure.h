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
