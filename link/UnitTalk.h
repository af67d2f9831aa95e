#pragma once

#include "ConversationUi.h"
#include "DataCom.h"

#include "setup/SetupImage.h"

namespace comlink {

// The two conversations with the unit: reading its setup memory and programming it.
class UnitTalk {
public:
    UnitTalk(TComUnit& com, ConversationUi& ui, setup::SetupImageBytes& image);

    void ReadUnit();
    void WriteUnit();

private:
    // Returns false when the conversation ends at one of the handshake's abort tests.
    bool Handshake(const QString& workingText);

    TComUnit& com_;
    ConversationUi& ui_;
    setup::SetupImageBytes& image_;
};

} // namespace comlink
