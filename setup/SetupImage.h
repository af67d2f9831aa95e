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
// Where the image keeps what the window shows: the number of systems, the interval between forced
// transmissions (0.2 s units, high byte first) and the mode (bit 0: master); each ID is three
// bytes of a slot.
constexpr int kRowCountByte = 1;
constexpr int kIntervalHighByte = 4;
constexpr int kIntervalLowByte = 5;
constexpr int kModeByte = 6;
constexpr int kIdLength = 3;
// HourB's items: 0, 1 and 2 hours; from 3 hours on it shows nothing. MinB's and SekB's: 0 to 59.
constexpr int kHourItems = 3;
constexpr int kMinuteItems = 60;
constexpr int kSecondItems = 60;

// Whether image is a master's setup (bit 0 of the mode byte); the rest of that byte is ignored.
bool MasterImage(const SetupImageBytes& image);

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

// Whether an ID field's text is stored: exactly three characters, each with a Windows-1252 byte.
bool CompleteId(const QString& text);
// Whether a row is stored: both its IDs are complete. Only complete rows reach the image.
bool CompleteRow(const IdPair& row);

// All 128 bytes of the image of what a window shows.
SetupImageBytes CollectImage(const Setup& shown);

// What a window shows once it has been rebuilt from image. Only the interval lists of before,
// what the window showed until then, can pass through: a master image without rows to show leaves
// them as they were.
Setup ShowImage(const SetupImageBytes& image, const Setup& before);

// How many ID rows rebuilding a window from image creates before its mode is applied. In slave
// mode all but the first are removed again; the window keeps the height they gave it.
int RowsCreated(const SetupImageBytes& image);

// What a fresh window shows: master, one empty row, 0 h 5 min 0 s. The window starts from it, and
// the command line takes it for the window a file is loaded into.
Setup WindowStartSetup();
// What the window would program after loading file into a fresh window: the image collected from
// what showing file there gives.
SetupImageBytes ProgrammedImage(const SetupImageBytes& file);

} // namespace setup
