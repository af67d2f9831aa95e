#include "FuzzSupport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz {

namespace {

using setup::kModeByte;
using setup::kRowCountByte;
// The longest interval the lists can show: 2 h 59 min 59 s in fifths of a second.
constexpr int kLongestInterval = (2 * 3600 + 59 * 60 + 59) * 5;

int Interval(const setup::SetupImageBytes& image) {
    return image[4] * 256 + image[5];
}

} // namespace

// Whether a collected image comes back unchanged from the window. Two kinds do not: a master
// image that holds no complete row shows no rows, which collects as all 0xFF; and an interval the
// lists cannot show (three hours or more, where the hour list shows nothing and its -1 enters the
// sum, or one that is not a whole number of seconds) collects as another one.
bool Stable(const setup::SetupImageBytes& collected) {
    if ((collected[kModeByte] & 0x01) == 0)
        return true;
    bool allFF = true;
    for (std::uint8_t byte : collected)
        allFF = allFF && byte == 0xFF;
    if (allFF)
        return true;
    const int count = collected[kRowCountByte];
    const int interval = Interval(collected);
    return count >= 1 && count <= setup::kSlotCount && interval % 5 == 0 &&
           interval <= kLongestInterval;
}

// Whether a slave image shows and collects its unit's IDs: slave mode keeps row 1 for any count
// from 1 to 255 and fills it from slot 1, so where both IDs there are three characters long (no
// zero byte cuts them short), the collected image holds them in slot 1 with a count of 1. Only a
// count of 0 holds no row.
bool SlaveIdsKept(const setup::SetupImageBytes& input, const setup::SetupImageBytes& collected) {
    if ((input[kModeByte] & 0x01) != 0 || input[kRowCountByte] == 0)
        return true;
    const auto slot = input.begin() + setup::kFirstSlot;
    if (std::find(slot, slot + 6, std::uint8_t(0)) != slot + 6)
        return true;
    return collected[kRowCountByte] == 1 && (collected[kModeByte] & 0x01) == 0 &&
           std::equal(slot, slot + 6, collected.begin() + setup::kFirstSlot);
}

void Fail(const char* condition, const char* file, int line, const QString& detail) {
    std::fprintf(stderr, "\n%s:%d: check failed: %s\n%s\n", file, line, condition,
                 qPrintable(detail));
    std::fflush(stderr);
    std::abort();
}

setup::SetupImageBytes SampleImage() {
    setup::SetupImageBytes image;
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t(i * 37 + 11);
    image[1] = 2;
    image[4] = 0xC0; // 2 h 43 min 54 s
    image[5] = 0x12;
    image[6] = 0x01;
    std::memcpy(image.data() + 16, "ABC123\0\0DEF456\0\0", 16);
    return image;
}

QString Hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' '));
}

QString Hex(const setup::SetupImageBytes& image) {
    return Hex(Bytes(image));
}

} // namespace fuzz
