#pragma once

#include "Conversation.h"
#include "MessagePump.h"
#include "TComUnit.h"
#include "TickClock.h"
#include "Trace.h"

#include "setup/Journal.h"
#include "setup/SetupImage.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace comlink {

class JournalRecorder;
class SimUnit;

// What a runner talks to and where it keeps its records.
struct RunnerOptions {
    QMap<QString, QString> portMap; // COM1..COM4 to device paths
    bool simulate = false;          // every port opens onto the simulated unit
    int simulateWrongBlock = -1;    // the block the simulated unit stores wrong; -1 none
    // Where every conversation that reaches the unit is recorded; empty: nowhere.
    QString journalFolder;
    // Tests only: how much faster than real time the waits run. It speeds up the simulated unit
    // and a device a test hands in; a real port always gets the unit's real times.
    double testClockSpeed = 1.0;
    // With simulate: the memory the simulated unit starts with; none: the unit's factory memory.
    std::optional<setup::SetupImageBytes> simulatedMemory;
    // Which place for the port list an open-failure hint names.
    PortListing portListing = PortListing::Menu;
    // Tests only: the time the journal's records are stamped with; the system's clock without it.
    std::function<QDateTime()> recordClock;
};

// How one conversation ended, for whoever started it.
struct RunResult {
    Ending ending = Ending::Complete;
    // With Ending::Failed the link's error, with Ending::LineLost the line's failure.
    QString message;
    // With Ending::Failed: what the operator can do about it; empty when there is nothing to add.
    QString hint;
    // A read's whole image; none for a read that did not get all of it, nor for a programming.
    std::optional<setup::SetupImageBytes> image;
    // The journal's record of it (when the conversation reached the unit and a journal is kept),
    // and how its append went.
    std::optional<setup::JournalRecord> record;
    std::optional<setup::JournalWriteResult> journal;
    // A programming: the blocks the unit took, and whether the end byte went out after them.
    int blocks = 0;
    bool endSent = false;
    // The unit sent nothing for the silence limit: the conversation was given up.
    bool silent = false;

    bool Complete() const { return ending == Ending::Complete; }
    // A programming that got its setup into the unit whole, however the conversation ended.
    bool Delivered() const { return Complete() || endSent; }
};

// The conversations with the unit for both programs: the event pump the waits run, the clock, the
// link over the device chosen (a real port, or the simulated unit), the trace, and the journal
// record of every conversation that reaches the unit. The window and the command line each show
// a conversation in their own way by listening to it; the runner starts it, ends it and keeps it
// on record.
class Runner : public QObject {
    Q_OBJECT
public:
    // device: the device under the link; the system's serial port when null, or the simulated
    // unit with options.simulate.
    explicit Runner(const RunnerOptions& options, std::unique_ptr<SerialDevice> device = nullptr,
                    QObject* parent = nullptr);
    ~Runner() override;

    MessagePump& pump() { return pump_; }
    TickClock& clock() { return clock_; }
    TComUnit& com() { return *com_; }
    const TComUnit& com() const { return *com_; }
    bool simulated() const { return options_.simulate; }
    // What the runner was made with (the journal's folder as set since); the bench of the same
    // program starts from them.
    const RunnerOptions& options() const { return options_; }
    // The simulated unit's memory as it is now; none without the simulated unit.
    std::optional<setup::SetupImageBytes> simulatedMemory() const;

    void setJournalFolder(const QString& folder) { options_.journalFolder = folder; }
    // Tests only: the time the records are stamped with from now on.
    void setRecordClock(std::function<QDateTime()> clock) {
        options_.recordClock = std::move(clock);
    }

    // How the conversations to come are held, for every talk but the designed main window's: a
    // unit that has sent nothing for silenceSeconds is given up (none: each waits as long as it
    // takes), and an abort ends a conversation quietly wherever it falls.
    struct Holding {
        std::optional<double> silenceSeconds;
        bool quietAbort = false;
        QString silenceNote; // where the limit comes from, said with it ("--timeout")
        bool operator==(const Holding&) const = default;
    };
    void setHolding(const Holding& holding) { holding_ = holding; }
    const Holding& holding() const { return holding_; }
    QString journalFolder() const { return options_.journalFolder; }

    // Starts a trace in a new file at path for the rest of the run, in place of any before; the
    // reason when the file cannot be made (the trace running before then goes on).
    QString startTrace(const QString& path);
    // Makes trace the run's trace in place of any before; nothing when it is null.
    void useTrace(std::unique_ptr<Trace> trace);

    // A read of the unit (action Read, or Check for a read that checks it), and a programming.
    // Listeners connected to the conversation see it go: listen() is called with the
    // conversation before it starts. judge, when given, runs once the conversation has ended and
    // before its record is appended, so that a check's verdict goes on record with it.
    using Listen = std::function<void(Conversation&)>;
    using Judge = std::function<void(const RunResult&, setup::JournalDetails&)>;
    RunResult read(const QString& portName, setup::JournalAction action, const Listen& listen,
                   const setup::JournalDetails& details = {}, const Judge& judge = {});
    RunResult program(const QString& portName, const setup::SetupImageBytes& image,
                      const Listen& listen, const setup::JournalDetails& details = {},
                      const Judge& judge = {});

    // True while a conversation runs.
    bool running() const { return running_ != nullptr; }
    // The operator's abort: the running conversation stops at its next test (the port is closed
    // at once); with none running, the port is closed. A failure to close is thrown.
    void abort();
    // Stopped from outside the program (a signal, a unit that stopped answering): as abort, and
    // every wait returns at once, so nothing more is sent and the DTR pulse is not sat out. The
    // journal records ending and message in place of the conversation's own.
    void stop(setup::JournalEnding ending, const QString& journalMessage);

private:
    RunResult run(Conversation& conversation, setup::JournalAction action, const Listen& listen,
                  const setup::JournalDetails& details, const Judge& judge);

    RunnerOptions options_;
    Holding holding_;
    MessagePump pump_;
    TickClock clock_;
    std::unique_ptr<TComUnit> com_;
    Conversation* running_ = nullptr;
    JournalRecorder* recorder_ = nullptr;
    SimUnit* simUnit_ = nullptr; // owned by the link, when the runner made it
};

// The clock speed a device needs: the speed given for the simulated unit and for a device a test
// hands in, real time for the system's serial port.
double ClockSpeedFor(const RunnerOptions& options, bool deviceGiven);

} // namespace comlink
