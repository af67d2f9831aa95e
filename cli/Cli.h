#pragma once

#include "link/Commands.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace cli {

// The command line for scripts and machines without a desktop: `dinsetup COMMAND [options]`.
// It uses the window's link, conversations, image rules and files, under a QCoreApplication:
// no window system is loaded or needed.

// The exit codes are the program's own, shared with the window.
using comlink::ExitCode;
using comlink::kAborted;
using comlink::kDifferent;
using comlink::kDone;
using comlink::kFileError;
using comlink::kPortError;
using comlink::kTimedOut;
using comlink::kUsage;

struct Environment {
    // The mapping of COM1..COM4 the window starts with: the stored choices over the defaults.
    std::function<QMap<QString, QString>()> startPortMap;
    QString byIdFolder = QStringLiteral("/dev/serial/by-id");
};

// Whether the program's first argument names a command.
bool IsCommand(const QString& argument);
// Whether the program's first argument is for the command line rather than the window: a command,
// or any word that is not an option, which can only be a command mistyped (the window takes
// options only), and is told so there.
bool ForCommandLine(const QString& argument);

// Runs the command that argv names after the program; the process's exit code.
int Run(int argc, char** argv, const Environment& environment);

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

} // namespace cli
