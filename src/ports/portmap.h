#pragma once

#include "portaddress.h"

#include <QList>
#include <QString>

#include <functional>

// A serial port as the system lists it, with what the system says of it.
struct SystemPort
{
    QString location; // the device's path, such as /dev/ttyUSB0
    QString description;
    QString manufacturer;
    QString serialNumber;
    // The kernel driver that runs it: for a USB adapter, the one that knows
    // its chip (ch341-uart, cp210x, pl2303, ftdi_sio), where the chip itself
    // may say no more than "USB Serial".
    QString driver = {};
    // The name the system also gives it, where it gives one that a user
    // knows better: a Raspberry Pi's header UARTs are /dev/serial0 and
    // /dev/serial1, whichever device is behind them on that model.
    QString alias = {};
    // The number the system gives the port itself, where it numbers its
    // ports: Windows's COM3 is 3. Such a port is that number's, whatever
    // else the system has; ports without one are numbered in port order.
    short number = 0;
};

// Maps port numbers to what they open. Port N is the address that the user
// names for it (DOVIRAR_COM<N>): a device's path, rfc2217://HOST:PORT or
// socket://HOST:PORT, or either over TLS (rfc2217+tls://, socket+tls://),
// with HOST a name, an IPv4 address or an IPv6 address in brackets. Over TLS,
// DOVIRAR_COM<N>_CA names what proves the server instead of the system's
// CAs, and DOVIRAR_COM<N>_CERT and _KEY the client's certificate. Where the user names none, it is the system's port of that
// number where the system numbers its ports (Windows's COMN), and otherwise
// the N-th of the serial ports that the system has at that moment: a
// board's header UARTs first (/dev/serial0, /dev/serial1), then the
// motherboard's ttyS ports in number order, then the others (USB adapters,
// ...) by name. The mapping is worked out again at every call, so an
// adapter plugged in later is found.
class PortMap
{
public:
    // The address that the user named for a port number, or nothing.
    using Named = std::function<QString(short port)>;
    // The system's serial ports, in any order. Never opens one.
    using Lister = std::function<QList<SystemPort>()>;
    // A setting that the user gave by name (DOVIRAR_COM1_CA), or nothing.
    using Setting = std::function<QString(const QString &name)>;

    PortMap(Named named, Lister lister, Setting setting = [](const QString &) { return QString(); });

    // The environment's DOVIRAR_COM<N> (and its _CA, _CERT and _KEY) and
    // the system's own ports.
    static PortMap system();

    PortAddress resolve(short port) const;

    // What an address that the user wrote stands for.
    static PortAddress parse(const QString &written);

    // The system's ports in the order that gives them their numbers.
    static QList<SystemPort> inPortOrder(QList<SystemPort> ports);

private:
    PortAddress withTlsFiles(PortAddress address, short port) const;

    Named m_named;
    Lister m_lister;
    Setting m_setting;
};
