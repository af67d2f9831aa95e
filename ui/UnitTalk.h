#pragma once

#include "setup/Journal.h"
#include "setup/SetupImage.h"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace comlink {
class Conversation;
class Runner;
struct RunResult;
} // namespace comlink

namespace ui {

class TBar;

// The conversations with the unit as the windows show them, whichever window starts one: one at a
// time, the progress window prepared, shown and raised in front of the window that talks with its
// bar and status text, the operator's abort, the unit's text line, the error box when one fails
// and a journal that cannot be written said once. The main window and the system dialog both talk
// through it, so that a conversation looks the same from either.
class UnitTalk : public QObject {
    Q_OBJECT
public:
    // boxParent: the window the boxes of a conversation and of a click handler are shown over
    // while no Front says otherwise.
    UnitTalk(comlink::Runner& runner, TBar& bar, QWidget& boxParent);

    // While a Front lives, its window is the one that talks: a modal dialog, in front of which
    // the progress window and the boxes are shown, and whose modality leaves "Afbryd", its Alt+A
    // and the progress window's close to the operator. Made by such a dialog for as long as it
    // is open; the progress window is the designed window of its own again once it goes.
    class Front {
    public:
        Front(UnitTalk& talk, QWidget& window);
        ~Front();
        Front(const Front&) = delete;
        Front& operator=(const Front&) = delete;

    private:
        UnitTalk& talk_;
        QWidget* previous_;
    };
    // The window the boxes are shown over now.
    QWidget& front() const { return front_ != nullptr ? *front_ : boxParent_; }

    // True while a conversation with the unit runs.
    bool talking() const;
    // Whether the units talked to are the simulated one, whose records say nothing of a real unit.
    bool simulated() const;
    // One conversation at a time: a second one would run inside the first one's wait, share its
    // port, ring and progress window, and leave the first to talk to the unit out of turn
    // afterwards. True, after a beep, while one runs.
    bool busy();

    // Sees the conversation before it starts, after the progress window does.
    using Listen = std::function<void(comlink::Conversation&)>;
    // Reads the unit as "Læs enhed" does; the image is in the result only, unless listen takes it.
    comlink::RunResult read(const QString& portName, const setup::JournalDetails& details = {},
                            const Listen& listen = {});
    // Programs image as "Prog. enhed" does.
    comlink::RunResult program(const QString& portName, const setup::SetupImageBytes& image,
                               const setup::JournalDetails& details = {});
    // Reads the unit as a check: verdict judges the unit's image (true: as expected), and the
    // verdict goes on record with the check.
    using Verdict = std::function<bool(const setup::SetupImageBytes& unit)>;
    comlink::RunResult check(const QString& portName, const Verdict& verdict,
                             const setup::JournalDetails& details = {});

    // Whether the operator aborted the last conversation ("Afbryd" or the progress window closed).
    bool operatorAborted() const;
    // Stops the running conversation as "Afbryd" does; with none running, closes the port.
    void abort();

    // Runs a click handler's body; a link or file failure is shown in the error box, so that no
    // exception reaches the event loop.
    void guarded(const std::function<void()>& body);

signals:
    // The line the unit sent as a conversation began, for the main window's Label9.
    void unitText(const QString& text);

private:
    // How the progress window's bar goes through a conversation: its maximum (none: as Prepare
    // leaves it) and its step.
    struct BarPlan {
        int max = -1;
        int step = 1;
    };
    // Shows a conversation as it goes: the progress window by plan, the unit's text line, and
    // what ended it.
    void follow(comlink::Conversation& conversation, BarPlan plan);
    // After a conversation: the journal's outcome, said once when it failed.
    void finish(const comlink::RunResult& result);
    // The progress window's abort: it goes to the running conversation, or only closes the port.
    void abortClick();
    // Whether the program is on its way out, when a failure is not worth a box.
    bool closing() const;
    // Before a conversation: the progress window belongs to the window that talks.
    void placeBar();

    comlink::Runner& runner_;
    TBar& bar_;
    QWidget& boxParent_;
    // The window of the innermost Front; none: the main window talks.
    QWidget* front_ = nullptr;
    // The last journal failure said; empty while the journal is written.
    QString journalFailure_;
};

} // namespace ui
