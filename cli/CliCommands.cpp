/*
 * Carries out the commands once their line is parsed and returns their exit codes: results go to
 * standard output, trouble to standard error. The file commands load, compare or write setup
 * images and catch InOutError at the call, so such a problem ends as FileErrorText and kFileError.
 * RunConversations settles files, systems, port and session options before Talk holds a
 * conversation, so mistakes there are told before the unit is touched. Talk then branches on the
 * command's name, and Commission repeats program, read back and compare for several units. One
 * SignalWatcher and one UnitSession serve the whole command.
 */
#include "cli/CliCommands.h"

#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Terminal.h"

#include "link/Bootstrap.h"
#include "link/SerialPorts.h"
#include "link/SimUnit.h"
#include "setup/Installation.h"
#include "setup/SetupCompare.h"
#include "setup/SetupFile.h"
#include "setup/SetupJson.h"
#include "setup/SetupText.h"
#include "setup/SetupValues.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

// Tests only: runs every wait of the link this many times faster than real time, so that a test
// does not sit through the unit's DTR pulse. Not for operators: the unit needs its real times.
constexpr const char* kClockSpeedVariable = "DINSETUP_TEST_CLOCK_SPEED";

// Unset, 'abc', '0' and '-5' all give 1.0, real time; '50' gives 50.0.
double ClockSpeed() {
    bool ok = false;
    const double speed = qEnvironmentVariable(kClockSpeedVariable).toDouble(&ok);
    return ok && speed > 0.0 ? speed : 1.0;
}

// A path that names something other than a regular file, in a few words; empty for a regular
// file and for a path that names nothing.
QString NotAFile(const QString& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts as one. When stat fails the answer is
    // empty too, and it is left to the code that opens the path to report what is wrong.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return QString();
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("en mappe");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("en FIFO");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("en enhed");
    return QStringLiteral("ikke en almindelig fil");
}

// Reads a setup file; false after saying why on standard error.
bool Load(const QString& path, setup::SetupImageBytes& image, const Streams& streams) {
    // After false the message is out already; the callers return kFileError at once and do not use
    // image.
    try {
        setup::ReadSetupFile(path, image);
        return true;
    } catch (const setup::InOutError& e) {
        streams.err(FileErrorText(path, e.Message()));
        return false;
    }
}

QByteArray Utf8Line(const QString& text) {
    return text.toUtf8() + '\n';
}

// Writes the comparison whether or not there are differences; the exit code tells the two apart.
// range goes to both the comparison and its text, which must speak of the same bytes.
int Compared(const setup::SetupImageBytes& a, const setup::SetupImageBytes& b, const QString& nameA,
             const QString& nameB, setup::ByteRange range, const Streams& streams) {
    const std::vector<setup::Difference> differences = setup::CompareImages(a, b, range);
    streams.out(Utf8Line(setup::ComparisonText(differences, nameA, nameB, range)));
    return differences.empty() ? kDone : kDifferent;
}

// The end of a conversation that did not complete, told on standard error; its exit code.
int Unfinished(const SessionResult& result, const Command& command, const Streams& streams) {
    // Gives each outcome its own exit path. There is no default, so the compiler can warn when an
    // outcome is added; a value outside the enum falls to the last line as a port error.
    switch (result.outcome) {
    case SessionResult::Outcome::Complete:
        return kDone;
    case SessionResult::Outcome::PortError: {
        // The link's message as the window's box shows it first, then what to do about it.
        QByteArray text = Utf8Line(result.message);
        if (!result.hint.isEmpty())
            text += Utf8Line(result.hint);
        streams.err(text);
        return kPortError;
    }
    case SessionResult::Outcome::TimedOut:
        // Reads timeoutSeconds without a test: this outcome needs a session that was given a
        // timeout, and RunConversations passes it the same value.
        streams.err(Utf8Line(QStringLiteral("dinsetup: enheden har intet sendt i %1 s; intet mere "
                                            "er sendt til den, og porten er lukket.")
                                 .arg(*command.timeoutSeconds)));
        return kTimedOut;
    case SessionResult::Outcome::FileError:
        streams.err(Utf8Line(result.message));
        return kFileError;
    case SessionResult::Outcome::Interrupted:
        streams.err(Utf8Line(QStringLiteral("dinsetup: afbrudt; intet mere er sendt til "
                                            "enheden, og porten er lukket.")));
        // A SIGINT, or an interruption without a signal number, is kAborted. Another signal gives
        // the code a shell would report: SIGTERM, 15, gives 143.
        return result.signalNumber == SIGINT || result.signalNumber == 0
                   ? kAborted
                   : 128 + result.signalNumber;
    }
    return kPortError;
}

} // namespace

// Names the path and the problem, then adds one explanation when the path itself offers it. A
// reserved device name comes first; what NotAFile found is added only without one.
QByteArray FileErrorText(const QString& path, const QString& message) {
    // Both values go in with one arg call, so a '%2' inside a path is left as it is instead of
    // being replaced by the message.
    QString text = QStringLiteral("dinsetup: %1: %2.").arg(path, message);
    const QString device = setup::ReservedDeviceName(path);
    const QString what = NotAFile(path);
    if (!device.isEmpty())
        text += QStringLiteral(" (Windows giver navnet %1 til en enhed, også med en endelse; vælg "
                               "et andet filnavn)")
                    .arg(device);
    else if (!what.isEmpty())
        text += QStringLiteral(" (%1 er %2, ikke en opsætningsfil)").arg(path, what);
    return Utf8Line(text);
}

int RunShow(const Command& command, const Streams& streams) {
    setup::SetupImageBytes image{};
    if (!Load(command.files[0], image, streams))
        return kFileError;
    streams.out(command.json ? setup::SetupJson(image) : Utf8Line(setup::DescribeImage(image)));
    return kDone;
}

int RunDiff(const Command& command, const Streams& streams) {
    setup::SetupImageBytes a{};
    setup::SetupImageBytes b{};
    if (!Load(command.files[0], a, streams) || !Load(command.files[1], b, streams))
        return kFileError;
    // Two files are compared over kAllBytes; the comparisons with a unit keep to kProgrammedBytes.
    return Compared(a, b, command.files[0], command.files[1], setup::kAllBytes, streams);
}

int RunPorts(const Command& command, const Streams& streams) {
    QList<comlink::SerialPortEntry> ports = comlink::SystemSerialPorts();
    comlink::SortForMenu(ports);
    if (command.json) {
        streams.out(PortsJson(ports));
    } else {
        streams.out(PortsText(ports));
        // No port is not an error: the code stays kDone. The remark goes to standard error, so
        // standard output carries PortsText's answer alone; with --json there is no remark.
        if (ports.isEmpty())
            streams.err(Utf8Line(QStringLiteral("Ingen serielle porte fundet")));
    }
    return kDone;
}

namespace {

bool WriteOutput(const QString& path, const setup::SetupImageBytes& image, const Streams& streams) {
    try {
        setup::WriteSetupFile(path, image);
        return true;
    } catch (const setup::InOutError& e) {
        streams.err(FileErrorText(path, e.Message()));
        return false;
    }
}

// The setup a master file shows in a fresh window, or nothing after saying why it is none.
std::optional<setup::Setup> MasterOf(const QString& path, const setup::SetupImageBytes& file,
                                     const Streams& streams) {
    const setup::Setup master = setup::ShowImage(file, setup::WindowStartSetup());
    // Only the mode is judged here; a master without systems passes, and RunConversations refuses
    // it for commission.
    if (master.mode != setup::Mode::Master) {
        streams.err(Utf8Line(
            QStringLiteral("dinsetup: %1: filen er ikke en master, men en slave.").arg(path)));
        return std::nullopt;
    }
    return master;
}

// For mistakes that show only after the line was parsed. The command's name is filled in twice:
// new gives "Usage: dinsetup new (see 'dinsetup help new')".
int UsageError(const QString& text, const QString& command, const Streams& streams) {
    streams.err(Utf8Line(QStringLiteral("dinsetup: %1\nUsage: dinsetup %2 (see 'dinsetup help %2')")
                             .arg(text, command)));
    return kUsage;
}

} // namespace

int RunNew(const Command& command, const Streams& streams) {
    try {
        // The target is tested before the source is read, so a refused output name is told first.
        setup::CheckSetupFileTarget(command.output);
    } catch (const setup::InOutError& e) {
        streams.err(FileErrorText(command.output, e.Message()));
        return kFileError;
    }
    setup::Setup made;
    if (command.setup) {
        made = *command.setup;
    } else {
        const QString& path = command.files.value(0);
        QFile file(path);
        // NotAFile comes before open: opening a FIFO for reading would wait for a writer. exists
        // then separates a path that is there but cannot be used, such as a folder, from one that
        // names nothing.
        if (!NotAFile(path).isEmpty() || !file.open(QIODevice::ReadOnly)) {
            streams.err(FileErrorText(path, file.exists() ? QStringLiteral("File access denied")
                                                          : QStringLiteral("File not found")));
            return kFileError;
        }
        // Content that is no setup ends as kUsage, not kFileError: the file was read, but what it
        // says cannot be taken.
        const setup::Parsed<setup::Setup> parsed = setup::SetupFromJson(file.readAll());
        if (!parsed)
            return UsageError(QStringLiteral("%1: %2").arg(path, parsed.error),
                              QStringLiteral("new"), streams);
        made = *parsed.value;
    }
    return WriteOutput(command.output, setup::CollectImage(made), streams) ? kDone : kFileError;
}

int RunSlaveOf(const Command& command, const Streams& streams) {
    setup::SetupImageBytes file{};
    if (!Load(command.files[0], file, streams))
        return kFileError;
    const std::optional<setup::Setup> master = MasterOf(command.files[0], file, streams);
    if (!master)
        return kFileError;
    QString error;
    // Empty when no slave can be made for command.system; error then holds the reason, told as a
    // usage error before the target is looked at.
    const std::optional<setup::SetupImageBytes> slave =
        setup::SlaveImage(*master, command.system, &error);
    if (!slave)
        return UsageError(QStringLiteral("%1: %2").arg(command.files[0], error),
                          QStringLiteral("slave-of"), streams);
    try {
        setup::CheckSetupFileTarget(command.output);
    } catch (const setup::InOutError& e) {
        streams.err(FileErrorText(command.output, e.Message()));
        return kFileError;
    }
    return WriteOutput(command.output, *slave, streams) ? kDone : kFileError;
}

// The first file is the master and the rest are held against it, so at least one file is needed:
// front on an empty vector is undefined. One file that cannot be read ends the command without a
// report.
int RunPairs(const Command& command, const Streams& streams) {
    std::vector<setup::NamedImage> files;
    for (const QString& path : command.files) {
        setup::NamedImage named{path, {}};
        if (!Load(path, named.image, streams))
            return kFileError;
        files.push_back(named);
    }
    // A copy, because erase moves the next file into the first place.
    const setup::NamedImage master = files.front();
    files.erase(files.begin());
    const setup::PairsResult result = setup::PairsReport(master, files);
    streams.out(Utf8Line(result.text));
    return result.ok ? kDone : kDifferent;
}

namespace {

// What a file's setup sends, as the command line was told: the file's own bytes 0..117, or with
// --as-window what the window would send after loading it. Nothing, after listing what the
// window would change, for a file the window would change without --as-window.
struct ToSend {
    setup::SetupImageBytes image{};
    bool windowsVersion = false; // differs from the file: the window's version is sent
};

// Runs twice for a command that programs: RunConversations calls it to refuse early, Talk calls it
// again for the image. The arguments are the same, and a refusal is told once because the first
// one ends the command.
std::optional<ToSend> WhatToSend(const QString& path, const setup::SetupImageBytes& file,
                                 bool asWindow, const Streams& streams) {
    const setup::SetupImageBytes programmed = setup::ProgrammedImage(file);
    // Only kProgrammedBytes count; a file that differs from the window's version outside them is
    // still sent as it stands.
    const std::vector<setup::Difference> changes =
        setup::CompareImages(file, programmed, setup::kProgrammedBytes);
    if (changes.empty())
        return ToSend{file, false};
    if (asWindow)
        return ToSend{programmed, true};
    // A check against the file would then find differences the operator did not make: the
    // file is refused before anything reaches the unit.
    streams.err(Utf8Line(QStringLiteral("dinsetup: %1: vinduet ville ændre filen, før den "
                                        "sendes; intet er sendt til enheden.")
                             .arg(path)) +
                Utf8Line(setup::ComparisonText(changes, QStringLiteral("filen"),
                                               QStringLiteral("vinduets udgave"),
                                               setup::kProgrammedBytes)) +
                Utf8Line(QStringLiteral("Med --as-window sendes vinduets udgave, og "
                                        "kontrollen sammenligner med den.")));
    return std::nullopt;
}

QString SentName(const ToSend& sent) {
    return sent.windowsVersion ? QStringLiteral("det sendte (vinduets udgave af filen)")
                               : QStringLiteral("filen");
}

// The check's verdict on record with the read that checks against expected.
comlink::Runner::Judge Verdict(const setup::SetupImageBytes& expected) {
    // The image is copied into the function, so it does not depend on how long the caller keeps
    // its own. Without a read image checkEqual is left alone.
    return [expected](const comlink::RunResult& run, setup::JournalDetails& details) {
        if (run.image)
            details.checkEqual =
                setup::CompareImages(expected, *run.image, setup::kProgrammedBytes).empty();
    };
}

// Ctrl+C after a programming, in the check that follows it: the unit has what was sent.
int CheckInterrupted(const SessionResult& result, const Command& command, const Streams& streams) {
    // Other endings, such as a silent unit or a port error, are told as anywhere. An interruption
    // needs its own text: Unfinished would not tell that the programming before it was completed.
    if (result.outcome != SessionResult::Outcome::Interrupted)
        return Unfinished(result, command, streams);
    streams.err(Utf8Line(QStringLiteral("dinsetup: programmeringen er færdig; kontrollen blev "
                                        "afbrudt, så det er ikke kontrolleret, at enheden holder "
                                        "det sendte. Porten er lukket.")));
    return result.signalNumber == SIGINT || result.signalNumber == 0 ? kAborted
                                                                     : 128 + result.signalNumber;
}

// The answer to "Tilslut ...": go on, skip this unit, or stop.
enum class Answer { Go, Skip, Stop };

// Asks on standard error and waits in the event loop for a line on standard input; a signal or
// the end of input stops.
Answer Ask(const QString& question, SignalWatcher& signalWatcher, const Streams& streams) {
    // Repeats the question until the answer is Enter, s or q; anything else, such as 'x', asks
    // again.
    for (;;) {
        streams.err(question.toUtf8() + ' ');
        QByteArray line;
        bool ended = false;
        {
            QEventLoop loop;
            StandardInput input;
            // Input may come in pieces: 's' and then a newline are joined in line, and Want asks
            // for the next piece until a newline is there.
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
            // A signal caught before the connection above would not wake the loop, so it is looked
            // for first.
            if (signalWatcher.Caught() == 0) {
                input.Want();
                loop.exec();
            }
        }
        // A signal or the end of input wins over what was typed: an 's' without its newline before
        // the end still stops. The newline puts the next message on a line of its own.
        if (signalWatcher.Caught() != 0 || ended) {
            streams.err("\n");
            return Answer::Stop;
        }
        // Only the text before the first newline counts, without outer blanks and in lower case: '
        // S ' is s. What came after the newline is dropped with line.
        const QByteArray answer = line.left(line.indexOf('\n')).trimmed().toLower();
        if (answer.isEmpty())
            return Answer::Go;
        if (answer == "s")
            return Answer::Skip;
        if (answer == "q")
            return Answer::Stop;
    }
}

// One unit of the installation, chosen or not; a result still empty at the end means it was not
// chosen.
struct UnitToDo {
    int system = 0; // 0: the master
    QString label;  // "Master", "System 2"
    QString pairs;  // "NOR/K02", the master's all
    QString question;
    setup::SetupImageBytes image{};
    QString result; // for the summary
};

// Does the chosen units in order: ask, program, read back, compare. A difference lets the round go
// on; an unfinished conversation, a signal, the end of input or q ends it, and the chosen units
// after that are marked as not done. command.systems must name units that exist, which
// RunConversations checks against the file.
int Commission(const Command& command, const ToSend& masterImage, UnitSession& session,
               SignalWatcher& signalWatcher, bool ask, const Streams& streams) {
    // Taken from the image that will be sent, so with --as-window the slaves match the master as
    // it is programmed, not the file.
    const setup::Setup master = setup::ShowImage(masterImage.image, setup::WindowStartSetup());
    const std::vector<setup::System> systems = setup::Systems(master);
    QStringList installation;
    for (const setup::System& system : systems)
        installation << setup::PairText(system.pair);

    std::vector<UnitToDo> units;
    // The master takes index 0 and the systems follow, so system n sits at index n as long as
    // Systems lists them as 1, 2, 3; the order below depends on that.
    units.push_back(
        {0,
         QStringLiteral("Master"),
         installation.join(QLatin1Char(' ')),
         QStringLiteral("Tilslut masteren (%1 %2) og tryk Enter; s springer over, q "
                        "stopper")
             .arg(systems.size())
             .arg(systems.size() == 1 ? QStringLiteral("system") : QStringLiteral("systemer")),
         masterImage.image,
         {}});
    // SlaveImage is dereferenced without a test: the numbers come from Systems of the same master.
    for (const setup::System& system : systems)
        units.push_back({system.number,
                         QStringLiteral("System %1").arg(system.number),
                         setup::PairText(system.pair),
                         QStringLiteral("Tilslut slaven for system %1 (MASTER ID %2, SLAVE ID %3) "
                                        "og tryk Enter; s springer over, q stopper")
                             .arg(system.number)
                             .arg(system.pair.master, system.pair.slave),
                         *setup::SlaveImage(master, system.number),
                         {}});

    std::vector<std::size_t> order;
    // No --system means the master and then the systems in turn. Otherwise the order in
    // command.systems holds: 2 and 0 do system 2 first, then the master.
    if (command.systems.empty()) {
        for (std::size_t i = 0; i < units.size(); ++i)
            order.push_back(i);
    } else {
        for (const int n : command.systems)
            order.push_back(std::size_t(n));
    }

    int code = kDone;
    bool stopped = false;
    for (const std::size_t index : order) {
        UnitToDo& unit = units[index];
        // After a stop the loop still runs, to give the remaining chosen units their result for
        // the summary.
        if (stopped) {
            unit.result = QStringLiteral("ikke gjort");
            continue;
        }
        if (ask) {
            const Answer answer = Ask(unit.question, signalWatcher, streams);
            // A skipped unit leaves code alone, so a round of skips ends with kDone.
            if (answer == Answer::Skip) {
                unit.result = QStringLiteral("sprunget over");
                continue;
            }
            if (answer == Answer::Stop) {
                // A signal sets the code, also over an earlier kDifferent. After q or the end of
                // input the code stays what the finished units made it.
                if (const int signalNumber = signalWatcher.Caught())
                    code = signalNumber == SIGINT ? kAborted : 128 + signalNumber;
                unit.result = QStringLiteral("ikke gjort");
                stopped = true;
                continue;
            }
        }
        // Made anew and set before Program, so that this unit's conversations do not run with the
        // number and the master mark of the one before.
        setup::JournalDetails details;
        details.note = command.note;
        details.master = unit.system == 0;
        details.system = unit.system;
        details.installation = installation.join(QLatin1Char(' '));
        session.setDetails(details);

        const SessionResult programmed = session.Program(unit.image);
        if (programmed.outcome != SessionResult::Outcome::Complete) {
            code = Unfinished(programmed, command, streams);
            unit.result = QStringLiteral("programmering ikke fuldført");
            stopped = true;
            continue;
        }
        setup::SetupImageBytes read{};
        const SessionResult checked =
            session.Read(read, setup::JournalAction::Check, Verdict(unit.image));
        if (checked.outcome != SessionResult::Outcome::Complete) {
            code = CheckInterrupted(checked, command, streams);
            unit.result = QStringLiteral("programmeret, ikke kontrolleret");
            stopped = true;
            continue;
        }
        const std::vector<setup::Difference> differences =
            setup::CompareImages(unit.image, read, setup::kProgrammedBytes);
        streams.out(
            Utf8Line(QStringLiteral("%1 (%2): ").arg(unit.label, unit.pairs) +
                     setup::ComparisonText(differences, QStringLiteral("det sendte"),
                                           QStringLiteral("enheden"), setup::kProgrammedBytes)));
        if (differences.empty()) {
            unit.result = QStringLiteral("programmeret og kontrolleret: ens");
        } else {
            unit.result = QStringLiteral("programmeret, men %1 %2")
                              .arg(differences.size())
                              .arg(differences.size() == 1 ? QStringLiteral("forskel")
                                                           : QStringLiteral("forskelle"));
            // code is kDone or kDifferent here, since the other codes come with stopped. Results
            // equal, different, equal end as kDifferent: a later unit that is equal does not clear
            // it.
            if (code == kDone)
                code = kDifferent;
        }
    }

    // The summary: every unit of the installation, those not asked for too.
    int labelWidth = 5;
    // The widths start at the lengths of the headings, 5 for Enhed and 3 for Par, and grow to the
    // longest cell: 'System 2' makes the first column 8 wide.
    int pairsWidth = 3;
    for (const UnitToDo& unit : units) {
        labelWidth = std::max(labelWidth, int(unit.label.size()));
        pairsWidth = std::max(pairsWidth, int(unit.pairs.size()));
    }
    // A negative width in arg pads on the right, so the columns line up at the left.
    QString table = QStringLiteral("\n%1  %2  Resultat\n")
                        .arg(QStringLiteral("Enhed"), -labelWidth)
                        .arg(QStringLiteral("Par"), -pairsWidth);
    for (const UnitToDo& unit : units)
        table += QStringLiteral("%1  %2  %3\n")
                     .arg(unit.label, -labelWidth)
                     .arg(unit.pairs, -pairsWidth)
                     .arg(unit.result.isEmpty() ? QStringLiteral("ikke valgt") : unit.result);
    streams.out(table.toUtf8());
    return code;
}

// The conversations of read, program, check, identify and commission, once the files and the
// port are settled.
int Talk(const Command& command, const setup::SetupImageBytes& file, UnitSession& session,
         SignalWatcher& signalWatcher, bool ask, const Streams& streams) {
    setup::JournalDetails details;
    details.note = command.note;
    session.setDetails(details);

    if (command.name == QLatin1String("read") || command.name == QLatin1String("identify")) {
        setup::SetupImageBytes unit{};
        const SessionResult result = session.Read(unit);
        if (result.outcome != SessionResult::Outcome::Complete)
            return Unfinished(result, command, streams);
        if (command.name == QLatin1String("identify")) {
            const setup::Identification found =
                setup::Identify(setup::ShowImage(file, setup::WindowStartSetup()), unit);
            streams.out(Utf8Line(found.text));
            // kDone needs both a role of master or slave and an exact match; otherwise the text is
            // out already and the code is kDifferent.
            const bool fits =
                (found.role == setup::UnitRole::Master || found.role == setup::UnitRole::Slave) &&
                found.exact;
            return fits ? kDone : kDifferent;
        }
        if (!command.output.isEmpty()) {
            try {
                setup::WriteSetupFile(command.output, unit);
            } catch (const setup::InOutError& e) {
                QByteArray text = FileErrorText(command.output, e.Message());
                // What was read is not lost where the journal holds it.
                if (!session.LastJournalImage().isEmpty())
                    text += Utf8Line(QStringLiteral("dinsetup: enhedens opsætning er gemt i "
                                                    "journalen: %1")
                                         .arg(session.LastJournalImage()));
                streams.err(text);
                return kFileError;
            }
        }
        // With an output file alone nothing is printed; --json prints besides the file; without
        // either the description is shown.
        if (command.json)
            streams.out(setup::SetupJson(unit));
        else if (command.output.isEmpty())
            streams.out(Utf8Line(setup::DescribeImage(unit)));
        return kDone;
    }

    if (command.name == QLatin1String("check")) {
        // The file's own bytes: a check that passed over what the window would change would say
        // "equal" of a unit that holds something else than the file.
        setup::SetupImageBytes unit{};
        const SessionResult result = session.Read(unit, setup::JournalAction::Check, Verdict(file));
        if (result.outcome != SessionResult::Outcome::Complete)
            return Unfinished(result, command, streams);
        return Compared(file, unit, QStringLiteral("filen"), QStringLiteral("enheden"),
                        setup::kProgrammedBytes, streams);
    }

    const std::optional<ToSend> sent =
        WhatToSend(command.files[0], file, command.asWindow, streams);
    if (!sent)
        return kFileError;
    if (command.name == QLatin1String("commission"))
        return Commission(command, *sent, session, signalWatcher, ask, streams);

    const SessionResult result = session.Program(sent->image);
    if (result.outcome != SessionResult::Outcome::Complete)
        return Unfinished(result, command, streams);
    // Without the check kDone says that the programming was completed, not that the unit was
    // compared.
    if (!command.check)
        return kDone;
    // The check compares with exactly what was sent.
    setup::SetupImageBytes unit{};
    const SessionResult checked =
        session.Read(unit, setup::JournalAction::Check, Verdict(sent->image));
    if (checked.outcome != SessionResult::Outcome::Complete)
        return CheckInterrupted(checked, command, streams);
    return Compared(sent->image, unit, SentName(*sent), QStringLiteral("enheden"),
                    setup::kProgrammedBytes, streams);
}

} // namespace

int RunConversations(const Command& command, const Environment& environment, const Streams& streams,
                     bool stderrIsTerminal) {
    // Listening from the start: a Ctrl+C before the first conversation stops it too.
    SignalWatcher signalWatcher(StopSignals());

    // The files first: a mistake there is told before the operator switches the unit off and on.
    setup::SetupImageBytes file{};
    // Without a file argument the image stays zero; Talk's read does not look at it.
    if (!command.files.isEmpty() && !Load(command.files[0], file, streams))
        return kFileError;
    // Tested now, though WriteSetupFile comes after the read, so that a refused name does not cost
    // the operator a conversation.
    if (!command.output.isEmpty()) {
        try {
            setup::CheckSetupFileTarget(command.output);
        } catch (const setup::InOutError& e) {
            streams.err(FileErrorText(command.output, e.Message()));
            return kFileError;
        }
    }
    if (command.name == QLatin1String("program") || command.name == QLatin1String("commission")) {
        if (!WhatToSend(command.files[0], file, command.asWindow, streams))
            return kFileError;
    }
    // Questions need someone at standard input; from a pipe commission runs without them.
    const bool ask = command.name == QLatin1String("commission") && IsTerminal(STDIN_FILENO);
    if (command.name == QLatin1String("identify") || command.name == QLatin1String("commission")) {
        const std::optional<setup::Setup> master = MasterOf(command.files[0], file, streams);
        if (!master)
            return kFileError;
        const int systems = int(setup::Systems(*master).size());
        if (command.name == QLatin1String("commission")) {
            if (systems == 0) {
                streams.err(Utf8Line(QStringLiteral("dinsetup: %1: masteren har ingen systemer.")
                                         .arg(command.files[0])));
                return kFileError;
            }
            for (const int n : command.systems) {
                // With 3 systems --system 4 is refused; 0 is the master and passes. Commission
                // uses the numbers as indexes, so a larger one would reach past its units.
                if (n > systems)
                    return UsageError(QStringLiteral("--system %1: %2 has systems 1 to %3")
                                          .arg(n)
                                          .arg(command.files[0])
                                          .arg(systems),
                                      QStringLiteral("commission"), streams);
            }
            // Without questions there is no pause in which to change units, so the line must name
            // the ones to do.
            if (!ask && command.systems.empty())
                return UsageError(QStringLiteral("without a terminal to ask on, --system names "
                                                 "the units to do (0 or 'master' for the "
                                                 "master)"),
                                  QStringLiteral("commission"), streams);
        }
    }

    SessionOptions options;
    const QMap<QString, QString> startMap =
        environment.startPortMap ? environment.startPortMap() : QMap<QString, QString>();
    const Port port = ResolvePort(command.port.isEmpty() ? QStringLiteral("COM1") : command.port,
                                  startMap, environment.byIdFolder);
    options.portName = port.name;
    options.portMap = startMap;
    options.simulate = command.simulate;
    options.wrongBlockAddress = command.simulateWrongBlock;
    options.timeoutSeconds = command.timeoutSeconds;
    options.clockSpeed = ClockSpeed();
    if (command.journal)
        options.journalFolder = comlink::JournalFolder();
    if (!command.simulateFile.isEmpty()) {
        // The simulated unit's memory from its file; a new file starts as the built-in unit.
        setup::SetupImageBytes memory{};
        // Whatever exists at the path goes to Load, so a file that is there, or a folder or
        // device, is not written over here with the built-in memory.
        if (QFileInfo::exists(command.simulateFile) || !NotAFile(command.simulateFile).isEmpty()) {
            if (!Load(command.simulateFile, memory, streams))
                return kFileError;
        } else {
            const comlink::SimUnit::MemoryBytes factory = comlink::SimUnit::FactoryMemory();
            // The copy has no bound of its own: the factory memory must not be larger than the
            // image, and bytes beyond it stay zero.
            std::copy(factory.begin(), factory.end(), memory.begin());
            if (!WriteOutput(command.simulateFile, memory, streams))
                return kFileError;
        }
        options.simulatedMemory = memory;
        options.simulateFile = command.simulateFile;
    }

    // --quiet wins over the terminal; standard error sent to a file gets Log.
    const Progress::Mode mode = command.quiet      ? Progress::Mode::Quiet
                                : stderrIsTerminal ? Progress::Mode::Terminal
                                                   : Progress::Mode::Log;
    Progress progress(mode, streams.err);
    // Declared after progress and signalWatcher, so it is destroyed before them.
    UnitSession session(options, progress, signalWatcher);
    if (!command.trace.isEmpty()) {
        const QString error = session.StartTrace(command.trace);
        if (!error.isEmpty()) {
            streams.err(
                Utf8Line(QStringLiteral("dinsetup: %1: the trace file cannot be written: %2")
                             .arg(command.trace, error)));
            return kFileError;
        }
    }

    const int code = Talk(command, file, session, signalWatcher, ask, streams);
    // A journal that cannot be written never stops a conversation; it is said once, at the end.
    if (!session.JournalProblem().isEmpty())
        streams.err(Utf8Line(QStringLiteral("dinsetup: ") + session.JournalProblem()));
    return code;
}

} // namespace cli
