#pragma once

#include <QString>

#include <optional>

namespace cli {

// What --port takes on this platform, as its help and its errors say it. Linux has device paths
// and /dev/serial/by-id names, and COM1..COM4 only as the window's port menu maps them; Windows
// has COM ports of its own, COM1..COM4 and whatever COMn it gives a USB serial adapter.

// The help of --port DEV, its lines after the first below it.
QString PortOptionHelp();
// The usage error when a command that talks to the unit is given no port.
QString PortNeededText(const QString& program);
// Why a --port argument names no port here (a COM name Linux has no device for); none when it
// may.
std::optional<QString> PortNameProblem(const QString& port);
// Where a bare name given to --port is looked for first; empty where names are ports themselves.
QString ByIdFolder();

} // namespace cli
