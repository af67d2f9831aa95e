#pragma once

#include "DataCom.h"

#include "setup/SetupImage.h"

#include <QObject>
#include <QString>

namespace comlink {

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
    Ending Run();

public slots:
    // The operator's abort: the port is closed at once (no more bytes come), and the conversation
    // stops at its next abort test. A failure to close the port is thrown to the caller.
    void Abort();

signals:
    // The progress window is to be made ready for a new conversation and shown.
    void Started();
    void BarMax(int max);
    void BarPosition(int position);
    void BarStep(int step);
    // One step of the bar.
    void Stepped();
    void StatusText(const QString& text);
    // The text line the unit sends after the DTR pulse.
    void UnitText(const QString& text);
    // message and hint only with Ending::Failed: the link's error, and what the operator can do
    // about it (empty when there is nothing to add).
    void Ended(comlink::Ending ending, const QString& message, const QString& hint);

protected:
    Conversation(TComUnit& com, const QString& portName, QObject* parent);

    // The conversation's own steps; returns how they ended. Link failures are thrown.
    virtual Ending Talk() = 0;

    // Opens the port if it is closed, pulses DTR and takes the unit's text line. Returns
    // Ending::Complete when the conversation may go on.
    Ending Handshake(const QString& workingText);
    // The designed abort test: the program ending, the operator's abort, a failed line.
    bool Stopped() const;
    // How a conversation that Stopped ends.
    Ending StopReason() const;

    TComUnit& com_;

private:
    QString portName_;
    bool aborted_ = false;
};

// Reads the unit's setup memory into the conversation's image.
class ReadConversation : public Conversation {
    Q_OBJECT
public:
    ReadConversation(TComUnit& com, const QString& portName, QObject* parent = nullptr);

    // What the unit has sent so far; all of it once the conversation is complete.
    const setup::SetupImageBytes& Image() const { return image_; }

signals:
    // The whole image has come, before the final wait: the window is rebuilt from it.
    void ImageRead(const setup::SetupImageBytes& image);

protected:
    Ending Talk() override;

private:
    setup::SetupImageBytes image_{};
};

// Programs the unit with the image it was given at its start.
class ProgramConversation : public Conversation {
    Q_OBJECT
public:
    ProgramConversation(TComUnit& com, const QString& portName, const setup::SetupImageBytes& image,
                        QObject* parent = nullptr);

protected:
    Ending Talk() override;

private:
    const setup::SetupImageBytes image_;
};

} // namespace comlink

Q_DECLARE_METATYPE(comlink::Ending)
