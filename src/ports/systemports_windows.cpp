/*
 * Builds the Windows port list in three passes over one shared list, in which a port is identified
 * by its COM number. The registry's device map fills it first, the DOS device names add numbers
 * still absent, and Device Manager's data then fills in details by number, adding a port where
 * neither pass found one. A source that can't be opened adds nothing, and the others still count.
 */
#include "systemports.h"

#include <QRegularExpression>

#include <windows.h>

#include <devguid.h>
#include <setupapi.h>

namespace SystemPorts {

namespace {

// "COM3" is 3; anything else, such as a modem's own name, is no COM port.
short comNumber(const QString &name)
{
    // One to three digits without a leading zero keep the result within 1 to 999, which fits a
    // short and leaves 0 free to mean no match: "com12" gives 12, "COM0" and "COM1000" give 0.
    static const QRegularExpression com(QStringLiteral("^COM([1-9][0-9]{0,2})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = com.match(name);
    return match.hasMatch() ? short(match.captured(1).toInt()) : short(0);
}

QString registryString(HKEY key, const wchar_t *value)
{
    wchar_t text[256] = {};
    // The size is in bytes and leaves the last wchar_t out, so the zeroed array still ends in a
    // null when the stored string has none.
    DWORD size = sizeof text - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE *>(text), &size) != ERROR_SUCCESS
        || type != REG_SZ)
        return {};
    // The returned size may count the terminator: "COM3" stored with it is 10 bytes, so 5
    // characters, and the null must go or comNumber would not match.
    return QString::fromWCharArray(text, int(size / sizeof(wchar_t))).remove(QChar(0)).trimmed();
}

QString deviceProperty(HDEVINFO devices, SP_DEVINFO_DATA &device, DWORD property)
{
    wchar_t text[256] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &device, property, &type, reinterpret_cast<BYTE *>(text),
                                           sizeof text - sizeof(wchar_t), nullptr)
        || type != REG_SZ)
        return {};
    return QString::fromWCharArray(text).trimmed();
}

// The ports the system lists as present, by the names programs open them by.
QList<SystemPort> fromTheDeviceMap()
{
    QList<SystemPort> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        // Counted in characters, while dataSize is in bytes. The call overwrites both, so they are
        // set afresh for each value.
        DWORD nameSize = 255;
        wchar_t data[64] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(key, index, name, &nameSize, nullptr, &type,
                                             reinterpret_cast<BYTE *>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        // An unreadable value, or one too long for the buffers, is passed over, and the loop goes
        // on to the next index.
        if (status != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const QString portName = QString::fromWCharArray(data).trimmed();
        if (const short number = comNumber(portName)) {
            SystemPort port;
            port.location = portName.toUpper();
            port.number = number;
            ports.append(port);
        }
    }
    RegCloseKey(key);
    return ports;
}

// The COM names the system's device namespace holds, which the device map
// may leave out: a port that a driver made without listing it, or one that
// wine maps. Asked by name, which opens nothing.
void addTheDosDevices(QList<SystemPort> &ports)
{
    for (short number = 1; number <= 255; ++number) {
        // A number the device map already gave is kept as it is, so this pass adds no second entry
        // for it.
        if (std::any_of(ports.cbegin(), ports.cend(), [&](const SystemPort &p) { return p.number == number; }))
            continue;
        const std::wstring name = QStringLiteral("COM%1").arg(number).toStdWString();
        wchar_t target[512];
        if (QueryDosDeviceW(name.c_str(), target, 512) == 0)
            continue;
        SystemPort port;
        port.location = QStringLiteral("COM%1").arg(number);
        port.number = number;
        ports.append(port);
    }
}

// What Device Manager says of each port in its Ports class: the friendly
// name ("USB-SERIAL CH340 (COM3)"), the maker and the driver's service.
void addWhatDeviceManagerSays(QList<SystemPort> &ports)
{
    HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    // SetupAPI checks this size to know the structure's version, and the enumeration fails if it
    // isn't set.
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        const QString portName = registryString(key, L"PortName").toUpper();
        RegCloseKey(key);
        const short number = comNumber(portName);
        // The Ports class holds printer ports too; an LPT1 has no COM number and is left out.
        if (number == 0)
            continue;
        auto found = std::find_if(ports.begin(), ports.end(), [&](const SystemPort &p) { return p.number == number; });
        if (found == ports.end()) {
            SystemPort port;
            port.location = portName;
            port.number = number;
            // Inserting may move the list's storage, so the iterator to go on with is the one that
            // insert returns.
            found = ports.insert(ports.end(), port);
        }
        found->description = deviceProperty(devices, device, SPDRP_FRIENDLYNAME);
        found->manufacturer = deviceProperty(devices, device, SPDRP_MFG);
        found->driver = deviceProperty(devices, device, SPDRP_SERVICE);
    }
    SetupDiDestroyDeviceInfoList(devices);
}

} // namespace

QList<SystemPort> list()
{
    QList<SystemPort> ports = fromTheDeviceMap();
    addTheDosDevices(ports);
    addWhatDeviceManagerSays(ports);
    // This comes last because the Device Manager pass overwrites descriptions, even with an empty
    // one.
    for (SystemPort &port : ports) {
        if (port.description.isEmpty())
            port.description = QStringLiteral("Device Manager gives it no name");
    }
    return ports;
}

} // namespace SystemPorts
