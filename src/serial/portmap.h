#pragma once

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
};

// What a port number stands for at the moment it is asked.
struct PortAddress
{
    // What the line opens; empty when the port number stands for nothing.
    QString address;
    // For the person choosing the port: what it opens and where that came
    // from, or, when there is nothing to open, what the system does have.
    QString summary;

    bool exists() const { return !address.isEmpty(); }
};

// Maps port numbers to what they open. Port N is the address that the user
// names for it (DOVIRAR_COM<N>), and otherwise the N-th of the serial ports
// that the system has at that moment: the motherboard's ttyS ports first, in
// number order, then the others (USB adapters, ...) by name. The mapping is
// worked out again at every call, so an adapter plugged in later is found.
class PortMap
{
public:
    // The address that the user named for a port number, or nothing.
    using Named = std::function<QString(short port)>;
    // The system's serial ports, in any order. Never opens one.
    using Lister = std::function<QList<SystemPort>()>;

    PortMap(Named named, Lister lister);

    // The environment's DOVIRAR_COM<N> and the system's own ports.
    static PortMap system();

    PortAddress resolve(short port) const;

    // The system's ports in the order that gives them their numbers.
    static QList<SystemPort> inPortOrder(QList<SystemPort> ports);

private:
    Named m_named;
    Lister m_lister;
};
