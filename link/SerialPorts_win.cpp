// The COM ports of a Windows machine: the system's device list for what an operator recognises an
// adapter by, and the registry's list of serial ports for any port the device list leaves out.
#include "SerialPorts.h"

#include <QMap>

#include <windows.h>

#include <setupapi.h>

namespace comlink {

namespace {

// The device interface class of COM ports, and the setup class "Ports (COM & LPT)".
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};
constexpr GUID kPortsClass = {
    0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};

// A registry value of string type; empty when it is missing or of another type.
QString StringValue(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return QString();
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()),
                           &size) != ERROR_SUCCESS)
        return QString();
    text.resize(size / sizeof(wchar_t));
    return QString::fromStdWString(text.c_str()); // up to the first NUL
}

QString DeviceProperty(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = 0;
    DWORD size = 0;
    ::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &size);
    if (size == 0)
        return QString();
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (!::SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                             reinterpret_cast<BYTE*>(text.data()), size, nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ))
        return QString();
    return QString::fromStdWString(text.c_str()).trimmed();
}

QString InstanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
    DWORD size = 0;
    ::SetupDiGetDeviceInstanceIdW(set, &device, nullptr, 0, &size);
    if (size == 0)
        return QString();
    std::wstring text(size + 1, L'\0');
    if (!::SetupDiGetDeviceInstanceIdW(set, &device, text.data(), size, nullptr))
        return QString();
    return QString::fromStdWString(text.c_str());
}

QString PortName(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const HKEY key =
        ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE)
        return QString();
    const QString name = StringValue(key, L"PortName");
    ::RegCloseKey(key);
    return name;
}

bool IsComName(const QString& name) {
    return name.size() > 3 && name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive);
}

void AddFromDeviceList(const GUID& guid, DWORD flags, QMap<QString, SerialPortEntry>& ports) {
    const HDEVINFO set = ::SetupDiGetClassDevsW(&guid, nullptr, nullptr, flags | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof(device);
    for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
        const QString name = PortName(set, device);
        // The ports class holds the printer ports too.
        if (!IsComName(name) || ports.contains(name.toUpper()))
            continue;
        SerialPortEntry entry;
        entry.devicePath = name;
        // The friendly name repeats the port's name: "USB Serial Port (COM3)".
        entry.description = DeviceProperty(set, device, SPDRP_DEVICEDESC);
        if (entry.description.isEmpty())
            entry.description = DeviceProperty(set, device, SPDRP_FRIENDLYNAME);
        entry.manufacturer = DeviceProperty(set, device, SPDRP_MFG);
        // The standard ports' maker is the system's own placeholder, which tells nothing.
        if (entry.manufacturer.startsWith(QLatin1Char('(')))
            entry.manufacturer.clear();
        const UsbIdentity usb = ParseInstanceId(InstanceId(set, device));
        entry.vendorId = usb.vendorId;
        entry.productId = usb.productId;
        entry.serialNumber = usb.serialNumber;
        ports.insert(name.toUpper(), entry);
    }
    ::SetupDiDestroyDeviceInfoList(set);
}

// HARDWARE\DEVICEMAP\SERIALCOMM: each serial port's driver enters its COM name there while the
// port is present, also drivers that install no device interface.
void AddFromSerialComm(QMap<QString, SerialPortEntry>& ports) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                        &key) != ERROR_SUCCESS)
        return;
    for (DWORD i = 0;; ++i) {
        wchar_t valueName[256];
        DWORD nameSize = DWORD(std::size(valueName));
        wchar_t data[256] = {};
        DWORD dataSize = sizeof(data) - sizeof(wchar_t);
        DWORD type = 0;
        const LONG result = ::RegEnumValueW(key, i, valueName, &nameSize, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        const QString name = QString::fromWCharArray(data).trimmed();
        if (!IsComName(name) || ports.contains(name.toUpper()))
            continue;
        SerialPortEntry entry;
        entry.devicePath = name;
        ports.insert(name.toUpper(), entry);
    }
    ::RegCloseKey(key);
}

} // namespace

QList<SerialPortEntry> SystemSerialPorts() {
    QMap<QString, SerialPortEntry> ports;
    AddFromDeviceList(kComPortInterface, DIGCF_DEVICEINTERFACE, ports);
    AddFromDeviceList(kPortsClass, 0, ports);
    AddFromSerialComm(ports);
    return ports.values();
}

} // namespace comlink
