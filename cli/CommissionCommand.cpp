/*
 * Programs the units of an installation, the master and the slave of each system, reads each back
 * and compares it with the plan, then prints a table of results. RunCommission loads the master,
 * makes the plan and picks the units still to do from the journal; it then goes one unit at a time
 * through Commission and RunTurn, or hands over to RunBenchCommission when several ports are
 * given. Results are kept by a unit's place in the plan, while ports and tasks go by its place in
 * the run, so the two indexes must not be mixed. Both ways read a unit before programming it once
 * the journal calls for that, and MayOverwrite decides what happens when it holds another unit's
 * setup. A caught signal is looked for between the steps and ends the run with its own exit code.
 */
#include "cli/CommissionCommand.h"

#include "cli/BenchTalk.h"
#include "cli/Files.h"
#include "cli/PlanCommands.h"
#include "cli/Talk.h"

#include "link/JournalRecorder.h"

#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/SetupText.h"
#include "setup/UnitStatus.h"

#include <QDateTime>
#include <QEventLoop>

#include <algorithm>

namespace cli {

namespace {

struct CommissionRequest {
    TalkRequest talk;
    MasterSource master;
    bool asWindow = false;
    bool allowDuplicates = false;
    // Units the journal has as checked are done again too.
    bool redo = false;
    // A unit that holds another unit's setup is programmed without asking.
    bool overwrite = false;
    // The units to do, 0 the master, in the order given; empty: all.
    std::vector<int> systems;
    // --bench: the ports the units go to, in order; empty: one unit at a time on --port.
    QStringList bench;
};

Checked<CommissionRequest> ValidateCommission(const Line& line) {
    return WithTalk(line, [&](TalkRequest talk) -> Checked<CommissionRequest> {
        const bool bench = line.Given(QStringLiteral("bench"));
        QStringList more;
        // With --bench a list goes along to take further words of the line; they are appended to
        // the option's own values below and so become ports too, after those of the option.
        Checked<MasterSource> source = MasterSourceFrom(line, false, bench ? &more : nullptr);
        if (const auto* error = std::get_if<UsageError>(&source))
            return *error;
        Checked<std::vector<int>> systems = SystemsFrom(line);
        if (const auto* error = std::get_if<UsageError>(&systems))
            return *error;
        // Filled by position, so the order must be that of the struct's fields. The four flags in
        // the middle are all bool: two of them swapped would still compile.
        CommissionRequest request{std::move(talk),
                                  std::get<MasterSource>(source),
                                  line.IsSet(QStringLiteral("as-window")),
                                  line.IsSet(QStringLiteral("allow-duplicates")),
                                  line.IsSet(QStringLiteral("redo")),
                                  line.IsSet(QStringLiteral("overwrite")),
                                  std::get<std::vector<int>>(systems),
                                  {}};
        if (bench)
            request.bench = line.Values(QStringLiteral("bench")) + more;
        return request;
    });
}

// "1 og 2", "1, 2 og 3".
QString SystemsText(const std::vector<int>& systems) {
    // The list must not be empty, as takeLast needs a number to take. One system gives just "1",
    // without "og".
    QStringList numbers;
    for (const int n : systems)
        numbers << QString::number(n);
    const QString last = numbers.takeLast();
    return numbers.isEmpty() ? last : numbers.join(QStringLiteral(", ")) + " og " + last;
}

// Why an installation whose slaves could not be told apart is not commissioned, in the
// operator's words; empty for one whose can.
QString DuplicatesRefusal(const QString& path, const setup::CommissioningPlan& plan) {
    // One clause for each duplicate the plan reports, joined by semicolons into a single refusal.
    // A shared pair is told by the whole pair, the other kind by the SLAVE ID alone.
    QStringList held;
    for (const auto& duplicate : plan.Duplicates()) {
        held << (duplicate.kind == setup::WarningKind::DuplicatePair
                     ? QStringLiteral("system %1 har det samme par %2")
                           .arg(SystemsText(duplicate.systems), setup::PairText(duplicate.pair))
                     : QStringLiteral("system %1 har det samme SLAVE ID %2")
                           .arg(SystemsText(duplicate.systems), duplicate.pair.slave));
    }
    if (held.isEmpty())
        return {};
    return QStringLiteral("dinsetup: %1: %2, så deres slaver kan ikke skelnes fra hinanden; "
                          "intet er sendt til enheden. Med --allow-duplicates idriftsættes "
                          "anlægget alligevel.")
        .arg(path, held.join(QStringLiteral("; ")));
}

// Programs and checks the units of todo in order, asking before each on a terminal, and gives
// each its result; the exit code.
int Commission(const setup::CommissioningPlan& plan, const QString& note,
               const std::vector<std::size_t>& todo, std::vector<QString>& results, UnitTalk& talk,
               bool ask, Overwrite overwrite, const Streams& streams) {
    const std::vector<setup::PlannedUnit>& units = plan.Units();
    RunRecords run;
    int code = kDone;
    bool stopped = false;
    // A unit the operator skipped, or the run stopped before: the installation is not done.
    bool left = false;
    for (const std::size_t index : todo) {
        const setup::PlannedUnit& unit = units[index];
        QString& result = results[index];
        // The loop goes on after a stop just to mark the units that remain, so that the table
        // doesn't show them as not chosen.
        if (stopped) {
            result = QStringLiteral("ikke gjort");
            continue;
        }
        if (ask) {
            const Answer answer =
                Ask(unit.connectText + QStringLiteral(" og tryk Enter; s springer over, q "
                                                      "stopper"),
                    talk.Signals(), streams);
            // Skipping leaves the code alone here; the flag turns a run that is otherwise done
            // into kNotDone after the loop, and keeps the code of a unit that went wrong.
            if (answer == Answer::Skip) {
                result = QStringLiteral("sprunget over");
                left = true;
                continue;
            }
            if (answer == Answer::Stop) {
                left = true;
                // Stop stands for q, for the end of the input and for a signal alike. A signal
                // alone has an exit code of its own, which replaces what earlier units gave.
                if (const int signalNumber = talk.Signals().Caught())
                    code = comlink::SignalExitCode(signalNumber);
                result = QStringLiteral("ikke gjort");
                stopped = true;
                continue;
            }
        }
        const setup::SimulatedRecords simulated =
            talk.Simulated() ? setup::SimulatedRecords::Count : setup::SimulatedRecords::Ignore;
        UnitTurn turn;
        turn.image = unit.image;
        turn.details = plan.DetailsFor(unit, note);
        // Holds references to the plan and to this unit, which is fine as RunTurn calls it before
        // the turn goes out of scope.
        turn.judge = [&](const setup::SetupImageBytes& held) { return plan.Check(unit, held); };
        turn.name = QStringLiteral("%1 (%2)").arg(unit.label, unit.pairText);
        // Once a unit of the installation is on record as programmed, by this run or an earlier
        // one, the unit on the port may be that one: a cable not moved.
        turn.readFirst = setup::ReadBeforeProgramming(TurnJournal(run), plan, simulated);
        turn.overwrite = overwrite;
        // RunTurn adds to run what it programs, so the question of reading first has to be asked
        // anew for each unit: the first may be programmed straight away and the second read first.
        const UnitRun done = RunTurn(talk, turn, run, streams);
        result = done.result;
        // A turn that stops the run sets the exit code whatever came before. Otherwise the first
        // code other than kDone stays: if unit 1 differs and unit 2 is refused, the run ends with
        // kDifferent.
        if (done.stopped) {
            code = done.code;
            stopped = true;
        } else if (done.code != kDone && code == kDone) {
            code = done.code;
        }
    }

    // Done means every unit it was to do programmed and checked equal (or already checked, and so
    // not in todo): a unit skipped or not reached leaves the installation unfinished even where
    // every unit done is right.
    if (code == kDone && left)
        code = kNotDone;
    return code;
}

// The units of the installation a line at a time, their labels and pairs in columns.
class UnitLines {
public:
    // Finds the widest label and the widest pair text once, so that the heading and all lines
    // printed through the same object line up.
    explicit UnitLines(const std::vector<setup::PlannedUnit>& units) {
        for (const setup::PlannedUnit& unit : units) {
            labelWidth_ = std::max(labelWidth_, int(unit.label.size()));
            pairsWidth_ = std::max(pairsWidth_, int(unit.pairText.size()));
        }
    }
    QString Heading(const QString& last) const {
        return Line(QStringLiteral("Enhed"), QStringLiteral("Par"), last);
    }
    QString Of(const setup::PlannedUnit& unit, const QString& text) const {
        return Line(unit.label, unit.pairText, text);
    }

private:
    QString Line(const QString& label, const QString& pairs, const QString& text) const {
        // A negative width pads on the right, which puts the text at the left of its column.
        return QStringLiteral("%1  %2  %3\n")
            .arg(label, -labelWidth_)
            .arg(pairs, -pairsWidth_)
            .arg(text);
    }

    // The lengths of the headings "Enhed" and "Par", so that the columns are wide enough for them
    // even when every label is shorter.
    int labelWidth_ = 5;
    int pairsWidth_ = 3;
};

// Each unit's status as the journal has it, by the system dialog's rule: a real unit is not done
// by a check of the simulated one, a simulated run takes a real unit's check as done. A journal
// that cannot be read is said, and every unit is taken as not done: doing a unit again is safe,
// leaving one undone is not.
std::vector<setup::UnitStatus> RecordedStatuses(const CommissionRequest& request,
                                                const setup::CommissioningPlan& plan,
                                                const Streams& streams) {
    // The journal is read here once, before anything is sent; what the run itself does later
    // doesn't change these statuses.
    const setup::JournalContent journal = setup::Journal(UnitTalk::JournalFolder()).Read();
    if (!journal.error.isEmpty()) {
        streams.err(Utf8Line(QStringLiteral("dinsetup: %1 Hver enhed gøres derfor, som var "
                                            "intet gjort.")
                                 .arg(journal.error)));
        // One default status for each unit, because the callers index the list by a unit's place
        // in the plan.
        return std::vector<setup::UnitStatus>(plan.Units().size());
    }
    return setup::JournalStatuses(journal, plan,
                                  request.talk.session.simulate ? setup::SimulatedRecords::Count
                                                                : setup::SimulatedRecords::Ignore);
}

// The plan's units the run does, in the order it does them: every unit, master first, or those
// --system names, in its order.
std::vector<std::size_t> RunOrder(const CommissionRequest& request, std::size_t units) {
    // A system's number serves as its place in the plan: the master is 0 and system 3 is unit 3.
    // With --system 3 and then 0 the order is {3, 0}. RunCommission has refused numbers beyond the
    // last system before this is called.
    std::vector<std::size_t> order;
    if (request.systems.empty()) {
        for (std::size_t i = 0; i < units; ++i)
            order.push_back(i);
    } else {
        for (const int n : request.systems)
            order.push_back(std::size_t(n));
    }
    return order;
}

// The bench: the run's units go to the ports in order, master first, and are programmed at once
// and then checked at once. A unit the journal has as checked keeps its port untouched (unless
// --redo); the units beyond the ports are not reached.
int RunBenchCommission(const CommissionRequest& request, Context& context,
                       const SourcedMaster& master, const setup::CommissioningPlan& plan,
                       SignalWatcher& signalWatcher) {
    const Streams& streams = context.streams;
    const std::vector<setup::PlannedUnit>& units = plan.Units();
    const std::vector<std::size_t> order = RunOrder(request, units.size());
    const auto ports = std::size_t(request.bench.size());
    // More ports than units is refused with and without --system. Fewer are accepted when no
    // systems are named: with 4 units and 3 ports the last unit is reported as not reached. Units
    // named one by one must have a port each, so there the next test asks for equal numbers.
    if (ports > order.size())
        return RefuseRun(QStringLiteral("--bench names %1 ports for %2 units; give each unit one "
                                        "port")
                             .arg(ports)
                             .arg(order.size()),
                         QStringLiteral("commission"), streams);
    if (!request.systems.empty() && ports != order.size())
        return RefuseRun(QStringLiteral("--system names %1 units for the %2 ports of --bench; "
                                        "give each unit one port")
                             .arg(order.size())
                             .arg(ports),
                         QStringLiteral("commission"), streams);
    // Shares the caller's signal watcher, so a signal caught while the plan was being made is
    // still seen here.
    BenchTalk talk(QStringLiteral("commission"), request.talk, request.bench, context,
                   &signalWatcher);
    // Comes before the journal is read and before the operator is asked to connect anything; a
    // code other than 0 ends the run here.
    if (const int code = talk.Check())
        return code;

    const std::vector<setup::UnitStatus> recorded = RecordedStatuses(request, plan, streams);
    // Taken once, so that all the status texts are worked out against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    const UnitLines lines(units);
    // By place in the plan. An entry still empty at the end is printed as not chosen, so a unit of
    // the run should get its text on the path it takes.
    std::vector<QString> results(units.size());
    // The units to do, each with the port it is on: the bench's port k is the run's k-th unit's,
    // whether the units before it are done or not.
    struct BenchUnit {
        std::size_t index; // the unit's in the plan
        int port;          // the bench's
        Port named;
        QByteArray held; // what a read before programming found; empty when not read
    };
    std::vector<BenchUnit> todo;
    bool left = false;
    QString told = lines.Heading(QStringLiteral("Port og journal"));
    // Here k is both the place in the run and the port, and index is the place in the plan. A unit
    // already checked uses up its port all the same: with ports A, B and C and the master checked,
    // system 1 is still expected on B.
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t index = order[k];
        if (k >= ports) {
            results[index] = QStringLiteral("ikke nået: ingen port");
            told += lines.Of(units[index], results[index]);
            // Makes the run end as not done even if every unit that had a port turns out right.
            left = true;
            continue;
        }
        const Port& port = talk.Ports()[k];
        const setup::UnitStatus& status = recorded[index];
        const QString text = port.name + QStringLiteral(": ") + setup::UnitStatusText(status, now);
        if (status.state != setup::UnitState::Checked) {
            told += lines.Of(units[index], text);
            todo.push_back({index, int(k), port, {}});
        } else if (request.redo) {
            told += lines.Of(units[index], text + QStringLiteral("; gøres igen (--redo)"));
            todo.push_back({index, int(k), port, {}});
        } else {
            results[index] = QStringLiteral("allerede ") + setup::UnitStatusText(status, now);
            told += lines.Of(units[index], text + QStringLiteral("; springes over, porten røres "
                                                                 "ikke"));
        }
    }
    if (!request.talk.quiet)
        streams.err(told.toUtf8() + '\n');

    // The codes of all units and steps are gathered, and WorstCode picks one at the end. A unit
    // that fails therefore doesn't keep the others from being programmed and checked.
    std::vector<int> codes;
    auto label = [&](const BenchUnit& unit) {
        return QStringLiteral("%1 [%2]").arg(units[unit.index].label, unit.named.name);
    };
    // Four ways from here: nothing to do, the operator doesn't agree, the ports don't open, or the
    // run itself. Without a terminal no question is put and the ports are opened at once.
    if (todo.empty()) {
        if (!request.talk.quiet)
            streams.err(Utf8Line(
                QStringLiteral("Hver enhed, kørslen skulle gøre, er allerede kontrolleret; intet "
                               "er sendt, og ingen port er åbnet. Med --redo gøres de igen.")));
    } else if (context.stdinIsTerminal &&
               Ask(QStringLiteral("Tilslut enhederne til portene som vist og tryk Enter; q "
                                  "stopper"),
                   talk.Signals(), streams) != Answer::Go) {
        // Any answer but Enter ends up here, s too: the question is about all the units together,
        // so there is no single one to skip.
        for (const BenchUnit& unit : todo)
            results[unit.index] = QStringLiteral("ikke gjort");
        left = true;
        if (const int signalNumber = talk.Signals().Caught())
            codes.push_back(comlink::SignalExitCode(signalNumber));
    } else if (const int openCode = talk.Open()) {
        // Leaves without the table and without Finish, as no unit has been read or programmed yet.
        return openCode;
    } else {
        const QString note = request.talk.note.isEmpty() ? master.note : request.talk.note;
        const setup::SimulatedRecords simulated = request.talk.session.simulate
                                                      ? setup::SimulatedRecords::Count
                                                      : setup::SimulatedRecords::Ignore;
        const Overwrite overwrite = OverwriteFor(context.stdinIsTerminal, request.overwrite);
        // Stays empty on the bench. The reads and the questions are over before anything is
        // programmed, so TurnJournal gives just what the journal itself holds.
        RunRecords run;
        // What is done on a unit's port: a read of its own among the installation's units, or a
        // programming with what the unit held, or a check.
        const auto taskFor = [&](const BenchUnit& unit, setup::JournalAction action) {
            comlink::BenchTask task;
            task.port = unit.port;
            task.action = action;
            // A read made to find out which unit is on the port takes the plan's details for
            // identifying, not those of the unit expected there, which would put the read on
            // record under a unit it may not be.
            if (action == setup::JournalAction::Read) {
                task.details = plan.IdentifyDetails(note);
                return task;
            }
            task.details = plan.DetailsFor(units[unit.index], note);
            // The image and what the unit held go along with the programming alone; a check has no
            // use for either.
            if (action == setup::JournalAction::Program) {
                task.image = units[unit.index].image;
                task.details.held = unit.held;
            }
            return task;
        };
        // Once a unit of the installation is on record as programmed, every unit is read first,
        // all at once: one of them may be a unit done before, on the wrong port.
        if (setup::ReadBeforeProgramming(TurnJournal(run), plan, simulated)) {
            std::vector<comlink::BenchTask> reads;
            QStringList readLabels;
            for (const BenchUnit& unit : todo) {
                reads.push_back(taskFor(unit, setup::JournalAction::Read));
                readLabels << label(unit);
            }
            const std::vector<comlink::BenchResult> found = talk.Run(reads, readLabels);
            // Read after the ports are done and used for all the units, so they are judged by the
            // same records.
            const setup::JournalContent journal = TurnJournal(run);
            std::vector<BenchUnit> agreed;
            // The questions come one after the other when all the reads have ended. Units refused
            // or not read fall out here, while the rest go on to be programmed.
            for (std::size_t k = 0; k < todo.size(); ++k) {
                BenchUnit unit = todo[k];
                const QString& portName = unit.named.name;
                // A signal may come during the reads or during a question about an earlier unit.
                // From then on nobody is asked any more, and the signal's code is added once after
                // the loop.
                if (talk.Caught() != 0) {
                    results[unit.index] = QStringLiteral("ikke gjort");
                    continue;
                }
                // Both are needed: without a complete run and an image there is nothing to compare
                // with the journal, so the unit is not programmed. The other ports carry on.
                if (!found[k].run.Complete() || !found[k].run.image) {
                    codes.push_back(talk.Unfinished(readLabels[int(k)], found[k]));
                    results[unit.index] =
                        QStringLiteral("ikke gjort: enheden kunne ikke læses først på ") + portName;
                    continue;
                }
                // Kept in the copy that goes into agreed, from where taskFor puts it on record
                // with the programming.
                unit.held = setup::ProgrammedPart(*found[k].run.image);
                QString why;
                if (!MayOverwrite(setup::UnitsHolding(
                                      journal, unit.held,
                                      setup::ProgrammedPart(units[unit.index].image), simulated),
                                  label(unit), overwrite, talk.Signals(), streams, why)) {
                    results[unit.index] = why + QStringLiteral(" på ") + portName;
                    codes.push_back(kNotDone);
                    continue;
                }
                agreed.push_back(unit);
            }
            if (talk.Caught() != 0)
                codes.push_back(comlink::SignalExitCode(talk.Caught()));
            todo = agreed;
        }
        std::vector<comlink::BenchTask> programs;
        QStringList labels;
        for (const BenchUnit& unit : todo) {
            programs.push_back(taskFor(unit, setup::JournalAction::Program));
            labels << label(unit);
        }
        std::vector<comlink::BenchResult> programmed;
        // Nothing is started after a signal; programmed then stays empty, and the loop below ends
        // at once through its second bound.
        if (!programs.empty() && talk.Caught() == 0)
            programmed = talk.Run(programs, labels);

        std::vector<comlink::BenchTask> checks;
        std::vector<std::size_t> checked; // the todo entries being checked
        // Given its full size now, because the checks keep pointers to its entries; growing it
        // later could move them. The entry of a unit that is not checked stays at its default and
        // is not looked at.
        std::vector<setup::UnitCheck> verdicts(todo.size());
        QStringList checkLabels;
        for (std::size_t k = 0; k < todo.size() && k < programmed.size(); ++k) {
            const std::size_t index = todo[k].index;
            // A unit whose programming didn't finish gets no check, and its text depends on how
            // far it came. The units on the other ports are checked all the same.
            if (!programmed[k].run.Complete()) {
                codes.push_back(talk.Unfinished(labels[int(k)], programmed[k]));
                results[index] =
                    UnfinishedProgrammingText(programmed[k].run.blocks, programmed[k].run.endSent,
                                              QStringLiteral(" på ") + todo[k].named.name);
                continue;
            }
            comlink::BenchTask task = taskFor(todo[k], setup::JournalAction::Check);
            // The plan's verdict goes on record with the read that checks the unit.
            setup::UnitCheck* verdict = &verdicts[k];
            const setup::PlannedUnit* unit = &units[index];
            task.judge = [&plan, verdict, unit](const comlink::RunResult& run,
                                                setup::JournalDetails& details) {
                // No image, no verdict: the record's checkEqual is then left as it was.
                if (!run.image)
                    return;
                *verdict = plan.Check(*unit, *run.image);
                details.checkEqual = verdict->equal;
            };
            checks.push_back(task);
            checked.push_back(k);
            checkLabels << labels[int(k)];
        }
        std::vector<comlink::BenchResult> reads;
        if (!checks.empty() && talk.Caught() == 0)
            reads = talk.Run(checks, checkLabels);
        for (std::size_t c = 0; c < checked.size(); ++c) {
            const std::size_t k = checked[c];
            const std::size_t index = todo[k].index;
            const QString& portName = todo[k].named.name;
            // When a signal came before the checks began, reads is empty and there is no result to
            // explain, so the signal gives the code. The unit is programmed either way, and the
            // text says so.
            if (c >= reads.size() || !reads[c].run.Complete()) {
                codes.push_back(c < reads.size() ? talk.Unfinished(checkLabels[int(c)], reads[c])
                                                 : comlink::SignalExitCode(talk.Caught()));
                results[index] = QStringLiteral("programmeret, ikke kontrolleret på ") + portName;
                continue;
            }
            const setup::UnitCheck& check = verdicts[k];
            const setup::PlannedUnit& unit = units[index];
            streams.out(Utf8Line(
                QStringLiteral("%1 (%2) [%3]: ").arg(unit.label, unit.pairText, portName) +
                setup::ComparisonText(check.differences, QStringLiteral("det sendte"),
                                      QStringLiteral("enheden"), setup::kProgrammedBytes)));
            // Equality is the plan's verdict and not an empty list of differences; the two may
            // disagree, which is why the count below has a second source.
            if (check.equal) {
                results[index] = QStringLiteral("programmeret og kontrolleret: ens på ") + portName;
                codes.push_back(kDone);
            } else {
                // Uses the table's count when the verdict lists no differences of its own.
                const int count = check.differences.empty() ? check.table.DifferenceCount()
                                                            : int(check.differences.size());
                results[index] =
                    QStringLiteral("programmeret, men %1 %2 på %3")
                        .arg(count)
                        .arg(count == 1 ? QStringLiteral("forskel") : QStringLiteral("forskelle"),
                             portName);
                codes.push_back(kDifferent);
            }
        }
        if (talk.Caught() != 0)
            streams.err(Utf8Line(QStringLiteral("dinsetup: afbrudt; intet mere er sendt til "
                                                "enhederne, og portene er lukket.")));
    }
    if (left)
        codes.push_back(kNotDone);

    QString table = QStringLiteral("\n") + lines.Heading(QStringLiteral("Resultat"));
    // Goes through the plan and not the run, so units left out by --system appear as well.
    for (std::size_t i = 0; i < units.size(); ++i)
        table +=
            lines.Of(units[i], results[i].isEmpty() ? QStringLiteral("ikke valgt") : results[i]);
    streams.out(table.toUtf8());
    // The summary is printed first, then Finish has the last word on the exit code.
    return talk.Finish(WorstCode(codes));
}

int RunCommission(const CommissionRequest& request, Context& context) {
    // Made before the file is read, but it opens no port until Open is called below. The bench
    // uses its signal watcher and leaves its port alone.
    UnitTalk talk(request.talk, context);
    const Streams& streams = context.streams;
    // The file first: a mistake there is told before the operator switches the unit off and on.
    int loadCode = kDone;
    const std::optional<SourcedMaster> master =
        LoadMasterSource(request.master, QStringLiteral("commission"), streams, loadCode);
    // LoadMasterSource gives the exit code through loadCode when there is no master to go on with.
    if (!master)
        return loadCode;
    const QString& name = master->name;
    const setup::SetupImageBytes& file = master->image;
    const std::optional<ToSend> sent = WhatToSend(name, file, request.asWindow, streams);
    if (!sent)
        return kFileError;
    // Called just to see that the file gives a master; the result is not kept.
    if (!MasterOf(name, file, streams))
        return kFileError;
    // Built from the image that will be sent and not from the file, since --as-window has a say in
    // what WhatToSend gives. The check afterwards must compare with the bytes the unit really
    // received.
    const setup::CommissioningPlan plan = setup::CommissioningPlan::ForImage(sent->image);
    const int systems = int(plan.Systems().size());
    if (systems == 0) {
        streams.err(
            Utf8Line(QStringLiteral("dinsetup: %1: masteren har ingen systemer.").arg(name)));
        return kFileError;
    }
    // Master and systems together are one more than systems, so n equal to systems is still good:
    // with 4 systems, 4 is the last slave and 5 is refused.
    for (const int n : request.systems) {
        if (n > systems)
            return RefuseRun(
                QStringLiteral("--system %1: %2 has systems 1 to %3").arg(n).arg(name).arg(systems),
                QStringLiteral("commission"), streams);
    }
    if (!request.allowDuplicates) {
        // Comes before the journal and the ports, so the words that nothing has been sent are
        // true. The code is kDifferent, not a file error: the file itself could be read.
        if (const QString refusal = DuplicatesRefusal(name, plan); !refusal.isEmpty()) {
            streams.err(Utf8Line(refusal));
            return kDifferent;
        }
    }
    if (!request.bench.isEmpty())
        return RunBenchCommission(request, context, *master, plan, talk.Signals());
    // On a terminal it asks before each unit even when --system names them. Without one the units
    // must be named, so a script can't set off the whole installation with a single cable.
    const bool ask = context.stdinIsTerminal;
    if (!ask && request.systems.empty())
        return RefuseRun(QStringLiteral("without a terminal to ask on, --system names the units "
                                        "to do (0 or 'master' for the master)"),
                         QStringLiteral("commission"), streams);

    // What the journal has of the run's units: those checked are done, unless --redo.
    const std::vector<setup::PlannedUnit>& units = plan.Units();
    const std::vector<std::size_t> order = RunOrder(request, units.size());
    const std::vector<setup::UnitStatus> recorded = RecordedStatuses(request, plan, streams);
    const QDateTime now = QDateTime::currentDateTime();
    const UnitLines lines(units);
    // By place in the plan. Units checked earlier are filled in here, the rest by Commission, and
    // an empty entry means the unit was not chosen.
    std::vector<QString> results(units.size()); // for the summary
    std::vector<std::size_t> todo;
    QString told = lines.Heading(QStringLiteral("I journalen"));
    for (const std::size_t index : order) {
        const setup::UnitStatus& status = recorded[index];
        const QString text = setup::UnitStatusText(status, now);
        if (status.state != setup::UnitState::Checked) {
            told += lines.Of(units[index], text);
            todo.push_back(index);
        } else if (request.redo) {
            told += lines.Of(units[index], text + QStringLiteral("; gøres igen (--redo)"));
            todo.push_back(index);
        } else {
            results[index] = QStringLiteral("allerede ") + text;
            told += lines.Of(units[index], results[index] + QStringLiteral("; springes over"));
        }
    }
    if (!request.talk.quiet)
        streams.err(told.toUtf8() + '\n');

    int code = kDone;
    // The port isn't opened when there is nothing to do, so a fully checked installation can be
    // asked about with no unit connected.
    if (todo.empty()) {
        if (!request.talk.quiet)
            streams.err(Utf8Line(
                QStringLiteral("Hver enhed, kørslen skulle gøre, er allerede kontrolleret; intet "
                               "er sendt, og porten er ikke åbnet. Med --redo gøres de igen.")));
    } else {
        // Ends without a summary, as no unit has been touched.
        if (const int openCode = talk.Open())
            return openCode;
        // The plan's note goes on record where the line gives none.
        code = Commission(plan, request.talk.note.isEmpty() ? master->note : request.talk.note,
                          todo, results, talk, ask,
                          OverwriteFor(context.stdinIsTerminal, request.overwrite), streams);
    }

    // The summary: every unit of the installation, those not asked for too.
    QString table = QStringLiteral("\n") + lines.Heading(QStringLiteral("Resultat"));
    // Printed also after a stop or an error in the middle, as Commission returns normally then
    // with a text for each unit it was to do.
    for (std::size_t i = 0; i < units.size(); ++i)
        table +=
            lines.Of(units[i], results[i].isEmpty() ? QStringLiteral("ikke valgt") : results[i]);
    streams.out(table.toUtf8());
    return talk.Finish(code);
}

} // namespace

// Gives the first line typed, trimmed and in lower case, or nothing when a signal came or the
// input ended. It runs an event loop of its own meanwhile, so that a signal can break off the
// wait.
std::optional<QByteArray> AnswerLine(const QString& question, SignalWatcher& signalWatcher,
                                     const Streams& streams) {
    streams.err(question.toUtf8() + ' ');
    QByteArray line;
    bool ended = false;
    {
        QEventLoop loop;
        StandardInput input;
        // Input may come in pieces, so they are gathered until a newline is there, and more is
        // asked for just as long as it is missing.
        QObject::connect(&input, &StandardInput::received, &loop, [&](const QByteArray& bytes) {
            line.append(bytes);
            if (line.contains('\n'))
                loop.quit();
            else
                input.Want();
        });
        QObject::connect(&input, &StandardInput::ended, &loop, [&] {
            ended = true;
            loop.quit();
        });
        QObject::connect(&signalWatcher, &SignalWatcher::caught, &loop, &QEventLoop::quit);
        // A signal caught before the connection above was made won't be announced again; without
        // this test the loop would wait for a line although the run is to stop.
        if (signalWatcher.Caught() == 0) {
            input.Want();
            loop.exec();
        }
    }
    // A signal counts for more than a line that arrived with it, and text without a newline at the
    // end of the input is not taken as an answer. The newline moves the terminal off the line of
    // the question.
    if (signalWatcher.Caught() != 0 || ended) {
        streams.err("\n");
        return std::nullopt;
    }
    // Anything after the first newline is dropped. " J \r\n" becomes "j".
    return line.left(line.indexOf('\n')).trimmed().toLower();
}

// Repeats the question until the answer is one it knows; "ja" is not one of them. No answer at all
// counts as Stop, and the caller asks the signal watcher whether a signal was the reason.
Answer Ask(const QString& question, SignalWatcher& signalWatcher, const Streams& streams) {
    for (;;) {
        const std::optional<QByteArray> answer = AnswerLine(question, signalWatcher, streams);
        if (!answer)
            return Answer::Stop;
        if (answer->isEmpty())
            return Answer::Go;
        if (*answer == "s")
            return Answer::Skip;
        if (*answer == "q")
            return Answer::Stop;
    }
}

Option OverwriteOption() {
    return {{QStringLiteral("overwrite")},
            {},
            QStringLiteral("program a unit that holds the setup of another unit on\n"
                           "record without asking (refused without a terminal otherwise)")};
}

Overwrite OverwriteFor(bool terminal, bool overwriteGiven) {
    // The option goes first, so with --overwrite there is no question on a terminal either.
    if (overwriteGiven)
        return Overwrite::Allow;
    return terminal ? Overwrite::Ask : Overwrite::Refuse;
}

// Puts the run's own records in front of the file's, newest first. A run of A and then B over a
// file holding X gives B, A, X. This way a unit programmed a moment ago counts even where the run
// writes no journal.
setup::JournalContent TurnJournal(const RunRecords& run) {
    setup::JournalContent journal = setup::Journal(UnitTalk::JournalFolder()).Read();
    journal.records.insert(journal.records.begin(), run.rbegin(), run.rend());
    return journal;
}

// Notes a programming for TurnJournal, finished or not: a unit broken off halfway has been written
// to as well. How far it came is added just for an unfinished one.
void Remember(RunRecords& run, const setup::JournalDetails& details,
              const comlink::RunResult& done) {
    setup::JournalRecord record;
    record.time = QDateTime::currentDateTimeUtc();
    record.action = setup::JournalAction::Program;
    record.ending = comlink::JournalEndingOf(done.ending);
    record.details = details;
    if (!done.Complete()) {
        record.details.blocks = done.blocks;
        record.details.endSent = done.endSent;
    }
    run.push_back(record);
}

// The end mark is tested first, since a run that sent it has blocks as well. With 5 blocks and no
// end the unit holds a mixture; with 0 blocks the text makes no such claim.
QString UnfinishedProgrammingText(int blocks, bool endSent, const QString& where) {
    if (endSent)
        return QStringLiteral("programmeret, ikke kontrolleret") + where;
    if (blocks > 0)
        return QStringLiteral("programmering ikke fuldført%1: enheden holder en blanding af "
                              "gammel og ny opsætning; programmér den igen")
            .arg(where);
    return QStringLiteral("programmering ikke fuldført") + where;
}

// True when nothing on record stands in the way or overwriting was allowed beforehand; result is
// then left untouched. On false, result has the text for the table, and the caller must not
// program the unit.
bool MayOverwrite(const std::vector<setup::UnitOnRecord>& holders, const QString& name,
                  Overwrite overwrite, SignalWatcher& signalWatcher, const Streams& streams,
                  QString& result) {
    if (holders.empty() || overwrite == Overwrite::Allow)
        return true;
    const QString unit = setup::PrintableLine(name);
    QStringList units;
    for (const setup::UnitOnRecord& holder : holders)
        units << setup::UnitOnRecordText(holder);
    // The journal's words may hold anything a planner typed: shown, never obeyed.
    const QString held = setup::PrintableLine(units.join(QStringLiteral("; eller ")));
    if (overwrite == Overwrite::Ask) {
        streams.err(
            Utf8Line(QStringLiteral("Enheden holder allerede opsætningen for %1.").arg(held)));
        const std::optional<QByteArray> answer = AnswerLine(
            QStringLiteral("Overskriv den med %1? Skriv j og tryk Enter for at overskrive; Enter "
                           "alene lader enheden være")
                .arg(unit),
            signalWatcher, streams);
        // Nothing but "j" or "ja" overwrites. Enter alone, any other word, the end of the input
        // and a signal all leave the unit as it is, and the caller looks for the signal itself.
        if (answer && (*answer == "j" || *answer == "ja"))
            return true;
        result = QStringLiteral("ikke gjort: enheden holder %1").arg(held);
        return false;
    }
    streams.err(Utf8Line(QStringLiteral("dinsetup: %1: enheden holder allerede opsætningen for %2; "
                                        "intet er programmeret. Tilslut den rigtige enhed, eller "
                                        "giv --overwrite for at overskrive den.")
                             .arg(unit, held)));
    result = QStringLiteral("ikke gjort: enheden holder %1").arg(held);
    return false;
}

// Takes one unit through reading, programming and checking. The result has the text for the table
// and the exit code; stopped says that the units after this one should not be tried.
UnitRun RunTurn(UnitTalk& talk, const UnitTurn& turn, RunRecords& run, const Streams& streams) {
    UnitSession& session = talk.Session();
    UnitRun done;
    const bool simulated = talk.Simulated();
    setup::JournalDetails details = turn.details;
    if (turn.readFirst) {
        // A read of its own: which unit this is, before anything of it is overwritten.
        setup::JournalDetails asked = details;
        asked.master = false;
        asked.system = 0;
        asked.planned.clear();
        asked.held.clear();
        session.setDetails(asked);
        setup::SetupImageBytes held{};
        const SessionResult read = session.Read(held);
        // A unit that can't be read isn't programmed, and the run stops, as the next unit would
        // use the same port.
        if (read.outcome != SessionResult::Outcome::Complete) {
            done.code = talk.Unfinished(read);
            done.result = QStringLiteral("ikke gjort: enheden kunne ikke læses først");
            done.stopped = true;
            return done;
        }
        // Goes on record with the programming, so the journal also tells what was overwritten.
        details.held = setup::ProgrammedPart(held);
        const std::vector<setup::UnitOnRecord> holders = setup::UnitsHolding(
            TurnJournal(run), details.held, setup::ProgrammedPart(turn.image),
            simulated ? setup::SimulatedRecords::Count : setup::SimulatedRecords::Ignore);
        if (!MayOverwrite(holders, turn.name, turn.overwrite, talk.Signals(), streams,
                          done.result)) {
            // A refusal alone gives kNotDone and lets the run go on with the next unit. A signal
            // during the question gives its own code and ends the run.
            done.code = talk.Signals().Caught() != 0
                            ? comlink::SignalExitCode(talk.Signals().Caught())
                            : kNotDone;
            done.stopped = talk.Signals().Caught() != 0;
            return done;
        }
    }
    session.setDetails(details);
    comlink::RunResult programmedRun;
    const SessionResult programmed = session.Program(turn.image);
    // Remember takes the link's form of a result. Any ending but a complete one is noted as
    // aborted; blocks and endSent tell how far it came.
    programmedRun.ending = programmed.outcome == SessionResult::Outcome::Complete
                               ? comlink::Ending::Complete
                               : comlink::Ending::Aborted;
    programmedRun.blocks = programmed.blocks;
    programmedRun.endSent = programmed.endSent;
    // Before the outcome is looked at, so that a programming that failed is remembered too.
    Remember(run, details, programmedRun);
    if (programmed.outcome != SessionResult::Outcome::Complete) {
        // Once the end has been sent the unit counts as programmed but not checked, so the failure
        // is told as that of the check.
        done.code =
            programmed.endSent ? talk.CheckUnfinished(programmed) : talk.Unfinished(programmed);
        done.result = UnfinishedProgrammingText(programmed.blocks, programmed.endSent, {});
        done.stopped = true;
        return done;
    }
    // A new read of the unit, not the bytes held from before programming. The details are set
    // again from the turn, which drops what the unit held: that belongs to the programming.
    setup::SetupImageBytes read{};
    // The verdict goes on record with the read that checks the unit.
    session.setDetails(turn.details);
    const SessionResult checked =
        session.Read(read, setup::JournalAction::Check,
                     [&](const comlink::RunResult& result, setup::JournalDetails& judged) {
                         if (!result.image)
                             return;
                         done.check = turn.judge(*result.image);
                         judged.checkEqual = done.check.equal;
                     });
    // Unlike a difference, an unfinished check stops the run.
    if (checked.outcome != SessionResult::Outcome::Complete) {
        done.code = talk.CheckUnfinished(checked);
        done.result = QStringLiteral("programmeret, ikke kontrolleret");
        done.stopped = true;
        return done;
    }
    const setup::UnitCheck& check = done.check;
    streams.out(
        Utf8Line(setup::PrintableLine(turn.name) + QStringLiteral(": ") +
                 setup::ComparisonText(check.differences, QStringLiteral("det sendte"),
                                       QStringLiteral("enheden"), setup::kProgrammedBytes)));
    if (check.equal) {
        done.result = QStringLiteral("programmeret og kontrolleret: ens");
    } else {
        // Falls back on the table's count when the verdict lists no differences.
        const int count = check.differences.empty() ? check.table.DifferenceCount()
                                                    : int(check.differences.size());
        done.result =
            QStringLiteral("programmeret, men %1 %2")
                .arg(count)
                .arg(count == 1 ? QStringLiteral("forskel") : QStringLiteral("forskelle"));
        // Not a reason to stop: the unit answered, so the next one is tried, and Commission keeps
        // this code if it is the first that isn't kDone.
        done.code = kDifferent;
    }
    return done;
}

// Ties the command's name and options to its two steps: ValidateCommission turns the line into a
// request or a usage error, and RunCommission carries the request out. A new option needs an entry
// here and a field filled in ValidateCommission. The rank settles the command's place in the help.
std::vector<Command> CommissionCommands() {
    return {
        {.name = QStringLiteral("commission"),
         .arguments = QStringLiteral("MASTER|--plan PLAN --installation NAME --port DEV|--bench "
                                     "PORT... [--system N]... [--redo] [--note TEXT]"),
         .summary = QStringLiteral(
             "Program and check the master of MASTER and then each system's slave, one unit "
             "after the other, and sum up. On a terminal it asks before each unit; otherwise "
             "--system names the units (0 or 'master' for the master). First it says what the "
             "journal has of each unit, as the window's system dialog shows it, and skips the "
             "units already checked there (checks of the simulated unit count only with "
             "--simulate; the journal is read even with --no-journal); if that is every unit, "
             "no port is opened. With --plan and --installation the master is that installation "
             "of an installation plan (see plan), and its note goes on record unless --note "
             "gives one. Once any unit of the installation is on record as programmed, each unit "
             "is "
             "read before it is programmed, and one that holds the setup of another unit on record "
             "(of this installation or another) is not overwritten unless the operator says so: "
             "a question on a terminal, --overwrite without one; otherwise it is left as it is "
             "('ikke gjort', exit 6). With --bench in place of --port the units go to the ports in "
             "order, "
             "master first (with --system, in the order it names them; the units beyond the "
             "ports are not reached), are programmed all at once after one call to switch them "
             "off and on, and then checked all at once; each port's unit ends on its own when its "
             "port fails or it stays silent (--timeout, 10 s without it), and Ctrl+C stops them "
             "all."),
         .options = TalkOptionsWith(
             {AsWindowOption(),
              {{QStringLiteral("allow-duplicates")},
               {},
               QStringLiteral("commission a master all the same when two of its systems hold\n"
                              "the same pair or the same SLAVE ID (refused without it)")},
              SystemOption(QStringLiteral("do only system N's slave (0 or 'master': the master);\n"
                                          "may be repeated, and is needed without a terminal")),
              {{QStringLiteral("redo")},
               {},
               QStringLiteral("program and check the units the journal has as checked as\n"
                              "well (skipped without it)")},
              OverwriteOption(),
              BenchOption(),
              MasterSourceOptions()[0],
              MasterSourceOptions()[1]}),
         .files = -1,
         .talks = true,
         .eventLoop = true,
         .execute = Execute(ValidateCommission, RunCommission),
         .rank = 11},
        ReplaceCommand(),
    };
}

} // namespace cli
