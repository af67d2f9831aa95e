#include "SetupImage.h"

#include "Win1252.h"

#include <algorithm>
#include <optional>

namespace setup {

SetupImageBytes SetupImage{};

namespace {

constexpr int kRowCountByte = 1;
constexpr int kIntervalHighByte = 4;
constexpr int kIntervalLowByte = 5;
constexpr int kModeByte = 6;
constexpr int kIdLength = 3;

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

void CollectImage(const SetupView& view, SetupImageBytes& image) {
    image.fill(0xFF);
    const int rowCount = view.GetRowCount();
    if (rowCount < 1) {
        return;
    }
    const bool master = view.MasterChecked();

    // Complete rows fill the slots from slot 1 on, skipping incomplete rows, so that a window
    // rebuilt from the image shows every complete row. Rows past the image's last slot are left
    // out rather than written beyond it.
    int complete = 0;
    for (int r = 1; r <= rowCount && complete < kSlotCount; ++r) {
        const auto masterId = ToIdBytes(view.MasterIdText(r));
        if (!masterId) {
            continue;
        }
        const auto slaveId = ToIdBytes(view.SlaveIdText(r));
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
        // High byte first, from a signed 32-bit value with truncating division: an hour selector
        // that shows nothing (-1) enters the sum as it is.
        const auto v = static_cast<std::int32_t>(
            (static_cast<std::int64_t>(view.HourIndex()) * 3600 +
             static_cast<std::int64_t>(view.MinIndex()) * 60 + view.SekIndex()) *
            5);
        image[kIntervalHighByte] = static_cast<std::uint8_t>(v / 256);
        image[kIntervalLowByte] = static_cast<std::uint8_t>(v % 256);
    } else {
        image[kModeByte] = 0x00;
        image[kIntervalHighByte] = 0x00;
        image[kIntervalLowByte] = 0x00;
    }
}

void ShowImage(SetupView& view, const SetupImageBytes& image) {
    const int count = image[kRowCountByte];
    const bool master = (image[kModeByte] & 0x01) != 0;
    int rows = 0;
    if (master) {
        // A count past the last slot names rows the image does not hold: none of them is shown.
        rows = count <= kSlotCount ? count : 0;
    } else {
        // Slave mode keeps row 1 of whatever count names rows, and that row shows slot 1: a unit
        // whose count byte is out of range still shows its IDs, so that a later programming does
        // not wipe them. Rows past the last slot are not made: the window grows as for 14 rows
        // and no further. With a count of 0 the image holds no row (a slave window whose row was
        // incomplete collects to that), so row 1 stays empty: slot 1 holds no IDs then.
        rows = std::clamp(count, 1, kSlotCount);
    }

    view.SetRowCount(rows);
    view.SetMasterChecked(master);
    for (int r = 1; r <= rows; ++r) {
        view.AddIdRow(r);
    }
    view.MasterClick();

    if (view.MasterChecked()) {
        const int shown = view.GetRowCount();
        for (int r = 1; r <= shown && r <= kSlotCount; ++r) {
            const int offset = SlotOffset(r);
            view.SetMasterIdText(r, IdText(image, offset));
            view.SetSlaveIdText(r, IdText(image, offset + kIdLength));
        }
        if (shown >= 1) {
            const int units = image[kIntervalHighByte] * 256 + image[kIntervalLowByte];
            const int seconds = units / 5;
            view.SetHourIndex(seconds / 3600);
            view.SetMinIndex(seconds % 3600 / 60);
            view.SetSekIndex(seconds % 60);
        }
    } else {
        if (count >= 1 && view.GetRowCount() >= 1) {
            const int offset = SlotOffset(1);
            view.SetSlaveIdText(1, IdText(image, offset));
            view.SetMasterIdText(1, IdText(image, offset + kIdLength));
        }
        view.SetHourIndex(0);
        view.SetMinIndex(0);
        view.SetSekIndex(0);
    }
}

} // namespace setup
