/*
 * Runs conversations with several units at once in one event loop, each reading a unit's setup
 * image or programming one into it. BenchRunner::run builds a conversation and, with a journal
 * folder, a recorder per task, starts them together, handles events until all have ended, then
 * fills in results and writes records. Inside a conversation, state_ says what the next byte
 * means: takeBytes() draws bytes from the link's ring into take(), and timed pauses go through
 * wait() to pulseOver(), lineOver() and closingOver(). Steps run under guarded(), so link failures
 * become an ending, and finish() lets the first ending win. Ports share only the pump and the
 * clock.
 */
#include "BenchRunner.h"

#include "JournalRecorder.h"
#include "PortLocks.h"
#include "SimUnit.h"
#include "SystemSerialDevice.h"
#include "Trace.h"
#include "UnitProtocol.h"

#include "setup/Win1252.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace comlink {

using namespace protocol;

// Only wires up the events; nothing is opened or sent before start(). The order of the connections
// matters, since Qt calls slots in the order they were connected.
BenchConversation::BenchConversation(TComUnit& com, const QString& portName, Kind kind,
                                     const setup::SetupImageBytes& image,
                                     std::optional<double> silenceSeconds, QObject* parent)
    : Conversation(com, portName, parent), portName_(portName), kind_(kind), image_(image),
      silenceSeconds_(silenceSeconds) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // A copy: the step may start the next wait, which replaces then_ while it runs.
        const std::function<void()> step = then_;
        if (step)
            guarded(step);
    });
    // Made before the bytes are taken below, so that it sees each byte arrive.
    if (silenceSeconds_) {
        silence_ = std::make_unique<SilenceWatch>(*this, com_, *silenceSeconds_);
        // A silent unit ends the conversation right here as Failed with the watch's message, where
        // abort() leaves the ending to a later event.
        connect(silence_.get(), &SilenceWatch::silent, this, [this](const QString& message) {
            if (finished_)
                return;
            try {
                com_.ClosePort();
            } catch (const std::exception&) {
                // The port is given up either way.
            }
            finish(Ending::Failed, message);
        });
    }
    // After the link's own receiver has put the bytes in the ring: it was connected first.
    connect(&com_.Comm1.Device(), &SerialDevice::Readable, this, [this] {
        if (finished_)
            return;
        guarded([this] { takeBytes(); });
    });
    connect(&com_, &TComUnit::lineFailed, this, [this](const QString& message) {
        // Kept before endIfStopped(), which hands this text to finish() when the reason is a lost
        // line.
        lineFailure_ = message;
        endIfStopped();
    });
}

BenchConversation::~BenchConversation() = default;

// A programming has its image from the start, however far it got. A read has one only once its
// last byte is in: stopped one byte short, it gives none rather than a partly filled array.
std::optional<setup::SetupImageBytes> BenchConversation::recordImage() const {
    if (kind_ == Kind::Program)
        return image_;
    if (!whole_)
        return std::nullopt;
    return read_;
}

// A read counts one step per image byte, a programming one per block acknowledged by a prompt,
// matching the step() calls in take().
int BenchConversation::totalSteps() const {
    return kind_ == Kind::Read ? setup::kImageSize : kProgramBlocks;
}

// The steps run inside Qt slots, which exceptions must not leave, so whatever is thrown here ends
// the conversation as Failed. An event that arrives after the end is ignored.
void BenchConversation::guarded(const std::function<void()>& step) {
    if (finished_)
        return;
    try {
        step();
    } catch (const ECommError& e) {
        // A port that could not be opened: the device and what to do about it.
        const QString hint = e.DevicePath().isEmpty()
                                 ? QString()
                                 : OpenFailureHint(e.Code(), e.DevicePath(), PortLocks::Folder(),
                                                   QStringLiteral("/proc"), portListing());
        finish(Ending::Failed, e.Message(), hint);
    } catch (const std::exception& e) {
        finish(Ending::Failed, QString::fromUtf8(e.what()));
    }
}

void BenchConversation::start() {
    begin();
    guarded([this] {
        // A port still open from an earlier run is used as it is. ClearBuffer() below then drops
        // what is left in the ring, so that old bytes are not taken for the unit's line.
        if (!com_.PortOpen())
            com_.OpenPort(portName_, kBaudRate, 1, 8, 'N');
        emit portOpened(portName_, com_.Comm1.OpenDevicePath());
        com_.ClearBuffer();
        com_.SetDTR(true);
        state_ = State::Pulse;
        wait(kDtrPulseSeconds, &BenchConversation::pulseOver);
    });
}

void BenchConversation::abort() {
    if (finished_)
        return;
    try {
        Conversation::abort();
    } catch (const std::exception&) {
        // Closed or not, nothing more is sent: the conversation ends below.
    }
    // Without this, a wait already running could still lead to the next step.
    timer_.stop();
    // Not from inside whatever called the abort (a listener of this very conversation).
    QMetaObject::invokeMethod(
        this, [this] { endIfStopped(); }, Qt::QueuedConnection);
}

// The one place where a stop becomes an ending. It may be called at any time and more than once:
// it does nothing while the conversation goes on or after it has ended.
void BenchConversation::endIfStopped() {
    if (!finished_ && stopped()) {
        timer_.stop();
        finish(stopReason(), stopReason() == Ending::LineLost ? lineFailure_ : QString());
    }
}

// There is one timer and one then_, so a new wait replaces a running one. The seconds are the
// conversation's own time: 0.5 becomes 500 ms, which the clock converts to real milliseconds,
// fewer when it runs fast.
void BenchConversation::wait(double seconds, void (BenchConversation::*then)()) {
    if (finished_)
        return;
    then_ = [this, then] { (this->*then)(); };
    timer_.start(com_.clock().RealMsFor(qint64(std::nearbyint(seconds * 1000.0))));
}

void BenchConversation::pulseOver() {
    if (stopped())
        return endIfStopped();
    com_.SetDTR(false);
    state_ = State::Line;
    text_.clear();
    // Bytes that came during the pulse have already had their Readable event, and another may
    // never come, so the ring is emptied here. The state must be Line by then, or takeBytes()
    // would leave them lying.
    takeBytes();
}

void BenchConversation::lineOver() {
    if (stopped())
        return endIfStopped();
    text_.clear();
    // Set before the command goes out, so that takeBytes() below looks for the answer. Bytes left
    // from the pause are gone through too, and those that are not the answer are skipped in
    // take().
    state_ = State::Answer;
    send(QByteArray(1, char(kind_ == Kind::Read ? kReadCommand : kProgramCommand)));
    takeBytes();
}

void BenchConversation::closingOver() {
    if (stopped())
        return endIfStopped();
    // Raising DTR comes before the ending: if it throws, guarded() reports Failed and the
    // conversation is not Complete.
    com_.SetDTR(true);
    finish(Ending::Complete);
}

void BenchConversation::takeBytes() {
    // Bytes that come during a wait stay in the ring for the step after it, as in the one-unit
    // conversations.
    while (!finished_ && !stopped() &&
           (state_ == State::Line || state_ == State::Answer || state_ == State::Image ||
            state_ == State::Blocks)) {
        // One byte at a time, as take() may change the state. Once it has begun a pause, the loop
        // ends and the rest stays in the ring.
        const std::optional<std::uint8_t> byte = com_.takeByte();
        if (!byte)
            break;
        take(*byte);
    }
    endIfStopped();
}

void BenchConversation::take(std::uint8_t byte) {
    switch (state_) {
    case State::Line:
        // Zero bytes are left out of the text; the line feed that ends the line is kept in it.
        if (byte != 0)
            text_.append(char(byte));
        if (byte != kLineFeed)
            return;
        // Changed before the signals, so that the state already holds back further bytes whatever
        // a listener does.
        state_ = State::AfterLine;
        emit phaseChanged(kind_ == Kind::Read ? Phase::Reading : Phase::Programming);
        emit unitText(setup::Win1252Decode(text_));
        wait(kAfterLineSeconds, &BenchConversation::lineOver);
        return;
    case State::Answer:
        if (kind_ == Kind::Read && byte == kReadAnswer) {
            state_ = State::Image;
            received_ = 0;
        } else if (kind_ == Kind::Program && byte == kPrompt) {
            state_ = State::Blocks;
            address_ = 0;
            sendBlock();
        }
        return;
    case State::Image:
        read_[received_++] = byte;
        // whole_ and the state are set before step(), so a listener told of the last step already
        // finds the image through recordImage(). If it aborts there, no closing wait starts and
        // takeBytes() ends the conversation.
        if (received_ == read_.size()) {
            whole_ = true;
            state_ = State::Closing;
        }
        step();
        if (state_ == State::Closing && !stopped())
            wait(kBeforeDtrSeconds, &BenchConversation::closingOver);
        return;
    case State::Blocks:
        if (byte != kPrompt)
            return;
        // Each prompt acknowledges the block before it and asks for the next. With the numbers in
        // the fuzz test's ExpectProgram (second block at 4, 6 bytes a block, limit 117) the
        // addresses run 0, 4, 10, 16 up to 112; the prompt after that gives 118, past the limit,
        // and is answered with the end byte.
        address_ = address_ == 0 ? kSecondBlock : address_ + kBlockData;
        if (address_ >= kAddressLimit) {
            state_ = State::Closing;
        }
        step();
        // A listener of the step may have aborted; nothing more may then be sent.
        if (stopped())
            return;
        if (state_ == State::Closing) {
            send(QByteArray(1, char(kEndByte)));
            if (!stopped())
                markEndSent();
            wait(kBeforeDtrSeconds, &BenchConversation::closingOver);
        } else {
            sendBlock();
        }
        return;
    case State::Pulse:
    case State::AfterLine:
    case State::Closing:
        return;
    }
}

// Marker, start address, then kBlockData image bytes from that address. address_ must leave room
// for a whole block within the image, which take() sees to by stopping at kAddressLimit.
void BenchConversation::sendBlock() {
    QByteArray block;
    block.append(char(kBlockMarker));
    block.append(char(address_));
    for (int i = 0; i < kBlockData; ++i)
        block.append(char(image_[std::size_t(address_ + i)]));
    send(block);
}

void BenchConversation::send(const QByteArray& bytes) {
    // As the link's SendByte, a byte at a time, but without handling events in between: this
    // runs inside an event handler of its own.
    for (const char c : bytes) {
        if (stopped())
            return;
        try {
            const int written = com_.Comm1.Write(&c, 1);
            if (Trace* trace = com_.trace()) {
                if (written == 1)
                    trace->Sent(std::uint8_t(c));
                else
                    trace->Note(QStringLiteral("Skrivning af %1 udløb; byten blev ikke sendt")
                                    .arg(QString::number(std::uint8_t(c), 16)
                                             .rightJustified(2, QLatin1Char('0'))
                                             .toUpper()));
            }
        } catch (const ECommError& error) {
            // An error with the line still up is thrown on to guarded(). A lost line is announced
            // through lineFailed instead, so it takes the same path as a loss the link notices
            // itself.
            if (!com_.Comm1.LineFailed()) {
                if (Trace* trace = com_.trace())
                    trace->Note(error.Message());
                throw;
            }
            lineFailure_ = error.Message();
            if (Trace* trace = com_.trace())
                trace->Note(QStringLiteral("Linjen svigtede: ") + error.Message());
            emit com_.lineFailed(error.Message());
            return;
        }
    }
}

void BenchConversation::finish(Ending ending, const QString& message, const QString& hint) {
    if (finished_)
        return;
    // Set before the signal, so that a listener of ended that calls abort() or brings on another
    // failure cannot end the conversation twice.
    finished_ = true;
    timer_.stop();
    emit ended(ending, message, hint);
}

BenchRunner::BenchRunner(const RunnerOptions& options, bool devicesGiven, QObject* parent)
    : QObject(parent), options_(options), clock_(ClockSpeedFor(options, devicesGiven)) {}

BenchRunner::~BenchRunner() = default;

int BenchRunner::addPort(const QString& portName, std::unique_ptr<SerialDevice> device) {
    Port port;
    port.name = portName;
    if (!device) {
        if (options_.simulate) {
            auto unit = std::make_unique<SimUnit>(clock_);
            unit->options.wrongBlockAddress = options_.simulateWrongBlock;
            if (options_.simulatedMemory)
                std::copy(options_.simulatedMemory->begin(), options_.simulatedMemory->end(),
                          unit->Memory().begin());
            // Taken before the unit moves into the link, which owns it from then on; the pointer
            // holds as long as the port's link does.
            port.simUnit = unit.get();
            device = std::move(unit);
        } else {
            device = MakeSystemSerialDevice();
        }
    }
    // The link lives on the heap, so references to it stay good when ports_ grows and moves its
    // entries.
    port.com = std::make_unique<TComUnit>(std::move(device), pump_, clock_);
    port.com->Comm1.SetPortMap(options_.portMap);
    ports_.push_back(std::move(port));
    return int(ports_.size()) - 1;
}

QString BenchRunner::portName(int port) const {
    return ports_.at(std::size_t(port)).name;
}

TComUnit& BenchRunner::com(int port) {
    return *ports_.at(std::size_t(port)).com;
}

std::optional<setup::SetupImageBytes> BenchRunner::simulatedMemory(int port) const {
    const SimUnit* unit = ports_.at(std::size_t(port)).simUnit;
    if (unit == nullptr)
        return std::nullopt;
    setup::SetupImageBytes memory{};
    std::copy(unit->Memory().begin(), unit->Memory().end(), memory.begin());
    return memory;
}

QString BenchRunner::startTrace(const QString& path) {
    QStringList names;
    for (const Port& port : ports_)
        names << port.name;
    QString error;
    std::vector<std::unique_ptr<Trace>> traces = Trace::ToFileByPort(
        path, [this] { return clock_.ElapsedMs(); }, names, &error);
    // It is all or nothing: unless there is one trace for each port, none is set and the reason is
    // returned. The names were gathered in port order, so trace i belongs to port i.
    if (traces.size() != ports_.size())
        return error;
    for (std::size_t i = 0; i < ports_.size(); ++i)
        ports_[i].com->setTrace(std::move(traces[i]));
    return {};
}

std::vector<BenchResult> BenchRunner::run(const std::vector<BenchTask>& tasks,
                                          const Listen& listen) {
    const setup::Journal journal(options_.journalFolder);
    std::vector<std::unique_ptr<BenchConversation>> conversations;
    std::vector<std::unique_ptr<JournalRecorder>> recorders;
    // Sized once and never grown, because the ended handlers below keep references into it.
    std::vector<BenchResult> results(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const BenchTask& task = tasks[i];
        Port& port = ports_.at(std::size_t(task.port));
        const auto kind = task.action == setup::JournalAction::Program
                              ? BenchConversation::Kind::Program
                              : BenchConversation::Kind::Read;
        auto conversation =
            std::make_unique<BenchConversation>(*port.com, port.name, kind, task.image, silence_);
        conversation->setPortListing(options_.portListing);
        std::unique_ptr<JournalRecorder> recorder;
        if (!options_.journalFolder.isEmpty()) {
            recorder = std::make_unique<JournalRecorder>(*conversation, journal, task.action,
                                                         options_.recordClock);
            recorder->setDetails(task.details);
            // Set after the task's details, so that the runner's own option decides it.
            recorder->details().simulated = options_.simulate;
        }
        RunResult& result = results[i].run;
        connect(conversation.get(), &Conversation::ended, this,
                [&result](Ending ending, const QString& message, const QString& hint) {
                    result.ending = ending;
                    result.message = message;
                    result.hint = hint;
                });
        // Called after the result's handler is connected, so a listener of ended runs once the
        // ending and its message are already stored.
        if (listen)
            listen(int(i), *conversation);
        conversations.push_back(std::move(conversation));
        recorders.push_back(std::move(recorder));
    }

    running_ = true;
    conversations_.clear();
    recorders_.clear();
    // Both lists follow the tasks' order, which abort(int) relies on. A recorder is null when
    // there is no journal folder, and the pointers are good only until run() clears them.
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        conversations_.push_back(conversations[i].get());
        recorders_.push_back(recorders[i].get());
    }
    // The DTR pulses start together: the operator switches every unit off and on at once.
    for (const auto& conversation : conversations) {
        // Asked anew for each conversation, since a listener of one just started may have called
        // stop().
        if (pump_.Terminated())
            conversation->abort();
        else
            conversation->start();
    }
    auto allEnded = [&] {
        return std::all_of(conversations.begin(), conversations.end(),
                           [](const auto& conversation) { return conversation->finished(); });
    };
    // A conversation may have ended within start(), and with no tasks there is nothing to wait
    // for, so the check comes before the first wait.
    while (!allEnded())
        pump_.WaitForMessages();
    running_ = false;
    conversations_.clear();
    recorders_.clear();

    // Only now, with every conversation ended, do the records go to a disk that may be slow.
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        BenchResult& result = results[i];
        result.silent = conversations[i]->silent();
        if (result.run.Complete() && tasks[i].action != setup::JournalAction::Program)
            result.run.image = conversations[i]->recordImage();
        // Filled in for an unfinished programming too, telling how far it got; a read's image is
        // given only when it is complete.
        if (tasks[i].action == setup::JournalAction::Program) {
            result.run.blocks = conversations[i]->stepsDone();
            result.run.endSent = conversations[i]->endSent();
        }
        setup::JournalDetails unrecorded;
        // Judged before write(), so the verdict is reached before the record goes to disk. Without
        // a recorder the judge gets empty details that are then dropped.
        if (tasks[i].judge)
            tasks[i].judge(result.run, recorders[i] ? recorders[i]->details() : unrecorded);
        if (recorders[i]) {
            recorders[i]->write();
            result.run.record = recorders[i]->record();
            result.run.journal = recorders[i]->result();
        }
    }
    return results;
}

void BenchRunner::abort() {
    for (BenchConversation* conversation : conversations_)
        conversation->abort();
}

// A number outside the running tasks does nothing, and outside run() the list is empty, so every
// number does.
void BenchRunner::abort(int task) {
    if (task >= 0 && std::size_t(task) < conversations_.size())
        conversations_[std::size_t(task)]->abort();
}

void BenchRunner::stop(setup::JournalEnding ending, const QString& journalMessage) {
    // The outcome goes to the recorders before the conversations are aborted, so it is in place
    // when they end. Between runs there are no recorders and only the pump is terminated; while it
    // stays so, run() aborts its conversations instead of starting them.
    for (JournalRecorder* recorder : recorders_) {
        if (recorder != nullptr)
            recorder->setOutcome(ending, journalMessage);
    }
    pump_.Terminate();
    abort();
}

} // namespace comlink
