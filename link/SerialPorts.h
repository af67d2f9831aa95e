#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace comlink {

// One serial device present on the machine, as an operator recognises it.
struct SerialPortEntry {
    QString devicePath;   // the kernel's name, e.g. /dev/ttyUSB0
    QString byIdPath;     // the link below /dev/serial/by-id that names it; empty where none does
    QString description;  // e.g. "FT232R USB UART"
    QString manufacturer; // e.g. "FTDI"
    QString serialNumber; // empty where the adapter has none
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;

    // The path to keep for this device: the by-id link, which names the same adapter whatever
    // tty name the kernel gives it on this plug-in, else the device path.
    QString PreferredPath() const { return byIdPath.isEmpty() ? devicePath : byIdPath; }
    // True when path names this device (its device path or its by-id link).
    bool Names(const QString& path) const {
        return !path.isEmpty() && (path == devicePath || path == byIdPath);
    }
};

// What an operator recognises an adapter by: "FT232R USB UART (FTDI), serienr. A1B2C3"; empty
// where the system tells nothing of it.
QString PortDetails(const SerialPortEntry& port);
// The port menu's text for a device: its details, a dash and the device path
// ("FT232R USB UART (FTDI), serienr. A1B2C3 – /dev/ttyUSB0"), or the path alone.
QString PortEntryText(const SerialPortEntry& port);

// What tells two ports apart, of a device as a port map resolves it: the device itself, a link
// (a by-id name) followed to its end; a system's port name (COM3) in capitals. Two ports with the
// same key are one device.
QString PortIdentity(const QString& device);

// Lists the serial devices present now.
using SerialPortLister = std::function<QList<SerialPortEntry>()>;

// The machine's serial devices: Qt's enumeration (which leaves out the ttyS ports without
// hardware) with the by-id link of each, in no particular order.
QList<SerialPortEntry> SystemSerialPorts();

// The entry below byIdDir that is a link to devicePath; empty when none is. When several are,
// the first by name.
QString ByIdLink(const QString& devicePath,
                 const QString& byIdDir = QStringLiteral("/dev/serial/by-id"));

// What a Windows device instance id tells of a USB adapter: "USB\VID_0403&PID_6001\A1B2C3" or
// "FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000". The serial number stays empty where the last part is
// one the system made up ("5&2C1F6A9B&0&2") rather than the adapter's own.
struct UsbIdentity {
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    QString serialNumber;
};
UsbIdentity ParseInstanceId(const QString& instanceId);

// Orders a listing for the menu: devices with a by-id link (USB adapters) first, then by device
// path with numbers compared as numbers (ttyUSB2 before ttyUSB10).
void SortForMenu(QList<SerialPortEntry>& ports);

} // namespace comlink
