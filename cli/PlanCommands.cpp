/*
 * Reads installation plans and checks them, lists their units beside what the journal holds, or
 * writes their setup files. Every use of a plan goes through ReadPlan, so one that is not Ok stops
 * the command before its contents are used. The second half serves other commands:
 * MasterSourceFrom checks how the command line names a master, and LoadMasterSources then fetches
 * the images from a file or a plan. The checks of the command line come first and touch no files;
 * the functions that run afterwards do, and give the exit code.
 */
#include "cli/PlanCommands.h"

#include "cli/Files.h"
#include "cli/Talk.h"

#include "setup/InstallationPlan.h"
#include "setup/Journal.h"
#include "setup/SetupText.h"
#include "setup/UnitStatus.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace cli {

namespace {

// Reads the plan at path; false after saying why: a file error, or each fault as
// "PLAN:LINE:COLUMN: text" on faults (standard output for plan check, standard error otherwise).
bool ReadPlan(const QString& path, setup::InstallationPlanContent& plan, const Streams& streams,
              const std::function<void(const QByteArray&)>& faults) {
    QFile file(path);
    // NotAFile is asked before open, and a path it names is not opened at all: opening a FIFO, for
    // one, could wait for a writer that does not come.
    if (const QString what = NotAFile(path); !what.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        // A path that exists but cannot be opened, or is no regular file, counts as denied; only
        // one that names nothing counts as not found.
        streams.err(FileErrorText(path, file.exists() ? QStringLiteral("File access denied")
                                                      : QStringLiteral("File not found")));
        return false;
    }
    plan = setup::ReadInstallationPlan(file.readAll());
    // All faults are gathered and handed over in one call. A line break within a fault becomes a
    // space, so that each fault stays on one line for whatever reads the output line by line.
    QByteArray said;
    for (const setup::PlanFault& fault : plan.faults)
        said +=
            Utf8Line(QStringLiteral("%1:%2:%3: %4")
                         .arg(path)
                         .arg(fault.line)
                         .arg(fault.column)
                         .arg(QString(fault.text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    // The plan has been filled by now even if it has faults, so a caller may use it only after
    // true.
    if (!plan.Ok()) {
        faults(said);
        return false;
    }
    return true;
}

// "\"A\", \"B\" and \"C\"".
QString NamesText(const std::vector<setup::PlannedInstallation>& installations) {
    // Needs at least one installation, since takeLast may not be called on an empty list. One name
    // comes back alone; two are joined by "and" without a comma.
    QStringList names;
    for (const auto& installation : installations)
        names << setup::QuotedLine(installation.name);
    const QString last = names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + " and " + last;
}

// plan check|list|files PLAN ...

enum class PlanAction { Check, List, Files };

// Apart from action and plan, each field belongs to one action. ValidatePlan refuses it with the
// others, so the functions that run an action need not look for options that are not theirs.
struct PlanRequest {
    PlanAction action = PlanAction::Check;
    QString plan;
    bool json = false;
    bool simulated = false; // list: the simulated unit's records count too
    QString output;         // files: the folder
};

Checked<PlanRequest> ValidatePlan(const Line& line) {
    const QStringList words = line.Files();
    // Gives an empty string when there are no words, where words[0] would not be allowed; the
    // refusal below then leaves out the quoted word.
    const QString action = words.value(0);
    PlanRequest request;
    if (action == QLatin1String("check"))
        request.action = PlanAction::Check;
    else if (action == QLatin1String("list"))
        request.action = PlanAction::List;
    else if (action == QLatin1String("files"))
        request.action = PlanAction::Files;
    else
        return UsageError{action.isEmpty()
                              ? QStringLiteral("say check, list or files")
                              : QStringLiteral("'%1': say check, list or files").arg(action)};
    // The action itself is one of the words, so exactly two are wanted: "plan list a.csv b.csv"
    // has three and is refused over b.csv.
    if (words.size() < 2)
        return UsageError{QStringLiteral("plan %1 needs an installation plan PLAN").arg(action)};
    if (words.size() > 2)
        return UsageError{QStringLiteral("unexpected argument '%1'").arg(words[2])};
    request.plan = words[1];
    request.json = line.IsSet(QStringLiteral("json"));
    request.simulated = line.IsSet(QStringLiteral("simulated"));
    request.output = line.Value(QStringLiteral("output"));
    // When both options are given with the wrong action, the message names json alone.
    if (request.action != PlanAction::List && (request.json || request.simulated))
        return UsageError{
            QStringLiteral("--%1 is for plan list")
                .arg(request.json ? QStringLiteral("json") : QStringLiteral("simulated"))};
    // Asks whether the option was given, not whether it has a value, so that an empty -o is
    // refused here as well.
    if (request.action != PlanAction::Files && line.IsSet(QStringLiteral("output")))
        return UsageError{QStringLiteral("-o DIR is for plan files")};
    // An -o left out and an -o with an empty value both end here.
    if (request.action == PlanAction::Files && request.output.isEmpty())
        return UsageError{QStringLiteral("-o DIR is needed: the folder to write the files in")};
    return request;
}

int RunCheck(const PlanRequest& request, const Streams& streams) {
    setup::InstallationPlanContent plan;
    // Faults are the answer check was asked for, so they go to standard output, while a plan that
    // cannot be opened is still told on standard error. The exit code is the same for both.
    if (!ReadPlan(request.plan, plan, streams, streams.out))
        return kFileError;
    // Counted over the whole plan: installations with 3 and 1 systems are reported as 2 anlæg, 4
    // systemer.
    std::size_t systems = 0;
    for (const auto& installation : plan.installations)
        systems += installation.systems.size();
    streams.out(
        Utf8Line(QStringLiteral("%1: %2 anlæg, %3 %4; ingen fejl.")
                     .arg(request.plan)
                     .arg(plan.installations.size())
                     .arg(systems)
                     .arg(systems == 1 ? QStringLiteral("system") : QStringLiteral("systemer"))));
    return kDone;
}

int RunList(const PlanRequest& request, const Streams& streams) {
    setup::InstallationPlanContent plan;
    if (!ReadPlan(request.plan, plan, streams, streams.err))
        return kFileError;
    // The journal commission reads and records in; a run against real units goes by their
    // records alone, as commission does without --simulate.
    const setup::JournalContent journal = setup::Journal(UnitTalk::JournalFolder()).Read();
    // Stops instead of listing without the journal's records, as units that have been checked
    // could then be shown as if they had not.
    if (!journal.error.isEmpty()) {
        streams.err(Utf8Line(QStringLiteral("dinsetup: %1").arg(journal.error)));
        return kFileError;
    }
    const setup::SimulatedRecords simulated =
        request.simulated ? setup::SimulatedRecords::Count : setup::SimulatedRecords::Ignore;
    // Taken once, so that all status texts of one list are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    QJsonArray json;
    QString text;
    for (const setup::PlannedInstallation& installation : plan.installations) {
        const setup::CommissioningPlan units = installation.Plan();
        // The statuses must come in the order of units.Units(), one for each unit: the loops below
        // pair the two lists by index.
        const std::vector<setup::UnitStatus> statuses =
            setup::JournalStatuses(journal, units, simulated);
        const std::size_t checked = setup::CheckedUnits(statuses);
        const QString done = setup::CheckedUnitsText(statuses);
        if (request.json) {
            QJsonArray unitsJson;
            for (std::size_t i = 0; i < units.Units().size(); ++i) {
                const setup::PlannedUnit& unit = units.Units()[i];
                const setup::UnitStatus& status = statuses[i];
                // The time is given in UTC, so that it does not depend on the zone of the computer
                // that makes the list, and is null for a unit without a valid time.
                QJsonObject object{{QStringLiteral("unit"), unit.label},
                                   {QStringLiteral("system"), unit.system},
                                   {QStringLiteral("pair"), unit.pairText},
                                   {QStringLiteral("state"), setup::UnitStateName(status.state)},
                                   {QStringLiteral("status"), setup::UnitStatusText(status, now)},
                                   {QStringLiteral("time"),
                                    status.time.isValid()
                                        ? QJsonValue(status.time.toUTC().toString(Qt::ISODate))
                                        : QJsonValue()},
                                   {QStringLiteral("fingerprint"), setup::Fingerprint(unit.image)}};
                // Systems count from 1 and the vector from 0, so system 1 takes its line from
                // systems[0]. The master is left out, being no entry of systems, and its object
                // has no "line" key.
                if (!unit.IsMaster())
                    object.insert(QStringLiteral("line"),
                                  installation.systems[std::size_t(unit.system - 1)].line);
                unitsJson.append(object);
            }
            json.append(QJsonObject{
                {QStringLiteral("installation"), installation.name},
                {QStringLiteral("note"), installation.note},
                {QStringLiteral("interval"), setup::IntervalText(installation.interval)},
                {QStringLiteral("units"), unitsJson},
                {QStringLiteral("checked"), qint64(checked)},
                {QStringLiteral("summary"), done}});
            // The table below is for the text form only, so text stays empty with --json.
            continue;
        }
        // The widths start at those of the headings, Enhed with 5 characters and Par with 3, and
        // grow to the longest entry. They are found anew for each installation, so each table is
        // only as wide as it needs to be.
        int labelWidth = 5;
        int pairWidth = 3;
        for (const setup::PlannedUnit& unit : units.Units()) {
            labelWidth = std::max(labelWidth, int(unit.label.size()));
            pairWidth = std::max(pairWidth, int(unit.pairText.size()));
        }
        // A negative width makes arg pad on the right: with a labelWidth of 8, Enhed is followed
        // by three blanks before the gap. The last column is not padded, so its lines end without
        // blanks.
        const auto row = [&](const QString& label, const QString& pair, const QString& last) {
            return QStringLiteral("  %1  %2  %3\n")
                .arg(label, -labelWidth)
                .arg(pair, -pairWidth)
                .arg(last);
        };
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += installation.name;
        // A line break in the note would split the heading, so it becomes a blank here; the JSON
        // keeps the note as it is.
        if (!installation.note.isEmpty())
            text += QStringLiteral(" (%1)").arg(
                QString(installation.note).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        text += QStringLiteral(": interval %1, %2\n")
                    .arg(setup::IntervalText(installation.interval), done);
        text += row(QStringLiteral("Enhed"), QStringLiteral("Par"), QStringLiteral("I journalen"));
        for (std::size_t i = 0; i < units.Units().size(); ++i)
            text += row(units.Units()[i].label, units.Units()[i].pairText,
                        setup::UnitStatusText(statuses[i], now));
    }
    streams.out(request.json ? QJsonDocument(json).toJson() : text.toUtf8());
    return kDone;
}

// The steps go from those that touch nothing to those that write: derive the images, compare
// names, look for existing files, make the folder, try each path, save. A check moved behind the
// first Save could leave part of a set behind after a refusal. If a Save itself fails, the files
// before it stay.
int RunFiles(const PlanRequest& request, const Streams& streams) {
    setup::InstallationPlanContent plan;
    if (!ReadPlan(request.plan, plan, streams, streams.err))
        return kFileError;
    // Every file's name and bytes first: nothing is written unless all can be.
    struct Planned {
        QString path;
        setup::SetupImageBytes image{};
    };
    std::vector<Planned> files;
    const QDir dir(request.output);
    for (const setup::PlannedInstallation& installation : plan.installations) {
        // SafeFileName gets the file's name alone; the folder is joined on afterwards and is used
        // as the operator gave it.
        files.push_back({dir.filePath(setup::SafeFileName(installation.name + "-master.eep")),
                         installation.MasterImage()});
        // The index counts from 0 and SlaveImage takes systems from 1, hence the + 1 below. Both
        // IDs of the pair are part of the name, which keeps the slaves of one installation apart.
        for (std::size_t s = 0; s < installation.systems.size(); ++s) {
            const setup::IdPair& pair = installation.systems[s].pair;
            // slave-of's own derivation, from the master new makes.
            const auto slave = setup::SlaveImage(installation.master, int(s) + 1);
            if (!slave)
                return kFileError; // a plan without faults has every system it lists
            files.push_back({dir.filePath(setup::SafeFileName(
                                 QStringLiteral("%1-%2-%3-slave.eep")
                                     .arg(installation.name, pair.master, pair.slave))),
                             *slave});
        }
    }
    // Two names that meet once made safe, or on a file system that ignores case.
    QSet<QString> seen;
    QStringList clashes;
    QStringList existing;
    for (const Planned& file : files) {
        // With the case folded, Nord-master.eep and NORD-master.eep count as one name. Where the
        // file system ignores case, the second would otherwise be saved over the first.
        const QString key = file.path.toCaseFolded();
        // The first file of a name is not listed, only those that meet it: three files with one
        // name list it twice.
        if (seen.contains(key))
            clashes << QFileInfo(file.path).fileName();
        seen.insert(key);
        // All existing files are collected before refusing, so that the operator sees the whole
        // list at once.
        if (QFileInfo::exists(file.path))
            existing << file.path;
    }
    // Clashes are told before existing files because another folder does not help against them;
    // only other names in the plan do.
    if (!clashes.isEmpty()) {
        streams.err(Utf8Line(QStringLiteral("dinsetup: %1: to anlæg eller systemer får det samme "
                                            "filnavn: %2. Giv anlæggene navne, der også er "
                                            "forskellige som filnavne; intet er skrevet.")
                                 .arg(request.plan, clashes.join(QStringLiteral(", ")))));
        return kFileError;
    }
    if (!existing.isEmpty()) {
        streams.err(Utf8Line(QStringLiteral("dinsetup: findes allerede: %1. Intet er skrevet; "
                                            "flyt eller slet filerne, eller vælg en anden "
                                            "mappe med -o.")
                                 .arg(existing.join(QStringLiteral(", ")))));
        return kFileError;
    }
    // Makes missing parent folders too, and succeeds when the folder is already there. It comes
    // after the checks of the names, so that a refusal there leaves no new folder.
    if (!QDir().mkpath(request.output)) {
        streams.err(FileErrorText(request.output, QStringLiteral("The folder cannot be made")));
        return kFileError;
    }
    // A pass of its own, so that a path that cannot be written is found before the first file has
    // been saved.
    for (const Planned& file : files) {
        if (!CanWrite(file.path, streams))
            return kFileError;
    }
    for (const Planned& file : files) {
        if (!Save(file.path, file.image, streams))
            return kFileError;
        // Said after each successful Save, so the output names the files that were written even
        // when a later one fails.
        streams.out(Utf8Line(file.path));
    }
    return kDone;
}

int RunPlan(const PlanRequest& request, Context& context) {
    switch (request.action) {
    case PlanAction::Check:
        return RunCheck(request, context.streams);
    case PlanAction::List:
        return RunList(request, context.streams);
    case PlanAction::Files:
        return RunFiles(request, context.streams);
    }
    // The switch has no default, which lets a compiler warn about an action added without a case;
    // this return is for a value outside the enum.
    return kUsage;
}

} // namespace

// The order is relied on: the labels command takes entry 0 as --plan and entry 1 as
// --installation. Here wholePlan changes only the help; MasterSourceFrom enforces the rule, so a
// command must give both the same value.
std::vector<Option> MasterSourceOptions(bool wholePlan) {
    if (wholePlan)
        return {{{QStringLiteral("plan")},
                 QStringLiteral("PLAN"),
                 QStringLiteral("take the masters from an installation plan (CSV) instead of\n"
                                "MASTER: every installation of it, or --installation's")},
                {{QStringLiteral("installation")},
                 QStringLiteral("NAME"),
                 QStringLiteral("only that installation of --plan")}};
    return {{{QStringLiteral("plan")},
             QStringLiteral("PLAN"),
             QStringLiteral("take the master from an installation plan (CSV) instead of\n"
                            "MASTER; needs --installation")},
            {{QStringLiteral("installation")},
             QStringLiteral("NAME"),
             QStringLiteral("the installation of --plan to take")}};
}

Checked<MasterSource> MasterSourceFrom(const Line& line, bool wholePlan, QStringList* more) {
    MasterSource source;
    QStringList files = line.Files();
    const bool plan = line.IsSet(QStringLiteral("plan"));
    const bool installation = line.IsSet(QStringLiteral("installation"));
    if (more != nullptr) {
        // Without --plan the first word is the master and the rest go to more: M A B leaves M and
        // gives A and B. With --plan every word goes to more. A missing master is no trouble for
        // mid, which returns an empty list, and is refused further down.
        const qsizetype first = plan ? 0 : 1;
        *more = files.mid(first);
        files = files.mid(0, first);
    }
    // Met only by callers that pass no more, since files has at most one word left otherwise.
    if (files.size() > 1)
        return UsageError{QStringLiteral("unexpected argument '%1'").arg(files[1])};
    if (installation && !plan)
        return UsageError{QStringLiteral("--installation needs --plan PLAN")};
    if (plan && !installation && !wholePlan)
        return UsageError{QStringLiteral("--plan needs --installation NAME")};
    // Also only for callers without more: with it, --plan has already moved every word there,
    // including a MASTER given by mistake.
    if (plan && !files.isEmpty())
        return UsageError{wholePlan ? QStringLiteral("give either MASTER or --plan, not both")
                                    : QStringLiteral("give either MASTER or --plan with "
                                                     "--installation, not both")};
    if (!plan && files.isEmpty())
        return UsageError{wholePlan ? QStringLiteral("a master setup file MASTER, or --plan PLAN, "
                                                     "is needed")
                                    : QStringLiteral("a master setup file MASTER, or --plan PLAN "
                                                     "--installation NAME, is needed")};
    // With --plan there is no word left and this is empty, which is how RunLabels knows that the
    // master has to be written to a file first.
    source.file = files.value(0);
    source.plan = line.Value(QStringLiteral("plan"));
    source.installation = line.Value(QStringLiteral("installation"));
    // An empty value has to be refused, because LoadMasterSources would read it as something else:
    // an empty plan as a master file, an empty installation as the whole plan.
    if (plan && (source.plan.isEmpty() || (installation && source.installation.isEmpty())))
        return UsageError{installation
                              ? QStringLiteral("--plan and --installation may not be empty")
                              : QStringLiteral("--plan may not be empty")};
    return source;
}

std::optional<std::vector<SourcedMaster>> LoadMasterSources(const MasterSource& source,
                                                            const QString& command,
                                                            const Streams& streams, int& code) {
    // Set to the failure first, so that the early returns for an unreadable file or plan carry it;
    // success and an unknown installation overwrite it.
    code = kFileError;
    if (source.plan.isEmpty()) {
        // The note and the installation stay empty for a file, and an empty installation tells the
        // caller that there is no name from a plan to use.
        SourcedMaster master;
        master.name = source.file;
        if (!Load(source.file, master.image, streams))
            return std::nullopt;
        code = kDone;
        return std::vector<SourcedMaster>{master};
    }
    setup::InstallationPlanContent plan;
    // The whole plan has to be free of faults even when only one installation of it is wanted.
    if (!ReadPlan(source.plan, plan, streams, streams.err))
        return std::nullopt;
    std::vector<SourcedMaster> masters;
    for (const setup::PlannedInstallation& installation : plan.installations) {
        // Blanks around the wanted name, or doubled within it, do not matter; upper and lower case
        // do.
        if (!source.installation.isEmpty() && installation.name != source.installation.simplified())
            continue;
        SourcedMaster master;
        master.image = installation.MasterImage();
        // This name is for messages and says where the master came from, such as "plan.csv
        // (Nord)"; the bare name is kept in installation.
        master.name = QStringLiteral("%1 (%2)").arg(source.plan, installation.name);
        master.note = installation.note;
        master.installation = installation.name;
        masters.push_back(std::move(master));
    }
    // RefuseRun's code replaces kFileError here, as the fault lies in the command line and not in
    // the plan. The message lists the names the plan has, to choose from.
    if (masters.empty()) {
        code = RefuseRun(QStringLiteral("--installation %1: %2 has no such installation; it has "
                                        "%3")
                             .arg(setup::QuotedLine(source.installation), source.plan,
                                  NamesText(plan.installations)),
                         command, streams);
        return std::nullopt;
    }
    code = kDone;
    return masters;
}

std::optional<SourcedMaster> LoadMasterSource(const MasterSource& source, const QString& command,
                                              const Streams& streams, int& code) {
    std::optional<std::vector<SourcedMaster>> masters =
        LoadMasterSources(source, command, streams, code);
    if (!masters)
        return std::nullopt;
    // LoadMasterSources returns no empty list, so front is allowed. The source should name one
    // installation, as MasterSourceFrom demands when wholePlan is false; of a whole plan only the
    // first master would be used.
    return masters->front();
}

// The name has to stay "system", which SystemsFrom reads; only the help differs between commands.
Option SystemOption(const QString& help) {
    return {{QStringLiteral("system")}, QStringLiteral("N"), help};
}

Checked<std::vector<int>> SystemsFrom(const Line& line) {
    std::vector<int> systems;
    for (const QString& value : line.Values(QStringLiteral("system"))) {
        const bool master = value.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0;
        bool ok = false;
        // For 'master' toInt is not called and ok stays false, which is why the check below asks
        // about master first.
        const int n = master ? 0 : value.toInt(&ok);
        // Only the limit for any installation is checked here. Whether the master at hand has that
        // system is known once it is loaded, and RunLabels checks it then.
        if (!master && (!ok || n < 0 || n > setup::kMaxSystems))
            return UsageError{QStringLiteral("--system takes 0 or 'master' for the master, or "
                                             "a system's number 1 to %1; got '%2'")
                                  .arg(setup::kMaxSystems)
                                  .arg(value)};
        // Keeps the order given and drops repeats: 2, master, 0 and 2 give 2 and 0.
        if (std::find(systems.begin(), systems.end(), n) == systems.end())
            systems.push_back(n);
    }
    return systems;
}

// The three actions share one list of options, so --json is known to plan files too; ValidatePlan
// refuses what does not fit the action. -o and --output are one option, read as "output".
std::vector<Command> PlanCommands() {
    return {
        {.name = QStringLiteral("plan"),
         .arguments = QStringLiteral("check PLAN | list PLAN [--json] [--simulated] | files PLAN "
                                     "-o DIR"),
         .summary = QStringLiteral(
             "Installation plans: a CSV file as a spreadsheet saves it, a line a system "
             "(Anlæg, Note, MASTER ID, SLAVE ID, Interval). 'check' lists every fault as "
             "PLAN:LINE:COLUMN: text; 'list' shows each installation's units and what the "
             "journal has of them, as commission does; 'files' writes the master's and each "
             "slave's setup file of each installation into DIR, the bytes new and slave-of make, "
             "and writes nothing if any of them exists. A plan with a fault is used for nothing "
             "(exit code 4)."),
         .options = {{{QStringLiteral("json")},
                      {},
                      QStringLiteral("list: the installations as JSON")},
                     {{QStringLiteral("simulated")},
                      {},
                      QStringLiteral("list: count the simulated unit's checks too, as\n"
                                     "commission --simulate does")},
                     {{QStringLiteral("o"), QStringLiteral("output")},
                      QStringLiteral("DIR"),
                      QStringLiteral("files: the folder to write in, made if missing (needed)")}},
         .files = -1,
         .execute = Execute(ValidatePlan, RunPlan),
         .rank = 11},
    };
}

} // namespace cli
