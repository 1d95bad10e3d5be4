#pragma once

#include <QString>

#include <exception>
#include <string>

// The kinds of failure the serial component raises. The numbers are part of
// what the user sees in a message box, so they never change once given out.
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

// A failure of the serial component: a stable number and a description that
// names the port, its device and the system's reason. Thrown, so that a failed
// step abandons the rest of whatever the caller was doing.
class SerialError : public std::exception
{
public:
    SerialError(SerialErrorKind kind, const QString &description);

    SerialErrorKind kind() const { return m_kind; }
    int number() const { return static_cast<int>(m_kind); }
    const QString &description() const { return m_description; }

    const char *what() const noexcept override { return m_what.c_str(); }

private:
    SerialErrorKind m_kind;
    QString m_description;
    std::string m_what;
};
