#pragma once

#include "SetupImage.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace setup {

// The image bytes a comparison looks at, first and last included.
struct ByteRange {
    int first = 0;
    int last = kImageSize - 1;
    bool Contains(int offset) const { return offset >= first && offset <= last; }
    bool operator==(const ByteRange&) const = default;
};

// What a programming sends: bytes 118..127 never reach the unit, so a unit that holds something
// else there still holds exactly what was programmed.
constexpr ByteRange kProgrammedBytes{0, 117};
// Everything a setup file holds: a file is loaded whole, slot 14 included.
constexpr ByteRange kAllBytes{0, kImageSize - 1};

enum class DifferenceKind {
    Mode,     // bit 0 of byte 6
    Interval, // bytes 4 and 5
    RowCount, // byte 1
    Id,       // one ID field of one system
    Byte,     // one byte the window does not interpret
};

enum class IdField { None, MasterId, SlaveId };

// One difference between image A and image B, in the window's terms, with the bytes it rests on.
struct Difference {
    DifferenceKind kind = DifferenceKind::Byte;
    int row = 0;                   // the system (slot) 1..14 of an Id, else 0
    IdField field = IdField::None; // of an Id
    int offset = 0;                // A's first byte; a Byte difference's byte
    QString textA;                 // what A holds, as the operator reads it
    QString textB;
    QByteArray bytesA; // the raw bytes behind textA
    QByteArray bytesB;
    bool operator==(const Difference&) const = default;
};

// Every difference between a and b within range, in the order of the image: row count, interval,
// mode, then system by system. Each side's ID fields are read by that side's own mode, so that a
// slave image (SLAVE ID first in its slot) and a master image compare field by field. Empty
// exactly when the bytes in range are equal.
std::vector<Difference> CompareImages(const SetupImageBytes& a, const SetupImageBytes& b,
                                      ByteRange range);

// One difference on one line, e.g. System 2, SLAVE ID: vinduet "ABC" (41 42 43), enheden "ABD"
// (41 42 44). The names are the two sides as the operator knows them.
QString DifferenceText(const Difference& difference, const QString& nameA, const QString& nameB);

// The whole outcome for the operator: that the two are equal, or a count and one line per
// difference.
QString ComparisonText(const std::vector<Difference>& differences, const QString& nameA,
                       const QString& nameB, ByteRange range);

} // namespace setup
