#pragma once

#include "cli/Command.h"

#include <QString>

namespace cli {

// The command line for scripts and machines without a desktop: `dinsetup COMMAND [options]`.
// It uses the window's link, conversations, image rules and files, under a QCoreApplication:
// no window system is loaded or needed.

// Whether the program's first argument names a command.
bool IsCommand(const QString& argument);
// Whether the program's first argument is for the command line rather than the window: a command,
// or any word that is not an option, which can only be a command mistyped (the window takes
// options only), and is told so there.
bool ForCommandLine(const QString& argument);

// Runs the command that argv names after the program; the process's exit code.
int Run(int argc, char** argv, const Environment& environment);

} // namespace cli
