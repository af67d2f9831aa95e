#pragma once

#include "app/Program.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// What the command line asks for. The whole line is checked before any window system is needed,
// so that a mistake is told the same way with or without a display.
struct CommandLine {
    Options options;
    // Set when the program ends at once with this code, after printing out and err.
    std::optional<int> exitCode;
    QString out; // for standard output
    QString err; // for standard error
};

// The exit code of a command line the program cannot take.
constexpr int kUsageError = 2;
// The exit code when a file the command line names cannot be read or written.
constexpr int kFileError = 4;

// arguments: the whole command line, the program's name first. Qt's own options (-platform,
// -style and the like) are let through for QApplication. --port mappings are applied on top of
// startMap.
CommandLine ParseCommandLine(const QStringList& arguments,
                             const QMap<QString, QString>& startMap = DefaultPortMap());

} // namespace app
