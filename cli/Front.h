#pragma once

#include <QString>
#include <QStringList>

namespace cli {

// The command line's side of the program users start: a command runs here, with Qt Core alone;
// anything else is the window's, which lives in a binary of its own so that a command never loads
// the window system's libraries. On Linux dinsetup (front/) loads this code into its own process
// for a command or a request for the window's help; on Windows it is dinsetup.exe itself. Returns
// only when a command ran or the window could not be started.
int RunFront(int argc, char** argv);

// Hands everything that is not a command to the window program. On Linux the window takes over
// this very process; on Windows, which cannot, it is started beside this one with the same
// arguments and standard handles, and this process waits for it and ends with its exit code.
// Returns 1 after saying why the window cannot start.
int StartWindowProgram(int argc, char** argv);

// Starts the window program beside this process with the same arguments and standard handles,
// waits for it and returns its exit code; 1 after saying why it cannot start.
int RunWindowProgram(int argc, char** argv);

// Runs the window program beside this process for a job without a window (arguments: its
// options, without the program's name), with this process's standard handles, waits for it and
// returns its exit code; 1 after saying why it cannot start. On Linux it runs on Qt's offscreen
// platform, so that no display is needed; Windows draws without showing anything as it is.
int RunWindowJob(const QStringList& arguments);

// Where the window program may be, in the order tried: beside this binary (the build folder),
// then where it is installed relative to it. exe: this binary's own path.
QStringList WindowProgramCandidates(const QString& exe);

} // namespace cli
