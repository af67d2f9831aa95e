/*
 * Compares setup images field by field and words the result in Danish. Comparison walks two images
 * and gives a list of differences, which DifferenceText and ComparisonText turn into lines. The
 * tables start from rows for the fields, equal or not, and MarkDifferences then lays the same list
 * over them, marking rows and adding those that are lacking. CompareImagesTable fills both sides
 * from images, while CompareShown takes one side from the window's setup and compares the bytes
 * that would be sent for it. The byte range limits which bytes are compared, not which fields a
 * table shows.
 */
#include "SetupCompare.h"

#include "SetupText.h"
#include "Win1252.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <tuple>
#include <utility>

namespace setup {

namespace {

// Copies the bytes, so the result does not depend on the image afterwards. Nothing is checked
// here: offset and length must lie within the image.
QByteArray Slice(const SetupImageBytes& image, int offset, int length) {
    return QByteArray(reinterpret_cast<const char*>(image.data()) + offset, length);
}

// Slots count from 1. With two systems in use, slot 3 reads "ikke i brug" even if old bytes stand
// in it; the bytes shown beside the text then tell two such sides apart.
QString IdShown(const SetupImageBytes& image, int slot, const QByteArray& bytes) {
    if (slot > SystemsInUse(image)) {
        return QStringLiteral("ikke i brug");
    }
    return QLatin1Char('"') + IdText(bytes) + QLatin1Char('"');
}

// Made for a single Run, which moves the list out. It keeps references to both images, so they
// must outlive it.
class Comparison {
public:
    Comparison(const SetupImageBytes& a, const SetupImageBytes& b, ByteRange range)
        : a_(a), b_(b), range_(range) {}

    std::vector<Difference> Run() {
        // The bytes are visited in the order of the image. The plain numbers here fill the gaps
        // between the named bytes; whoever moves a named byte must change them too, or a byte is
        // compared twice or not at all.
        RawByte(0);
        if (range_.Contains(kRowCountByte) && a_[kRowCountByte] != b_[kRowCountByte]) {
            Add(DifferenceKind::RowCount, 0, IdField::None, kRowCountByte, 1,
                QString::number(a_[kRowCountByte]), QString::number(b_[kRowCountByte]));
        }
        RawByte(2);
        RawByte(3);
        Interval();
        Mode();
        for (int offset = 7; offset < kFirstSlot; ++offset) {
            RawByte(offset);
        }
        for (int slot = 1; slot <= kSlotCount; ++slot) {
            Slot(slot);
        }
        return std::move(differences_);
    }

private:
    // offsetB is given where B's field stands at another place than A's; -1 means the same place.
    // The difference records A's offset only.
    void Add(DifferenceKind kind, int row, IdField field, int offsetA, int length, QString textA,
             QString textB, int offsetB = -1) {
        Difference d;
        d.kind = kind;
        d.row = row;
        d.field = field;
        d.offset = offsetA;
        d.textA = std::move(textA);
        d.textB = std::move(textB);
        d.bytesA = Slice(a_, offsetA, length);
        d.bytesB = Slice(b_, offsetB < 0 ? offsetA : offsetB, length);
        differences_.push_back(std::move(d));
    }

    void RawByte(int offset) {
        if (range_.Contains(offset) && a_[offset] != b_[offset]) {
            // Both texts stay empty, which tells DifferenceText and Cell to show the bytes alone.
            Add(DifferenceKind::Byte, 0, IdField::None, offset, 1, QString(), QString());
        }
    }

    void Interval() {
        // The two bytes make one value. Where the range holds only one of them, no interval can be
        // named, so that one is compared as a raw byte; RawByte leaves out the other.
        if (!range_.Contains(kIntervalHighByte) || !range_.Contains(kIntervalLowByte)) {
            RawByte(kIntervalHighByte);
            RawByte(kIntervalLowByte);
            return;
        }
        if (a_[kIntervalHighByte] != b_[kIntervalHighByte] ||
            a_[kIntervalLowByte] != b_[kIntervalLowByte]) {
            Add(DifferenceKind::Interval, 0, IdField::None, kIntervalHighByte, 2, IntervalText(a_),
                IntervalText(b_));
        }
    }

    void Mode() {
        if (!range_.Contains(kModeByte) || a_[kModeByte] == b_[kModeByte]) {
            return;
        }
        // Bits 1 to 7 mean nothing to the window: with the mode bit alike the byte is raw.
        if (MasterImage(a_) == MasterImage(b_)) {
            // So 01 against 03 is a Byte difference, while 00 against 01 is a Mode difference.
            RawByte(kModeByte);
            return;
        }
        const auto name = [](bool master) {
            return master ? QStringLiteral("Master") : QStringLiteral("Slave");
        };
        Add(DifferenceKind::Mode, 0, IdField::None, kModeByte, 1, name(MasterImage(a_)),
            name(MasterImage(b_)));
    }

    void Slot(int slot) {
        // Slot 1 starts at kFirstSlot, slot 3 two slot sizes further on.
        const int start = kFirstSlot + kSlotSize * (slot - 1);
        // The IDs are compared as fields only when all six of their bytes are in range. A range
        // that ends among them leaves the rest to be compared byte by byte below.
        bool idsInRange = true;
        for (int i = 0; i < 2 * kIdLength; ++i) {
            idsInRange = idsInRange && range_.Contains(start + i);
        }
        if (idsInRange) {
            // Each side's fields are found by its own mode. Without the mode byte in the range
            // the modes are not compared, and the fields are then read by A's mode on both sides
            // so that equal bytes never differ.
            const bool masterA = MasterImage(a_);
            const bool masterB = range_.Contains(kModeByte) ? MasterImage(b_) : masterA;
            for (const IdField field : {IdField::MasterId, IdField::SlaveId}) {
                // The mode decides where each ID stands, so this compares field with field rather
                // than place with place. A master and a slave that hold the same IDs at different
                // places give no Id difference; their modes differ and say so.
                const int atA = start + IdFieldPosition(masterA, field == IdField::MasterId);
                const int atB = start + IdFieldPosition(masterB, field == IdField::MasterId);
                const QByteArray bytesA = Slice(a_, atA, kIdLength);
                const QByteArray bytesB = Slice(b_, atB, kIdLength);
                if (bytesA != bytesB) {
                    // atB is passed so that B's bytes are cut from where B keeps the field.
                    Add(DifferenceKind::Id, slot, field, atA, kIdLength, IdShown(a_, slot, bytesA),
                        IdShown(b_, slot, bytesB), atB);
                }
            }
        } else {
            for (int i = 0; i < 2 * kIdLength; ++i) {
                RawByte(start + i);
            }
        }
        // The slot's last two bytes belong to neither ID and are compared raw in either case.
        RawByte(start + 6);
        RawByte(start + 7);
    }

    const SetupImageBytes& a_;
    const SetupImageBytes& b_;
    ByteRange range_;
    std::vector<Difference> differences_;
};

QString ModeName(bool master) {
    return master ? QStringLiteral("Master") : QStringLiteral("Slave");
}

QString FieldName(IdField field) {
    return field == IdField::MasterId ? QStringLiteral("MASTER ID") : QStringLiteral("SLAVE ID");
}

// The system and the field matter only for an ID, the offset only for a raw byte, which leaves the
// switch for the last line.
QString RowLabel(DifferenceKind kind, int system, IdField field, int offset) {
    switch (kind) {
    case DifferenceKind::Mode:
        return QStringLiteral("Mode");
    case DifferenceKind::Interval:
        return QStringLiteral("Tid mellem tvangsuds.");
    case DifferenceKind::RowCount:
        return QStringLiteral("Antal systemer");
    case DifferenceKind::Id:
        return QStringLiteral("System %1 %2").arg(system).arg(FieldName(field));
    case DifferenceKind::Byte:
        break;
    }
    return QStringLiteral("Byte %1").arg(offset);
}

// Does not set differs: that is left to MarkDifferences and, for values the window shows, to
// CompareShown.
TableRow MakeRow(DifferenceKind kind, int system, IdField field, int offset, QString valueA,
                 QString valueB, QByteArray bytesA, QByteArray bytesB) {
    TableRow row;
    row.kind = kind;
    row.system = system;
    row.field = field;
    row.offset = offset;
    row.label = RowLabel(kind, system, field, offset);
    row.valueA = std::move(valueA);
    row.valueB = std::move(valueB);
    row.bytesA = std::move(bytesA);
    row.bytesB = std::move(bytesB);
    return row;
}

// Marks the row each byte difference falls on as differing; a difference that no row shows (a
// byte no field interprets, or a slot that neither side uses) becomes a row of its own.
void MarkDifferences(std::vector<TableRow>& rows, const std::vector<Difference>& differences) {
    for (const Difference& d : differences) {
        // A row is found by kind, system and field, not by offset. A raw byte is kept from
        // matching, so it always gets a row of its own.
        const auto at = std::find_if(rows.begin(), rows.end(), [&](const TableRow& row) {
            return d.kind != DifferenceKind::Byte && row.kind == d.kind && row.system == d.row &&
                   row.field == d.field;
        });
        if (at != rows.end()) {
            // Marks are only ever set here, never taken back, so one that CompareShown made from
            // the values shown stays.
            at->differs = true;
            continue;
        }
        TableRow row =
            MakeRow(d.kind, d.row, d.field, d.offset, d.textA, d.textB, d.bytesA, d.bytesB);
        row.differs = true;
        rows.push_back(std::move(row));
    }
    // Mode first, then the interval and the number of systems, the systems by number, and the
    // raw bytes in the order of the image.
    const auto key = [](const TableRow& row) {
        // An added ID row thus lands among the systems by its number: system 2 has the key (3, 2,
        // …) and comes before byte 7 with (4, 0, …). Raw bytes come after every system, even those
        // that lie inside a slot.
        const int group = row.kind == DifferenceKind::Mode       ? 0
                          : row.kind == DifferenceKind::Interval ? 1
                          : row.kind == DifferenceKind::RowCount ? 2
                          : row.kind == DifferenceKind::Id       ? 3
                                                                 : 4;
        return std::tuple(group, row.system, int(row.field), row.offset);
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const TableRow& x, const TableRow& y) { return key(x) < key(y); });
}

// The interval as the three lists show it; a list that shows nothing is a dash.
QString ListsText(const Setup& s) {
    // Each list's index is shown as the value itself, filled with zeros to its width: 0, 5 and 0
    // give "0:05:00", and with no minute chosen "0:–:00".
    const auto part = [](int index, int width) {
        return index < 0 ? QStringLiteral("–")
                         : QStringLiteral("%1").arg(index, width, 10, QLatin1Char('0'));
    };
    return QStringLiteral("%1:%2:%3").arg(part(s.hour, 1), part(s.min, 2), part(s.sek, 2));
}

// Three forms: the value alone where there are no bytes to name, the bytes alone where no field
// interprets them, otherwise the value with its bytes in brackets.
QString Cell(const QString& value, const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return value;
    }
    if (value.isEmpty()) {
        return HexText(bytes);
    }
    return QStringLiteral("%1 (%2)").arg(value, HexText(bytes));
}

} // namespace

QByteArray ProgrammedPart(const SetupImageBytes& image) {
    // last belongs to the range, hence the + 1: bytes 0 to 117 would be 118 bytes.
    return Slice(image, kProgrammedBytes.first, kProgrammedBytes.last - kProgrammedBytes.first + 1);
}

std::vector<Difference> CompareImages(const SetupImageBytes& a, const SetupImageBytes& b,
                                      ByteRange range) {
    return Comparison(a, b, range).Run();
}

QString DifferenceText(const Difference& d, const QString& nameA, const QString& nameB) {
    const auto side = [](const QString& name, const QString& text, const QByteArray& bytes) {
        if (text.isEmpty()) {
            return name + QLatin1Char(' ') + HexText(bytes);
        }
        return QStringLiteral("%1 %2 (%3)").arg(name, text, HexText(bytes));
    };
    QString label;
    switch (d.kind) {
    case DifferenceKind::Mode:
        label = QStringLiteral("Mode");
        break;
    case DifferenceKind::Interval:
        label = QStringLiteral("Tid mellem tvangsuds.");
        break;
    case DifferenceKind::RowCount:
        label = QStringLiteral("Antal systemer");
        break;
    case DifferenceKind::Id:
        label = QStringLiteral("System %1, %2")
                    .arg(d.row)
                    .arg(d.field == IdField::MasterId ? QStringLiteral("MASTER ID")
                                                      : QStringLiteral("SLAVE ID"));
        break;
    case DifferenceKind::Byte:
        label = QStringLiteral("Byte %1").arg(d.offset);
        break;
    }
    // Both sides go in with one arg call, so that an ID holding "%3" is shown as it is and not
    // taken for a place to fill.
    return QStringLiteral("%1: %2, %3")
        .arg(label, side(nameA, d.textA, d.bytesA), side(nameB, d.textB, d.bytesB));
}

QString ComparisonText(const std::vector<Difference>& differences, const QString& nameA,
                       const QString& nameB, ByteRange range) {
    const QString bytes = QStringLiteral("byte %1–%2").arg(range.first).arg(range.last);
    if (differences.empty()) {
        return QStringLiteral("Ingen forskel: %1 og %2 er ens i %3.").arg(nameA, nameB, bytes);
    }
    QStringList lines;
    // The count and its noun are filled in first and the names last, so that a "%" in a name is
    // not read as a place to fill.
    lines << QStringLiteral("%1 %2 mellem %3 og %4 (%5):")
                 .arg(differences.size())
                 .arg(differences.size() == 1 ? QStringLiteral("forskel")
                                              : QStringLiteral("forskelle"))
                 .arg(nameA, nameB, bytes);
    for (const Difference& d : differences) {
        lines << DifferenceText(d, nameA, nameB);
    }
    return lines.join(QLatin1Char('\n'));
}

bool ComparisonTable::Equal() const {
    return DifferenceCount() == 0;
}

// Counts marked rows, not differences in the bytes. A row that differs both as shown and in its
// bytes counts once, and one that CompareShown marked by its values alone counts too.
int ComparisonTable::DifferenceCount() const {
    return int(
        std::count_if(rows.begin(), rows.end(), [](const TableRow& row) { return row.differs; }));
}

// The same wording as ComparisonText, but with the count of rows; a change to one sentence belongs
// in the other as well.
QString ComparisonTable::Summary() const {
    const QString bytes = QStringLiteral("byte %1–%2").arg(range.first).arg(range.last);
    const int count = DifferenceCount();
    if (count == 0) {
        return QStringLiteral("Ingen forskel: %1 og %2 er ens i %3.").arg(nameA, nameB, bytes);
    }
    return QStringLiteral("%1 %2 mellem %3 og %4 (%5):")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("forskel") : QStringLiteral("forskelle"))
        .arg(nameA, nameB, bytes);
}

QString ComparisonTable::Text() const {
    std::vector<std::array<QString, 3>> cells;
    cells.push_back({QStringLiteral("Felt"), nameA, nameB});
    for (const TableRow& row : rows) {
        // Made printable before the widths are measured, since an ID may hold characters that
        // PrintableLine shows in another way, and the columns would then not line up.
        cells.push_back({PrintableLine(row.label), PrintableLine(Cell(row.valueA, row.bytesA)),
                         PrintableLine(Cell(row.valueB, row.bytesB))});
    }
    std::array<qsizetype, 3> width{};
    for (const auto& line : cells) {
        for (std::size_t c = 0; c < width.size(); ++c) {
            width[c] = std::max(width[c], line[c].size());
        }
    }
    QStringList lines{Summary()};
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The first line of cells is the heading, so line i belongs to row i - 1.
        const bool differs = i > 0 && rows[i - 1].differs;
        QString line = differs ? QStringLiteral("* ") : QStringLiteral("  ");
        line += cells[i][0].leftJustified(width[0]) + QStringLiteral("  ");
        line += cells[i][1].leftJustified(width[1]) + QStringLiteral("  ");
        // The last column is not padded, which keeps blanks off the line's end.
        line += cells[i][2];
        lines << line;
    }
    lines << notes;
    return lines.join(QLatin1Char('\n'));
}

// The rows for mode, interval and number of systems are there whatever the range. Outside the
// range they show their values but are not marked.
ComparisonTable CompareImagesTable(const SetupImageBytes& a, const SetupImageBytes& b,
                                   ByteRange range, const QString& nameA, const QString& nameB) {
    ComparisonTable table{nameA, nameB, range, {}, {}};
    auto& rows = table.rows;
    rows.push_back(MakeRow(DifferenceKind::Mode, 0, IdField::None, kModeByte,
                           ModeName(MasterImage(a)), ModeName(MasterImage(b)),
                           Slice(a, kModeByte, 1), Slice(b, kModeByte, 1)));
    rows.push_back(MakeRow(DifferenceKind::Interval, 0, IdField::None, kIntervalHighByte,
                           IntervalText(a), IntervalText(b), Slice(a, kIntervalHighByte, 2),
                           Slice(b, kIntervalHighByte, 2)));
    rows.push_back(MakeRow(DifferenceKind::RowCount, 0, IdField::None, kRowCountByte,
                           QString::number(a[kRowCountByte]), QString::number(b[kRowCountByte]),
                           Slice(a, kRowCountByte, 1), Slice(b, kRowCountByte, 1)));
    // As in CompareImages: without the mode byte in range both sides are read by A's mode.
    const bool masterA = MasterImage(a);
    const bool masterB = range.Contains(kModeByte) ? MasterImage(b) : masterA;
    // The larger count, so that a system only one side uses still gets its rows, with "ikke i
    // brug" on the other side.
    const int systems = std::max(SystemsInUse(a), SystemsInUse(b));
    for (int slot = 1; slot <= systems; ++slot) {
        const int start = kFirstSlot + kSlotSize * (slot - 1);
        for (const IdField field : {IdField::MasterId, IdField::SlaveId}) {
            const int atA = start + IdFieldPosition(masterA, field == IdField::MasterId);
            const int atB = start + IdFieldPosition(masterB, field == IdField::MasterId);
            const QByteArray bytesA = Slice(a, atA, kIdLength);
            const QByteArray bytesB = Slice(b, atB, kIdLength);
            rows.push_back(MakeRow(DifferenceKind::Id, slot, field, atA, IdShown(a, slot, bytesA),
                                   IdShown(b, slot, bytesB), bytesA, bytesB));
        }
    }
    // Has to come after the rows are in place, or each difference would become a row of its own.
    // Slots above the count of systems come in here, and only if they differ.
    MarkDifferences(rows, CompareImages(a, b, range));
    return table;
}

// Two comparisons meet here. The values the window shows are held against those the other image
// would show, whatever the range; then MarkDifferences adds what differs within the range in the
// bytes that would be sent.
ComparisonTable CompareShown(const Setup& shown, const SetupImageBytes& other, ByteRange range,
                             const QString& nameB) {
    const SetupImageBytes sent = CollectImage(shown);
    // Lists that the other image leaves alone show what the window shows now.
    const Setup otherShown = ShowImage(other, shown);
    const bool masterA = shown.mode == Mode::Master;
    const bool masterB = otherShown.mode == Mode::Master;

    ComparisonTable table{QStringLiteral("vinduet"), nameB, range, {}, {}};
    auto& rows = table.rows;

    TableRow mode =
        MakeRow(DifferenceKind::Mode, 0, IdField::None, kModeByte, ModeName(masterA),
                ModeName(masterB), Slice(sent, kModeByte, 1), Slice(other, kModeByte, 1));
    mode.differs = masterA != masterB;
    rows.push_back(mode);

    // A slave sends no interval, whatever its lists hold.
    const QString unused = QStringLiteral("bruges ikke");
    TableRow interval =
        MakeRow(DifferenceKind::Interval, 0, IdField::None, kIntervalHighByte,
                masterA ? ListsText(shown) : unused, masterB ? IntervalText(other) : unused,
                Slice(sent, kIntervalHighByte, 2), Slice(other, kIntervalHighByte, 2));
    const auto lists = [](const Setup& s) { return std::tuple(s.hour, s.min, s.sek); };
    // With different modes only one side uses an interval, so it differs. Two slaves never differ
    // here, whatever their lists hold, and two masters differ when any of the three lists does.
    interval.differs = masterA != masterB || (masterA && lists(shown) != lists(otherShown));
    rows.push_back(interval);

    // A row with both IDs empty is no row: one "Tilføj System" too many is nothing the operator
    // meant to send, and it neither counts nor moves the rows after it. The bytes still count.
    // Each row with the slot it stands in.
    const auto filled = [](const std::vector<IdPair>& all) {
        // Rows "A, empty, B" become (1, A) and (3, B): B is compared as the second row, while its
        // slot 3 is kept for finding its bytes. A row with only one ID filled in stays.
        std::vector<std::pair<int, IdPair>> rows;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (!all[i].master.isEmpty() || !all[i].slave.isEmpty()) {
                rows.emplace_back(int(i) + 1, all[i]);
            }
        }
        return rows;
    };
    const auto typed = filled(shown.rows);
    const auto held = filled(otherShown.rows);
    const int rowsA = int(typed.size());
    const int rowsB = int(held.size());
    // The count's byte is named only where it says something else than the count shown.
    const auto countBytes = [](const SetupImageBytes& image, int shownCount) {
        // Two rows with a count byte of 2 read "2"; with a count byte of 3 the byte follows in
        // brackets.
        return image[kRowCountByte] == shownCount ? QByteArray() : Slice(image, kRowCountByte, 1);
    };
    TableRow count =
        MakeRow(DifferenceKind::RowCount, 0, IdField::None, kRowCountByte, QString::number(rowsA),
                QString::number(rowsB), countBytes(sent, rowsA), countBytes(other, rowsB));
    count.differs = rowsA != rowsB;
    rows.push_back(count);

    // Row r of the window beside system r of the other: an incomplete row moves the rows after it
    // up in what is sent, so they never line up with what the window shows. Two slaves have one
    // pair each, whose fields are named as the window names them, without a system.
    const bool pairs = !masterA && !masterB;
    const QString none = QStringLiteral("ikke i brug");
    for (int r = 1; r <= std::max(rowsA, rowsB); ++r) {
        // Null where that side has fewer rows. The pointers reach into typed and held, which must
        // not change while the loop runs.
        const IdPair* rowA = r <= rowsA ? &typed[std::size_t(r) - 1].second : nullptr;
        const IdPair* rowB = r <= rowsB ? &held[std::size_t(r) - 1].second : nullptr;
        // Where the other side has no row r, the number only fills the place: b is then empty and
        // no bytes are read.
        const int slotB = r <= rowsB ? held[std::size_t(r) - 1].first : r;
        for (const IdField field : {IdField::MasterId, IdField::SlaveId}) {
            const bool masterId = field == IdField::MasterId;
            // No row and a row whose ID is empty are kept apart: the first shows "ikke i brug",
            // the second an empty quoted text, and the two count as different.
            const auto text = [&](const IdPair* row) -> std::optional<QString> {
                if (row == nullptr) {
                    return std::nullopt;
                }
                return masterId ? row->master : row->slave;
            };
            const auto a = text(rowA);
            const auto b = text(rowB);
            // The window may hold more rows than the image has slots. Such a row has no place in
            // the image, and its offset is 0 instead of a number past the slots.
            const bool inSlots = r <= kSlotCount;
            // A's bytes are encoded from the typed text instead of cut from sent, where the same
            // row may stand in another slot. B's bytes come from the slot that its row was found
            // in.
            TableRow id = MakeRow(
                DifferenceKind::Id, r, field,
                inSlots ? kFirstSlot + kSlotSize * (r - 1) + IdFieldPosition(masterA, masterId) : 0,
                a ? QuotedLine(*a) : none, b ? QuotedLine(*b) : none,
                a ? Win1252Encode(*a) : QByteArray(),
                slotB <= kSlotCount && b ? IdBytes(other, slotB, masterId) : QByteArray());
            id.differs = a != b;
            if (pairs && r == 1) {
                id.label = FieldName(field);
            }
            rows.push_back(id);
        }
    }

    // Comes last, when all rows exist. A row whose values look equal is still marked if its bytes
    // differ within the range, as the number of systems is when only the count bytes differ.
    MarkDifferences(rows, CompareImages(sent, other, range));

    // Rows are numbered here as the window has them, empty ones included. With row 2 empty, a note
    // on row 3 is about the row the table lists as system 2.
    for (std::size_t i = 0; i < shown.rows.size(); ++i) {
        const IdPair& row = shown.rows[i];
        const int r = int(i) + 1;
        if (row.master.isEmpty() && row.slave.isEmpty()) {
            table.notes << QStringLiteral("Række %1 er tom og sendes ikke.").arg(r);
        } else if (const auto why = UnsentRowText(row, r)) {
            table.notes << *why;
        }
    }
    return table;
}

} // namespace setup
