/*
 * Reads the options shared by the commands that talk to the unit and sets up and closes off their
 * conversations. TalkFrom checks the line into a TalkRequest without opening the port; a UnitTalk
 * copies that request and watches for stop signals from its construction. Open then resolves the
 * port, prepares the simulated unit's memory and creates the progress output and the session, so
 * Session() may be used only after it returned kDone. Afterwards Unfinished or CheckUnfinished
 * turns a result into a message and an exit code, and Finish adds the journal's problem at the
 * end.
 */
#include "cli/Talk.h"

#include "cli/Files.h"
#include "cli/PortNames.h"

#include "link/Bootstrap.h"
#include "link/PortSettings.h"
#include "link/SimUnit.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace cli {

namespace {

// Tests only: runs every wait of the link this many times faster than real time, so that a test
// does not sit through the unit's DTR pulse. Not for operators: the unit needs its real times.
constexpr const char* kClockSpeedVariable = "DINSETUP_TEST_CLOCK_SPEED";

} // namespace

double TestClockSpeed() {
    bool ok = false;
    const double speed = qEnvironmentVariable(kClockSpeedVariable).toDouble(&ok);
    // Unset, unreadable, zero and negative values fall back to real time: 20 gives 20.0, while 0
    // or fast gives 1.0.
    return ok && speed > 0.0 ? speed : 1.0;
}

std::vector<Option> TalkOptions() {
    // simulate stands twice: bare as a flag, and with an attached FILE. TalkFrom reads the first
    // with IsSet and the second with Attached, so the names here and there must change together.
    return {
        {{QStringLiteral("port")}, QStringLiteral("DEV"), PortOptionHelp()},
        {{QStringLiteral("simulate")},
         {},
         QStringLiteral("talk to the simulated unit instead (--port may be left out)")},
        {{QStringLiteral("simulate")},
         QStringLiteral("FILE"),
         QStringLiteral("the same, with the simulated unit's 128 bytes kept in FILE from\n"
                        "one command to the next (made from the built-in unit if missing)"),
         true},
        {{QStringLiteral("simulate-wrong-block")},
         QStringLiteral("ADDRESS"),
         QStringLiteral("with --simulate: the unit stores the block at ADDRESS (0, 4,\n"
                        "10, 16, ... 112) with its first byte's bit 5 flipped")},
        {{QStringLiteral("timeout")},
         QStringLiteral("SECONDS"),
         QStringLiteral("give up when the unit has sent nothing for SECONDS (the DTR pulse\n"
                        "not counted); without it, wait as the window does")},
        {{QStringLiteral("q"), QStringLiteral("quiet")},
         {},
         QStringLiteral("write nothing to standard error but errors")},
        {{QStringLiteral("trace")},
         QStringLiteral("FILE"),
         QStringLiteral("write every byte sent and received, with times, and every DTR\n"
                        "change to FILE, for support (the file is replaced)")},
        {{QStringLiteral("no-journal")},
         {},
         QStringLiteral("keep no record of the conversations in the journal")},
        {{QStringLiteral("note")},
         QStringLiteral("TEXT"),
         QStringLiteral("the operator's note (site, panel) in the journal's records")},
    };
}

std::vector<Option> TalkOptionsWith(const std::vector<Option>& own) {
    std::vector<Option> options = TalkOptions();
    options.insert(options.end(), own.begin(), own.end());
    return options;
}

Checked<TalkRequest> TalkFrom(const Line& line) {
    TalkRequest request;
    SessionOptions& session = request.session;
    // Values sees every occurrence, so a repeated --port is refused instead of one silently
    // winning; value(0) below is an empty string when there was none.
    const QStringList ports = line.Values(QStringLiteral("port"));
    if (ports.size() > 1)
        return UsageError{QStringLiteral("--port may be given once")};
    request.port = ports.value(0);
    // The bench names its ports itself (cli/BenchTalk.h).
    const bool bench = line.Given(QStringLiteral("bench"));
    if (bench && !ports.isEmpty())
        return UsageError{QStringLiteral("give either --port or --bench, not both")};
    session.simulate = line.IsSet(QStringLiteral("simulate"));
    if (line.IsSet(QStringLiteral("simulate-wrong-block"))) {
        QString error;
        const auto address = comlink::SimUnit::BlockAddressArgument(
            line.Value(QStringLiteral("simulate-wrong-block")), error);
        if (!address)
            return UsageError{error};
        session.simulateWrongBlock = *address;
    }
    request.quiet = line.IsSet(QStringLiteral("quiet"));
    request.journal = !line.IsSet(QStringLiteral("no-journal"));
    request.trace = line.Value(QStringLiteral("trace"));
    // An empty trace name later means no trace, so --trace with an empty value is refused here
    // rather than ignored.
    if (line.IsSet(QStringLiteral("trace")) && request.trace.isEmpty())
        return UsageError{QStringLiteral("--trace needs a file name")};
    // This comes before the test for a missing port, so an empty --port gets its own message, and
    // it is refused even with --simulate.
    if (line.IsSet(QStringLiteral("port")) && request.port.isEmpty())
        return UsageError{QStringLiteral("--port needs a device")};
    if (request.port.isEmpty() && !session.simulate && !bench)
        return UsageError{PortNeededText(line.Program())};
    if (line.IsSet(QStringLiteral("timeout"))) {
        const QString given = line.Value(QStringLiteral("timeout"));
        bool ok = false;
        // Written as !(seconds > 0.0), the test also refuses NaN, which is not greater than
        // anything. The limit 86400 itself is accepted: it makes 86400000 ms, which fits a 32-bit
        // int.
        const double seconds = given.toDouble(&ok);
        // Up to a day: beyond that a wait in milliseconds would not fit the timer.
        if (!ok || !(seconds > 0.0) || seconds > 86400.0)
            return UsageError{QStringLiteral("--timeout takes a number of seconds above 0 and "
                                             "up to 86400; got '%1'")
                                  .arg(given)};
        // Stays unset without --timeout; Unfinished reads it unchecked for a timed-out result, so
        // that outcome relies on a value set here.
        session.timeoutSeconds = seconds;
    }
    request.note = line.Value(QStringLiteral("note"));
    session.simulateFile = line.Attached(QStringLiteral("simulate")).value_or(QString());
    session.portListing = comlink::PortListing::PortsCommand;
    if (!request.port.isEmpty()) {
        if (const std::optional<QString> problem = PortNameProblem(request.port))
            return UsageError{*problem};
    }
    return request;
}

Port ResolvePort(const QString& argument, const QMap<QString, QString>& startMap,
                 const QString& byIdFolder) {
    static const QRegularExpression comName(QStringLiteral("^COM[1-4]$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // com2 matches and becomes COM2, whose device is looked up in startMap; a name the map lacks
    // is its own device. The pattern is anchored, so COM12 does not match it.
    if (comName.match(argument).hasMatch() || comlink::IsSystemPortName(argument)) {
        const QString name = argument.toUpper();
        return {name, startMap.value(name, name)};
    }
    if (argument.contains(QLatin1Char('/')) || byIdFolder.isEmpty())
        return {argument, argument};
    // The by-id folder is asked first and wins when both places hold the name. With ttyUSB0 absent
    // there, /dev/ttyUSB0 is returned if it exists; otherwise the by-id path comes back although
    // nothing was found at it.
    const QString byId = QDir(byIdFolder).filePath(argument);
    if (!QFileInfo::exists(byId)) {
        const QString dev = QStringLiteral("/dev/") + argument;
        if (QFileInfo::exists(dev))
            return {dev, dev};
    }
    return {byId, byId};
}

UnitTalk::UnitTalk(const TalkRequest& request, Context& context)
    : request_(request), context_(context), signals_(StopSignals()) {}

// Members go in reverse order of declaration: the session first, then the progress and the signal
// watcher it was made with.
UnitTalk::~UnitTalk() = default;

QString UnitTalk::JournalFolder() {
    return comlink::JournalFolder();
}

// Stops at the first step that fails. A memory file that cannot be loaded or saved returns before
// session_ exists, so Finish has to test the pointer.
int UnitTalk::Open() {
    const Environment& environment = context_.environment;
    SessionOptions options = request_.session;
    const QMap<QString, QString> startMap =
        environment.startPortMap ? environment.startPortMap() : QMap<QString, QString>();
    // COM1 stands in when no port was named, which TalkFrom allows for --simulate and --bench.
    // Just the resolved name is passed on; the session gets the map separately.
    options.portName = ResolvePort(request_.port.isEmpty() ? QStringLiteral("COM1") : request_.port,
                                   startMap, environment.byIdFolder)
                           .name;
    options.portMap = startMap;
    options.testClockSpeed = TestClockSpeed();
    if (request_.journal)
        options.journalFolder = JournalFolder();
    if (!options.simulateFile.isEmpty()) {
        // The simulated unit's memory from its file; a new file starts as the built-in unit.
        setup::SetupImageBytes memory{};
        // A path for which NotAFile returns a text goes to Load too, so a new file is made just
        // when nothing exists at the path and NotAFile has nothing to say.
        if (QFileInfo::exists(options.simulateFile) || !NotAFile(options.simulateFile).isEmpty()) {
            if (!Load(options.simulateFile, memory, context_.streams))
                return kFileError;
        } else {
            const comlink::SimUnit::MemoryBytes factory = comlink::SimUnit::FactoryMemory();
            std::copy(factory.begin(), factory.end(), memory.begin());
            if (!Save(options.simulateFile, memory, context_.streams))
                return kFileError;
        }
        options.simulatedMemory = memory;
    }

    const Progress::Mode mode = request_.quiet              ? Progress::Mode::Quiet
                                : context_.stderrIsTerminal ? Progress::Mode::Terminal
                                                            : Progress::Mode::Log;
    progress_ = std::make_unique<Progress>(mode, context_.streams.err);
    session_ = std::make_unique<UnitSession>(options, *progress_, signals_);
    if (!request_.trace.isEmpty()) {
        const QString error = session_->StartTrace(request_.trace);
        if (!error.isEmpty()) {
            context_.streams.err(
                Utf8Line(QStringLiteral("dinsetup: %1: the trace file cannot be written: %2")
                             .arg(request_.trace, error)));
            return kFileError;
        }
    }
    setup::JournalDetails details;
    details.note = request_.note;
    session_->setDetails(details);
    return kDone;
}

// Chooses the message and exit code by outcome; a complete conversation prints nothing and gives
// kDone, so a caller may pass each result through.
int UnitTalk::Unfinished(const SessionResult& result) const {
    const Streams& streams = context_.streams;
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
                                 .arg(*request_.session.timeoutSeconds)));
        return kTimedOut;
    case SessionResult::Outcome::FileError:
        streams.err(Utf8Line(result.message));
        return kFileError;
    case SessionResult::Outcome::Interrupted:
        streams.err(Utf8Line(QStringLiteral("dinsetup: afbrudt; intet mere er sendt til "
                                            "enheden, og porten er lukket.")));
        return comlink::SignalExitCode(result.signalNumber);
    }
    return kPortError;
}

// An interrupted check alone gets different words; its exit code is worked out as in Unfinished,
// which handles the other outcomes.
int UnitTalk::CheckUnfinished(const SessionResult& result) const {
    if (result.outcome != SessionResult::Outcome::Interrupted)
        return Unfinished(result);
    context_.streams.err(
        Utf8Line(QStringLiteral("dinsetup: programmeringen er færdig; kontrollen blev afbrudt, så "
                                "det er ikke kontrolleret, at enheden holder det sendte. Porten "
                                "er lukket.")));
    return comlink::SignalExitCode(result.signalNumber);
}

// The code passes through unchanged, so a journal problem does not turn a success into a failure.
// session_ is null when Open failed early or was not called.
int UnitTalk::Finish(int code) const {
    // A journal that cannot be written never stops a conversation; it is said once, at the end.
    if (session_ && !session_->JournalProblem().isEmpty())
        context_.streams.err(Utf8Line(QStringLiteral("dinsetup: ") + session_->JournalProblem()));
    return code;
}

} // namespace cli
