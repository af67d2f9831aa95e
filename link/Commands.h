#pragma once

#include <QString>

#include <span>

namespace comlink {

// What a process's exit code says, for the commands and the window alike.
enum ExitCode : int {
    kDone = 0,
    kDifferent = 1, // check, diff, pairs, identify or commission found differences
    kUsage = 2,     // the command line cannot be taken
    kPortError = 3, // the port could not be opened, or the line failed
    kFileError = 4, // a setup file could not be read or written
    kTimedOut = 5,  // the unit sent nothing for the time --timeout gave
    kAborted = 130, // Ctrl+C (SIGINT); another signal gives 128 + its number
};

// One command of the command line (dinsetup COMMAND ...).
struct CommandInfo {
    const char* name;
    const char* arguments; // after the command's name in the usage line
    const char* summary;
    int files;  // file arguments it takes; -1: the command checks its own arguments
    bool talks; // a conversation with the unit: --port and the rest
    bool json;  // takes --json
};

// Every command, in the order help lists them.
std::span<const CommandInfo> Commands();
// The command of that name; nullptr when there is none.
const CommandInfo* FindCommand(const QString& name);

// The exit codes as the help texts list them.
QString ExitCodesText();
// The commands and the exit codes in a few lines, for the window's --help.
QString CommandsOverview(const QString& program);

} // namespace comlink
