#include "TDinCrtl.h"

#include "link/Conversation.h"
#include "link/Runner.h"
#include "setup/SetupImage.h"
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

// One conversation at a time: a second one would run inside the first one's wait, share its port,
// ring and progress window, and leave the first to talk to the unit out of turn afterwards.

bool TDinCrtl::talking() const {
    return runner_.running();
}

QString TDinCrtl::journalFolder() const {
    return runner_.journalFolder();
}

void TDinCrtl::ReadUnitClick() {
    if (talking()) {
        QApplication::beep();
        return;
    }
    const comlink::RunResult result = runner_.read(
        portName_, setup::JournalAction::Read, [this](comlink::Conversation& conversation) {
            follow(conversation, BarPlan{-1, 1});
            connect(static_cast<comlink::ReadConversation*>(&conversation),
                    &comlink::ReadConversation::imageRead, this, &TDinCrtl::clearAndShowImage);
        });
    finishTalk(result);
}

void TDinCrtl::WriteUnitClick() {
    if (talking()) {
        QApplication::beep();
        return;
    }
    CollectImage();
    const comlink::RunResult result =
        runner_.program(portName_, setupImage_, [this](comlink::Conversation& conversation) {
            follow(conversation, BarPlan{kBarMax, kBlockStep});
        });
    finishTalk(result);
}

comlink::RunResult TDinCrtl::programImage(const setup::SetupImageBytes& image,
                                          const setup::JournalDetails& details) {
    const comlink::RunResult result = runner_.program(
        portName_, image,
        [this](comlink::Conversation& conversation) {
            follow(conversation, BarPlan{kBarMax, kBlockStep});
        },
        details);
    finishTalk(result);
    return result;
}

comlink::RunResult TDinCrtl::checkUnit(const Compare& compare, const setup::JournalDetails& details,
                                       setup::ComparisonTable& table) {
    const auto judge = [&](const comlink::RunResult& result, setup::JournalDetails& judged) {
        if (!result.image)
            return;
        table = compare(*result.image);
        judged.checkEqual = table.Equal();
    };
    const comlink::RunResult result = runner_.read(
        portName_, setup::JournalAction::Check,
        [this](comlink::Conversation& conversation) {
            follow(conversation, BarPlan{-1, 1});
        },
        details, judge);
    finishTalk(result);
    return result;
}

comlink::RunResult TDinCrtl::readApart(const setup::JournalDetails& details) {
    const comlink::RunResult result = runner_.read(
        portName_, setup::JournalAction::Read,
        [this](comlink::Conversation& conversation) {
            follow(conversation, BarPlan{-1, 1});
        },
        details);
    finishTalk(result);
    return result;
}

void TDinCrtl::follow(comlink::Conversation& conversation, BarPlan plan) {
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
    connect(&conversation, &Conversation::unitText, this, &TDinCrtl::setUnitText);
    connect(&conversation, &Conversation::ended, this,
            [this](comlink::Ending ending, const QString& message, const QString& hint) {
                if (ending == comlink::Ending::Complete)
                    bar_.hide();
                // On the way out of a closing program a failure is not worth a box.
                else if (ending == comlink::Ending::Failed && !com_.pump().Terminated())
                    MessageBox::Error(this, message, hint);
            });
}

void TDinCrtl::finishTalk(const comlink::RunResult& result) {
    if (result.journal)
        tellJournalResult(*result.journal);
}

void TDinCrtl::tellJournalResult(const setup::JournalWriteResult& result) {
    // A journal that cannot be written is said once, not after every conversation; once it
    // works again, a new failure is said again.
    if (result.written) {
        journalFailure_.clear();
        return;
    }
    if (result.message == journalFailure_ || com_.pump().Terminated())
        return;
    journalFailure_ = result.message;
    MessageBox::Warning(this, result.message);
}

void TDinCrtl::abortTalk() {
    if (talking())
        bar_.PanikClick();
    else
        abortClick();
}

bool TDinCrtl::operatorAborted() const {
    return bar_.AbortFlag();
}

void TDinCrtl::abortClick() {
    // Closing a port is not expected to fail; should it, say so rather than let it escape.
    try {
        runner_.abort();
    } catch (const std::exception& e) {
        MessageBox::Error(nullptr, QString::fromUtf8(e.what()));
    }
}

} // namespace ui
