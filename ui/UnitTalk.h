#pragma once

#include "setup/Journal.h"
#include "setup/SetupImage.h"

#include "link/BenchRunner.h"
#include "link/SilenceWatch.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace comlink {
class Conversation;
class Runner;
class SerialDevice;
struct RunResult;
} // namespace comlink

namespace ui {

class BenchBar;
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
    // is open; the progress window is the designed window of its own again once it goes. Its
    // conversations are not the designed window's: a unit silent for comlink::kSilenceSeconds
    // is given up with the reason in the error box, and an abort ends one quietly wherever it
    // falls.
    class Front {
    public:
        Front(UnitTalk& talk, QWidget& window);
        ~Front();
        Front(const Front&) = delete;
        Front& operator=(const Front&) = delete;

    private:
        UnitTalk& talk_;
        QWidget* previous_;
        comlink::Runner::Holding holding_;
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

    // Several units at once, each on a port of its own (the bench): one unit of such a run, its
    // name as the progress window shows it and what is done on its port.
    struct BenchUnit {
        QString label;    // the unit as the operator knows it: "System 2 (NOR/K02)"
        QString portName; // a port name of the window's (COM2) or a device
        // Program, Check (a read whose verdict goes on record), or Read.
        setup::JournalAction action = setup::JournalAction::Read;
        setup::SetupImageBytes image{}; // what a programming sends
        setup::JournalDetails details{};
        Verdict verdict{}; // a check's verdict on the unit's image
    };
    // Runs one conversation on each unit's port at once, the DTR pulses starting together, in
    // front of the window that talks: the bench's progress window asks once for every unit to be
    // switched off and on and shows each unit's bar and state; its "Afbryd" stops them all. A
    // port that fails or a unit silent for comlink::kSilenceSeconds ends its own
    // conversation only. No error box: the results, in the units' order, are the caller's to
    // sum up. The window's own port is closed first, so that a unit may be on it. The ports must
    // be distinct devices.
    std::vector<comlink::BenchResult> bench(const std::vector<BenchUnit>& units);
    // Whether the operator stopped the last bench run.
    bool benchAborted() const { return benchAborted_; }
    // Tests: the device each bench port opens onto, in place of the system's port (or, with the
    // simulated unit, a simulated unit of the port's own); the bench's clock then runs at the
    // window's test speed.
    using DeviceMaker = std::function<std::unique_ptr<comlink::SerialDevice>(const QString& port)>;
    void setBenchDevices(DeviceMaker maker) { benchDevices_ = std::move(maker); }
    // While the window traces its conversations into path, each bench run traces its ports into
    // a file of its own beside it, which the window's trace names; empty: no trace.
    void setTraceFile(const QString& path) { traceFile_ = path; }

    // Tests of an abort against a unit that never answers: how long a Front's conversations and a
    // bench run wait for a silent unit (comlink::kSilenceSeconds unless set; none: as long as it
    // takes).
    void setFrontSilence(std::optional<double> seconds) { frontSilence_ = seconds; }

    // A one-unit conversation on portName next: a port left open on another device is closed
    // first, since a conversation goes on over the port it finds open.
    void usePort(const QString& portName);

    // The program closes: a bench run stops at once with nothing more sent, each record saying
    // the program was closed during it. The one-unit conversation stops by the pump's end.
    void stopBench();

    // Whether the operator aborted the last conversation ("Afbryd" or the progress window closed).
    bool operatorAborted() const;
    // Stops the running conversation (or every conversation of a bench run) as "Afbryd" does;
    // with none running, closes the port.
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

    // The file a bench run traces into, beside the window's trace.
    QString benchTraceFile() const;

    comlink::Runner& runner_;
    TBar& bar_;
    // The bench while it runs, and its progress window.
    comlink::BenchRunner* bench_ = nullptr;
    QPointer<BenchBar> benchBar_;
    bool benchAborted_ = false;
    DeviceMaker benchDevices_;
    QString traceFile_;
    QWidget& boxParent_;
    // The window of the innermost Front; none: the main window talks.
    QWidget* front_ = nullptr;
    // The last journal failure said; empty while the journal is written.
    QString journalFailure_;
    std::optional<double> frontSilence_ = comlink::kSilenceSeconds;
};

} // namespace ui
