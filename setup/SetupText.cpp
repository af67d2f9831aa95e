/*
 * Turns a setup image, or the ID texts of a row, into text for people. SystemsInUse decides how
 * many slots are read, IdBytes cuts an ID out of a slot by the image's mode, and IdText and
 * HexText give its two readings; DescribeImage joins these with IntervalText into a summary.
 * UnsentRowText builds on IdFieldProblem to explain in Danish why a row is not stored. Fingerprint
 * hashes the programmed bytes and does not depend on the other texts. The functions keep no state
 * between calls.
 */
#include "SetupText.h"

#include "SetupCompare.h"
#include "Win1252.h"

#include <QCryptographicHash>

#include <QStringList>

namespace setup {

namespace {

// Copies the bytes, so the result may outlive image. There is no range check: offset + length must
// stay within the 128 bytes.
QByteArray Slice(const SetupImageBytes& image, int offset, int length) {
    return QByteArray(reinterpret_cast<const char*>(image.data()) + offset, length);
}

} // namespace

int SystemsInUse(const SetupImageBytes& image) {
    const int count = image[kRowCountByte];
    if (MasterImage(image)) {
        // A count above 14 shows no rows at all rather than the first 14: 255 gives 0 here, while
        // in a slave image it gives 1.
        return count <= kSlotCount ? count : 0;
    }
    return count >= 1 ? 1 : 0;
}

int IdFieldPosition(bool master, bool masterId) {
    // The ID that matches the image's mode comes first: the MASTER ID of a slave image (false,
    // true) is at offset 3.
    return masterId == master ? 0 : kIdLength;
}

QByteArray IdBytes(const SetupImageBytes& image, int slot, bool masterId) {
    // Slots count from 1. Slot 2 starts at 16 + 8 = 24, so its SLAVE ID in a master image is bytes
    // 27 to 29; slot 14 starts at 120 and still fits.
    const int start = kFirstSlot + kSlotSize * (slot - 1);
    return Slice(image, start + IdFieldPosition(MasterImage(image), masterId), kIdLength);
}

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
        // Each unit left over is 0,2 s: 1503 units are 300 s and 3 units, giving "0:05:00 + 0,6 s
        // = 1503 × 0,2 s".
        text += QStringLiteral(" + 0,%1 s").arg(units % 5 * 2);
    }
    text += QStringLiteral(" = %1 × 0,2 s").arg(units);
    if (hours >= kHourItems) {
        text += QStringLiteral(", timer vises ikke");
    }
    return text;
}

QString PrintableLine(const QString& text) {
    QString line = text;
    // Strips the whole run of trailing line ends, not just one; a line end inside the text is
    // replaced by the loop below.
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) {
        line.chop(1);
    }
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control) {
            c = QChar(0x00B7);
        }
    }
    return line;
}

QString QuotedLine(const QString& text) {
    return QLatin1Char('"') + PrintableLine(text) + QLatin1Char('"');
}

QString HexText(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

QString DescribeImage(const SetupImageBytes& image) {
    const bool master = MasterImage(image);
    QStringList lines;
    lines << QStringLiteral("Mode: %1")
                 .arg(master ? QStringLiteral("Master") : QStringLiteral("Slave"));
    lines << QStringLiteral("Tid mellem tvangsuds.: %1").arg(IntervalText(image));
    const int systems = SystemsInUse(image);
    lines << QStringLiteral("Systemer: %1 (byte 1 = %2)").arg(systems).arg(image[kRowCountByte]);
    for (int slot = 1; slot <= systems; ++slot) {
        const QByteArray masterId = IdBytes(image, slot, true);
        const QByteArray slaveId = IdBytes(image, slot, false);
        // The four texts go into one arg call, which fills their places in a single pass. In
        // chained calls an ID holding "%4" would itself be taken for a place to fill.
        lines << QStringLiteral("System %1: MASTER ID \"%2\" (%3), SLAVE ID \"%4\" (%5)")
                     .arg(slot)
                     .arg(PrintableLine(IdText(masterId)), HexText(masterId),
                          PrintableLine(IdText(slaveId)), HexText(slaveId));
    }
    return lines.join(QLatin1Char('\n'));
}

std::optional<QString> IdFieldProblem(const QString& text, const QString& field) {
    // An empty field gets this message alone, without a second one about its length. Otherwise
    // length and character are both checked, so a text can be reported for both at once.
    if (text.isEmpty()) {
        return QStringLiteral("%1 er tom").arg(field);
    }
    QStringList problems;
    if (text.size() != kIdLength) {
        problems << QStringLiteral("%1 %2 har %3 tegn (der skal være %4)")
                        .arg(field, QuotedLine(text))
                        .arg(text.size())
                        .arg(kIdLength);
    }
    if (const auto ch = CharWithoutByte(text)) {
        problems << QStringLiteral("%1 %2 har tegnet %3, som ikke findes i Windows-1252")
                        .arg(field, QuotedLine(text), QuotedLine(*ch));
    }
    if (problems.isEmpty()) {
        return std::nullopt;
    }
    return problems.join(QStringLiteral(", og "));
}

std::optional<QString> UnsentRowText(const IdPair& row, int rowNumber) {
    QStringList problems;
    if (const auto problem = IdFieldProblem(row.master, QStringLiteral("MASTER ID"))) {
        problems << *problem;
    }
    if (const auto problem = IdFieldProblem(row.slave, QStringLiteral("SLAVE ID"))) {
        problems << *problem;
    }
    if (problems.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("Række %1 sendes ikke: %2.")
        .arg(rowNumber)
        .arg(problems.join(QStringLiteral(", og ")));
}

QString Fingerprint(const SetupImageBytes& image) {
    // Both ends of kProgrammedBytes are included, hence the + 1. A difference outside that range
    // leaves the fingerprint unchanged.
    const QByteArray programmed(reinterpret_cast<const char*>(image.data()) +
                                    kProgrammedBytes.first,
                                kProgrammedBytes.last - kProgrammedBytes.first + 1);
    const QByteArray hex =
        QCryptographicHash::hash(programmed, QCryptographicHash::Sha256).left(4).toHex().toUpper();
    return QString::fromLatin1(hex.left(4) + '-' + hex.mid(4));
}

} // namespace setup
