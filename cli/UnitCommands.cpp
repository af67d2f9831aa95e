/*
 * Carries out the commands ports, read, program, check and identify, and lists them in the table
 * that UnitCommands returns. For each, Execute joins a validator, which turns the command line
 * into a request or a UsageError, with a runner that returns the exit code. A runner that needs a
 * setup file loads it before opening a port, so that a bad file costs the operator nothing at the
 * unit. After a successful Open, every way out goes through talk.Finish. What was read is then
 * printed, saved, or held against a file, a label or the installation's plan.
 */
#include "cli/UnitCommands.h"

#include "cli/BenchTalk.h"
#include "cli/CliOutput.h"
#include "cli/Files.h"
#include "cli/Talk.h"

#include "link/SerialPorts.h"
#include "setup/Installation.h"
#include "setup/Label.h"
#include "setup/SetupFile.h"
#include "setup/SetupJson.h"
#include "setup/SetupText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {

namespace {

// The check's verdict on record with the read that checks against expected.
comlink::Runner::Judge Verdict(const setup::SetupImageBytes& expected) {
    // The expected image is captured by value, so the judge can run after the caller's variable
    // has gone. A run that brought no image leaves checkEqual untouched, which keeps "not
    // compared" apart from "different". An empty list of differences means equal.
    return [expected](const comlink::RunResult& run, setup::JournalDetails& details) {
        if (run.image)
            details.checkEqual =
                setup::CompareImages(expected, *run.image, setup::kProgrammedBytes).empty();
    };
}

// ports [--json]

struct PortsRequest {
    bool json = false;
};

Checked<PortsRequest> ValidatePorts(const Line& line) {
    return PortsRequest{line.IsSet(QStringLiteral("json"))};
}

// Having no ports is not a failure: the code is kDone either way. The note about it goes to the
// error stream, so standard output holds nothing but the list, and with --json it is left out.
int RunPorts(const PortsRequest& request, Context& context) {
    QList<comlink::SerialPortEntry> ports = comlink::SystemSerialPorts();
    comlink::SortForMenu(ports);
    if (request.json) {
        context.streams.out(PortsJson(ports));
    } else {
        context.streams.out(PortsText(ports));
        if (ports.isEmpty())
            context.streams.err(Utf8Line(QStringLiteral("Ingen serielle porte fundet")));
    }
    return kDone;
}

// read --port DEV [-o FILE] [--json]

struct ReadRequest {
    TalkRequest talk;
    QString output;
    bool json = false;
};

Checked<ReadRequest> ValidateRead(const Line& line) {
    // WithTalk supplies the TalkRequest, and the lambda adds only what belongs to this command.
    // The other validators for commands that talk are built the same way.
    return WithTalk(line, [&](TalkRequest talk) -> Checked<ReadRequest> {
        ReadRequest request{std::move(talk), line.Value(QStringLiteral("output")),
                            line.IsSet(QStringLiteral("json"))};
        // RunRead takes an empty output to mean "print the setup", so an empty name after -o has
        // to be refused here or it would pass for no -o at all.
        if (line.IsSet(QStringLiteral("output")) && request.output.isEmpty())
            return UsageError{QStringLiteral("-o needs a file name")};
        return request;
    });
}

int RunRead(const ReadRequest& request, Context& context) {
    UnitTalk talk(request.talk, context);
    const Streams& streams = context.streams;
    // A file that cannot be written is told before the operator switches the unit off and on.
    if (!request.output.isEmpty() && !CanWrite(request.output, streams))
        return kFileError;
    // Zero means the port is open and the command goes on. Any other value is already the exit
    // code and is returned without Finish.
    if (const int code = talk.Open())
        return code;
    // The image starts zeroed and is used only after the outcome is Complete, so that a broken-off
    // read is never saved or printed as a setup.
    setup::SetupImageBytes unit{};
    const SessionResult result = talk.Session().Read(unit);
    if (result.outcome != SessionResult::Outcome::Complete)
        return talk.Finish(talk.Unfinished(result));
    if (!request.output.isEmpty()) {
        try {
            setup::WriteSetupFile(request.output, unit);
        } catch (const setup::InOutError& e) {
            // The unit has been read by now, and reading it again means switching it off and on.
            // The message therefore adds where the journal keeps the image, if it has one, and
            // both parts go out in a single call.
            QByteArray text = FileErrorText(request.output, e.Message());
            // What was read is not lost where the journal holds it.
            if (!talk.Session().LastJournalImage().isEmpty())
                text += Utf8Line(QStringLiteral("dinsetup: enhedens opsætning er gemt i "
                                                "journalen: %1")
                                     .arg(talk.Session().LastJournalImage()));
            streams.err(text);
            return talk.Finish(kFileError);
        }
    }
    // Saving and printing are separate choices: -o alone prints nothing here, -o with --json saves
    // and prints the JSON, and neither of them prints the description.
    if (request.json)
        streams.out(setup::SetupJson(unit));
    else if (request.output.isEmpty())
        streams.out(Utf8Line(setup::DescribeImage(unit)));
    return talk.Finish(kDone);
}

// program FILE --port DEV [--check] [--as-window]

struct ProgramRequest {
    TalkRequest talk;
    QString file;
    bool check = false;
    bool asWindow = false;
};

Checked<ProgramRequest> ValidateProgram(const Line& line) {
    return WithTalk(line, [&](TalkRequest talk) -> Checked<ProgramRequest> {
        // The number of files is stated in the command table rather than tested here. value(0)
        // gives an empty string for an empty list, where an index would be out of range.
        return ProgramRequest{std::move(talk), line.Files().value(0),
                              line.IsSet(QStringLiteral("check")),
                              line.IsSet(QStringLiteral("as-window"))};
    });
}

int RunProgram(const ProgramRequest& request, Context& context) {
    UnitTalk talk(request.talk, context);
    const Streams& streams = context.streams;
    setup::SetupImageBytes file{};
    if (!Load(request.file, file, streams))
        return kFileError;
    // Decides which bytes go to the unit, or refuses before the port is opened. From here on
    // sent->image is the reference and not file, since the two can differ with --as-window.
    const std::optional<ToSend> sent = WhatToSend(request.file, file, request.asWindow, streams);
    if (!sent)
        return kFileError;
    if (const int code = talk.Open())
        return code;
    const SessionResult result = talk.Session().Program(sent->image);
    if (result.outcome != SessionResult::Outcome::Complete)
        return talk.Finish(talk.Unfinished(result));
    // Without --check, a completed programming run is the whole result and nothing is read back.
    if (!request.check)
        return talk.Finish(kDone);
    // The check compares with exactly what was sent.
    setup::SetupImageBytes unit{};
    // A second run in the same session, journalled as a check. The judge gets sent->image, the
    // same bytes that Compared uses below, so the record and the printed report rest on the same
    // reference.
    const SessionResult checked =
        talk.Session().Read(unit, setup::JournalAction::Check, Verdict(sent->image));
    // The unit has already been programmed at this point, so a read that stops short is reported
    // through CheckUnfinished instead of Unfinished, which serves the programming run above.
    if (checked.outcome != SessionResult::Outcome::Complete)
        return talk.Finish(talk.CheckUnfinished(checked));
    // The report may name the file only when the file's own bytes were sent; otherwise the
    // operator would look in the file for values that are not there.
    const QString sentName = sent->windowsVersion
                                 ? QStringLiteral("det sendte (vinduets udgave af filen)")
                                 : QStringLiteral("filen");
    return talk.Finish(Compared(sent->image, unit, sentName, QStringLiteral("enheden"),
                                setup::kProgrammedBytes, streams));
}

// identify MASTER --port DEV: the unit read and held against the installation of one file.

struct FileTalkRequest {
    TalkRequest talk;
    QString file;
    // RunIdentify chooses by this list: empty means one unit through the ordinary port, anything
    // else means the bench.
    QStringList bench; // identify --bench: the ports, in order
};

// identify takes the bench's ports after MASTER as well as --bench's own.
Checked<FileTalkRequest> ValidateIdentify(const Line& line) {
    // Without --bench a second argument is an error, but with it the arguments after MASTER are
    // ports. If the files are M and P2 and --bench holds P1, the file is M and the bench list is
    // P1, P2: the option's own values come first.
    return WithTalk(line, [&](TalkRequest talk) -> Checked<FileTalkRequest> {
        const QStringList files = line.Files();
        if (files.isEmpty())
            return UsageError{QStringLiteral("a setup file is needed")};
        const bool bench = line.Given(QStringLiteral("bench"));
        if (!bench && files.size() > 1)
            return UsageError{QStringLiteral("unexpected argument '%1'").arg(files[1])};
        FileTalkRequest request{std::move(talk), files[0], {}};
        if (bench)
            request.bench = line.Values(QStringLiteral("bench")) + files.mid(1);
        return request;
    });
}

// check FILE --port DEV | check --label TEXT --port DEV [--json]

struct CheckRequest {
    // ValidateCheck fills in either file or label, and RunCheck picks the path by whether label
    // has a value.
    TalkRequest talk;
    QString file;                          // empty with a label
    std::optional<setup::LabelCode> label; // --label, as its text reads
    QString labelText;                     // the text as scanned, without the blanks around it
    bool json = false;
};

Checked<CheckRequest> ValidateCheck(const Line& line) {
    return WithTalk(line, [&](TalkRequest talk) -> Checked<CheckRequest> {
        const QStringList files = line.Files();
        const bool label = line.IsSet(QStringLiteral("label"));
        // FILE and --label exclude each other, so the count is settled here: two files are
        // refused, one file with a label is refused, and so is neither. Past these tests there is
        // one file or one label.
        if (files.size() > 1)
            return UsageError{QStringLiteral("unexpected argument '%1'").arg(files[1])};
        if (label && !files.isEmpty())
            return UsageError{QStringLiteral("give either FILE or --label TEXT, not both")};
        if (!label && files.isEmpty())
            return UsageError{QStringLiteral("a setup file, or --label TEXT, is needed")};
        CheckRequest request{std::move(talk), files.value(0), std::nullopt, QString(),
                             line.IsSet(QStringLiteral("json"))};
        if (!label) {
            // RunFileCheck has no JSON form, so the option is refused rather than silently
            // ignored.
            if (request.json)
                return UsageError{QStringLiteral("--json goes with --label")};
            return request;
        }
        // A text that is not one of our labels is refused before the unit is asked for.
        const QString text = line.Value(QStringLiteral("label"));
        // The parser sees the text as given; only the copy kept for the journal and the JSON is
        // trimmed. A parse error is passed on with the option's name in front.
        const setup::Parsed<setup::LabelCode> parsed = setup::ParseLabelCode(text);
        if (!parsed.value)
            return UsageError{QStringLiteral("--label: %1").arg(parsed.error)};
        request.label = *parsed.value;
        request.labelText = text.trimmed();
        return request;
    });
}

int RunFileCheck(const CheckRequest& request, Context& context) {
    UnitTalk talk(request.talk, context);
    setup::SetupImageBytes file{};
    if (!Load(request.file, file, context.streams))
        return kFileError;
    if (const int code = talk.Open())
        return code;
    // The file's own bytes: a check that passed over what the window would change would say
    // "equal" of a unit that holds something else than the file.
    setup::SetupImageBytes unit{};
    // Verdict puts the result in the journal's details during the run, and Compared tells the
    // operator afterwards. Both are given kProgrammedBytes, so the range they cover has to be
    // changed in both places or in neither.
    const SessionResult result =
        talk.Session().Read(unit, setup::JournalAction::Check, Verdict(file));
    if (result.outcome != SessionResult::Outcome::Complete)
        return talk.Finish(talk.Unfinished(result));
    // The code is held back until the fingerprints are out, because they are printed whether or
    // not the setups agree.
    const int code = Compared(file, unit, QStringLiteral("filen"), QStringLiteral("enheden"),
                              setup::kProgrammedBytes, context.streams);
    context.streams.out(Utf8Line(QStringLiteral("Fingeraftryk: filen %1, enheden %2")
                                     .arg(setup::Fingerprint(file), setup::Fingerprint(unit))));
    return talk.Finish(code);
}

// identify MASTER --bench PORT...: every port's unit read at once, and which unit each is.
int RunBenchIdentify(const FileTalkRequest& request, const QStringList& ports, Context& context) {
    BenchTalk talk(QStringLiteral("identify"), request.talk, ports, context);
    setup::SetupImageBytes file{};
    if (!Load(request.file, file, context.streams))
        return kFileError;
    // The file must pass as a master before the ports are touched, since the plan built from it
    // below is what every unit is measured against.
    if (!MasterOf(request.file, file, context.streams))
        return kFileError;
    // Check has to pass before Open is tried. Both return zero to go on and an exit code to stop.
    if (const int code = talk.Check())
        return code;
    if (const int code = talk.Open())
        return code;
    const setup::CommissioningPlan plan = setup::CommissioningPlan::ForImage(file);
    std::vector<comlink::BenchTask> tasks;
    QStringList labels;
    for (const Port& port : talk.Ports()) {
        comlink::BenchTask task;
        // The port number is the task's own position, taken before the push: the first task gets
        // 0, the second 1. Labels grow in step, and the loop over the results uses one index for
        // both, so no port may be skipped here.
        task.port = int(tasks.size());
        task.action = setup::JournalAction::Read;
        task.details = plan.IdentifyDetails(request.talk.note);
        tasks.push_back(task);
        labels << port.name;
    }
    const std::vector<comlink::BenchResult> results = talk.Run(tasks, labels);
    std::vector<int> codes;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const comlink::BenchResult& result = results[i];
        // A port that failed gets its own line and code, and the loop goes on, so one silent unit
        // does not hide the answers of the others. The image is tested as well, because it is
        // dereferenced below.
        if (!result.run.Complete() || !result.run.image) {
            codes.push_back(talk.Unfinished(labels[int(i)], result));
            context.streams.out(Utf8Line(labels[int(i)] + QStringLiteral(": ikke læst")));
            continue;
        }
        const setup::Identification found = plan.Identify(*result.run.image);
        // Every line names its port, so that the ports' answers can be told apart in any order.
        QString text;
        // The text can run over several lines, so it is split and each line gets the prefix. For
        // port P1 and a one-line answer A this gives "P1: A" and then "P1: Fingeraftryk: enheden"
        // with the fingerprint. The lines are gathered first and go out in one call.
        for (const QString& line : (found.text + QStringLiteral("\nFingeraftryk: enheden ") +
                                    setup::Fingerprint(*result.run.image))
                                       .split(QLatin1Char('\n')))
            text += labels[int(i)] + QStringLiteral(": ") + line + QLatin1Char('\n');
        context.streams.out(text.toUtf8());
        // Knowing the role is not enough: a unit recognised as a slave whose setup is not exact
        // still counts as kDifferent. RunIdentify applies the same rule, and the two should change
        // together.
        const bool fits =
            (found.role == setup::UnitRole::Master || found.role == setup::UnitRole::Slave) &&
            found.exact;
        codes.push_back(fits ? kDone : kDifferent);
    }
    if (talk.Caught() != 0)
        context.streams.err(Utf8Line(QStringLiteral("dinsetup: afbrudt; intet mere er sendt til "
                                                    "enhederne, og portene er lukket.")));
    // Each result has added one code, whether read or not, and WorstCode reduces them to the
    // single exit code.
    return talk.Finish(WorstCode(codes));
}

// The label's fields, the unit's setup and the verdict, for --json.
QByteArray LabelCheckJson(const CheckRequest& request, const setup::SetupImageBytes& unit,
                          const setup::LabelMatch& match) {
    // Dereferenced without a test, so this may only be called for a request that has a label, as
    // RunCheck sees to.
    const setup::LabelCode& code = *request.label;
    QJsonArray pairs;
    for (const setup::IdPair& pair : code.pairs)
        pairs.append(setup::PairText(pair));
    // System 0 is written as master and any other number as slave, so a label with system 2 gives
    // "slave". The text is the trimmed scan, not one rebuilt from the fields.
    const QJsonObject label{
        {QStringLiteral("text"), request.labelText},
        {QStringLiteral("installation"), code.installation},
        {QStringLiteral("system"), code.system},
        {QStringLiteral("role"),
         code.system == 0 ? QStringLiteral("master") : QStringLiteral("slave")},
        {QStringLiteral("pairs"), pairs},
        {QStringLiteral("fingerprint"), code.fingerprint},
    };
    // SetupJson returns finished text. It is parsed again so that the setup is nested as an object
    // and not as one long quoted string.
    const QJsonObject held{
        {QStringLiteral("fingerprint"), setup::Fingerprint(unit)},
        {QStringLiteral("setup"), QJsonDocument::fromJson(setup::SetupJson(unit)).object()},
    };
    const QJsonObject object{
        {QStringLiteral("label"), label},
        {QStringLiteral("unit"), held},
        {QStringLiteral("equal"), match.equal},
        {QStringLiteral("text"), match.text},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

int RunLabelCheck(const CheckRequest& request, Context& context) {
    UnitTalk talk(request.talk, context);
    if (const int code = talk.Open())
        return code;
    const setup::LabelCode& label = *request.label;
    // Set before the read so that the journal's record of it carries the label and the note.
    talk.Session().setDetails(
        setup::LabelCheckDetails(label, request.labelText, request.talk.note));
    setup::SetupImageBytes unit{};
    // The label is captured by reference, which holds because it lives in the request and the
    // request outlasts this call. The judge only fills in the journal's verdict.
    const SessionResult result =
        talk.Session().Read(unit, setup::JournalAction::Check,
                            [&](const comlink::RunResult& run, setup::JournalDetails& details) {
                                if (run.image)
                                    details.checkEqual = setup::MatchLabel(label, *run.image).equal;
                            });
    if (result.outcome != SessionResult::Outcome::Complete)
        return talk.Finish(talk.Unfinished(result));
    // Matched once more on the image handed back, because the judge keeps just the yes or no and
    // the operator also needs the text. --json changes the form of the answer but not the exit
    // code.
    const setup::LabelMatch match = setup::MatchLabel(label, unit);
    if (request.json)
        context.streams.out(LabelCheckJson(request, unit, match));
    else
        context.streams.out(Utf8Line(match.text + QStringLiteral("\nFingeraftryk: enheden ") +
                                     setup::Fingerprint(unit)));
    return talk.Finish(match.equal ? kDone : kDifferent);
}

int RunCheck(const CheckRequest& request, Context& context) {
    return request.label ? RunLabelCheck(request, context) : RunFileCheck(request, context);
}

int RunIdentify(const FileTalkRequest& request, Context& context) {
    // The bench has its own talk object, so the choice is made before a UnitTalk is constructed.
    if (!request.bench.isEmpty())
        return RunBenchIdentify(request, request.bench, context);
    UnitTalk talk(request.talk, context);
    setup::SetupImageBytes file{};
    if (!Load(request.file, file, context.streams))
        return kFileError;
    if (!MasterOf(request.file, file, context.streams))
        return kFileError;
    if (const int code = talk.Open())
        return code;
    // The plan comes from the file and not from the unit: it describes the installation, and
    // Identify then finds the unit's place in it.
    const setup::CommissioningPlan plan = setup::CommissioningPlan::ForImage(file);
    // On record as a read among the installation's units, as the bench and the window keep it.
    talk.Session().setDetails(plan.IdentifyDetails(request.talk.note));
    setup::SetupImageBytes unit{};
    const SessionResult result = talk.Session().Read(unit);
    if (result.outcome != SessionResult::Outcome::Complete)
        return talk.Finish(talk.Unfinished(result));
    const setup::Identification found = plan.Identify(unit);
    context.streams.out(Utf8Line(found.text + QStringLiteral("\nFingeraftryk: enheden ") +
                                 setup::Fingerprint(unit)));
    // Both conditions decide the exit code only; the text above has already been printed, so a
    // unit that does not fit is still described.
    const bool fits =
        (found.role == setup::UnitRole::Master || found.role == setup::UnitRole::Slave) &&
        found.exact;
    return talk.Finish(fits ? kDone : kDifferent);
}

} // namespace

// A validator and its runner must share one request type for Execute to join them. Option names
// are plain strings looked up again in the validators, so renaming "label" or "as-window" here
// means renaming it there too. Designated initialisers must follow the order in which Command
// declares its fields.
std::vector<Command> UnitCommands() {
    return {
        {.name = QStringLiteral("ports"),
         .arguments = QStringLiteral("[--json]"),
         .summary = QStringLiteral("List the serial devices present, one a line: the path to give "
                                   "--port, then what the port menu shows of it."),
         .options = {JsonOption()},
         .eventLoop = true,
         .execute = Execute(ValidatePorts, RunPorts),
         .rank = 1},
        {.name = QStringLiteral("read"),
         .arguments = QStringLiteral("--port DEV [-o FILE] [--json]"),
         .summary = QStringLiteral(
             "Read the unit's setup. With -o, save its 128 bytes exactly as read to FILE "
             "(replaced only once the read is complete); otherwise print the setup."),
         .options = TalkOptionsWith(
             {OutputOption(QStringLiteral("save the 128 bytes read to FILE")), JsonOption()}),
         .talks = true,
         .eventLoop = true,
         .execute = Execute(ValidateRead, RunRead),
         .rank = 2},
        {.name = QStringLiteral("program"),
         .arguments = QStringLiteral("FILE --port DEV [--check] [--as-window]"),
         .summary = QStringLiteral(
             "Program the setup of FILE into the unit, bytes 0 to 117 exactly as the file holds "
             "them. A file the window would change before sending is refused, and the changes "
             "listed; with --as-window, what the window would send is sent instead. With "
             "--check, then read the unit back (switch it off and on once more) and compare with "
             "what was sent."),
         .options = TalkOptionsWith(
             {{{QStringLiteral("check")}, {}, QStringLiteral("read the unit back and compare")},
              AsWindowOption()}),
         .files = 1,
         .missingFiles = QStringLiteral("a setup file is needed"),
         .talks = true,
         .eventLoop = true,
         .execute = Execute(ValidateProgram, RunProgram),
         .rank = 3},
        {.name = QStringLiteral("check"),
         .arguments = QStringLiteral("FILE --port DEV | --label TEXT --port DEV [--json]"),
         .summary = QStringLiteral(
             "Read the unit and compare it with the bytes 0 to 117 of FILE itself; then both "
             "setups' fingerprints. With --label, hold the unit against a unit's label instead: "
             "TEXT is its QR code's text, as a scanner types it; say which unit of which "
             "installation the label names and whether the unit holds exactly the setup on it "
             "(its fingerprint, its role and its pairs)."),
         .options = TalkOptionsWith(
             {{{QStringLiteral("label")},
               QStringLiteral("TEXT"),
               QStringLiteral("the label's text (DINSETUP1;...) to check the unit against")},
              {{QStringLiteral("json")},
               {},
               QStringLiteral("with --label: the label's fields, the unit's setup and the\n"
                              "verdict as JSON on standard output")}}),
         .files = -1,
         .talks = true,
         .eventLoop = true,
         .execute = Execute(ValidateCheck, RunCheck),
         .rank = 4},
        {.name = QStringLiteral("identify"),
         .arguments = QStringLiteral("MASTER --port DEV|--bench PORT..."),
         .summary = QStringLiteral(
             "Read the unit and say which unit of the installation of MASTER it is, as 'pairs' "
             "says it of a file, and the fingerprint of the setup it holds. With --bench in place "
             "of --port every port's unit is read at once and each line names its port."),
         .options = TalkOptionsWith({BenchOption()}),
         .files = -1,
         .talks = true,
         .eventLoop = true,
         .execute = Execute(ValidateIdentify, RunIdentify),
         .rank = 10},
    };
}

} // namespace cli
