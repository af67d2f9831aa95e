#include "Conversation.h"

#include "PortLocks.h"
#include "UnitProtocol.h"

#include "setup/Win1252.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace comlink {

using namespace protocol;

QString PhaseText(Phase phase) {
    switch (phase) {
    case Phase::PowerCycle:
        return QStringLiteral("Sluk og tænd enheden");
    case Phase::Reading:
        return QStringLiteral("Læser opsætningsdata");
    case Phase::Programming:
        return QStringLiteral("Målestation programmeres");
    }
    return QString();
}

Conversation::Conversation(TComUnit& com, const QString& portName, QObject* parent)
    : QObject(parent), com_(com), portName_(portName) {
    connect(&com_, &TComUnit::lineFailed, this,
            [this](const QString& message) { lineFailure_ = message; });
}

Conversation::~Conversation() = default;

// A conversation stops at an abort test when the operator has aborted, and also once the program
// is ending: the main window is going away, so nothing more is sent and nothing is reported.
// It also stops once the line has failed: the port was closed at once and the failure reported;
// the conversation ends as an abort would, without sending or changing DTR any more, so no
// second error follows the first.
bool Conversation::stopped() const {
    return com_.pump().Terminated() || aborted_ || !givenUp_.isEmpty() || com_.lineHasFailed();
}

Ending Conversation::stopReason() const {
    if (com_.pump().Terminated())
        return Ending::Terminated;
    if (com_.lineHasFailed())
        return Ending::LineLost;
    if (!givenUp_.isEmpty())
        return Ending::Failed;
    return Ending::Aborted;
}

void Conversation::abort() {
    aborted_ = true;
    com_.ClosePort();
}

void Conversation::giveUp(const QString& message) {
    givenUp_ = message;
    try {
        com_.ClosePort();
    } catch (const std::exception&) {
        // The port is given up either way; the conversation ends at its next test.
    }
}

Ending Conversation::run() {
    aborted_ = false;
    givenUp_.clear();
    lineFailure_.clear();
    Ending ending = Ending::Complete;
    QString message;
    QString hint;
    try {
        ending = talk();
    } catch (const ECommError& e) {
        ending = Ending::Failed;
        message = e.Message();
        // A port that could not be opened: the device and what to do about it.
        if (!e.DevicePath().isEmpty())
            hint = OpenFailureHint(e.Code(), e.DevicePath(), PortLocks::Folder(),
                                   QStringLiteral("/proc"), portListing_);
        // The write or DTR change that met the port closed by the stop, not a fault of its own.
        if (!givenUp_.isEmpty() || (aborted_ && quietAbort_)) {
            ending = stopReason();
            hint.clear();
        }
    } catch (const std::exception& e) {
        ending = Ending::Failed;
        message = QString::fromUtf8(e.what());
    }
    if (ending == Ending::LineLost)
        message = lineFailure_;
    else if (ending == Ending::Aborted)
        message.clear();
    else if (ending == Ending::Failed && !givenUp_.isEmpty())
        message = givenUp_;
    emit ended(ending, message, hint);
    return ending;
}

void Conversation::begin() {
    done_ = 0;
    endSent_ = false;
    emit started(totalSteps());
}

void Conversation::step() {
    ++done_;
    emit progressed(done_, totalSteps());
}

Ending Conversation::handshake(Phase working) {
    // A failed line has closed the port, so it is opened afresh here.
    if (!com_.PortOpen())
        com_.OpenPort(portName_, kBaudRate, kStopBits, kDataBits, kParity);
    emit portOpened(portName_, com_.Comm1.OpenDevicePath());
    com_.ClearBuffer();
    com_.SetDTR(true);
    com_.Delay(kDtrPulseSeconds);
    if (stopped())
        return stopReason();
    com_.SetDTR(false);
    QByteArray line;
    com_.ReadUntil(line, kLineFeed);
    if (stopped())
        return stopReason();
    emit phaseChanged(working);
    emit unitText(setup::Win1252Decode(line));
    com_.Delay(kAfterLineSeconds);
    // An abort in this wait is met by the next write, which finds the port closed.
    if (com_.pump().Terminated() || com_.lineHasFailed())
        return stopReason();
    return Ending::Complete;
}

ReadConversation::ReadConversation(TComUnit& com, const QString& portName, QObject* parent)
    : Conversation(com, portName, parent) {}

std::optional<setup::SetupImageBytes> ReadConversation::recordImage() const {
    if (!whole_)
        return std::nullopt;
    return image_;
}

Ending ReadConversation::talk() {
    whole_ = false;
    begin();
    if (const Ending opened = handshake(Phase::Reading); opened != Ending::Complete)
        return opened;
    com_.SendByte(kReadCommand);
    QByteArray answer;
    com_.ReadUntil(answer, kReadAnswer);
    if (stopped())
        return stopReason();

    for (std::size_t n = 0; n < image_.size(); ++n) {
        // Block in the event loop only after a test has found the ring empty: a byte can only
        // arrive through an event, and so can an abort or the end of the program.
        std::optional<std::uint8_t> byte;
        for (bool ringWasEmpty = false; !byte; ringWasEmpty = true) {
            com_.handleEvents(ringWasEmpty);
            if (stopped())
                return stopReason();
            byte = com_.takeByte();
        }
        image_[n] = *byte;
        step();
    }

    whole_ = true;
    emit imageRead(image_);
    com_.Delay(kBeforeDtrSeconds);
    if (com_.pump().Terminated() || com_.lineHasFailed())
        return stopReason();
    com_.SetDTR(true);
    return Ending::Complete;
}

ProgramConversation::ProgramConversation(TComUnit& com, const QString& portName,
                                         const setup::SetupImageBytes& image, QObject* parent)
    : Conversation(com, portName, parent), image_(image) {}

Ending ProgramConversation::talk() {
    begin();
    if (const Ending opened = handshake(Phase::Programming); opened != Ending::Complete)
        return opened;
    com_.SendByte(kProgramCommand);
    QByteArray answer;
    com_.ReadUntil(answer, kPrompt);
    if (stopped())
        return stopReason();

    int address = 0;
    while (address < kAddressLimit) {
        com_.SendByte(kBlockMarker);
        com_.SendByte(std::uint8_t(address));
        for (int i = 0; i < kBlockData; ++i)
            com_.SendByte(image_[std::size_t(address + i)]);
        answer.clear();
        com_.ReadUntil(answer, kPrompt);
        if (stopped())
            return stopReason();
        step();
        address = address == 0 ? kSecondBlock : address + kBlockData;
    }

    com_.SendByte(kEndByte);
    if (!com_.lineHasFailed() && !com_.pump().Terminated())
        markEndSent();
    com_.Delay(kBeforeDtrSeconds);
    if (com_.pump().Terminated() || com_.lineHasFailed())
        return stopReason();
    com_.SetDTR(true);
    return Ending::Complete;
}

} // namespace comlink
