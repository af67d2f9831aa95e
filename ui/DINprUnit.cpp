#include "DINpr.h"

#include "link/UnitTalk.h"
#include "setup/SetupImage.h"
#include "ui/MessageBox.h"
#include "ui/PBar.h"

#include <QApplication>

namespace ui {

// One conversation at a time: a second one would run inside the first one's wait, share its port,
// ring and progress window, and leave the first to talk to the unit out of turn afterwards.

void TDinCrtl::ReadUnitClick() {
    if (conversation_ != nullptr) {
        QApplication::beep();
        return;
    }
    comlink::ReadConversation read(com_, PortName);
    connect(&read, &comlink::ReadConversation::ImageRead, this, &TDinCrtl::ClearAndShowImage);
    Talk(read);
}

void TDinCrtl::WriteUnitClick() {
    if (conversation_ != nullptr) {
        QApplication::beep();
        return;
    }
    CollectImage();
    comlink::ProgramConversation program(com_, PortName, setupImage_);
    Talk(program);
}

void TDinCrtl::Talk(comlink::Conversation& conversation) {
    using comlink::Conversation;
    connect(&conversation, &Conversation::Started, this, [this] {
        bar_.Prepare();
        bar_.show();
        bar_.raise();
        bar_.activateWindow();
    });
    connect(&conversation, &Conversation::BarMax, &bar_, &TBar::SetMax);
    connect(&conversation, &Conversation::BarPosition, &bar_, &TBar::SetPosition);
    connect(&conversation, &Conversation::BarStep, &bar_, &TBar::SetStep);
    connect(&conversation, &Conversation::Stepped, &bar_, &TBar::StepIt);
    connect(&conversation, &Conversation::StatusText, &bar_, &TBar::SetStatusText);
    connect(&conversation, &Conversation::UnitText, this, &TDinCrtl::SetUnitText);
    connect(&conversation, &Conversation::Ended, this,
            [this](comlink::Ending ending, const QString& message, const QString& hint) {
                if (ending == comlink::Ending::Complete)
                    bar_.hide();
                // On the way out of a closing program a failure is not worth a box.
                else if (ending == comlink::Ending::Failed && !com_.Pump().Terminated())
                    MessageBox::Error(this, message, hint);
            });
    conversation_ = &conversation;
    conversation.Run();
    conversation_ = nullptr;
}

void TDinCrtl::AbortClick() {
    // Closing a port is not expected to fail; should it, say so rather than let it escape.
    try {
        if (conversation_ != nullptr)
            conversation_->Abort();
        else
            com_.ClosePort();
    } catch (const std::exception& e) {
        MessageBox::Error(nullptr, QString::fromUtf8(e.what()));
    }
}

} // namespace ui
