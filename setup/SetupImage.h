#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace setup {

using SetupImageBytes = std::array<std::uint8_t, 128>;

// The one setup image of the program: laid out as the unit's setup memory and as a setup file.
extern SetupImageBytes SetupImage;

constexpr int kImageSize = 128;
constexpr int kSlotCount = 14;
constexpr int kFirstSlot = 16;
constexpr int kSlotSize = 8;

// What the image needs of the main window. Rows are numbered from 1.
class SetupView {
public:
    virtual ~SetupView() = default;

    virtual bool MasterChecked() const = 0;
    // Selecting Master when it was not selected runs MasterClick; deselecting runs nothing.
    virtual void SetMasterChecked(bool checked) = 0;
    virtual int GetRowCount() const = 0;
    virtual void SetRowCount(int count) = 0;
    // Creates the two empty ID fields of row r (the caller keeps RowCount).
    virtual void AddIdRow(int r) = 0;
    virtual void MasterClick() = 0;
    virtual QString MasterIdText(int r) const = 0;
    virtual QString SlaveIdText(int r) const = 0;
    virtual void SetMasterIdText(int r, const QString& text) = 0;
    virtual void SetSlaveIdText(int r, const QString& text) = 0;
    // ItemIndex of HourB, MinB, SekB: -1 while nothing is selected; an index without an item
    // clears the selection.
    virtual int HourIndex() const = 0;
    virtual int MinIndex() const = 0;
    virtual int SekIndex() const = 0;
    virtual void SetHourIndex(int index) = 0;
    virtual void SetMinIndex(int index) = 0;
    virtual void SetSekIndex(int index) = 0;
};

// Rebuilds all 128 bytes of image from the window.
void CollectImage(const SetupView& view, SetupImageBytes& image);
// Rebuilds the window from image; the window has no ID rows when it is called.
void ShowImage(SetupView& view, const SetupImageBytes& image);

} // namespace setup
