#pragma once

#include "cli/CliOutput.h"
#include "cli/Terminal.h"

#include "link/Runner.h"
#include "setup/Journal.h"
#include "setup/SetupImage.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace cli {

// How the command line talks to the unit: the runner's options, and what only the command line
// has.
struct SessionOptions : comlink::RunnerOptions {
    QString portName; // what the conversation opens: COM1..COM4 or a device path
    // Give up once the unit has sent nothing for this many seconds (the DTR pulse not counted);
    // none: wait as long as it takes, as the window does.
    std::optional<double> timeoutSeconds;
    // With simulate: the setup file that keeps the simulated unit's memory (simulatedMemory, what
    // it starts with) between commands, saved after every conversation that changed it; empty:
    // none.
    QString simulateFile;
};

// How a conversation of the command line ended.
struct SessionResult {
    enum class Outcome {
        Complete,
        PortError,   // the port could not be opened, or the line failed; message and hint say so
        TimedOut,    // the unit sent nothing for the time given
        Interrupted, // a signal (Ctrl+C) stopped it
        FileError,   // the simulated unit's file could not be saved; message says so
    };
    Outcome outcome = Outcome::Complete;
    QString message;
    QString hint;
    int signalNumber = 0;
    // A programming: the blocks the unit took, and whether the end byte went out after them.
    int blocks = 0;
    bool endSent = false;
};

// The conversations with the unit without a window: the window's runner (link, pump, clock,
// journal) under a QCoreApplication, shown on the terminal. A signal stops a conversation as the
// window's "Afbryd" does (the port is closed at once, nothing more is sent, DTR is not touched),
// and the runner gives a silent unit up after --timeout.
class UnitSession : public QObject {
    Q_OBJECT
public:
    UnitSession(const SessionOptions& options, Progress& progress, SignalWatcher& signalWatcher);
    ~UnitSession() override;

    // action: a read of its own (Read) or one that checks the unit against a file (Check).
    // judge, when given, decides what goes on record with the conversation (a check's verdict).
    SessionResult Read(setup::SetupImageBytes& image,
                       setup::JournalAction action = setup::JournalAction::Read,
                       const comlink::Runner::Judge& judge = {});
    SessionResult Program(const setup::SetupImageBytes& image);

    // Records every byte, DTR change and note of the conversations to come in a new file at
    // path; the reason when it cannot be made.
    QString StartTrace(const QString& path);

    // The first journal record that could not be written, in the operator's words; empty while
    // every record has been. Said once, after the conversations.
    QString JournalProblem() const { return journalProblem_; }
    // The setup file the journal keeps of the last conversation's image; empty when none.
    QString LastJournalImage() const { return lastJournalImage_; }

    // The device path the port name stands for.
    QString DevicePath() const;

    // What the journal keeps with every record from now on (the operator's note, the system).
    void setDetails(const setup::JournalDetails& details) { details_ = details; }

private:
    SessionResult Finish(const comlink::RunResult& run);
    // Keeps the simulated unit's memory in its file when it has changed; the error, if any.
    QString SaveSimulated();
    // Shows the conversation on the terminal.
    void Watch(comlink::Conversation& conversation, const QString& unitName);

    SessionOptions options_;
    Progress& progress_;
    SignalWatcher& signals_;
    comlink::Runner runner_;
    setup::JournalDetails details_;
    QString journalProblem_;
    QString lastJournalImage_;
    std::optional<setup::SetupImageBytes> savedMemory_; // what the simulated unit's file holds
};

} // namespace cli
