// The serial devices of a Linux machine, as Qt's serial port module finds them.
#include "SerialPorts.h"

#include <QSerialPortInfo>

namespace comlink {

QList<SerialPortEntry> SystemSerialPorts() {
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPortEntry entry;
        entry.devicePath = info.systemLocation();
        entry.byIdPath = ByIdLink(entry.devicePath);
        entry.description = info.description();
        entry.manufacturer = info.manufacturer();
        entry.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier())
            entry.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            entry.productId = info.productIdentifier();
        ports.append(entry);
    }
    return ports;
}

} // namespace comlink
