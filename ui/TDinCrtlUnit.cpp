/*
 * Starts a read or a programming from the window's clicks, each dropped while talk_ is busy.
 */
#include "TDinCrtl.h"

#include "link/Conversation.h"
#include "link/Runner.h"
#include "setup/SetupImage.h"

namespace ui {

bool TDinCrtl::talking() const {
    return talk_.talking();
}

QString TDinCrtl::journalFolder() const {
    return runner_.journalFolder();
}

void TDinCrtl::ReadUnitClick() {
    if (talk_.busy())
        return;
    talk_.read(portName_, {}, [this](comlink::Conversation& conversation) {
        // The cast holds only if read hands over a ReadConversation; the image comes by signal, so
        // the result goes unused.
        connect(static_cast<comlink::ReadConversation*>(&conversation),
                &comlink::ReadConversation::imageRead, this, &TDinCrtl::clearAndShowImage);
    });
}

void TDinCrtl::WriteUnitClick() {
    if (talk_.busy())
        return;
    CollectImage();
    talk_.program(portName_, setupImage_);
}

} // namespace ui
