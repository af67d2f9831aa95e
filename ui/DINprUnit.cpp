#include "DINpr.h"

#include "link/UnitTalk.h"
#include "setup/SetupImage.h"

#include <QApplication>
#include <QScopeGuard>

namespace ui {

// One conversation at a time: a second one would run inside the first one's wait, share its port,
// ring and progress window, and leave the first to talk to the unit out of turn afterwards.

void TDinCrtl::ReadUnitClick() {
    if (talking_) {
        QApplication::beep();
        return;
    }
    talking_ = true;
    const auto done = qScopeGuard([this] { talking_ = false; });
    Guarded([this] { comlink::UnitTalk(com_, *this, setup::SetupImage).ReadUnit(); });
}

void TDinCrtl::WriteUnitClick() {
    if (talking_) {
        QApplication::beep();
        return;
    }
    talking_ = true;
    const auto done = qScopeGuard([this] { talking_ = false; });
    Guarded([this] { comlink::UnitTalk(com_, *this, setup::SetupImage).WriteUnit(); });
}

} // namespace ui
