/*
 * Builds the command entries that read, compare and make setup files on disk. Each command is a
 * pair of functions joined by Execute: a validate step that turns the command line into a request
 * or a usage error without opening a file, and a run step that does the file work and returns the
 * exit code. The run steps lean on Load, CanWrite and Save, which have already printed the reason
 * when they return false, so a caller just returns kFileError. Reports go to streams.out, and
 * errors go to streams.err or through RefuseRun.
 */
#include "cli/FileCommands.h"

#include "cli/Files.h"

#include "setup/Installation.h"
#include "setup/SetupJson.h"
#include "setup/SetupText.h"
#include "setup/SetupValues.h"

#include <QFile>

namespace cli {

namespace {

// show FILE [--json]

struct ShowRequest {
    QString file;
    bool json = false;
};

// Makes no usage error of its own; the number of files and the text for a missing one stand in the
// command's entry in FileCommands. value(0) gives an empty string where there is no such word.
Checked<ShowRequest> ValidateShow(const Line& line) {
    return ShowRequest{line.Files().value(0), line.IsSet(QStringLiteral("json"))};
}

// Prints nothing on standard output when the file cannot be read. The JSON goes out just as
// SetupJson returns it, while the text form gets the fingerprint on a line of its own and passes
// through Utf8Line.
int RunShow(const ShowRequest& request, Context& context) {
    setup::SetupImageBytes image{};
    if (!Load(request.file, image, context.streams))
        return kFileError;
    context.streams.out(request.json ? setup::SetupJson(image)
                                     : Utf8Line(setup::DescribeImage(image) +
                                                QStringLiteral("\nFingeraftryk: ") +
                                                setup::Fingerprint(image)));
    return kDone;
}

// diff A B

struct DiffRequest {
    QString a;
    QString b;
};

Checked<DiffRequest> ValidateDiff(const Line& line) {
    return DiffRequest{line.Files().value(0), line.Files().value(1)};
}

// The load of B is skipped when A fails, so one run reports at most one unreadable file. The exit
// code comes from Compared: kDone when the images are equal, kDifferent otherwise.
int RunDiff(const DiffRequest& request, Context& context) {
    setup::SetupImageBytes a{};
    setup::SetupImageBytes b{};
    if (!Load(request.a, a, context.streams) || !Load(request.b, b, context.streams))
        return kFileError;
    return Compared(a, b, request.a, request.b, setup::kAllBytes, context.streams);
}

// new master|slave ... -o FILE, new --json JSON -o FILE

struct NewRequest {
    QString output;
    // ValidateNew fills either this or jsonFile, never both. RunNew looks here first and opens
    // jsonFile only when this is empty.
    std::optional<setup::Setup> setup; // made from the values on the line
    QString jsonFile;                  // otherwise: the JSON file that describes it
    bool allowDuplicates = false;
};

// "1 and 2", "1, 2 and 3".
QString SystemsText(const std::vector<int>& systems) {
    QStringList numbers;
    for (const int n : systems)
        numbers << QString::number(n);
    // takeLast needs at least one number, so systems must not be empty. For 1, 2, 3 the last is
    // "3" and "1, 2" is joined before it; for a single system the list is then empty and the
    // number stands alone.
    const QString last = numbers.takeLast();
    return numbers.isEmpty() ? last : numbers.join(QStringLiteral(", ")) + " and " + last;
}

// Why a master whose slaves could not be told apart is not made; empty for one whose can.
QString DuplicatesRefusal(const setup::Setup& made) {
    QStringList held;
    // Each duplicate found by the plan becomes one clause, joined below with semicolons. Every
    // kind other than DuplicatePair is worded as a shared SLAVE ID, so a new kind of duplicate
    // would need its own branch here.
    for (const auto& duplicate : setup::CommissioningPlan::ForShown(made).Duplicates()) {
        held << (duplicate.kind == setup::WarningKind::DuplicatePair
                     ? QStringLiteral("systems %1 hold the same pair %2:%3")
                           .arg(SystemsText(duplicate.systems), duplicate.pair.master,
                                duplicate.pair.slave)
                     : QStringLiteral("systems %1 hold the same SLAVE ID %2")
                           .arg(SystemsText(duplicate.systems), duplicate.pair.slave));
    }
    if (held.isEmpty())
        return {};
    return held.join(QStringLiteral("; ")) +
           QStringLiteral(": their slaves could not be told apart (--allow-duplicates makes the "
                          "file all the same)");
}

// Checks in a fixed order, and the first failure is the one reported: the output name, then the
// --json form, then the mode word, the pairs, and last what the mode allows. The --json form
// returns early, since its setup can be known only once RunNew has read the file.
Checked<NewRequest> ValidateNew(const Line& line) {
    NewRequest request;
    request.allowDuplicates = line.IsSet(QStringLiteral("allow-duplicates"));
    request.output = line.Value(QStringLiteral("output"));
    if (request.output.isEmpty())
        return UsageError{QStringLiteral("-o FILE is needed: the setup file to write")};
    const QStringList words = line.Files();
    const bool interval = line.IsSet(QStringLiteral("interval"));
    if (line.IsSet(QStringLiteral("json"))) {
        if (!words.isEmpty())
            return UsageError{
                QStringLiteral("--json takes no other values; got '%1'").arg(words.first())};
        if (interval)
            return UsageError{QStringLiteral("--json holds the interval itself")};
        request.jsonFile = line.Value(QStringLiteral("json"));
        // The option can be set and still carry an empty value, which would leave RunNew with
        // neither a setup nor a file to read.
        if (request.jsonFile.isEmpty())
            return UsageError{QStringLiteral("--json needs a file name")};
        return request;
    }
    // The first word is the mode and the rest are pairs. With no words at all mode is empty, and
    // the message then leaves out the quoted word.
    const QString mode = words.value(0);
    if (mode != QLatin1String("master") && mode != QLatin1String("slave"))
        return UsageError{mode.isEmpty()
                              ? QStringLiteral("say master, slave or --json")
                              : QStringLiteral("'%1': say master, slave or --json").arg(mode)};
    std::vector<setup::IdPair> pairs;
    // Pairs are parsed before the mode's own rules on their number, so a slave given two words,
    // one of them malformed, hears about the malformed one and not about the count.
    for (const QString& word : words.mid(1)) {
        const setup::Parsed<setup::IdPair> pair = setup::ParsePair(word);
        if (!pair)
            return UsageError{QStringLiteral("'%1': %2").arg(word, pair.error)};
        pairs.push_back(*pair.value);
    }
    setup::Parsed<setup::Setup> made;
    if (mode == QLatin1String("master")) {
        // 0:05:00, kept unless --interval is given.
        setup::Interval given{0, 5, 0}; // as the window starts
        if (interval) {
            const QString text = line.Value(QStringLiteral("interval"));
            const setup::Parsed<setup::Interval> parsed = setup::ParseInterval(text);
            if (!parsed)
                return UsageError{QStringLiteral("--interval %1: %2").arg(text, parsed.error)};
            given = *parsed.value;
        }
        // Only the lower limit is checked here. Whatever MasterSetupFrom refuses comes back in
        // made.error and is reported below as a usage error.
        if (pairs.empty())
            return UsageError{QStringLiteral("a master needs at least one pair MID:SID")};
        made = setup::MasterSetupFrom(pairs, given);
    } else {
        if (interval)
            return UsageError{QStringLiteral("a slave has no interval: it sends none")};
        // Covers none as well as several, so front() below has a pair to return.
        if (pairs.size() != 1)
            return UsageError{
                QStringLiteral("a slave takes exactly one pair MID:SID; got %1").arg(pairs.size())};
        made = setup::SlaveSetupFrom(pairs.front());
    }
    if (!made)
        return UsageError{made.error};
    request.setup = *made.value;
    return request;
}

// The target is checked before the JSON is read or the setup judged, so an output that cannot be
// written is reported first. Save can still fail afterwards, and its result decides the exit code.
int RunNew(const NewRequest& request, Context& context) {
    const Streams& streams = context.streams;
    if (!CanWrite(request.output, streams))
        return kFileError;
    setup::Setup made;
    if (request.setup) {
        made = *request.setup;
    } else {
        const QString& path = request.jsonFile;
        QFile file(path);
        // NotAFile must come before open: opening a FIFO for reading can block until something
        // writes to it. A missing path gives an empty text from NotAFile, so it falls through to
        // open, fails there and is reported as not found; a directory exists, so it is reported as
        // access denied, and FileErrorText adds what it is.
        if (!NotAFile(path).isEmpty() || !file.open(QIODevice::ReadOnly)) {
            streams.err(FileErrorText(path, file.exists() ? QStringLiteral("File access denied")
                                                          : QStringLiteral("File not found")));
            return kFileError;
        }
        const setup::Parsed<setup::Setup> parsed = setup::SetupFromJson(file.readAll());
        // The file was readable but its content was not accepted, so this is a refusal of the run
        // and not a file error.
        if (!parsed)
            return RefuseRun(QStringLiteral("%1: %2").arg(path, parsed.error),
                             QStringLiteral("new"), streams);
        made = *parsed.value;
    }
    // Checked here and not in ValidateNew so that a master from JSON meets the same rule as one
    // from the command line. A slave holds one pair and is not checked.
    if (made.mode == setup::Mode::Master && !request.allowDuplicates) {
        if (const QString refusal = DuplicatesRefusal(made); !refusal.isEmpty())
            return RefuseRun(refusal, QStringLiteral("new"), streams);
    }
    return Save(request.output, setup::CollectImage(made), streams) ? kDone : kFileError;
}

// slave-of MASTER N -o FILE

struct SlaveOfRequest {
    QString master;
    int system = 0;
    QString output;
};

Checked<SlaveOfRequest> ValidateSlaveOf(const Line& line) {
    SlaveOfRequest request;
    request.output = line.Value(QStringLiteral("output"));
    if (request.output.isEmpty())
        return UsageError{QStringLiteral("-o FILE is needed: the setup file to write")};
    // toInt takes the whole word or fails, so "2x" and an empty word are refused, as are 0 and
    // negative numbers. Whether the master has a system N cannot be told before its file is read;
    // SlaveImage answers that in RunSlaveOf.
    const QString n = line.Files().value(1);
    bool ok = false;
    request.system = n.toInt(&ok);
    if (!ok || request.system < 1)
        return UsageError{QStringLiteral("N is a system's number from 1; got '%1'").arg(n)};
    request.master = line.Files().value(0);
    return request;
}

// The master is read and system N derived before the target is checked, so a wrong master or
// number is reported ahead of an output that cannot be written. Nothing is written unless all of
// these steps succeed.
int RunSlaveOf(const SlaveOfRequest& request, Context& context) {
    const Streams& streams = context.streams;
    setup::SetupImageBytes file{};
    if (!Load(request.master, file, streams))
        return kFileError;
    const std::optional<setup::Setup> master = MasterOf(request.master, file, streams);
    if (!master)
        return kFileError;
    QString error;
    const std::optional<setup::SetupImageBytes> slave =
        setup::SlaveImage(*master, request.system, &error);
    // No image means SlaveImage has put its reason in error, shown here behind the master's path.
    if (!slave)
        return RefuseRun(QStringLiteral("%1: %2").arg(request.master, error),
                         QStringLiteral("slave-of"), streams);
    if (!CanWrite(request.output, streams))
        return kFileError;
    return Save(request.output, *slave, streams) ? kDone : kFileError;
}

// pairs MASTER SLAVE...

struct PairsRequest {
    QStringList files; // the master's first
};

Checked<PairsRequest> ValidatePairs(const Line& line) {
    // The command's entry sets no fixed number of files, so the least number is checked here: one
    // master and one slave. RunPairs relies on it when it takes the front of the list.
    if (line.Files().size() < 2)
        return UsageError{QStringLiteral("a master setup file and at least one slave setup file "
                                         "are needed")};
    return PairsRequest{line.Files()};
}

int RunPairs(const PairsRequest& request, Context& context) {
    std::vector<setup::NamedImage> files;
    // All files are loaded before anything is reported, so one unreadable file ends the run
    // without a partial report.
    for (const QString& path : request.files) {
        setup::NamedImage named{path, {}};
        if (!Load(path, named.image, context.streams))
            return kFileError;
        files.push_back(named);
    }
    // A copy, not a reference: the erase below moves the first slave into this place, and a
    // reference would then name the wrong file.
    const setup::NamedImage master = files.front();
    files.erase(files.begin());
    const setup::PairsResult result = setup::PairsReport(master, files);
    context.streams.out(Utf8Line(result.text));
    // The report is printed either way; the exit code alone tells a script whether the files match
    // the master.
    return result.ok ? kDone : kDifferent;
}

} // namespace

// The output option is built once and shared by new and slave-of, the two commands here that write
// a file. A member left out of an entry keeps its default, and the members must stay in the order
// Command declares them, as designated initializers require. new and pairs give files as -1 and
// check their words in their own validate functions.
std::vector<Command> FileCommands() {
    const Option output = OutputOption(QStringLiteral("the setup file to write (needed)"));
    return {
        {.name = QStringLiteral("show"),
         .arguments = QStringLiteral("FILE [--json]"),
         .summary = QStringLiteral("Print the setup of a setup file: mode, interval, systems and "
                                   "the setup's fingerprint."),
         .options = {JsonOption()},
         .files = 1,
         .missingFiles = QStringLiteral("a setup file is needed"),
         .execute = Execute(ValidateShow, RunShow),
         .rank = 5},
        {.name = QStringLiteral("diff"),
         .arguments = QStringLiteral("A B"),
         .summary =
             QStringLiteral("Compare two setup files in all 128 bytes, naming each by its path."),
         .files = 2,
         .missingFiles = QStringLiteral("two setup files are needed"),
         .execute = Execute(ValidateDiff, RunDiff),
         .rank = 6},
        {.name = QStringLiteral("new"),
         .arguments = QStringLiteral("master [--interval H:MM:SS] MID:SID... -o FILE | slave "
                                     "MID:SID -o FILE | --json JSON -o FILE"),
         .summary = QStringLiteral(
             "Make a setup file from values: exactly the bytes the window collects from them. A "
             "master takes up to ten pairs and the interval (0:00:00 to 2:59:59, 0:05:00 when "
             "left out); a slave one pair; --json the shape 'show --json' prints."),
         .options = {{{QStringLiteral("interval")},
                      QStringLiteral("H:MM:SS"),
                      QStringLiteral("the master's time between forced transmissions")},
                     {{QStringLiteral("json")},
                      QStringLiteral("JSON"),
                      QStringLiteral("the setup as 'show --json' prints it, from the file JSON")},
                     {{QStringLiteral("allow-duplicates")},
                      {},
                      QStringLiteral("make a master all the same when two of its systems hold the\n"
                                     "same pair or the same SLAVE ID (refused without it: their\n"
                                     "slaves could not be told apart)")},
                     output},
         .files = -1,
         .execute = Execute(ValidateNew, RunNew),
         .rank = 7},
        {.name = QStringLiteral("slave-of"),
         .arguments = QStringLiteral("MASTER N -o FILE"),
         .summary = QStringLiteral("Make the setup file of the slave of system N of the master "
                                   "setup file MASTER."),
         .options = {output},
         .files = 2,
         .missingFiles = QStringLiteral("a master setup file and a system number are needed"),
         .execute = Execute(ValidateSlaveOf, RunSlaveOf),
         .rank = 8},
        {.name = QStringLiteral("pairs"),
         .arguments = QStringLiteral("MASTER SLAVE..."),
         .summary = QStringLiteral(
             "Say which system of MASTER each slave file belongs to, and which systems have no "
             "file or more than one. Exit code 0 only when each slave file is exactly one "
             "system's slave, and no two are the same system's."),
         .files = -1,
         .execute = Execute(ValidatePairs, RunPairs),
         .rank = 9},
    };
}

} // namespace cli
