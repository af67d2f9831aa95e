#pragma once

#include "cli/Command.h"
#include "cli/Talk.h"

#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/SetupImage.h"
#include "setup/UnitStatus.h"

#include <QString>

#include <functional>
#include <optional>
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
// Asks on standard error and waits in the event loop for a line on standard input: the line,
// trimmed and in lower case; none when a signal or the end of input stopped it.
std::optional<QByteArray> AnswerLine(const QString& question, SignalWatcher& signalWatcher,
                                     const Streams& streams);

// How a unit's turn ended.
struct UnitRun {
    // kDone: checked equal; kDifferent: checked, and found to differ; kNotDone: left as it was,
    // since it holds another unit's setup; otherwise the exit code of what stopped it, said on
    // standard error.
    int code = kDone;
    bool stopped = false; // a conversation did not complete: the run goes no further
    QString result;       // for the summary: "programmeret og kontrolleret: ens", ...
    setup::UnitCheck check;
};
// The check's verdict on what the unit holds.
using UnitJudge = std::function<setup::UnitCheck(const setup::SetupImageBytes& held)>;

// What is done with a unit on the port that holds the setup of another unit on record: asked on
// a terminal, refused without one, or overwritten (--overwrite).
enum class Overwrite { Ask, Refuse, Allow };

// The programmings a run has made so far, as records: with --no-journal they are in no journal,
// and a unit programmed a moment ago may be the one on the port now.
using RunRecords = std::vector<setup::JournalRecord>;

// One unit's turn: read first where it may hold another unit's setup, program, then check.
struct UnitTurn {
    setup::SetupImageBytes image{};
    setup::JournalDetails details; // what the programming and the check keep on record
    UnitJudge judge;
    QString name; // "System 2 (NOR/K02)"
    // The unit is read before it is programmed (always for a replacement; for commissioning once
    // anything of the installation is on record as programmed).
    bool readFirst = false;
    Overwrite overwrite = Overwrite::Refuse;
};

// --overwrite, as commission and replace take it.
Option OverwriteOption();
// How a run answers a unit on its port that holds another unit's setup.
Overwrite OverwriteFor(bool terminal, bool overwriteGiven);

// The journal as the turns see it: the journal's records with the run's own before them, newest
// first. The journal is read even with --no-journal.
setup::JournalContent TurnJournal(const RunRecords& run);
// Keeps a programming the run made, for the turns after it.
void Remember(RunRecords& run, const setup::JournalDetails& details,
              const comlink::RunResult& done);

// Whether the unit that holds held may be programmed as name, when it holds another unit's setup
// on record (of this installation or any other); false with the reason in result. Asks on a
// terminal, refuses without one.
bool MayOverwrite(const std::vector<setup::UnitOnRecord>& holders, const QString& name,
                  Overwrite overwrite, SignalWatcher& signalWatcher, const Streams& streams,
                  QString& result);

// The unit's turn on talk's open session: read first where the turn says so (and leave the unit
// alone where it holds another unit's setup and that is not agreed), program, then read back as
// a check judged by judge, the journal keeping the details with each and the verdict with the
// check; prints "NAME: " and the comparison on standard output.
UnitRun RunTurn(UnitTalk& talk, const UnitTurn& turn, RunRecords& run, const Streams& streams);

// The words for how a programming that did not complete left the unit; where: " på PORT" or
// nothing.
QString UnfinishedProgrammingText(int blocks, bool endSent, const QString& where);

} // namespace cli
