/*
 * Puts conversations with the unit on screen and tells callers when one is already running. read,
 * program and check each place the progress window, run the conversation through runner_ while
 * follow ties its signals to that window, and pass the result to finish for the journal. bench
 * instead builds a runner and a progress window of its own for one call and publishes them in
 * bench_ and benchBar_, which talking, abort and stopBench consult. None of these four tests busy
 * itself, so a caller asks it first.
 */
#include "ui/UnitTalk.h"

#include "link/Conversation.h"
#include "link/JournalRecorder.h"
#include "link/PortLocks.h"
#include "link/Runner.h"
#include "link/TComm.h"
#include "setup/SetupFile.h"
#include "ui/BenchBar.h"
#include "ui/MessageBox.h"
#include "ui/TBar.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace ui {

namespace {

// The progress window's bar through a read: one step a byte from 0; through a programming: six a
// block on a bar of 127.
constexpr int kBarMax = 127;
// From 0, 21 steps of 6 bring the bar to 126, just inside kBarMax.
constexpr int kBlockStep = 6;

} // namespace

UnitTalk::UnitTalk(comlink::Runner& runner, TBar& bar, QWidget& boxParent)
    : runner_(runner), bar_(bar), boxParent_(boxParent) {
    connect(&bar_, &TBar::abortRequested, this, &UnitTalk::abortClick);
}

// The old front and holding are saved before the body replaces them, so Fronts can nest. They must
// go in reverse order of their making, or an outer one's values would be put back too early.
UnitTalk::Front::Front(UnitTalk& talk, QWidget& window)
    : talk_(talk), previous_(talk.front_), holding_(talk.runner_.holding()) {
    talk_.front_ = &window;
    talk_.runner_.setHolding({talk_.frontSilence_, true, {}});
}

UnitTalk::Front::~Front() {
    talk_.runner_.setHolding(holding_);
    talk_.front_ = previous_;
    // Never left to the window going away, which would take the progress window with it.
    talk_.bar_.setOwnerWindow(previous_);
}

void UnitTalk::placeBar() {
    // Done before each one-unit conversation, since making a Front changes front_ but does not
    // move the progress window. With no Front the owner is null and the window stands on its own.
    bar_.setOwnerWindow(front_);
}

bool UnitTalk::simulated() const {
    return runner_.simulated();
}

bool UnitTalk::talking() const {
    // A bench run goes through its own BenchRunner and not through runner_, so bench_ has to be
    // asked as well.
    return runner_.running() || bench_ != nullptr;
}

bool UnitTalk::busy() {
    if (!talking())
        return false;
    QApplication::beep();
    return true;
}

bool UnitTalk::closing() const {
    return runner_.pump().Terminated();
}

comlink::RunResult UnitTalk::read(const QString& portName, const setup::JournalDetails& details,
                                  const Listen& listen) {
    placeBar();
    const comlink::RunResult result = runner_.read(
        portName, setup::JournalAction::Read,
        [this, &listen](comlink::Conversation& conversation) {
            // A maximum of -1 makes follow skip setMax, so the bar keeps the one Prepare gave it.
            follow(conversation, BarPlan{-1, 1});
            if (listen)
                listen(conversation);
        },
        details);
    finish(result);
    return result;
}

comlink::RunResult UnitTalk::program(const QString& portName, const setup::SetupImageBytes& image,
                                     const setup::JournalDetails& details) {
    placeBar();
    const comlink::RunResult result = runner_.program(
        portName, image,
        [this](comlink::Conversation& conversation) {
            follow(conversation, BarPlan{kBarMax, kBlockStep});
        },
        details);
    finish(result);
    return result;
}

comlink::RunResult UnitTalk::check(const QString& portName, const Verdict& verdict,
                                   const setup::JournalDetails& details) {
    // Without an image, as after a failed read, the verdict is not called and checkEqual stays as
    // it was. The verdict itself must be callable: it is not tested for being empty here, as bench
    // does.
    const auto judge = [&verdict](const comlink::RunResult& result, setup::JournalDetails& judged) {
        if (result.image)
            judged.checkEqual = verdict(*result.image);
    };
    placeBar();
    const comlink::RunResult result = runner_.read(
        portName, setup::JournalAction::Check,
        [this](comlink::Conversation& conversation) {
            follow(conversation, BarPlan{-1, 1});
        },
        details, judge);
    finish(result);
    return result;
}

void UnitTalk::follow(comlink::Conversation& conversation, BarPlan plan) {
    using comlink::Conversation;
    // Prepare comes first because the plan's maximum, position and step are laid over what it sets
    // up; called later it could undo them.
    connect(&conversation, &Conversation::started, this, [this, plan] {
        bar_.Prepare();
        bar_.show();
        bar_.raise();
        bar_.activateWindow();
        if (plan.max >= 0)
            bar_.setMax(plan.max);
        bar_.setPosition(0);
        bar_.setStep(plan.step);
    });
    connect(&conversation, &Conversation::phaseChanged, this,
            [this](comlink::Phase phase) { bar_.setStatusText(comlink::PhaseText(phase)); });
    connect(&conversation, &Conversation::progressed, &bar_, &TBar::StepIt);
    connect(&conversation, &Conversation::unitText, this, &UnitTalk::unitText);
    // Only Complete hides the progress window and only Failed brings a box. The other endings do
    // neither here, so an abort passes without a message.
    connect(&conversation, &Conversation::ended, this,
            [this](comlink::Ending ending, const QString& message, const QString& hint) {
                if (ending == comlink::Ending::Complete)
                    bar_.hide();
                // On the way out of a closing program a failure is not worth a box.
                else if (ending == comlink::Ending::Failed && !closing())
                    MessageBox::Error(&front(), message, hint);
            });
}

void UnitTalk::finish(const comlink::RunResult& result) {
    if (!result.journal)
        return;
    // A journal that cannot be written is said once, not after every conversation; once it
    // works again, a new failure is said again.
    const setup::JournalWriteResult& journal = *result.journal;
    // A success forgets the last message, so the same failure is shown again if it returns. While
    // failures go on, only a message that differs from the last one shown gets a box.
    if (journal.written) {
        journalFailure_.clear();
        return;
    }
    if (journal.message == journalFailure_ || closing())
        return;
    journalFailure_ = journal.message;
    MessageBox::Warning(&front(), journal.message);
}

bool UnitTalk::operatorAborted() const {
    return bar_.AbortFlag();
}

void UnitTalk::abort() {
    // During a bench run the first request goes through the bench window's PanikClick, as a click
    // there would. Once its flag is set, or the window is gone, the bench is told directly. With
    // nothing running, abortClick goes to runner_ at once.
    if (bench_ != nullptr) {
        if (benchBar_ != nullptr && !benchBar_->AbortFlag())
            benchBar_->PanikClick();
        else
            bench_->abort();
    } else if (talking()) {
        bar_.PanikClick();
    } else {
        abortClick();
    }
}

void UnitTalk::stopBench() {
    if (bench_ != nullptr)
        bench_->stop(setup::JournalEnding::Aborted, comlink::ClosedDuringTalkText());
}

void UnitTalk::usePort(const QString& portName) {
    const comlink::TComUnit& com = runner_.com();
    // The talking test comes first because runner_.abort would otherwise stop a running
    // conversation instead of just closing an idle port. A port already open on portName is kept.
    if (!talking() && com.PortOpen() && com.Comm1.DeviceName() != portName)
        runner_.abort();
}

QString UnitTalk::benchTraceFile() const {
    const QFileInfo trace(traceFile_);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString suffix = trace.suffix().isEmpty() ? QString() : QLatin1Char('.') + trace.suffix();
    QString path;
    // The stamp counts whole seconds, so two runs within one second would share a name. The loop
    // then adds a number: for trace.log the first try is trace-alle-STAMP.log, the next
    // trace-alle-STAMP-2.log, until no such file exists.
    for (int n = 1; path.isEmpty() || QFileInfo::exists(path); ++n) {
        // All four parts go into a single arg call, which replaces them in one pass, so a percent
        // sign in the trace's own name is not taken for a place marker.
        const QString name = QStringLiteral("%1-alle-%2%3%4")
                                 .arg(trace.completeBaseName(), stamp,
                                      n == 1 ? QString() : QStringLiteral("-%1").arg(n), suffix);
        path = trace.dir().filePath(name);
    }
    return path;
}

// Blocks until the run is over and returns its results; an empty list returns at once without
// opening a window. The runner, the window and the counters are locals that the signal handlers
// use by reference, which works because the handlers fire while run is still on the stack.
std::vector<comlink::BenchResult> UnitTalk::bench(const std::vector<BenchUnit>& units) {
    using comlink::Conversation;
    // Cleared before the early return, so an empty run does not report the abort of an earlier
    // one.
    benchAborted_ = false;
    if (units.empty())
        return {};
    // A unit at the bench may be on the window's own port, which a conversation left open.
    if (runner_.com().PortOpen())
        runner_.abort();

    comlink::RunnerOptions options = runner_.options();
    // The devices the window's port names stand for now, as the "COMport" menu set them.
    options.portMap = runner_.com().Comm1.PortMap();
    comlink::BenchRunner bench(options, bool(benchDevices_));
    bench.setSilenceLimit(frontSilence_);
    std::vector<comlink::BenchTask> tasks;
    QStringList names;
    for (const BenchUnit& unit : units) {
        comlink::BenchTask task;
        // With no device maker set, the null device leaves the choice to the bench.
        task.port =
            bench.addPort(unit.portName, benchDevices_ ? benchDevices_(unit.portName) : nullptr);
        task.action = unit.action;
        task.image = unit.image;
        task.details = unit.details;
        // Only a unit with a verdict gets a judge; a plain read or a programming goes without one.
        if (unit.verdict) {
            task.judge = [verdict = unit.verdict](const comlink::RunResult& result,
                                                  setup::JournalDetails& judged) {
                if (result.image)
                    judged.checkEqual = verdict(*result.image);
            };
        }
        tasks.push_back(std::move(task));
        names << QStringLiteral("%1 \u2013 %2").arg(unit.label, unit.portName);
    }
    // Traced beside the window's trace, which says where: one file for the run's ports.
    if (comlink::Trace* trace = runner_.com().trace(); trace != nullptr && !traceFile_.isEmpty()) {
        const QString path = benchTraceFile();
        const QString error = bench.startTrace(path);
        // The note goes into the window's trace in both cases. A bench trace that cannot be
        // started is only noted there, and the run goes on.
        trace->Note(error.isEmpty()
                        ? QStringLiteral("Flere enheder på én gang: sporet i %1")
                              .arg(QDir::toNativeSeparators(path))
                        : QStringLiteral("Flere enheder på én gang: sporet kan ikke skrives: %1")
                              .arg(error));
    }

    BenchBar bar(front_ != nullptr ? front_ : &boxParent_, names);
    benchBar_ = &bar;
    // From here talking is true, so a click handler that asks busy is turned away while the bench
    // window is open.
    bench_ = &bench;
    // However the run ends, nothing is left pointing at the bench that goes with this call.
    const auto over = qScopeGuard([this] { bench_ = nullptr; });
    connect(&bar, &BenchBar::abortRequested, &bench, [&bench] { bench.abort(); });
    // On the way out of a closing program nothing more is sent.
    if (closing())
        bench.stop(setup::JournalEnding::Aborted, comlink::ClosedDuringTalkText());
    // The first unit's action decides the text for the whole run: anything but Program is shown as
    // reading.
    const QString working = units.front().action == setup::JournalAction::Program
                                ? QStringLiteral("Enhederne programmeres")
                                : QStringLiteral("Enhederne læses");
    // The units still waiting for the pulse's end and their line: while any does, the operator
    // is asked to switch them off and on.
    int waiting = int(units.size());
    // Must be called once per unit, since the text changes only when the count is exactly 0. With
    // three units it goes 3, 2, 1, 0, and the third call replaces the request to switch them off
    // and on. After an abort the window's text is left alone.
    const auto passed = [&bar, &waiting, working] {
        if (--waiting == 0 && !bar.AbortFlag())
            bar.setStatusText(working);
    };
    bar.setStatusText(QStringLiteral("Sluk og tænd enhederne"));
    bar.show();
    bar.raise();
    bar.activateWindow();
    std::vector<comlink::BenchResult> results =
        bench.run(tasks, [&](int task, Conversation& conversation) {
            // One flag per conversation, shared by the two handlers below that may call passed. It
            // is held by shared_ptr because both outlive this callback.
            auto reached = std::make_shared<bool>(false);
            connect(&conversation, &Conversation::started, &bar, [&bar, task](int total) {
                bar.setUnitProgress(task, 0, total);
                bar.setUnitText(task, comlink::PhaseText(comlink::Phase::PowerCycle));
            });
            connect(&conversation, &Conversation::phaseChanged, &bar,
                    [&bar, task, reached, passed](comlink::Phase phase) {
                        bar.setUnitText(task, comlink::PhaseText(phase));
                        // The first phase other than PowerCycle counts the unit as switched on;
                        // later phases find the flag set.
                        if (phase != comlink::Phase::PowerCycle && !*reached) {
                            *reached = true;
                            passed();
                        }
                    });
            connect(&conversation, &Conversation::progressed, &bar,
                    [&bar, task](int done, int total) { bar.setUnitProgress(task, done, total); });
            connect(&conversation, &Conversation::ended, &bar,
                    [&bar, task, reached, passed](comlink::Ending ending, const QString& message) {
                        switch (ending) {
                        case comlink::Ending::Complete:
                            bar.setUnitText(task, QStringLiteral("færdig"));
                            break;
                        case comlink::Ending::Aborted:
                        case comlink::Ending::Terminated:
                            bar.setUnitText(task, QStringLiteral("afbrudt"));
                            break;
                        case comlink::Ending::Failed:
                        case comlink::Ending::LineLost:
                            // The reason is shown on the unit's own line in place of an error box,
                            // so the other units carry on undisturbed.
                            bar.setUnitText(task, message);
                            break;
                        }
                        // A unit that ends while still in PowerCycle is counted here. Otherwise
                        // waiting would never reach 0 and the operator would be asked to switch
                        // units on to the end of the run.
                        if (!*reached) {
                            *reached = true;
                            passed();
                        }
                    });
        });
    // Kept in a member because the window holding the flag goes away when this call returns.
    benchAborted_ = bar.AbortFlag();
    // Cleared ahead of the scope guard, so talking no longer counts the bench while finish may be
    // showing a warning.
    bench_ = nullptr;
    bar.hide();
    // Each unit has its own journal result, but finish compares messages, so several units failing
    // in a row with the same text give one box.
    for (const comlink::BenchResult& result : results)
        finish(result.run);
    return results;
}

void UnitTalk::abortClick() {
    // Closing a port is not expected to fail; should it, say so rather than let it escape.
    try {
        // This runs as a slot, and Qt does not support exceptions thrown out of one.
        runner_.abort();
    } catch (const std::exception& e) {
        MessageBox::Error(nullptr, QString::fromUtf8(e.what()));
    }
}

void UnitTalk::guarded(const std::function<void()>& body) {
    // On the way out of a closing program a failure is not worth a box.
    const auto report = [this](const QString& message, const QString& hint = QString()) {
        if (!closing())
            MessageBox::Error(&front(), message, hint);
    };
    // The first matching handler wins, so the two specific types stand before std::exception,
    // which would give only the plain text without the hint.
    try {
        body();
    } catch (const comlink::ECommError& e) {
        // A port that could not be opened: below the message, the device and what to do.
        report(e.Message(), e.DevicePath().isEmpty()
                                ? QString()
                                : comlink::OpenFailureHint(e.Code(), e.DevicePath()));
    } catch (const setup::InOutError& e) {
        report(e.Message());
    } catch (const std::exception& e) {
        report(QString::fromUtf8(e.what()));
    }
}

} // namespace ui
