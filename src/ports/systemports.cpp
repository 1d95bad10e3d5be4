#include "systemports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace SystemPorts {

namespace {

QString readAttribute(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(256)).trimmed();
}

// The name of the driver that runs a tty's device, or nothing. From Linux
// 6.5 on, a UART's tty hangs below a port and a controller of the serial
// core's own (the serial-base bus, drivers "port" and "ctrl"), and the
// UART's driver is bound to the device above them.
QString driverOf(const QString &device)
{
    QDir dir(QFileInfo(device).canonicalFilePath());
    for (int depth = 0; depth < 3 && !dir.isRoot(); ++depth) {
        const QString driver = QFileInfo(dir.filePath(QStringLiteral("driver"))).canonicalFilePath();
        if (!driver.contains(QLatin1String("/bus/serial-base/")))
            return QFileInfo(driver).fileName();
        if (!dir.cdUp())
            break;
    }
    return {};
}

// The motherboard's UART driver makes a ttyS node for every port it might
// have, and says in the node's "type" which have a UART behind them (0:
// none). QSerialPortInfo opens each such node to ask; reading the attribute
// asks without touching the port. Older kernels let only root read it; there
// the legacy driver's own nodes count as empty and those that firmware
// described (ACPI, PCI) as present.
bool hasNoUart(const QString &ttyEntry, const QString &device)
{
    QFile type(ttyEntry + QStringLiteral("/type"));
    if (!type.exists())
        return false; // not a UART driver's port: a USB adapter, a modem
    if (type.open(QIODevice::ReadOnly))
        return type.read(16).trimmed().toInt() == 0;
    return driverOf(device) == QLatin1String("serial8250");
}

// A USB adapter names itself in the USB device above its tty.
void addUsbDetails(const QString &deviceDir, SystemPort &port)
{
    QDir dir(QFileInfo(deviceDir).canonicalFilePath());
    for (int depth = 0; depth < 8 && !dir.isRoot(); ++depth) {
        if (dir.exists(QStringLiteral("idVendor"))) {
            port.description = readAttribute(dir.filePath(QStringLiteral("product")));
            port.manufacturer = readAttribute(dir.filePath(QStringLiteral("manufacturer")));
            port.serialNumber = readAttribute(dir.filePath(QStringLiteral("serial")));
            return;
        }
        if (!dir.cdUp())
            return;
    }
}

// Raspberry Pi OS names the header's UARTs serial0 and serial1, links to
// ttyAMA0 or ttyS0 as the model and Bluetooth have it; a port behind one
// takes that name too.
void addHeaderNames(const QString &devices, QList<SystemPort> &ports)
{
    for (const QString &header : {QStringLiteral("serial0"), QStringLiteral("serial1")}) {
        const QFileInfo link(devices + QLatin1Char('/') + header);
        if (!link.isSymLink())
            continue;
        const QString behind = QFileInfo(link.symLinkTarget()).fileName();
        for (SystemPort &port : ports) {
            if (QFileInfo(port.location).fileName() == behind)
                port.alias = link.filePath();
        }
    }
}

} // namespace

QList<SystemPort> fromSysfs(const QString &ttyClass, const QString &devices)
{
    QList<SystemPort> ports;
    const QStringList names = QDir(ttyClass).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : names) {
        const QString entry = ttyClass + QLatin1Char('/') + name;
        const QString device = entry + QStringLiteral("/device");
        // Virtual terminals, pseudo-terminals and the console have no device.
        if (!QFileInfo::exists(device))
            continue;
        if (hasNoUart(entry, device))
            continue;
        SystemPort port;
        port.location = devices + QLatin1Char('/') + name;
        addUsbDetails(device, port);
        port.driver = driverOf(device);
        ports.append(port);
    }
    addHeaderNames(devices, ports);
    return ports;
}

} // namespace SystemPorts
