#include "SetupCompare.h"

#include "SetupText.h"

#include <QStringList>

#include <initializer_list>

namespace setup {

namespace {

QByteArray Slice(const SetupImageBytes& image, int offset, int length) {
    return QByteArray(reinterpret_cast<const char*>(image.data()) + offset, length);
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
                const int atA = start + IdFieldPosition(masterA, field == IdField::MasterId);
                const int atB = start + IdFieldPosition(masterB, field == IdField::MasterId);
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
