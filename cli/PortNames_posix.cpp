/*
 * Words the --port help and errors for a platform of device paths, and turns down a COM name that
 * stands for no device there. PortNameProblem objects to nothing but COM followed by digits, so a
 * mistyped path passes it.
 */
#include "cli/PortNames.h"

#include "link/PortSettings.h"

#include <QRegularExpression>

namespace cli {

QString PortOptionHelp() {
    return QStringLiteral("the unit's port: a device path (/dev/ttyUSB0), a name below\n"
                          "/dev/serial/by-id (with or without the folder), or COM1..COM4 as\n"
                          "the window's port menu maps them");
}

QString PortNeededText(const QString& program) {
    return QStringLiteral("--port is needed: a device path, a /dev/serial/by-id name, or "
                          "COM1..COM4 ('%1 ports' lists the devices)")
        .arg(program);
}

std::optional<QString> PortNameProblem(const QString& port) {
    // Linux has no COM names of its own: only the window's four stand for devices there.
    static const QRegularExpression comNumber(QStringLiteral("^COM[0-9]+$"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression comName(QStringLiteral("^COM[1-4]$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // COM7 matches the first pattern but not the second, so it is refused unless IsSystemPortName
    // accepts it. com3 passes, as both patterns ignore case, and /dev/ttyUSB0 passes because it is
    // no COM number at all.
    if (!comNumber.match(port).hasMatch() || comName.match(port).hasMatch() ||
        comlink::IsSystemPortName(port))
        return std::nullopt;
    return QStringLiteral("--port %1: there is no such port name here; --port takes a device path "
                          "(/dev/ttyUSB0), a name below /dev/serial/by-id (with or without the "
                          "folder), or COM1..COM4 as the window's port menu maps them")
        .arg(port);
}

QString ByIdFolder() {
    return QStringLiteral("/dev/serial/by-id");
}

} // namespace cli
