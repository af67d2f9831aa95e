#pragma once

#include "SerialDevice.h"

#include <QByteArray>
#include <QTimer>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace comlink {

class TickClock;

// A radio modem on the far end of the wire, inside the program: every port opens onto it, and it
// answers the two conversations as the unit does, so the program can be tried without hardware.
// Raising DTR holds the unit in reset; dropping it again lets the unit start, and it sends its text
// line. In its command state "1" makes it send "R" and its 128-byte memory, and "2" makes it send
// its prompt ">" and then take eight-byte blocks (0xA0, address, six bytes), storing the six bytes
// at the address and answering each block with ">", until the end byte 0xFF. Its bytes go out at
// the pace of a 9600-baud line, measured on the program's tick clock.
class SimUnit : public SerialDevice {
    Q_OBJECT
public:
    using MemoryBytes = std::array<std::uint8_t, 128>;

    // Ten bit times (start, eight data bits, stop) at 9600 baud.
    static constexpr double kByteMs = 10.0 * 1000.0 / 9600.0;
    static constexpr std::uint8_t kReadCommand = 0x31;
    static constexpr std::uint8_t kReadAnswer = 0x52;
    static constexpr std::uint8_t kProgramCommand = 0x32;
    static constexpr std::uint8_t kPrompt = 0x3E;
    static constexpr std::uint8_t kBlockMarker = 0xA0;
    static constexpr std::uint8_t kEndByte = 0xFF;
    static constexpr int kBlockSize = 8;

    // Ways of misbehaving, for trying out how the program copes with a difficult unit.
    struct Options {
        bool silent = false;                        // sends nothing at all
        QByteArray line = "DIN radiomodem SIM\r\n"; // the text line it starts with
        QByteArray noiseBeforeLine;                 // sent before the text line
        QByteArray noiseBeforeReadAnswer;           // sent before "R"
        QByteArray noiseBeforePrompt;               // sent before every ">"
        int imageBytes = 128;                       // memory bytes sent after "R"
        bool promptTwice = false;                   // every ">" is sent twice
        int answeredBlocks = -1;                    // blocks answered before it falls silent;
                                                    // -1 answers them all
        // Told when the first block it leaves unanswered has been heard whole: from then on the
        // program can only be waiting for a ">" that will not come.
        std::function<void()> fellSilent;
        int answerDelayMs = 0; // tick-clock ms between a request and the start of its answer
        // The block with this address is answered with ">" as usual, but its first data byte is
        // stored with bit 5 flipped (XOR 0x20): a letter there changes case, a zero byte becomes
        // a blank. -1 stores every block as sent.
        int wrongBlockAddress = -1;
    };
    Options options;

    explicit SimUnit(const TickClock& clock, QObject* parent = nullptr);
    ~SimUnit() override;

    // The setup memory a unit comes with: master, two systems, 0 h 5 min 0 s between forced
    // transmissions, 0xFF in every byte the setup does not use.
    static MemoryBytes FactoryMemory();
    // Whether address starts one of the blocks a programming sends: 0, 4, then 10 to 112 in
    // steps of 6.
    static bool IsBlockAddress(int address);
    // The block address a command line names, or an error for the operator in error.
    static std::optional<int> BlockAddressArgument(const QString& text, QString& error);

    const MemoryBytes& Memory() const { return memory_; }
    MemoryBytes& Memory() { return memory_; }

    int Open(const QString& path) override;
    bool IsOpen() const override { return open_; }
    void Close() override;
    int SetTimeouts() override;
    int ApplyLine(const LineSettings& line) override;
    int SetQueueSizes(int input, int output) override;
    int SetDtr(bool raised) override;
    int BytesWaiting() override;
    int Read(char* buffer, int n) override;
    WriteResult Write(const char* buffer, int n, int timeoutMs) override;

private:
    enum class State { Reset, Command, Program };

    struct Outgoing {
        std::uint8_t byte;
        double dueMs; // tick-clock time at which its stop bit has gone out
    };

    double NowMs() const;
    void Hear(std::uint8_t byte, double arrivalMs);
    void Answer(const QByteArray& bytes, double requestMs);
    void Prompt(double requestMs);
    void DropOutput();
    void Schedule();
    void Deliver();

    const TickClock& clock_;
    MemoryBytes memory_;
    bool open_ = false;
    bool dtr_ = false;
    State state_ = State::Reset;
    QByteArray block_;
    int blocksStored_ = 0;
    double inLineFreeMs_ = 0;  // when the line towards the unit is free again
    double outLineFreeMs_ = 0; // when the unit's own line is free again
    std::deque<Outgoing> outgoing_;
    QByteArray received_; // arrived at the program's side, not yet read
    QTimer delivery_;
};

} // namespace comlink
