#include "TDinCrtl.h"

#include "link/Conversation.h"
#include "link/JournalRecorder.h"
#include "setup/SetupImage.h"
#include "ui/MessageBox.h"
#include "ui/TBar.h"

#include <QApplication>

namespace ui {

// One conversation at a time: a second one would run inside the first one's wait, share its port,
// ring and progress window, and leave the first to talk to the unit out of turn afterwards.

void TDinCrtl::ReadUnitClick() {
    if (conversation_ != nullptr) {
        QApplication::beep();
        return;
    }
    comlink::ReadConversation read(com_, portName_);
    connect(&read, &comlink::ReadConversation::imageRead, this, &TDinCrtl::clearAndShowImage);
    talk(read, setup::JournalAction::Read);
}

void TDinCrtl::WriteUnitClick() {
    if (conversation_ != nullptr) {
        QApplication::beep();
        return;
    }
    CollectImage();
    comlink::ProgramConversation program(com_, portName_, setupImage_);
    talk(program, setup::JournalAction::Program);
}

comlink::Ending TDinCrtl::talk(comlink::Conversation& conversation, setup::JournalAction action) {
    using comlink::Conversation;
    // The record is appended once the conversation has ended and its own messages are out.
    std::optional<setup::Journal> journal;
    std::optional<comlink::JournalRecorder> recorder;
    if (!journalFolder_.isEmpty()) {
        journal.emplace(journalFolder_);
        recorder.emplace(conversation, *journal, action);
    }
    connect(&conversation, &Conversation::started, this, [this] {
        bar_.Prepare();
        bar_.show();
        bar_.raise();
        bar_.activateWindow();
    });
    connect(&conversation, &Conversation::barMax, &bar_, &TBar::setMax);
    connect(&conversation, &Conversation::barPosition, &bar_, &TBar::setPosition);
    connect(&conversation, &Conversation::barStep, &bar_, &TBar::setStep);
    connect(&conversation, &Conversation::stepped, &bar_, &TBar::StepIt);
    connect(&conversation, &Conversation::statusText, &bar_, &TBar::setStatusText);
    connect(&conversation, &Conversation::unitText, this, &TDinCrtl::setUnitText);
    connect(&conversation, &Conversation::ended, this,
            [this](comlink::Ending ending, const QString& message, const QString& hint) {
                if (ending == comlink::Ending::Complete)
                    bar_.hide();
                // On the way out of a closing program a failure is not worth a box.
                else if (ending == comlink::Ending::Failed && !com_.pump().Terminated())
                    MessageBox::Error(this, message, hint);
            });
    conversation_ = &conversation;
    const comlink::Ending ending = conversation.run();
    conversation_ = nullptr;
    if (recorder && recorder->result())
        tellJournalResult(*recorder->result());
    return ending;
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

void TDinCrtl::abortClick() {
    // Closing a port is not expected to fail; should it, say so rather than let it escape.
    try {
        if (conversation_ != nullptr)
            conversation_->abort();
        else
            com_.ClosePort();
    } catch (const std::exception& e) {
        MessageBox::Error(nullptr, QString::fromUtf8(e.what()));
    }
}

} // namespace ui
