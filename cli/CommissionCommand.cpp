#include "cli/CommissionCommand.h"

#include "cli/Files.h"
#include "cli/Talk.h"

#include "setup/Installation.h"

#include <QEventLoop>

#include <algorithm>

namespace cli {

namespace {

struct CommissionRequest {
    TalkRequest talk;
    QString master;
    bool asWindow = false;
    bool allowDuplicates = false;
    // The units to do, 0 the master, in the order given; empty: all.
    std::vector<int> systems;
};

Checked<CommissionRequest> ValidateCommission(const Line& line) {
    return WithTalk(line, [&](TalkRequest talk) -> Checked<CommissionRequest> {
        CommissionRequest request{std::move(talk),
                                  line.Files().value(0),
                                  line.IsSet(QStringLiteral("as-window")),
                                  line.IsSet(QStringLiteral("allow-duplicates")),
                                  {}};
        for (const QString& value : line.Values(QStringLiteral("system"))) {
            const bool master = value.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0;
            bool ok = false;
            const int n = master ? 0 : value.toInt(&ok);
            if (!master && (!ok || n < 0 || n > setup::kMaxSystems))
                return UsageError{QStringLiteral("--system takes 0 or 'master' for the master, or "
                                                 "a system's number 1 to %1; got '%2'")
                                      .arg(setup::kMaxSystems)
                                      .arg(value)};
            if (std::find(request.systems.begin(), request.systems.end(), n) ==
                request.systems.end())
                request.systems.push_back(n);
        }
        return request;
    });
}

// "1 og 2", "1, 2 og 3".
QString SystemsText(const std::vector<int>& systems) {
    QStringList numbers;
    for (const int n : systems)
        numbers << QString::number(n);
    const QString last = numbers.takeLast();
    return numbers.isEmpty() ? last : numbers.join(QStringLiteral(", ")) + " og " + last;
}

// Why an installation whose slaves could not be told apart is not commissioned, in the
// operator's words; empty for one whose can.
QString DuplicatesRefusal(const QString& path, const setup::CommissioningPlan& plan) {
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

// The answer to "Tilslut ...": go on, skip this unit, or stop.
enum class Answer { Go, Skip, Stop };

// Asks on standard error and waits in the event loop for a line on standard input; a signal or
// the end of input stops.
Answer Ask(const QString& question, SignalWatcher& signalWatcher, const Streams& streams) {
    for (;;) {
        streams.err(question.toUtf8() + ' ');
        QByteArray line;
        bool ended = false;
        {
            QEventLoop loop;
            StandardInput input;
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
            if (signalWatcher.Caught() == 0) {
                input.Want();
                loop.exec();
            }
        }
        if (signalWatcher.Caught() != 0 || ended) {
            streams.err("\n");
            return Answer::Stop;
        }
        const QByteArray answer = line.left(line.indexOf('\n')).trimmed().toLower();
        if (answer.isEmpty())
            return Answer::Go;
        if (answer == "s")
            return Answer::Skip;
        if (answer == "q")
            return Answer::Stop;
    }
}

// Programs and checks the plan's units in order (all of them, or those asked for), asking before
// each on a terminal, and sums up every unit of the installation; the exit code.
int Commission(const CommissionRequest& request, const setup::CommissioningPlan& plan,
               UnitTalk& talk, bool ask, const Streams& streams) {
    const std::vector<setup::PlannedUnit>& units = plan.Units();
    std::vector<QString> results(units.size()); // for the summary
    std::vector<std::size_t> order;
    if (request.systems.empty()) {
        for (std::size_t i = 0; i < units.size(); ++i)
            order.push_back(i);
    } else {
        for (const int n : request.systems)
            order.push_back(std::size_t(n));
    }

    UnitSession& session = talk.Session();
    int code = kDone;
    bool stopped = false;
    // A unit the operator skipped, or the run stopped before: the installation is not done.
    bool left = false;
    for (const std::size_t index : order) {
        const setup::PlannedUnit& unit = units[index];
        QString& result = results[index];
        if (stopped) {
            result = QStringLiteral("ikke gjort");
            continue;
        }
        if (ask) {
            const Answer answer =
                Ask(unit.connectText + QStringLiteral(" og tryk Enter; s springer over, q "
                                                      "stopper"),
                    talk.Signals(), streams);
            if (answer == Answer::Skip) {
                result = QStringLiteral("sprunget over");
                left = true;
                continue;
            }
            if (answer == Answer::Stop) {
                left = true;
                if (const int signalNumber = talk.Signals().Caught())
                    code = comlink::SignalExitCode(signalNumber);
                result = QStringLiteral("ikke gjort");
                stopped = true;
                continue;
            }
        }
        session.setDetails(plan.DetailsFor(unit, request.talk.note));

        const SessionResult programmed = session.Program(unit.image);
        if (programmed.outcome != SessionResult::Outcome::Complete) {
            code = talk.Unfinished(programmed);
            result = QStringLiteral("programmering ikke fuldført");
            stopped = true;
            continue;
        }
        setup::SetupImageBytes read{};
        setup::UnitCheck check;
        // The plan's verdict goes on record with the read that checks the unit.
        const SessionResult checked =
            session.Read(read, setup::JournalAction::Check,
                         [&](const comlink::RunResult& run, setup::JournalDetails& details) {
                             if (!run.image)
                                 return;
                             check = plan.Check(unit, *run.image);
                             details.checkEqual = check.equal;
                         });
        if (checked.outcome != SessionResult::Outcome::Complete) {
            code = talk.CheckUnfinished(checked);
            result = QStringLiteral("programmeret, ikke kontrolleret");
            stopped = true;
            continue;
        }
        streams.out(
            Utf8Line(QStringLiteral("%1 (%2): ").arg(unit.label, unit.pairText) +
                     setup::ComparisonText(check.differences, QStringLiteral("det sendte"),
                                           QStringLiteral("enheden"), setup::kProgrammedBytes)));
        if (check.equal) {
            result = QStringLiteral("programmeret og kontrolleret: ens");
        } else {
            const int count = check.differences.empty() ? check.table.DifferenceCount()
                                                        : int(check.differences.size());
            result = QStringLiteral("programmeret, men %1 %2")
                         .arg(count)
                         .arg(count == 1 ? QStringLiteral("forskel") : QStringLiteral("forskelle"));
            if (code == kDone)
                code = kDifferent;
        }
    }

    // Done means every unit it was to do programmed and checked equal: a unit skipped or not
    // reached leaves the installation unfinished even where every unit done is right.
    if (code == kDone && left)
        code = kNotDone;

    // The summary: every unit of the installation, those not asked for too.
    int labelWidth = 5;
    int pairsWidth = 3;
    for (const setup::PlannedUnit& unit : units) {
        labelWidth = std::max(labelWidth, int(unit.label.size()));
        pairsWidth = std::max(pairsWidth, int(unit.pairText.size()));
    }
    QString table = QStringLiteral("\n%1  %2  Resultat\n")
                        .arg(QStringLiteral("Enhed"), -labelWidth)
                        .arg(QStringLiteral("Par"), -pairsWidth);
    for (std::size_t i = 0; i < units.size(); ++i)
        table += QStringLiteral("%1  %2  %3\n")
                     .arg(units[i].label, -labelWidth)
                     .arg(units[i].pairText, -pairsWidth)
                     .arg(results[i].isEmpty() ? QStringLiteral("ikke valgt") : results[i]);
    streams.out(table.toUtf8());
    return code;
}

int RunCommission(const CommissionRequest& request, Context& context) {
    UnitTalk talk(request.talk, context);
    const Streams& streams = context.streams;
    // The file first: a mistake there is told before the operator switches the unit off and on.
    setup::SetupImageBytes file{};
    if (!Load(request.master, file, streams))
        return kFileError;
    const std::optional<ToSend> sent = WhatToSend(request.master, file, request.asWindow, streams);
    if (!sent)
        return kFileError;
    if (!MasterOf(request.master, file, streams))
        return kFileError;
    const setup::CommissioningPlan plan = setup::CommissioningPlan::ForImage(sent->image);
    const int systems = int(plan.Systems().size());
    if (systems == 0) {
        streams.err(Utf8Line(
            QStringLiteral("dinsetup: %1: masteren har ingen systemer.").arg(request.master)));
        return kFileError;
    }
    for (const int n : request.systems) {
        if (n > systems)
            return RefuseRun(QStringLiteral("--system %1: %2 has systems 1 to %3")
                                 .arg(n)
                                 .arg(request.master)
                                 .arg(systems),
                             QStringLiteral("commission"), streams);
    }
    if (!request.allowDuplicates) {
        if (const QString refusal = DuplicatesRefusal(request.master, plan); !refusal.isEmpty()) {
            streams.err(Utf8Line(refusal));
            return kDifferent;
        }
    }
    const bool ask = context.stdinIsTerminal;
    if (!ask && request.systems.empty())
        return RefuseRun(QStringLiteral("without a terminal to ask on, --system names the units "
                                        "to do (0 or 'master' for the master)"),
                         QStringLiteral("commission"), streams);
    if (const int code = talk.Open())
        return code;
    return talk.Finish(Commission(request, plan, talk, ask, streams));
}

} // namespace

std::vector<Command> CommissionCommands() {
    return {
        {.name = QStringLiteral("commission"),
         .arguments = QStringLiteral("MASTER --port DEV [--system N]... [--note TEXT]"),
         .summary = QStringLiteral(
             "Program and check the master of MASTER and then each system's slave, one unit "
             "after the other, and sum up. On a terminal it asks before each unit; otherwise "
             "--system names the units (0 or 'master' for the master)."),
         .options = TalkOptionsWith(
             {AsWindowOption(),
              {{QStringLiteral("allow-duplicates")},
               {},
               QStringLiteral("commission a master all the same when two of its systems hold\n"
                              "the same pair or the same SLAVE ID (refused without it)")},
              {{QStringLiteral("system")},
               QStringLiteral("N"),
               QStringLiteral("do only system N's slave (0 or 'master': the master);\n"
                              "may be repeated, and is needed without a terminal")}}),
         .files = 1,
         .missingFiles = QStringLiteral("a setup file is needed"),
         .talks = true,
         .eventLoop = true,
         .execute = Execute(ValidateCommission, RunCommission),
         .rank = 11},
    };
}

} // namespace cli
