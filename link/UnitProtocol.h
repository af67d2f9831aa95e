#pragma once

#include <cstdint>

namespace comlink::protocol {

// The unit's line and the bytes of its two conversations, for the one-unit conversations and the
// bench's alike: a unit on the bench must hear exactly what it hears alone.

constexpr int kBaudRate = 9600;
constexpr std::uint8_t kStopBits = 1;
constexpr std::uint8_t kDataBits = 8;
constexpr char kParity = 'N';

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

} // namespace comlink::protocol
