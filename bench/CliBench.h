#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The command line's figures: `dinsetup show` and `diff` against `cat` of the same files, and the
// command line's read and program against the protocol's floor, each run a fresh process as a
// script starts it (no display).
namespace clibench {

// Reports one conversation's wall times (ns) against the floor of the given bytes; false when
// its goal is missed.
using ReportConversation =
    std::function<bool(const char* name, const std::vector<double>& ns, int bytes)>;

// dinsetup: the built program; window: the window program it hands other starts to, which also
// runs the commands with the window's libraries loaded (as one binary would). Prints the figures;
// false when a run failed or a goal was missed.
bool Measure(const QString& dinsetup, const QString& window, int conversationRuns, int fileRuns,
             int readBytes, int programBytes, const ReportConversation& report);

} // namespace clibench
