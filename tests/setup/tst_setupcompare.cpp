/*
 * Checks how two 128-byte setup images are compared and how one image is put into words, with the
 * Danish texts written out in full. The helpers build a master or slave image from hex runs, and
 * With changes chosen bytes, so that a row differs from its base only where it says. CompareImages
 * turns two images and a byte range into a list of differences, which DifferenceText and
 * ComparisonText then word. The images are built afresh from constants, so no test depends on
 * another having run.
 */
#include "ImageBytes.h"
#include "setup/SetupCompare.h"
#include "setup/SetupText.h"

#include <QTest>

using setup::ByteRange;
using setup::Difference;
using setup::DifferenceKind;
using setup::IdField;

// Lets a ByteRange travel through the test table as a column value. The macro has to stand at
// global scope, outside the namespace below.
Q_DECLARE_METATYPE(setup::ByteRange)

namespace {

// A master window with two systems at 0 h 5 min 0 s, as it collects.
const char* const kMasterSlot1 = "41 42 43 44 45 46 00 00"; // ABC / DEF
const char* const kMasterSlot2 = "47 48 49 4A 4B 4C 00 00"; // GHI / JKL

// Byte 1 is the system count, bytes 4 and 5 the interval with the high byte first, byte 6 the mode
// (01 for master). 05 DC is 1500 steps of 0,2 s, which makes 300 s or 5 minutes. Slot n starts at
// byte 16 + 8 × (n - 1), so system 2 starts at 24.
QByteArray MasterImage() {
    return ImageWith({{1, "02"}, {4, "05 DC 01"}, {16, kMasterSlot1}, {24, kMasterSlot2}});
}

// A slave window: MASTER ID ABC, SLAVE ID XYZ, the SLAVE ID first in the slot.
QByteArray SlaveImage() {
    // Byte 6 is 00 for a slave. XYZ therefore stands at bytes 16 to 18 and ABC at 19 to 21, the
    // reverse of a master's slot.
    return ImageWith({{1, "01"}, {4, "00 00 00"}, {16, "58 59 5A 41 42 43 00 00"}});
}

// Takes the image by value, so the caller's copy stays as it was and one base can serve many rows.
// The runs are laid on in the order given.
QByteArray With(QByteArray image, std::initializer_list<std::pair<int, const char*>> runs) {
    for (const auto& [offset, hex] : runs) {
        const QByteArray bytes = QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
        // As many bytes go out as come in, so a run that lies inside the image leaves its length
        // and the later offsets unchanged.
        image.replace(offset, bytes.size(), bytes);
    }
    return image;
}

// Image a is named "vinduet" and image b "enheden" throughout. The expected texts rely on these
// names, and so does the search for ", enheden" in differences().
QStringList Lines(const std::vector<Difference>& differences) {
    QStringList lines;
    for (const Difference& d : differences) {
        lines << setup::DifferenceText(d, QStringLiteral("vinduet"), QStringLiteral("enheden"));
    }
    return lines;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class TestSetupCompare : public QObject {
    Q_OBJECT

private slots:
    void differences_data();
    void differences();
    void fieldsOfMixedModes();
    void operatorText();
    void description_data();
    void description();
};

// Each row gives two images, the range to compare and the lines expected with a as the window and
// b as the unit. Column names and types must match the QFETCH calls in differences(). Only this
// one direction is written out, since the test derives the other from it.
void TestSetupCompare::differences_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<ByteRange>("range");
    QTest::addColumn<QStringList>("expected");

    const QByteArray master = MasterImage();
    // The unit range ends at byte 117, while the file range takes in all 128 bytes.
    const ByteRange unit = setup::kProgrammedBytes;
    const ByteRange file = setup::kAllBytes;

    QTest::newRow("identical") << master << master << file << QStringList{};
    // Byte 29 is 24 + 5, the last byte of system 2's SLAVE ID. One changed byte reports the whole
    // ID, 4C to 4D turning JKL into JKM.
    QTest::newRow("one ID byte, master image")
        << master << With(master, {{29, "4D"}}) << unit
        << QStringList{R"(System 2, SLAVE ID: vinduet "JKL" (4A 4B 4C), enheden "JKM" (4A 4B 4D))"};
    // A slave image holds the SLAVE ID first: its first byte is the SLAVE ID's.
    QTest::newRow("one ID byte, slave image")
        << SlaveImage() << With(SlaveImage(), {{16, "57"}}) << unit
        << QStringList{R"(System 1, SLAVE ID: vinduet "XYZ" (58 59 5A), enheden "WYZ" (57 59 5A))"};
    // The quoted text stops at the zero, but all three bytes are still listed, so the 43 behind it
    // is not lost from the report.
    QTest::newRow("zero byte ends an ID")
        << master << With(master, {{17, "00"}}) << unit
        << QStringList{R"(System 1, MASTER ID: vinduet "ABC" (41 42 43), enheden "A" (41 00 43))"};

    // The same IDs stored in each mode's own order: only the mode differs.
    const QByteArray slaveAsMaster =
        ImageWith({{1, "01"}, {4, "00 00 01"}, {16, "41 42 43 58 59 5A 00 00"}});
    // Bytes 16 to 21 all differ between these images, yet no ID is reported, because IDs are
    // matched by field and not by offset.
    QTest::newRow("mode, same systems")
        << SlaveImage() << slaveAsMaster << unit
        << QStringList{"Mode: vinduet Slave (00), enheden Master (01)"};
    // The same bytes read in the other mode swap the fields, and a slave uses one system only.
    QTest::newRow("mode, same bytes")
        << master << With(master, {{6, "00"}}) << unit
        << QStringList{
               "Mode: vinduet Master (01), enheden Slave (00)",
               R"(System 1, MASTER ID: vinduet "ABC" (41 42 43), enheden "DEF" (44 45 46))",
               R"(System 1, SLAVE ID: vinduet "DEF" (44 45 46), enheden "ABC" (41 42 43))",
               R"(System 2, MASTER ID: vinduet "GHI" (47 48 49), enheden ikke i brug (4A 4B 4C))",
               R"(System 2, SLAVE ID: vinduet "JKL" (4A 4B 4C), enheden ikke i brug (47 48 49))"};

    // 05 E1 is 5 × 256 + 225 = 1505 steps, or 301 s.
    QTest::newRow("interval")
        << master << With(master, {{4, "05 E1"}}) << unit
        << QStringList{"Tid mellem tvangsuds.: vinduet 0:05:00 = 1500 × 0,2 s (05 DC), "
                       "enheden 0:05:01 = 1505 × 0,2 s (05 E1)"};
    // Four steps are 0,8 s. Without the added part second both sides would show the same time,
    // 0:00:00.
    QTest::newRow("interval, part second")
        << With(master, {{4, "00 00"}}) << With(master, {{4, "00 04"}}) << unit
        << QStringList{"Tid mellem tvangsuds.: vinduet 0:00:00 = 0 × 0,2 s (00 00), "
                       "enheden 0:00:00 + 0,8 s = 4 × 0,2 s (00 04)"};
    // D2 EB is 53995 steps or 10799 s, one second short of three hours. FF FF is 65535 steps or
    // 13107 s, and gets the extra note about the hours.
    QTest::newRow("interval, three hours and more")
        << With(master, {{4, "D2 EB"}}) << With(master, {{4, "FF FF"}}) << unit
        << QStringList{"Tid mellem tvangsuds.: vinduet 2:59:59 = 53995 × 0,2 s (D2 EB), "
                       "enheden 3:38:27 = 65535 × 0,2 s, timer vises ikke (FF FF)"};

    // The unit lacks the window's second system: its count says one, its slot is erased.
    QTest::newRow("a row missing")
        << master << With(master, {{1, "01"}, {24, "FF FF FF FF FF FF FF FF"}}) << unit
        << QStringList{
               "Antal systemer: vinduet 2 (02), enheden 1 (01)",
               R"(System 2, MASTER ID: vinduet "GHI" (47 48 49), enheden ikke i brug (FF FF FF))",
               R"(System 2, SLAVE ID: vinduet "JKL" (4A 4B 4C), enheden ikke i brug (FF FF FF))",
               "Byte 30: vinduet 00, enheden FF", "Byte 31: vinduet 00, enheden FF"};

    // Bytes 118..127 are never programmed: a unit may hold anything there.
    const QByteArray tail = With(master, {{118, "00"}, {121, "FF 41"}, {127, "00"}});
    QTest::newRow("bytes 118..127, unit") << master << tail << unit << QStringList{};
    // The same two images as in the row above, now over the full range. Slot 14 starts at 16 + 13
    // × 8 = 120, so the 41 at byte 122 ends its MASTER ID and is reported as an ID although
    // neither side uses that system. Byte 118 lies behind system 13's IDs and is reported as a
    // plain byte.
    QTest::newRow("bytes 118..127, files")
        << master << tail << file
        << QStringList{"Byte 118: vinduet FF, enheden 00",
                       "System 14, MASTER ID: vinduet ikke i brug (FF FF FF), "
                       "enheden ikke i brug (FF FF 41)",
                       "Byte 127: vinduet FF, enheden 00"};
    // Guards the upper edge of the unit range: slot 13 starts at 112, so its SLAVE ID fills bytes
    // 115 to 117.
    QTest::newRow("byte 117 is programmed")
        << master << With(master, {{117, "00"}}) << unit
        << QStringList{"System 13, SLAVE ID: vinduet ikke i brug (FF FF FF), "
                       "enheden ikke i brug (FF FF 00)"};

    // A 03 in byte 6 is listed as a raw byte and not as a change of mode, and the IDs are still
    // read in master order. Byte 23 is the last of slot 1, behind both IDs.
    QTest::newRow("bytes the window does not interpret")
        << master << With(master, {{0, "00"}, {3, "7E"}, {6, "03"}, {15, "00"}, {23, "01"}}) << unit
        << QStringList{"Byte 0: vinduet FF, enheden 00", "Byte 3: vinduet FF, enheden 7E",
                       "Byte 6: vinduet 01, enheden 03", "Byte 15: vinduet FF, enheden 00",
                       "Byte 23: vinduet 00, enheden 01"};
}

// Compares each pair in both directions. The second direction is checked against the expected
// lines with their two halves exchanged.
void TestSetupCompare::differences() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(ByteRange, range);
    QFETCH(QStringList, expected);

    const auto differences = setup::CompareImages(ToImage(a), ToImage(b), range);
    QCOMPARE(Lines(differences), expected);
    // Taken the other way round, each difference is there with its sides exchanged.
    QStringList swapped;
    // The labels change places along with the images, so "enheden" still names image b.
    for (const Difference& d : setup::CompareImages(ToImage(b), ToImage(a), range)) {
        swapped << setup::DifferenceText(d, QStringLiteral("enheden"), QStringLiteral("vinduet"));
    }
    QStringList expectedSwapped;
    for (QString line : expected) {
        // "vinduet X, enheden Y" reads "enheden Y, vinduet X" from the other side.
        const qsizetype colon = line.indexOf(QStringLiteral(": ")) + 2;
        // A bare comma would not do, as one also stands in "System 2, SLAVE ID" and in "0,2 s". In
        // the example above this gives 18, and the line becomes "Byte 0: enheden 00, vinduet FF".
        const qsizetype comma = line.indexOf(QStringLiteral(", enheden"));
        expectedSwapped << line.left(colon) + line.mid(comma + 2) + QStringLiteral(", ") +
                               line.mid(colon, comma - colon);
    }
    // The order counts as well: MASTER ID comes before SLAVE ID from either side, even when the
    // first image is a slave's.
    QCOMPARE(swapped, expectedSwapped);
}

// The structured list names the field by the program's terms and keeps each side's own bytes.
void TestSetupCompare::fieldsOfMixedModes() {
    // A master image with ABD where the slave image has ABC. XYZ is the same in both, which leaves
    // the mode and one ID to report.
    const QByteArray unit =
        ImageWith({{1, "01"}, {4, "00 00 01"}, {16, "41 42 44 58 59 5A 00 00"}});
    const auto differences =
        setup::CompareImages(ToImage(SlaveImage()), ToImage(unit), setup::kProgrammedBytes);
    // A wrong size ends the test here, before the elements are indexed.
    QCOMPARE(differences.size(), std::size_t(2));
    QCOMPARE(differences[0].kind, DifferenceKind::Mode);
    const Difference& id = differences[1];
    QCOMPARE(id.kind, DifferenceKind::Id);
    QCOMPARE(id.row, 1);
    QCOMPARE(id.field, IdField::MasterId);
    // The offset is counted in the first image: 16 + 3 in the slave's slot, where the unit has the
    // same field at 16.
    QCOMPARE(id.offset, 19); // the slave image's MASTER ID stands second
    QCOMPARE(id.textA, QStringLiteral("\"ABC\""));
    QCOMPARE(id.textB, QStringLiteral("\"ABD\""));
    QCOMPARE(id.bytesA, QByteArray("ABC"));
    QCOMPARE(id.bytesB, QByteArray("ABD"));
}

// Covers the three headings: no difference, several and exactly one. The heading names the range
// that was passed in.
void TestSetupCompare::operatorText() {
    const setup::SetupImageBytes master = ToImage(MasterImage());
    QCOMPARE(setup::ComparisonText(setup::CompareImages(master, master, setup::kProgrammedBytes),
                                   QStringLiteral("vinduet"), QStringLiteral("enheden"),
                                   setup::kProgrammedBytes),
             QStringLiteral("Ingen forskel: vinduet og enheden er ens i byte 0–117."));

    // Two bytes changed in separate places, one outside any field and one inside an ID, count as
    // two differences.
    const setup::SetupImageBytes other = ToImage(With(MasterImage(), {{0, "00"}, {29, "4D"}}));
    QCOMPARE(setup::ComparisonText(setup::CompareImages(master, other, setup::kAllBytes),
                                   QStringLiteral("A"), QStringLiteral("B"), setup::kAllBytes),
             QStringLiteral("2 forskelle mellem A og B (byte 0–127):\n"
                            "Byte 0: A FF, B 00\n"
                            "System 2, SLAVE ID: A \"JKL\" (4A 4B 4C), B \"JKM\" (4A 4B 4D)"));
    // A single difference takes the singular "forskel".
    const setup::SetupImageBytes one = ToImage(With(MasterImage(), {{0, "00"}}));
    QCOMPARE(setup::ComparisonText(setup::CompareImages(master, one, setup::kAllBytes),
                                   QStringLiteral("vinduet"), QStringLiteral("filen"),
                                   setup::kAllBytes),
             QStringLiteral("1 forskel mellem vinduet og filen (byte 0–127):\n"
                            "Byte 0: vinduet FF, filen 00"));
}

// The decoded setup the journal and the command line show: every system in use with both IDs and
// their bytes, read by the image's own mode; nothing that would reach a terminal as a control.
void TestSetupCompare::description_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("expected");
    QTest::newRow("master, two systems")
        << MasterImage()
        << QStringLiteral("Mode: Master\n"
                          "Tid mellem tvangsuds.: 0:05:00 = 1500 × 0,2 s\n"
                          "Systemer: 2 (byte 1 = 2)\n"
                          "System 1: MASTER ID \"ABC\" (41 42 43), SLAVE ID \"DEF\" (44 45 46)\n"
                          "System 2: MASTER ID \"GHI\" (47 48 49), SLAVE ID \"JKL\" (4A 4B 4C)");
    QTest::newRow("slave reads its SLAVE ID first")
        << SlaveImage()
        << QStringLiteral("Mode: Slave\n"
                          "Tid mellem tvangsuds.: 0:00:00 = 0 × 0,2 s\n"
                          "Systemer: 1 (byte 1 = 1)\n"
                          "System 1: MASTER ID \"ABC\" (41 42 43), SLAVE ID \"XYZ\" (58 59 5A)");
    // 0F is 15, but bytes 16 to 127 hold only 14 slots of 8. The list of systems stays empty,
    // while the count byte is still shown as read.
    QTest::newRow("master count past 14 shows no system")
        << With(MasterImage(), {{1, "0F"}})
        << QStringLiteral("Mode: Master\n"
                          "Tid mellem tvangsuds.: 0:05:00 = 1500 × 0,2 s\n"
                          "Systemer: 0 (byte 1 = 15)");
    // The text shows 1B as a dot and ends the second ID at its zero byte, while the hex beside it
    // keeps the real values.
    QTest::newRow("control bytes and a short ID")
        << With(MasterImage(), {{1, "01"}, {16, "1B 5B 32 41 00 43"}})
        << QStringLiteral("Mode: Master\n"
                          "Tid mellem tvangsuds.: 0:05:00 = 1500 × 0,2 s\n"
                          "Systemer: 1 (byte 1 = 1)\n"
                          "System 1: MASTER ID \"·[2\" (1B 5B 32), SLAVE ID \"A\" (41 00 43)");
}

// Compares the whole text at once, so the order of the lines and the absence of a final line break
// are checked too.
void TestSetupCompare::description() {
    QFETCH(QByteArray, image);
    QFETCH(QString, expected);
    QCOMPARE(setup::DescribeImage(ToImage(image)), expected);
}

// No application object is made, as nothing here needs an event loop. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestSetupCompare)
#include "tst_setupcompare.moc"
