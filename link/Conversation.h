#pragma once

#include "PortLocks.h"
#include "TComUnit.h"

#include "setup/SetupImage.h"

#include <QObject>
#include <QString>

#include <optional>

namespace comlink {

// The conversations' own waits, in which the unit is not expected to answer: the DTR pulse, while
// the operator switches the unit off and on, and the pause after the unit's text line.
constexpr double kDtrPulseSeconds = 2.0;
constexpr double kAfterLineSeconds = 0.5;
// The blocks a programming sends: at 0, at 4, then 10 to 112 in steps of 6.
constexpr int kProgramBlocks = 20;

// What a conversation is doing, for whoever shows it: the operator switches the unit off and on
// during the DTR pulse until its text line has come, then the setup is read or programmed.
enum class Phase { PowerCycle, Reading, Programming };
// The phase in the operator's words ("Sluk og tænd enheden", ...).
QString PhaseText(Phase phase);

// How a conversation with the unit ended.
enum class Ending {
    Complete,   // the whole conversation ran; DTR is raised again
    Aborted,    // stopped at an abort test after Abort
    LineLost,   // stopped because the line failed; the link has reported the failure itself
    Failed,     // a link operation failed (the port could not be opened, a write to a closed port)
    Terminated, // the program is ending: nothing more is sent and nothing is reported
};

// One conversation with the unit, on its own: it talks to the unit through the link's narrow
// operations and tells whoever listens how it goes. Every wait keeps the event loop running, so
// listeners (and anything else, such as the windows' handlers) may run inside its waits; a
// conversation holds its own copy of the image, which nothing outside can change meanwhile.
class Conversation : public QObject {
    Q_OBJECT
public:
    ~Conversation() override;

    // Runs the conversation to its end and returns how it ended, as Ended has told. Nothing is
    // thrown: a failure of the link ends it with Ending::Failed.
    Ending run();

    // The image the conversation is about, for the record: what a read has received whole, or
    // what a programming sends; nothing for a read that did not get all of it.
    virtual std::optional<setup::SetupImageBytes> recordImage() const = 0;

    // The steps of the whole conversation: image bytes for a read, blocks for a programming.
    virtual int totalSteps() const = 0;

    // The operator has aborted this run. An abort during a programming ends it at the next write,
    // which meets the closed port and fails; the record still knows who stopped it.
    bool abortRequested() const { return aborted_; }

    // A programming's end byte has gone out after its last block: the unit holds the new setup
    // whole, whatever stops the conversation after it.
    bool endSent() const { return endSent_; }
    // The steps done so far: image bytes received, or blocks the unit has taken.
    int stepsDone() const { return done_; }

    // Which program's place for the port list an open-failure hint names.
    void setPortListing(PortListing listing) { portListing_ = listing; }
    // An abort ends the conversation quietly wherever it falls (Ending::Aborted, no message),
    // also where the designed window meets the closed port in its next write or DTR change and
    // says so in the link's words. Everything but that window talks so.
    void setQuietAbort(bool quiet) { quietAbort_ = quiet; }

public slots:
    // The operator's abort: the port is closed at once (no more bytes come), and the conversation
    // stops at its next abort test. A failure to close the port is thrown to the caller.
    void abort();
    // The conversation is given up for a reason of the program's own (a unit that has stopped
    // answering): as an abort, but it ends with Ending::Failed and message. Never throws.
    void giveUp(const QString& message);

signals:
    // A new conversation begins, of totalSteps steps (image bytes received, or blocks answered),
    // in the phase PowerCycle.
    void started(int totalSteps);
    void phaseChanged(comlink::Phase phase);
    // One more step done: done of total.
    void progressed(int done, int total);
    // The text line the unit sends after the DTR pulse.
    void unitText(const QString& text);
    // The port is open and the conversation goes on to the unit: from here on it reaches the unit.
    void portOpened(const QString& portName, const QString& devicePath);
    // message: with Ending::Failed the link's error, with Ending::LineLost the line's failure
    // (which the link has reported itself); hint only with Ending::Failed: what the operator can
    // do about it (empty when there is nothing to add).
    void ended(comlink::Ending ending, const QString& message, const QString& hint);

protected:
    Conversation(TComUnit& com, const QString& portName, QObject* parent);

    // The conversation's own steps; returns how they ended. Link failures are thrown.
    virtual Ending talk() = 0;

    // Opens the port if it is closed, pulses DTR and takes the unit's text line, then enters the
    // working phase. Returns Ending::Complete when the conversation may go on.
    Ending handshake(Phase working);
    // Tells the listeners the conversation starts / has done one more of its steps.
    void begin();
    void step();
    // The designed abort test: the program ending, the operator's abort, a failed line, a
    // conversation given up.
    bool stopped() const;
    // How a conversation that Stopped ends.
    Ending stopReason() const;
    PortListing portListing() const { return portListing_; }
    // The end byte has gone out; the programmings say so once it has.
    void markEndSent() { endSent_ = true; }

    TComUnit& com_;

private:
    QString portName_;
    int done_ = 0;
    bool aborted_ = false;
    bool quietAbort_ = false;
    QString givenUp_; // why the program gave the conversation up; empty while it has not
    bool endSent_ = false;
    QString lineFailure_;
    PortListing portListing_ = PortListing::Menu;
};

// Reads the unit's setup memory into the conversation's image.
class ReadConversation : public Conversation {
    Q_OBJECT
public:
    ReadConversation(TComUnit& com, const QString& portName, QObject* parent = nullptr);

    // What the unit has sent so far; all of it once the conversation is complete.
    const setup::SetupImageBytes& image() const { return image_; }
    std::optional<setup::SetupImageBytes> recordImage() const override;
    int totalSteps() const override { return setup::kImageSize; }

signals:
    // The whole image has come, before the final wait: the window is rebuilt from it.
    void imageRead(const setup::SetupImageBytes& image);

protected:
    Ending talk() override;

private:
    setup::SetupImageBytes image_{};
    bool whole_ = false;
};

// Programs the unit with the image it was given at its start.
class ProgramConversation : public Conversation {
    Q_OBJECT
public:
    ProgramConversation(TComUnit& com, const QString& portName, const setup::SetupImageBytes& image,
                        QObject* parent = nullptr);

    std::optional<setup::SetupImageBytes> recordImage() const override { return image_; }
    int totalSteps() const override { return kProgramBlocks; }

protected:
    Ending talk() override;

private:
    const setup::SetupImageBytes image_;
};

} // namespace comlink

Q_DECLARE_METATYPE(comlink::Ending)
Q_DECLARE_METATYPE(comlink::Phase)
