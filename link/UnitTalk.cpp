#include "UnitTalk.h"

#include "setup/Win1252.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace comlink {

namespace {

constexpr int kBaudRate = 9600;
constexpr std::uint8_t kStopBits = 1;
constexpr std::uint8_t kDataBits = 8;
constexpr char kParity = 'N';

constexpr double kDtrPulseSeconds = 2.0;
constexpr double kAfterLineSeconds = 0.5;
constexpr double kBeforeDtrSeconds = 0.5;

constexpr std::uint8_t kLineFeed = 0x0A;
constexpr std::uint8_t kReadCommand = 0x31;    // "1"
constexpr std::uint8_t kReadAnswer = 0x52;     // "R"
constexpr std::uint8_t kProgramCommand = 0x32; // "2"
constexpr std::uint8_t kPrompt = 0x3E;         // ">"
constexpr std::uint8_t kBlockMarker = 0xA0;
constexpr std::uint8_t kEndByte = 0xFF;

constexpr int kBlockData = 6;
// The block after the one at 0 starts at 4, so the interval bytes 4 and 5 go out twice; the last
// block starts at 112 and bytes 118..127 never leave the program.
constexpr int kSecondBlock = 4;
constexpr int kAddressLimit = 117;

constexpr int kBarMax = 127;

const QString kReadingText = QStringLiteral("Læser opsætningsdata");
const QString kProgrammingText = QStringLiteral("Målestation programmeres");

// A conversation stops at an abort test when the operator has aborted, and also once the program
// is ending: the main window is going away, so nothing more is sent and nothing of the windows is
// touched.
// It also stops once the line has failed: the port was closed at once and the failure reported;
// the conversation ends as an abort would, without sending or changing DTR any more, so no
// second error follows the first.
bool LineLost(TComUnit& com) {
    return com.Comm1.LineFailed();
}

bool Stopped(TComUnit& com, const ConversationUi& ui) {
    return com.Pump().Terminated() || ui.AbortFlag() || LineLost(com);
}

} // namespace

UnitTalk::UnitTalk(TComUnit& com, ConversationUi& ui, setup::SetupImageBytes& image)
    : com_(com), ui_(ui), image_(image) {}

bool UnitTalk::Handshake(const QString& workingText) {
    // A failed line has closed the port, so it is opened afresh here.
    if (!com_.PortOpen())
        com_.OpenPort(ui_.GetPortName(), kBaudRate, kStopBits, kDataBits, kParity);
    com_.ClearBuffer();
    com_.SetDTR(true);
    com_.Delay(kDtrPulseSeconds);
    if (Stopped(com_, ui_))
        return false;
    com_.SetDTR(false);
    QByteArray line;
    com_.ReadUntil(line, kLineFeed);
    if (Stopped(com_, ui_))
        return false;
    ui_.SetStatusText(workingText);
    ui_.SetUnitText(setup::Win1252Decode(line));
    com_.Delay(kAfterLineSeconds);
    // An abort in this wait is met by the next write, which finds the port closed.
    return !com_.Pump().Terminated() && !LineLost(com_);
}

void UnitTalk::ReadUnit() {
    ui_.Prepare();
    ui_.ShowBar();
    ui_.SetBarPosition(0);
    ui_.SetBarStep(1);
    if (!Handshake(kReadingText))
        return;
    com_.SendByte(kReadCommand);
    QByteArray answer;
    com_.ReadUntil(answer, kReadAnswer);
    if (Stopped(com_, ui_))
        return;

    MessagePump& pump = com_.Pump();
    for (std::size_t n = 0; n < image_.size(); ++n) {
        // Block in the event loop only after a test has found the ring empty: a byte can only
        // arrive through an event, and so can an abort or the end of the program.
        bool ringWasEmpty = false;
        for (;;) {
            if (ringWasEmpty)
                pump.WaitForMessages();
            else
                pump.ProcessMessages();
            if (pump.Terminated() || ui_.AbortFlag() || LineLost(com_))
                return;
            if (com_.RxCount > 0)
                break;
            ringWasEmpty = true;
        }
        image_[n] = com_.GetByte();
        ui_.StepIt();
    }

    ui_.ClearAndShowImage();
    com_.Delay(kBeforeDtrSeconds);
    if (pump.Terminated() || LineLost(com_))
        return;
    com_.SetDTR(true);
    ui_.HideBar();
}

void UnitTalk::WriteUnit() {
    ui_.CollectImage();
    // The blocks go out from this copy: a file loaded or saved while the conversation waits
    // rewrites the image, and the unit must not be given a mixture of two setups.
    const setup::SetupImageBytes blocks = image_;

    ui_.Prepare();
    ui_.ShowBar();
    ui_.SetBarMax(kBarMax);
    ui_.SetBarPosition(0);
    ui_.SetBarStep(kBlockData);
    if (!Handshake(kProgrammingText))
        return;
    com_.SendByte(kProgramCommand);
    QByteArray answer;
    com_.ReadUntil(answer, kPrompt);
    if (Stopped(com_, ui_))
        return;

    int address = 0;
    while (address < kAddressLimit) {
        com_.SendByte(kBlockMarker);
        com_.SendByte(std::uint8_t(address));
        for (int i = 0; i < kBlockData; ++i)
            com_.SendByte(blocks[std::size_t(address + i)]);
        answer.clear();
        com_.ReadUntil(answer, kPrompt);
        if (Stopped(com_, ui_))
            return;
        ui_.StepIt();
        address = address == 0 ? kSecondBlock : address + kBlockData;
    }

    com_.SendByte(kEndByte);
    com_.Delay(kBeforeDtrSeconds);
    if (com_.Pump().Terminated() || LineLost(com_))
        return;
    com_.SetDTR(true);
    ui_.HideBar();
}

} // namespace comlink
