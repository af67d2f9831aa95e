#include "ui/UnitTalk.h"

#include "link/Conversation.h"
#include "link/PortLocks.h"
#include "link/Runner.h"
#include "link/TComm.h"
#include "setup/SetupFile.h"
#include "ui/MessageBox.h"
#include "ui/TBar.h"

#include <QApplication>

namespace ui {

namespace {

// The progress window's bar through a read: one step a byte from 0; through a programming: six a
// block on a bar of 127.
constexpr int kBarMax = 127;
constexpr int kBlockStep = 6;

} // namespace

UnitTalk::UnitTalk(comlink::Runner& runner, TBar& bar, QWidget& boxParent)
    : runner_(runner), bar_(bar), boxParent_(boxParent) {
    connect(&bar_, &TBar::abortRequested, this, &UnitTalk::abortClick);
}

UnitTalk::Front::Front(UnitTalk& talk, QWidget& window) : talk_(talk), previous_(talk.front_) {
    talk_.front_ = &window;
}

UnitTalk::Front::~Front() {
    talk_.front_ = previous_;
    // Never left to the window going away, which would take the progress window with it.
    talk_.bar_.setOwnerWindow(previous_);
}

void UnitTalk::placeBar() {
    bar_.setOwnerWindow(front_);
}

bool UnitTalk::simulated() const {
    return runner_.simulated();
}

bool UnitTalk::talking() const {
    return runner_.running();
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
    if (talking())
        bar_.PanikClick();
    else
        abortClick();
}

void UnitTalk::abortClick() {
    // Closing a port is not expected to fail; should it, say so rather than let it escape.
    try {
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
