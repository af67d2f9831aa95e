#include "cli/PortNames.h"

namespace cli {

QString PortOptionHelp() {
    return QStringLiteral("the unit's port: COM1..COM4, the system's own ports of those\n"
                          "names, or the COM port Windows gave a USB serial adapter\n"
                          "(COM7, ...; 'ports' lists them)");
}

QString PortNeededText(const QString& program) {
    return QStringLiteral("--port is needed: COM1..COM4, or the COM port of a USB serial "
                          "adapter such as COM7 ('%1 ports' lists them)")
        .arg(program);
}

std::optional<QString> PortNameProblem(const QString&) {
    // Every COMn is the system's own; a name that is no port fails when it is opened, with
    // Windows' own error and what to do about it.
    return std::nullopt;
}

QString ByIdFolder() {
    return QString();
}

} // namespace cli
