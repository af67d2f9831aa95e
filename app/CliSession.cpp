#include "app/CliSession.h"

#include "link/Conversation.h"
#include "link/JournalRecorder.h"
#include "link/PosixSerialDevice.h"
#include "link/SimUnit.h"

#include <cmath>

namespace cli {

UnitSession::UnitSession(const SessionOptions& options, Progress& progress,
                         SignalWatcher& signalWatcher)
    : options_(options), progress_(progress), signals_(signalWatcher), clock_(options.clockSpeed) {
    std::unique_ptr<comlink::SerialDevice> device;
    if (options.simulate) {
        auto unit = std::make_unique<comlink::SimUnit>(clock_);
        unit->options.wrongBlockAddress = options.wrongBlockAddress;
        device = std::move(unit);
    } else
        device = std::make_unique<comlink::PosixSerialDevice>();
    com_ = std::make_unique<comlink::TComUnit>(std::move(device), pump_, clock_);
    com_->Comm1.SetPortMap(options.portMap);
    timeout_.setSingleShot(true);
    timeout_.setTimerType(Qt::PreciseTimer);
}

UnitSession::~UnitSession() {
    // Leaves DTR as it is: closing is all that is done to the line.
    com_->ClosePort();
}

QString UnitSession::StartTrace(const QString& path) {
    return com_->startTrace(path);
}

QString UnitSession::DevicePath() const {
    return com_->Comm1.DevicePath(options_.portName);
}

SessionResult UnitSession::Read(setup::SetupImageBytes& image, setup::JournalAction action) {
    comlink::ReadConversation conversation(*com_, options_.portName);
    const SessionResult result =
        Run(conversation, action, setup::kImageSize, QStringLiteral("byte"));
    if (result.outcome == SessionResult::Outcome::Complete)
        image = conversation.image();
    return result;
}

SessionResult UnitSession::Program(const setup::SetupImageBytes& image) {
    comlink::ProgramConversation conversation(*com_, options_.portName, image);
    return Run(conversation, setup::JournalAction::Program, comlink::kProgramBlocks,
               QStringLiteral("blokke"));
}

void UnitSession::ArmTimeout(double extraSeconds) {
    if (!options_.timeoutSeconds || !listening_)
        return;
    const double clockMs = (*options_.timeoutSeconds + extraSeconds) * 1000.0;
    timeout_.start(clock_.RealMsFor(qint64(std::ceil(clockMs))));
}

SessionResult UnitSession::Run(comlink::Conversation& conversation, setup::JournalAction action,
                               int steps, const QString& unitName) {
    SessionResult result;
    if (const int signalNumber = signals_.Caught()) {
        result.outcome = SessionResult::Outcome::Interrupted;
        result.signalNumber = signalNumber;
        return result;
    }

    // Kept as the window keeps it; writing it never disturbs the conversation.
    const setup::Journal journal(options_.journalFolder);
    std::unique_ptr<comlink::JournalRecorder> recorder;
    if (!options_.journalFolder.isEmpty())
        recorder = std::make_unique<comlink::JournalRecorder>(conversation, journal, action);

    // Everything that stops the conversation from outside: the port is closed at once, as the
    // window's "Afbryd" does, and the waits are told the program is ending, so that the DTR pulse
    // is not sat out and nothing more is sent.
    const auto stop = [this, &conversation] {
        try {
            conversation.abort();
        } catch (const std::exception&) {
            // The port is gone either way; the conversation ends at its next test.
        }
        pump_.Terminate();
    };
    connect(&signals_, &SignalWatcher::caught, &conversation, [stop, &recorder](int number) {
        if (recorder)
            recorder->setOutcome(setup::JournalEnding::Aborted,
                                 QStringLiteral("Afbrudt af signal %1 (Ctrl+C er 2)").arg(number));
        stop();
    });
    connect(&timeout_, &QTimer::timeout, &conversation, [this, stop, &recorder] {
        timedOut_ = true;
        if (recorder)
            recorder->setOutcome(setup::JournalEnding::Failed,
                                 QStringLiteral("Enheden svarede ikke i %1 s (--timeout)")
                                     .arg(*options_.timeoutSeconds));
        stop();
    });
    // Any byte from the unit shows it is still there.
    connect(&com_->Comm1.Device(), &comlink::SerialDevice::Readable, &conversation,
            [this] { ArmTimeout(0.0); });

    int stepsDone = 0;
    connect(&conversation, &comlink::Conversation::started, &conversation, [this, steps, unitName] {
        progress_.Begin(steps, unitName);
        listening_ = true;
        // The unit cannot answer before the DTR pulse is over: the pulse is not counted against it.
        ArmTimeout(comlink::kDtrPulseSeconds);
    });
    connect(&conversation, &comlink::Conversation::statusText, &conversation,
            [this](const QString& text) { progress_.Status(text); });
    connect(&conversation, &comlink::Conversation::unitText, &conversation,
            [this](const QString& text) {
                progress_.UnitLine(text);
                // Nor is the pause the program itself makes after the unit's text line.
                ArmTimeout(comlink::kAfterLineSeconds);
            });
    connect(&conversation, &comlink::Conversation::stepped, &conversation,
            [this, steps, &stepsDone] {
                progress_.Step();
                // The last byte or prompt has come: the unit has nothing more to send.
                if (++stepsDone == steps) {
                    listening_ = false;
                    timeout_.stop();
                }
            });
    QString lineFailure;
    connect(com_.get(), &comlink::TComUnit::lineFailed, &conversation,
            [&lineFailure](const QString& message) {
                if (lineFailure.isEmpty())
                    lineFailure = message;
            });
    connect(&conversation, &comlink::Conversation::ended, &conversation,
            [&result](comlink::Ending, const QString& message, const QString& hint) {
                result.message = message;
                result.hint = hint;
            });

    const comlink::Ending ending = conversation.run();
    lastJournalImage_.clear();
    if (recorder && recorder->result()) {
        if (!recorder->result()->written && journalProblem_.isEmpty())
            journalProblem_ = recorder->result()->message;
        if (recorder->result()->written && recorder->record())
            lastJournalImage_ = journal.ImagePath(*recorder->record());
    }
    listening_ = false;
    timeout_.stop();
    progress_.Finish();

    switch (ending) {
    case comlink::Ending::Complete:
        result.outcome = SessionResult::Outcome::Complete;
        break;
    case comlink::Ending::Failed:
        result.outcome = SessionResult::Outcome::PortError;
        break;
    case comlink::Ending::LineLost:
        result.outcome = SessionResult::Outcome::PortError;
        result.message = lineFailure;
        break;
    case comlink::Ending::Aborted:
    case comlink::Ending::Terminated:
        if (timedOut_) {
            result.outcome = SessionResult::Outcome::TimedOut;
        } else {
            result.outcome = SessionResult::Outcome::Interrupted;
            result.signalNumber = signals_.Caught();
        }
        break;
    }
    // A signal that came as the conversation ended still ends the command.
    if (result.outcome == SessionResult::Outcome::Complete && signals_.Caught() != 0) {
        result.outcome = SessionResult::Outcome::Interrupted;
        result.signalNumber = signals_.Caught();
    }
    if (result.outcome != SessionResult::Outcome::Complete)
        com_->ClosePort();
    return result;
}

} // namespace cli
