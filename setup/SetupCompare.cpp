#include "SetupCompare.h"

#include "Win1252.h"

#include <QStringList>

#include <initializer_list>

namespace setup {

namespace {

QByteArray Slice(const SetupImageBytes& image, int offset, int length) {
    return QByteArray(reinterpret_cast<const char*>(image.data()) + offset, length);
}

QString Hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The systems the window shows of an image: a master image the rows its count names, a slave
// image its one row whenever the count names a system. A slot past them is not in use.
int SystemsInUse(const SetupImageBytes& image) {
    const int count = image[kRowCountByte];
    if (MasterImage(image)) {
        return count <= kSlotCount ? count : 0;
    }
    return count >= 1 ? 1 : 0;
}

// Where a field stands in a slot: a master image holds the MASTER ID first, a slave image the
// SLAVE ID first.
int FieldPosition(bool master, IdField field) {
    return (field == IdField::MasterId) == master ? 0 : kIdLength;
}

// The ID as its field shows it: a zero byte ends it.
QString IdText(const QByteArray& bytes) {
    QString text;
    for (const char c : bytes) {
        if (c == 0) {
            break;
        }
        text.append(Win1252ToChar(static_cast<std::uint8_t>(c)));
    }
    return text;
}

QString IntervalText(const SetupImageBytes& image) {
    const int units = image[kIntervalHighByte] * 256 + image[kIntervalLowByte];
    const int seconds = units / 5;
    const int hours = seconds / 3600;
    QString text = QStringLiteral("%1:%2:%3")
                       .arg(hours)
                       .arg(seconds % 3600 / 60, 2, 10, QLatin1Char('0'))
                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    // The window drops a part second; it is named here so that two intervals the window shows
    // alike still read differently.
    if (units % 5 != 0) {
        text += QStringLiteral(" + 0,%1 s").arg(units % 5 * 2);
    }
    text += QStringLiteral(" = %1 × 0,2 s").arg(units);
    if (hours >= kHourItems) {
        text += QStringLiteral(", timer vises ikke");
    }
    return text;
}

class Comparison {
public:
    Comparison(const SetupImageBytes& a, const SetupImageBytes& b, ByteRange range)
        : a_(a), b_(b), range_(range) {}

    std::vector<Difference> Run() {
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
            Add(DifferenceKind::Byte, 0, IdField::None, offset, 1, QString(), QString());
        }
    }

    void Interval() {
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
        const int start = kFirstSlot + kSlotSize * (slot - 1);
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
                const int atA = start + FieldPosition(masterA, field);
                const int atB = start + FieldPosition(masterB, field);
                const QByteArray bytesA = Slice(a_, atA, kIdLength);
                const QByteArray bytesB = Slice(b_, atB, kIdLength);
                if (bytesA != bytesB) {
                    Add(DifferenceKind::Id, slot, field, atA, kIdLength, IdShown(a_, slot, bytesA),
                        IdShown(b_, slot, bytesB), atB);
                }
            }
        } else {
            for (int i = 0; i < 2 * kIdLength; ++i) {
                RawByte(start + i);
            }
        }
        RawByte(start + 6);
        RawByte(start + 7);
    }

    static QString IdShown(const SetupImageBytes& image, int slot, const QByteArray& bytes) {
        if (slot > SystemsInUse(image)) {
            return QStringLiteral("ikke i brug");
        }
        return QLatin1Char('"') + IdText(bytes) + QLatin1Char('"');
    }

    const SetupImageBytes& a_;
    const SetupImageBytes& b_;
    ByteRange range_;
    std::vector<Difference> differences_;
};

} // namespace

std::vector<Difference> CompareImages(const SetupImageBytes& a, const SetupImageBytes& b,
                                      ByteRange range) {
    return Comparison(a, b, range).Run();
}

QString DifferenceText(const Difference& d, const QString& nameA, const QString& nameB) {
    const auto side = [](const QString& name, const QString& text, const QByteArray& bytes) {
        if (text.isEmpty()) {
            return name + QLatin1Char(' ') + Hex(bytes);
        }
        return QStringLiteral("%1 %2 (%3)").arg(name, text, Hex(bytes));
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

} // namespace setup
