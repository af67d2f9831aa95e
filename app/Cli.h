#pragma once

#include "setup/SetupImage.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace cli {

// The command line for scripts and machines without a desktop: `dinsetup COMMAND [options]`.
// It uses the window's link, conversations, image rules and files, under a QCoreApplication:
// no window system is loaded or needed.

// What a command's exit code says.
enum ExitCode : int {
    kDone = 0,
    kDifferent = 1, // check or diff found differences
    kUsage = 2,     // the command line cannot be taken
    kPortError = 3, // the port could not be opened, or the line failed
    kFileError = 4, // a setup file could not be read or written
    kTimedOut = 5,  // the unit sent nothing for the time --timeout gave
    kAborted = 130, // Ctrl+C (SIGINT); another signal gives 128 + its number
};

struct Environment {
    // The mapping of COM1..COM4 the window starts with: the stored choices over the defaults.
    std::function<QMap<QString, QString>()> startPortMap;
    QString byIdFolder = QStringLiteral("/dev/serial/by-id");
};

// Whether the program's first argument names a command (the window starts otherwise).
bool IsCommand(const QString& argument);

// Runs the command that argv names after the program; the process's exit code.
int Run(int argc, char** argv, const Environment& environment);

// The commands and the exit codes in a few lines, for the window's --help.
QString OverviewHelp(const QString& program);

// What --port stands for: the name the conversation opens and the device that is.
struct Port {
    QString name;   // COM1..COM4, or the device path itself
    QString device; // the device path
    bool operator==(const Port&) const = default;
};
// argument: a device path, a /dev/serial/by-id name with or without the folder, or COM1..COM4
// (the window's mapping). A bare name that is not below the by-id folder but is below /dev is
// taken from there; one found in neither place is taken as a by-id name, whose open then fails
// with the window's explanation.
Port ResolvePort(const QString& argument, const QMap<QString, QString>& startMap,
                 const QString& byIdFolder);

// Where the conversations are recorded: journal/ in the user's data folder.
QString JournalFolder();


} // namespace cli
