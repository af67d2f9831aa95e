#include "cli/CliSession.h"

#include "link/Conversation.h"
#include "setup/SetupFile.h"

namespace cli {

UnitSession::UnitSession(const SessionOptions& options, Progress& progress,
                         SignalWatcher& signalWatcher)
    : options_(options), progress_(progress), signals_(signalWatcher), runner_(options),
      savedMemory_(options.simulatedMemory) {
    // Everything that stops the conversation from outside: the port is closed at once, as the
    // window's "Afbryd" does, and the waits are told the program is ending, so that the DTR pulse
    // is not sat out and nothing more is sent.
    connect(&signals_, &SignalWatcher::caught, this, [this](int number) {
        runner_.stop(setup::JournalEnding::Aborted,
                     QStringLiteral("Afbrudt af signal %1 (Ctrl+C er 2)").arg(number));
    });
    // A unit that stops answering is given up after --timeout, and a stop ends a conversation
    // quietly wherever it falls.
    runner_.setHolding({options_.timeoutSeconds, true, QStringLiteral("--timeout")});
}

UnitSession::~UnitSession() {
    // Leaves DTR as it is: closing is all that is done to the line.
    runner_.com().ClosePort();
}

QString UnitSession::StartTrace(const QString& path) {
    return runner_.startTrace(path);
}

QString UnitSession::DevicePath() const {
    return runner_.com().Comm1.DevicePath(options_.portName);
}

SessionResult UnitSession::Read(setup::SetupImageBytes& image, setup::JournalAction action,
                                const comlink::Runner::Judge& judge) {
    if (const int signalNumber = signals_.Caught())
        return SessionResult{SessionResult::Outcome::Interrupted, {}, {}, signalNumber};
    const comlink::RunResult run = runner_.read(
        options_.portName, action,
        [this](comlink::Conversation& conversation) {
            Watch(conversation, QStringLiteral("byte"));
        },
        details_, judge);
    const SessionResult result = Finish(run);
    if (result.outcome == SessionResult::Outcome::Complete && run.image)
        image = *run.image;
    return result;
}

SessionResult UnitSession::Program(const setup::SetupImageBytes& image) {
    if (const int signalNumber = signals_.Caught())
        return SessionResult{SessionResult::Outcome::Interrupted, {}, {}, signalNumber};
    const comlink::RunResult run = runner_.program(
        options_.portName, image,
        [this](comlink::Conversation& conversation) {
            Watch(conversation, QStringLiteral("blokke"));
        },
        details_);
    return Finish(run);
}

void UnitSession::Watch(comlink::Conversation& conversation, const QString& unitName) {
    using comlink::Conversation;
    connect(&conversation, &Conversation::started, &conversation,
            [this, unitName](int totalSteps) { progress_.Begin(totalSteps, unitName); });
    connect(&conversation, &Conversation::portOpened, &conversation,
            [this] { progress_.PowerCycle(); });
    connect(&conversation, &Conversation::phaseChanged, &conversation,
            [this](comlink::Phase phase) { progress_.Status(comlink::PhaseText(phase)); });
    connect(&conversation, &Conversation::unitText, &conversation,
            [this](const QString& text) { progress_.UnitLine(text); });
    connect(&conversation, &Conversation::progressed, &conversation, [this] { progress_.Step(); });
    // The record's outcome is the runner's; the terminal's line ends with the conversation.
    connect(&conversation, &Conversation::ended, &conversation, [this] { progress_.Finish(); });
}

SessionResult UnitSession::Finish(const comlink::RunResult& run) {
    lastJournalImage_.clear();
    if (run.journal) {
        if (!run.journal->written && journalProblem_.isEmpty())
            journalProblem_ = run.journal->message;
        if (run.journal->written && run.record)
            lastJournalImage_ = setup::Journal(options_.journalFolder).ImagePath(*run.record);
    }

    SessionResult result;
    result.message = run.message;
    result.hint = run.hint;
    result.blocks = run.blocks;
    result.endSent = run.endSent;
    switch (run.ending) {
    case comlink::Ending::Complete:
        result.outcome = SessionResult::Outcome::Complete;
        break;
    case comlink::Ending::Failed:
    case comlink::Ending::LineLost:
        result.outcome =
            run.silent ? SessionResult::Outcome::TimedOut : SessionResult::Outcome::PortError;
        break;
    case comlink::Ending::Aborted:
    case comlink::Ending::Terminated:
        result.outcome = SessionResult::Outcome::Interrupted;
        result.signalNumber = signals_.Caught();
        break;
    }
    // A signal that came as the conversation ended still ends the command.
    if (result.outcome == SessionResult::Outcome::Complete && signals_.Caught() != 0) {
        result.outcome = SessionResult::Outcome::Interrupted;
        result.signalNumber = signals_.Caught();
    }
    if (result.outcome != SessionResult::Outcome::Complete)
        runner_.com().ClosePort();
    // Also after a programming cut short: the simulated unit holds what it stored, as a real one.
    if (const QString error = SaveSimulated();
        !error.isEmpty() && result.outcome == SessionResult::Outcome::Complete) {
        result.outcome = SessionResult::Outcome::FileError;
        result.message = error;
    }
    return result;
}

QString UnitSession::SaveSimulated() {
    if (options_.simulateFile.isEmpty())
        return {};
    const std::optional<setup::SetupImageBytes> memory = runner_.simulatedMemory();
    if (!memory || memory == savedMemory_)
        return {};
    try {
        setup::WriteSetupFile(options_.simulateFile, *memory);
        savedMemory_ = memory;
        return {};
    } catch (const setup::InOutError& e) {
        return QStringLiteral("dinsetup: %1: %2. (den simulerede enheds opsætning kunne ikke "
                              "gemmes)")
            .arg(options_.simulateFile, e.Message());
    }
}

} // namespace cli
