#pragma once

#include "cli/Command.h"
#include "cli/Talk.h"

#include "setup/Installation.h"
#include "setup/SetupImage.h"

#include <QString>

#include <functional>
#include <vector>

namespace cli {

// The commands that commission an installation: commission, the master and each system's slave
// programmed and checked one unit after the other; replace, one broken unit's setup programmed
// into the new unit that takes its place.
std::vector<Command> CommissionCommands();
// replace (cli/ReplaceCommand.cpp).
Command ReplaceCommand();

// What both share of a unit's turn.

// The answer to "Tilslut ...": go on, skip this unit, or stop.
enum class Answer { Go, Skip, Stop };
// Asks on standard error and waits in the event loop for a line on standard input: Enter goes
// on, "s" skips, "q" stops; a signal or the end of input stops.
Answer Ask(const QString& question, SignalWatcher& signalWatcher, const Streams& streams);

// How a unit's programming and check ended.
struct UnitRun {
    // kDone: checked equal; kDifferent: checked, and found to differ; otherwise the exit code of
    // what stopped it, said on standard error.
    int code = kDone;
    bool stopped = false; // the programming or the check did not complete
    QString result;       // for the summary: "programmeret og kontrolleret: ens", ...
    setup::UnitCheck check;
};
// The check's verdict on what the unit holds.
using UnitJudge = std::function<setup::UnitCheck(const setup::SetupImageBytes& held)>;
// Programs image into the unit on talk's open session, then reads it back as a check judged by
// judge, the journal keeping details with both and the verdict with the check; prints
// "NAME: " and the comparison on standard output.
UnitRun ProgramAndCheck(UnitTalk& talk, const setup::SetupImageBytes& image,
                        const setup::JournalDetails& details, const UnitJudge& judge,
                        const QString& name, const Streams& streams);

} // namespace cli
