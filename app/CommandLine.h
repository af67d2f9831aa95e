#pragma once

#include "link/Commands.h"
#include "link/PortSettings.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

struct Options {
    // Port names of the menu mapped to device paths.
    QMap<QString, QString> portMap;
    bool simulate = false;
    // A trace of the conversations' bytes goes here; none when empty.
    QString tracePath;
    // The folder of the journal every conversation is recorded in; none is kept when empty.
    QString journalFolder;
    // The block address the simulated unit stores wrongly; -1 for none.
    int simulateWrongBlock = -1;
};

// Applies one "COMn=DEVICE" argument of --port to map; false with a message when it is not valid.
bool ApplyPortArgument(const QString& argument, QMap<QString, QString>& map, QString& error);

// What the command line asks for. The whole line is checked before any window system is needed,
// so that a mistake is told the same way with or without a display.
struct CommandLine {
    Options options;
    // Set when the program ends at once with this code, after printing out and err.
    std::optional<int> exitCode;
    QString out; // for standard output
    QString err; // for standard error
};

// The exit code of a command line the program cannot take, and of a file it names that cannot be
// read or written: the program's own codes.
constexpr int kUsageError = comlink::kUsage;
constexpr int kFileError = comlink::kFileError;

// arguments: the whole command line, the program's name first. Qt's own options (-platform,
// -style and the like) are let through for QApplication. --port mappings are applied on top of
// startMap.
CommandLine ParseCommandLine(const QStringList& arguments,
                             const QMap<QString, QString>& startMap = comlink::DefaultPortMap());

} // namespace app
