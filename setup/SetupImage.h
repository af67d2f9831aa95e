#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace setup {

using SetupImageBytes = std::array<std::uint8_t, 128>;

// A setup image is laid out as the unit's setup memory and as a setup file.

constexpr int kImageSize = 128;
constexpr int kSlotCount = 14;
constexpr int kFirstSlot = 16;
constexpr int kSlotSize = 8;

enum class Mode { Slave, Master };

// The texts of one ID row's two fields.
struct IdPair {
    QString master; // MASTER ID
    QString slave;  // SLAVE ID
    bool operator==(const IdPair&) const = default;
};

// What the main window shows of a setup.
struct Setup {
    Mode mode = Mode::Master;
    // Row r at position r - 1.
    std::vector<IdPair> rows;
    // ItemIndex of HourB, MinB and SekB: the number the list shows, -1 while it shows nothing.
    int hour = 0;
    int min = 0;
    int sek = 0;
    bool operator==(const Setup&) const = default;
};

// All 128 bytes of the image of what a window shows.
SetupImageBytes CollectImage(const Setup& shown);

// What a window shows once it has been rebuilt from image. Only the interval lists of before,
// what the window showed until then, can pass through: a master image without rows to show leaves
// them as they were.
Setup ShowImage(const SetupImageBytes& image, const Setup& before);

// How many ID rows rebuilding a window from image creates before its mode is applied. In slave
// mode all but the first are removed again; the window keeps the height they gave it.
int RowsCreated(const SetupImageBytes& image);

} // namespace setup
