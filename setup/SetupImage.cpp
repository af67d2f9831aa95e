#include "SetupImage.h"

#include "Win1252.h"

#include <algorithm>
#include <optional>

namespace setup {

namespace {

using IdBytes = std::array<std::uint8_t, kIdLength>;

int SlotOffset(int slot) {
    return kFirstSlot + kSlotSize * (slot - 1);
}

// An ID that fills its three bytes, or nothing. A character without a Windows-1252 byte cannot be
// typed into an ID field; should one turn up all the same, its row counts as incomplete rather
// than being stored as some other character.
std::optional<IdBytes> ToIdBytes(const QString& text) {
    if (text.size() != kIdLength) {
        return std::nullopt;
    }
    IdBytes bytes{};
    for (int i = 0; i < kIdLength; ++i) {
        const auto byte = CharToWin1252(text[i]);
        if (!byte) {
            return std::nullopt;
        }
        bytes[i] = *byte;
    }
    return bytes;
}

// The text an ID field shows for three image bytes: like a window text, it ends at a zero byte.
QString IdText(const SetupImageBytes& image, int offset) {
    QString text;
    for (int i = 0; i < kIdLength; ++i) {
        const std::uint8_t byte = image[offset + i];
        if (byte == 0) {
            break;
        }
        text.append(Win1252ToChar(byte));
    }
    return text;
}

void PutId(SetupImageBytes& image, int offset, const IdBytes& id) {
    for (int i = 0; i < kIdLength; ++i) {
        image[offset + i] = id[i];
    }
}

} // namespace

bool CompleteId(const QString& text) {
    return ToIdBytes(text).has_value();
}

bool CompleteRow(const IdPair& row) {
    return CompleteId(row.master) && CompleteId(row.slave);
}

bool MasterImage(const SetupImageBytes& image) {
    return (image[kModeByte] & 0x01) != 0;
}

SetupImageBytes CollectImage(const Setup& shown) {
    SetupImageBytes image;
    image.fill(0xFF);
    if (shown.rows.empty()) {
        return image;
    }
    const bool master = shown.mode == Mode::Master;

    // Complete rows fill the slots from slot 1 on, skipping incomplete rows, so that a window
    // rebuilt from the image shows every complete row. Rows past the image's last slot are left
    // out rather than written beyond it.
    int complete = 0;
    for (const IdPair& row : shown.rows) {
        if (complete == kSlotCount) {
            break;
        }
        const auto masterId = ToIdBytes(row.master);
        if (!masterId) {
            continue;
        }
        const auto slaveId = ToIdBytes(row.slave);
        if (!slaveId) {
            continue;
        }
        ++complete;
        const int offset = SlotOffset(complete);
        PutId(image, offset, master ? *masterId : *slaveId);
        PutId(image, offset + kIdLength, master ? *slaveId : *masterId);
        image[offset + 6] = 0x00;
        image[offset + 7] = 0x00;
    }

    image[kRowCountByte] = static_cast<std::uint8_t>(complete);
    if (master) {
        image[kModeByte] = 0x01;
        // High byte first, from a signed 32-bit value with truncating division: an hour list
        // that shows nothing (-1) enters the sum as it is.
        const auto v =
            static_cast<std::int32_t>((static_cast<std::int64_t>(shown.hour) * 3600 +
                                       static_cast<std::int64_t>(shown.min) * 60 + shown.sek) *
                                      5);
        image[kIntervalHighByte] = static_cast<std::uint8_t>(v / 256);
        image[kIntervalLowByte] = static_cast<std::uint8_t>(v % 256);
    } else {
        image[kModeByte] = 0x00;
        image[kIntervalHighByte] = 0x00;
        image[kIntervalLowByte] = 0x00;
    }
    return image;
}

Setup ShowImage(const SetupImageBytes& image, const Setup& before) {
    const int count = image[kRowCountByte];
    Setup shown;

    if (MasterImage(image)) {
        shown.mode = Mode::Master;
        // A count past the last slot names rows the image does not hold: none of them is shown,
        // and with no row to show the interval by, the lists keep what they showed.
        if (count < 1 || count > kSlotCount) {
            shown.hour = before.hour;
            shown.min = before.min;
            shown.sek = before.sek;
            return shown;
        }
        for (int r = 1; r <= count; ++r) {
            const int offset = SlotOffset(r);
            shown.rows.push_back({IdText(image, offset), IdText(image, offset + kIdLength)});
        }
        // Whole seconds; a remainder of 0.2 to 0.8 s is dropped. From three hours on the hour
        // list has no item to show and shows nothing.
        const int seconds = (image[kIntervalHighByte] * 256 + image[kIntervalLowByte]) / 5;
        const int hour = seconds / 3600;
        shown.hour = hour < kHourItems ? hour : -1;
        shown.min = seconds % 3600 / 60;
        shown.sek = seconds % 60;
        return shown;
    }

    // Slave mode always has its one row. Any count from 1 on means the image holds a system, and
    // slot 1 always exists; only a count of 0 (a slave window whose row was incomplete) leaves it
    // empty.
    shown.mode = Mode::Slave;
    IdPair row;
    if (count >= 1) {
        const int offset = SlotOffset(1);
        row.slave = IdText(image, offset);
        row.master = IdText(image, offset + kIdLength);
    }
    shown.rows.push_back(row);
    shown.hour = 0;
    shown.min = 0;
    shown.sek = 0;
    return shown;
}

int RowsCreated(const SetupImageBytes& image) {
    const int count = image[kRowCountByte];
    if (MasterImage(image)) {
        return count >= 1 && count <= kSlotCount ? count : 0;
    }
    // Slave mode creates the rows its count names before it keeps only the first, but never more
    // than the image has slots for: a count past them grows the window as 14 rows do and no
    // further.
    return std::clamp(count, 1, kSlotCount);
}

Setup WindowStartSetup() {
    return Setup{Mode::Master, {IdPair{}}, 0, 5, 0};
}

SetupImageBytes ProgrammedImage(const SetupImageBytes& file) {
    return CollectImage(ShowImage(file, WindowStartSetup()));
}

} // namespace setup
