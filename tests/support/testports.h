#pragma once

#include "linefactory.h"
#include "mscomm.h"
#include "networklines.h"

#include <QHash>
#include <QString>
#include <QTemporaryDir>

// Which device each port opens in the tests: a table that a test fills as a
// user sets DOVIRAR_COM<N>. A port left out stands for nothing, and the
// system's own ports are never listed, so no test can reach them.
inline QHash<short, QString> &testDevices()
{
    static QHash<short, QString> devices;
    return devices;
}

// Points port N ("COMN:") at a device.
inline void useDevice(short port, const QString &path)
{
    testDevices()[port] = path;
}

// The settings a test gives by name, as a user sets DOVIRAR_COM1_CA.
inline QHash<QString, QString> &testSettings()
{
    static QHash<QString, QString> settings;
    return settings;
}

// The map that the components under test are given; with `testLine`, the
// lines are the program's own.
inline PortMap testPorts()
{
    return PortMap([](short port) { return testDevices().value(port); }, [] { return QList<SystemPort>(); },
                   [](const QString &name) { return testSettings().value(name); });
}

// Where the lines look for other programs' lock files in the tests: a
// folder of the test's own, which a test writes them to.
inline QString testLockFolder()
{
    static const QTemporaryDir folder;
    return folder.path();
}

// The program's lines of every kind, with the network lines linked in
// rather than loaded: the program's own loading is tried on the installed
// package.
inline std::unique_ptr<SerialLine> testLine(const PortAddress &address)
{
    static const LineFactory lines = linesWith(createNetworkLine, testLockFolder());
    return lines(address);
}

// Points port N at an address and opens it, as choosing it in the window does.
inline void openPort(MSComm &comm, short port, const QString &address)
{
    useDevice(port, address);
    comm.setCommPort(port);
    comm.setPortOpen(true);
}
