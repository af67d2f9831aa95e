#pragma once

#include <QMap>
#include <QString>

namespace comlink {

// The device chosen from the menu for each port name is kept in the user's settings
// (~/.config/dinsetup/dinsetup.conf; the registry on Windows), the way the system keeps the COM
// number it gave an adapter. Nothing else is kept: the program still starts with COM1 ticked.

// The device paths COM1..COM4 use unless the command line maps them elsewhere.
QMap<QString, QString> DefaultPortMap();

// Whether name is a port the system itself knows by that name (COM7 on Windows); on Linux no
// COM name is, and only the window's four stand for devices.
bool IsSystemPortName(const QString& name);

// The stored devices of COM1..COM4; names without a stored device are left out.
QMap<QString, QString> StoredPortMap();
// Stores device for portName; returns what went wrong in the operator's words, or an empty text.
QString StorePortDevice(const QString& portName, const QString& device);
// The mapping a run starts from: the defaults, overridden by the stored devices. --port is applied
// on top for the one run and is not stored.
QMap<QString, QString> StartPortMap();

} // namespace comlink
