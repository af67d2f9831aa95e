#include "cli/CliCommands.h"

#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Terminal.h"

#include "link/Bootstrap.h"
#include "link/SerialPorts.h"
#include "setup/SetupCompare.h"
#include "setup/SetupFile.h"
#include "setup/SetupJson.h"
#include "setup/SetupText.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>

#include <sys/stat.h>

namespace cli {

namespace {

// Tests only: runs every wait of the link this many times faster than real time, so that a test
// does not sit through the unit's DTR pulse. Not for operators: the unit needs its real times.
constexpr const char* kClockSpeedVariable = "DINSETUP_TEST_CLOCK_SPEED";

double ClockSpeed() {
    bool ok = false;
    const double speed = qEnvironmentVariable(kClockSpeedVariable).toDouble(&ok);
    return ok && speed > 0.0 ? speed : 1.0;
}

// A path that names something other than a regular file, in a few words; empty for a regular
// file and for a path that names nothing.
QString NotAFile(const QString& path) {
    struct stat st {};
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

int Compared(const setup::SetupImageBytes& a, const setup::SetupImageBytes& b, const QString& nameA,
             const QString& nameB, setup::ByteRange range, const Streams& streams) {
    const std::vector<setup::Difference> differences = setup::CompareImages(a, b, range);
    streams.out(Utf8Line(setup::ComparisonText(differences, nameA, nameB, range)));
    return differences.empty() ? kDone : kDifferent;
}

// The end of a conversation that did not complete, told on standard error; its exit code.
int Unfinished(const SessionResult& result, const Command& command, const Streams& streams) {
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
        streams.err(Utf8Line(QStringLiteral("dinsetup: enheden har intet sendt i %1 s; intet mere "
                                            "er sendt til den, og porten er lukket.")
                                 .arg(*command.timeoutSeconds)));
        return kTimedOut;
    case SessionResult::Outcome::Interrupted:
        streams.err(Utf8Line(QStringLiteral("dinsetup: afbrudt; intet mere er sendt til "
                                            "enheden, og porten er lukket.")));
        return result.signalNumber == SIGINT || result.signalNumber == 0
                   ? kAborted
                   : 128 + result.signalNumber;
    }
    return kPortError;
}

} // namespace

QByteArray FileErrorText(const QString& path, const QString& message) {
    QString text = QStringLiteral("dinsetup: %1: %2.").arg(path, message);
    const QString what = NotAFile(path);
    if (!what.isEmpty())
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
    return Compared(a, b, command.files[0], command.files[1], setup::kAllBytes, streams);
}

int RunPorts(const Command& command, const Streams& streams) {
    QList<comlink::SerialPortEntry> ports = comlink::SystemSerialPorts();
    comlink::SortForMenu(ports);
    if (command.json) {
        streams.out(PortsJson(ports));
    } else {
        streams.out(PortsText(ports));
        if (ports.isEmpty())
            streams.err(Utf8Line(QStringLiteral("Ingen serielle porte fundet")));
    }
    return kDone;
}

namespace {

// The conversations of read, program and check, once the files and the port are settled.
int Talk(const Command& command, const setup::SetupImageBytes& file, UnitSession& session,
         const Streams& streams) {
    if (command.name == QLatin1String("read")) {
        setup::SetupImageBytes unit{};
        const SessionResult result = session.Read(unit);
        if (result.outcome != SessionResult::Outcome::Complete)
            return Unfinished(result, command, streams);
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
        if (command.json)
            streams.out(setup::SetupJson(unit));
        else if (command.output.isEmpty())
            streams.out(Utf8Line(setup::DescribeImage(unit)));
        return kDone;
    }

    const setup::SetupImageBytes programmed = setup::ProgrammedImage(file);
    if (command.name == QLatin1String("program")) {
        if (!command.quiet &&
            !setup::CompareImages(file, programmed, setup::kProgrammedBytes).empty())
            streams.err(Utf8Line(
                QStringLiteral("Bemærk: %1 har bytes, som vinduet ikke bruger; enheden får det, "
                               "vinduet ville sende efter at have læst filen.")
                    .arg(command.files[0])));
        const SessionResult result = session.Program(programmed);
        if (result.outcome != SessionResult::Outcome::Complete)
            return Unfinished(result, command, streams);
        if (!command.check)
            return kDone;
    }

    // check, and program --check: the unit read back against what the file programs.
    setup::SetupImageBytes unit{};
    const SessionResult result = session.Read(unit, setup::JournalAction::Check);
    if (result.outcome != SessionResult::Outcome::Complete)
        return Unfinished(result, command, streams);
    return Compared(programmed, unit, QStringLiteral("filen"), QStringLiteral("enheden"),
                    setup::kProgrammedBytes, streams);
}

} // namespace

int RunConversations(const Command& command, const Environment& environment, const Streams& streams,
                     bool stderrIsTerminal) {
    // Listening from the start: a Ctrl+C before the first conversation stops it too.
    SignalWatcher signalWatcher({SIGINT, SIGTERM, SIGHUP});

    // The files first: a mistake there is told before the operator switches the unit off and on.
    setup::SetupImageBytes file{};
    if (!command.files.isEmpty() && !Load(command.files[0], file, streams))
        return kFileError;
    if (!command.output.isEmpty()) {
        try {
            setup::CheckSetupFileTarget(command.output);
        } catch (const setup::InOutError& e) {
            streams.err(FileErrorText(command.output, e.Message()));
            return kFileError;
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

    const Progress::Mode mode = command.quiet      ? Progress::Mode::Quiet
                                : stderrIsTerminal ? Progress::Mode::Terminal
                                                   : Progress::Mode::Log;
    Progress progress(mode, streams.err);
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

    const int code = Talk(command, file, session, streams);
    // A journal that cannot be written never stops a conversation; it is said once, at the end.
    if (!session.JournalProblem().isEmpty())
        streams.err(Utf8Line(QStringLiteral("dinsetup: ") + session.JournalProblem()));
    return code;
}

} // namespace cli
