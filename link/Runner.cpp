/*
 * Carries conversations with the unit over one link and returns what came of each as a RunResult.
 * The constructor chooses the device and builds the link on it, with the pump and the clock they
 * share. read() and program() make their kind of conversation and pass it to run(), which attaches
 * the silence watch, the journal recorder and the caller's listeners, runs it and gathers the
 * result. While it runs, running_ and recorder_ point at the conversation and its recorder, and
 * that is how abort() and stop() reach them from outside.
 */
#include "Runner.h"

#include "JournalRecorder.h"
#include "SilenceWatch.h"
#include "SimUnit.h"
#include "SystemSerialDevice.h"

#include <algorithm>

namespace comlink {

double ClockSpeedFor(const RunnerOptions& options, bool deviceGiven) {
    return options.simulate || deviceGiven ? options.testClockSpeed : 1.0;
}

// clock_ is set up in the initializer list, where device still tells whether the caller handed one
// in; the body then fills an empty device, and by that time the question could no longer be
// answered.
Runner::Runner(const RunnerOptions& options, std::unique_ptr<SerialDevice> device, QObject* parent)
    : QObject(parent), options_(options), clock_(ClockSpeedFor(options, device != nullptr)) {
    if (!device) {
        if (options.simulate) {
            auto unit = std::make_unique<SimUnit>(clock_);
            unit->options.wrongBlockAddress = options.simulateWrongBlock;
            if (options.simulatedMemory)
                std::copy(options.simulatedMemory->begin(), options.simulatedMemory->end(),
                          unit->Memory().begin());
            // Taken before the move, which leaves unit empty. A device handed in skips this
            // branch, so simUnit_ stays null and simulatedMemory() returns none, even with
            // options.simulate set.
            simUnit_ = unit.get();
            device = std::move(unit);
        } else {
            device = MakeSystemSerialDevice();
        }
    }
    com_ = std::make_unique<TComUnit>(std::move(device), pump_, clock_);
    com_->Comm1.SetPortMap(options.portMap);
}

Runner::~Runner() = default;

std::optional<setup::SetupImageBytes> Runner::simulatedMemory() const {
    if (simUnit_ == nullptr)
        return std::nullopt;
    setup::SetupImageBytes memory{};
    std::copy(simUnit_->Memory().begin(), simUnit_->Memory().end(), memory.begin());
    return memory;
}

QString Runner::startTrace(const QString& path) {
    return com_->startTrace(path);
}

void Runner::useTrace(std::unique_ptr<Trace> trace) {
    if (trace)
        com_->setTrace(std::move(trace));
}

RunResult Runner::read(const QString& portName, setup::JournalAction action, const Listen& listen,
                       const setup::JournalDetails& details, const Judge& judge) {
    ReadConversation conversation(*com_, portName);
    RunResult result = run(conversation, action, listen, details, judge);
    return result;
}

RunResult Runner::program(const QString& portName, const setup::SetupImageBytes& image,
                          const Listen& listen, const setup::JournalDetails& details,
                          const Judge& judge) {
    ProgramConversation conversation(*com_, portName, image);
    return run(conversation, setup::JournalAction::Program, listen, details, judge);
}

RunResult Runner::run(Conversation& conversation, setup::JournalAction action, const Listen& listen,
                      const setup::JournalDetails& details, const Judge& judge) {
    conversation.setPortListing(options_.portListing);
    conversation.setQuietAbort(holding_.quietAbort);
    std::optional<SilenceWatch> silence;
    // Declared outside the block because expired() is asked after the conversation has ended.
    if (holding_.silenceSeconds) {
        silence.emplace(conversation, *com_, *holding_.silenceSeconds, holding_.silenceNote);
        connect(&*silence, &SilenceWatch::silent, &conversation, &Conversation::giveUp);
    }
    const setup::Journal journal(options_.journalFolder);
    std::optional<JournalRecorder> recorder;
    if (!options_.journalFolder.isEmpty()) {
        recorder.emplace(conversation, journal, action, options_.recordClock);
        recorder->setDetails(details);
        // Comes after setDetails, so the runner's own option decides this flag and not the
        // caller's details.
        recorder->details().simulated = options_.simulate;
    }

    RunResult result;
    // The ending arrives as a signal and is written straight into the local result, so this has to
    // be connected before the conversation runs.
    connect(&conversation, &Conversation::ended, this,
            [&result](Ending ending, const QString& message, const QString& hint) {
                result.ending = ending;
                result.message = message;
                result.hint = hint;
            });
    if (listen)
        listen(conversation);

    // Set before run() because abort() and stop() can be called while it is still on the stack.
    // Cleared afterwards since both objects are locals, here or in the caller, and die soon after.
    running_ = &conversation;
    recorder_ = recorder ? &*recorder : nullptr;
    conversation.run();
    running_ = nullptr;
    recorder_ = nullptr;

    if (result.Complete() && action != setup::JournalAction::Program)
        result.image = conversation.recordImage();
    // Filled in whatever the ending: a line lost after the end byte gives Ending::LineLost with
    // endSent true, and Delivered() still holds.
    if (action == setup::JournalAction::Program) {
        result.blocks = conversation.stepsDone();
        result.endSent = conversation.endSent();
    }
    result.silent = silence && silence->expired();
    // Only now, with everything that answers the conversation's end done (the progress window
    // hidden, the operator's boxes shown), does the record go to a disk that may be slow.
    // The judge runs whether a journal is kept or not: it may be what the caller acts on.
    setup::JournalDetails unrecorded;
    // With a recorder, judge changes the very details that write() appends below; without one its
    // changes land in unrecorded and are dropped. result.record and result.journal are still empty
    // at this point.
    if (judge)
        judge(result, recorder ? recorder->details() : unrecorded);
    if (recorder) {
        recorder->write();
        result.record = recorder->record();
        result.journal = recorder->result();
    }
    return result;
}

void Runner::abort() {
    if (running_ != nullptr)
        running_->abort();
    else
        com_->ClosePort();
}

void Runner::stop(setup::JournalEnding ending, const QString& journalMessage) {
    // The outcome goes in ahead of abort(), so the recorder already holds it when the conversation
    // ends.
    if (recorder_ != nullptr)
        recorder_->setOutcome(ending, journalMessage);
    try {
        abort();
    } catch (const std::exception&) {
        // The port is gone either way; the conversation ends at its next test.
    }
    // Outside the try block, so the waits are released even when closing the port threw.
    pump_.Terminate();
}

} // namespace comlink
