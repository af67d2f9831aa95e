#pragma once

#include "Conversation.h"
#include "MessagePump.h"
#include "Runner.h"
#include "SilenceWatch.h"
#include "TComUnit.h"
#include "TickClock.h"

#include "setup/Journal.h"
#include "setup/SetupImage.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace comlink {

class SimUnit;

// One conversation of the bench, on its own port, driven by events alone: every wait is a timer
// or the port's bytes, so that any number of them run side by side in one event loop. It says the
// same things in the same order as the one-unit conversations (started, portOpened, phaseChanged,
// unitText, progressed, ended), sends the same bytes with the same waits, and so is kept on
// record by the same JournalRecorder.
class BenchConversation : public Conversation {
public:
    enum class Kind { Read, Program };

    // silenceSeconds: the conversation ends on its own (Ending::Failed) once the unit has sent
    // nothing for that long (the DTR pulse and the pause after its line not counted); none: it
    // waits for as long as it takes.
    BenchConversation(TComUnit& com, const QString& portName, Kind kind,
                      const setup::SetupImageBytes& image, std::optional<double> silenceSeconds,
                      QObject* parent = nullptr);
    ~BenchConversation() override;

    std::optional<setup::SetupImageBytes> recordImage() const override;
    int totalSteps() const override;

    // Opens the port and raises DTR; the rest follows from events. A failure ends it at once.
    void start();
    // The operator's abort of this conversation: the port is closed at once and it ends as soon
    // as the event loop comes round, whatever it was waiting for. Never throws.
    void abort();
    bool finished() const { return finished_; }
    // It ended because the unit sent nothing for the silence given.
    bool silent() const { return silence_ != nullptr && silence_->expired(); }

protected:
    // Never called: a bench conversation goes by events, not by a blocking run.
    Ending talk() override { return Ending::Failed; }

private:
    enum class State { Pulse, Line, AfterLine, Answer, Image, Blocks, Closing };

    // Runs step with every failure of the link turned into the conversation's end.
    void guarded(const std::function<void()>& step);
    void pulseOver();
    void lineOver();
    void closingOver();
    void takeBytes();
    void take(std::uint8_t byte);
    void sendBlock();
    void send(const QByteArray& bytes);
    void wait(double seconds, void (BenchConversation::*then)());
    void endIfStopped();
    void finish(Ending ending, const QString& message = {}, const QString& hint = {});

    const QString portName_;
    const Kind kind_;
    const setup::SetupImageBytes image_;
    const std::optional<double> silenceSeconds_;
    State state_ = State::Pulse;
    QTimer timer_;
    std::unique_ptr<SilenceWatch> silence_;
    // The step the running wait leads to; empty while none waits.
    std::function<void()> then_;
    QByteArray text_; // what has come towards the terminator awaited
    std::size_t received_ = 0;
    int address_ = 0;
    setup::SetupImageBytes read_{};
    bool whole_ = false;
    bool finished_ = false;
    QString lineFailure_;
};

// What the bench does on one of its ports.
struct BenchTask {
    int port = 0; // the runner's port, as addPort numbered it
    // Read, Check (a read that checks the unit) or Program.
    setup::JournalAction action = setup::JournalAction::Read;
    setup::SetupImageBytes image{}; // what a programming sends
    setup::JournalDetails details{};
    Runner::Judge judge{};
};

// How one of the bench's conversations ended.
struct BenchResult {
    RunResult run;
    bool silent = false; // the unit sent nothing for the silence given
};

// The bench: several units, each on a port of its own, talked to at the same time in the one
// event loop. Each port has its own link (device, DTR, receive ring, trace lines), its own
// conversation, timers, abort and journal record; the ports share the pump and the clock. A port
// that fails or a unit that stays silent ends its own conversation and no other. The one-unit
// Runner is left as it is: the window's conversations and every one-unit command go through it.
class BenchRunner : public QObject {
    Q_OBJECT
public:
    // devicesGiven: every port's device is handed in to addPort (a test's), and the clock runs at
    // options.testClockSpeed as it does for the simulated units; the system's ports run in real
    // time.
    explicit BenchRunner(const RunnerOptions& options, bool devicesGiven = false,
                         QObject* parent = nullptr);
    ~BenchRunner() override;

    // A port of the bench; its number for the tasks. device: the device under its link; the
    // system's serial port when null, or a simulated unit of its own with options.simulate.
    int addPort(const QString& portName, std::unique_ptr<SerialDevice> device = nullptr);
    int portCount() const { return int(ports_.size()); }
    QString portName(int port) const;
    TComUnit& com(int port);
    MessagePump& pump() { return pump_; }
    TickClock& clock() { return clock_; }
    // The simulated unit's memory on a port; none without one.
    std::optional<setup::SetupImageBytes> simulatedMemory(int port) const;

    // Every port's bytes, DTR changes and notes in one new file at path, each line naming its
    // port; the reason when the file cannot be made. Call once every port is added.
    QString startTrace(const QString& path);
    // Once a unit has sent nothing for this long (the DTR pulse not counted), its conversation
    // ends on its own; none: each waits as long as it takes.
    void setSilenceLimit(std::optional<double> seconds) { silence_ = seconds; }

    // Runs the tasks' conversations at once, the DTR pulses starting together, and returns when
    // every one has ended, their results in the tasks' order. listen is called with each
    // conversation before any starts. A port may be given one task per run.
    using Listen = std::function<void(int task, Conversation&)>;
    std::vector<BenchResult> run(const std::vector<BenchTask>& tasks, const Listen& listen = {});

    bool running() const { return running_; }
    // The operator's abort: every conversation that runs stops, its port closed at once.
    void abort();
    // The abort of one task's conversation alone.
    void abort(int task);
    // Stopped from outside the program (a signal): as abort, and every wait returns at once so
    // that nothing more is sent; each journal record says ending and message.
    void stop(setup::JournalEnding ending, const QString& journalMessage);

private:
    struct Port {
        QString name;
        std::unique_ptr<TComUnit> com;
        SimUnit* simUnit = nullptr; // owned by the link, when the runner made it
    };

    RunnerOptions options_;
    MessagePump pump_;
    TickClock clock_;
    bool deviceGiven_ = false;
    std::vector<Port> ports_;
    std::optional<double> silence_;
    bool running_ = false;
    std::vector<BenchConversation*> conversations_;
    std::vector<JournalRecorder*> recorders_;
};

} // namespace comlink
