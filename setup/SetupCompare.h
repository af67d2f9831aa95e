#pragma once

#include "SetupImage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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
// The bytes of image that a programming sends, kProgrammedBytes, as the journal keeps them.
QByteArray ProgrammedPart(const SetupImageBytes& image);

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

// One field of a comparison table, or one byte that no field shows.
struct TableRow {
    DifferenceKind kind = DifferenceKind::Byte; // which field; Byte for a raw byte
    int system = 0;                             // 1..14 of an Id, else 0
    IdField field = IdField::None;              // of an Id
    int offset = 0;                             // a Byte row's byte, else the field's first byte
    QString label;                              // "Mode", "System 2 MASTER ID", "Byte 40", ...
    QString valueA;                             // what side A shows
    QString valueB;
    QByteArray bytesA; // the bytes behind valueA
    QByteArray bytesB;
    bool differs = false;
    bool operator==(const TableRow&) const = default;
};

// Two setups side by side: the mode, "Tid mellem tvangsuds.", "Antal systemer", each system's
// two IDs by system number, then the bytes no field shows where they differ.
struct ComparisonTable {
    QString nameA; // the two sides as the operator knows them: "vinduet", "enheden", "filen"
    QString nameB;
    ByteRange range;
    std::vector<TableRow> rows;
    // What the operator should know beside the rows, e.g. which rows of the window are not sent.
    QStringList notes;

    bool Equal() const;
    int DifferenceCount() const;
    // "Ingen forskel: vinduet og enheden er ens i byte 0–117." or the number of differences.
    QString Summary() const;
    // The summary, the rows in aligned columns with each differing row marked "*", and the notes:
    // plain text to copy into an e-mail.
    QString Text() const;
};

// a and b as a table, each side read by its own mode; a row differs exactly where CompareImages
// finds a difference, so the table is equal exactly when the bytes in range are.
ComparisonTable CompareImagesTable(const SetupImageBytes& a, const SetupImageBytes& b,
                                   ByteRange range, const QString& nameA, const QString& nameB);

// What the window shows (side A, "vinduet": the rows as typed, complete or not, and the interval
// as its lists show it) against a unit or a file (side B) as the window would show that. Equal
// only when every field shown is the same on both sides and what the window would send,
// CollectImage(shown), equals other in range; so a row the window shows but does not send is
// always a difference, and the notes say why it is not sent.
ComparisonTable CompareShown(const Setup& shown, const SetupImageBytes& other, ByteRange range,
                             const QString& nameB = QStringLiteral("enheden"));

} // namespace setup
