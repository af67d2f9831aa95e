/*
 * Tests the two conversions between the setup window and its 128-byte image, and the Windows-1252
 * table that the IDs pass through. CollectImage turns a Setup (mode, rows, three interval lists)
 * into bytes. ShowImage turns bytes back into a Setup, starting from the window shown before,
 * because some images leave the interval lists as they were. The data tables pin single cases byte
 * by byte, and the round-trip tests then chain both conversions. Images are compared as hex text,
 * so a failure prints readable bytes.
 */
#include "ImageBytes.h"
#include "setup/SetupImage.h"
#include "setup/Win1252.h"
#include "support/SetupText.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using setup::CollectImage;
using setup::IdPair;
using setup::Mode;
using setup::Setup;
using setup::ShowImage;

namespace {

using Rows = std::vector<IdPair>;

QString Hex(const setup::SetupImageBytes& image) {
    return FromImage(image).toHex(' ');
}
QString Hex(const QByteArray& image) {
    return image.toHex(' ');
}

Setup MasterSetup(const Rows& rows, int hour, int min, int sek) {
    return Setup{Mode::Master, rows, hour, min, sek};
}

// The lists are passed for a slave too: CollectImage must ignore them, so a row can show 2:59:59
// and expect zero interval bytes.
Setup SlaveSetup(const Rows& rows, int hour, int min, int sek) {
    return Setup{Mode::Slave, rows, hour, min, sek};
}

// Row r as the three-character IDs "Rnn" and "Snn".
IdPair NumberedRow(int r) {
    // Padding to two digits keeps each ID at three characters for r from 1 to 99. With any other
    // length the row would be incomplete and CollectImage would drop it.
    const QString n = QStringLiteral("%1").arg(r, 2, 10, QLatin1Char('0'));
    return {QLatin1Char('R') + n, QLatin1Char('S') + n};
}

QByteArray NumberedSlot(int r) {
    const QByteArray n = QByteArray::number(r).rightJustified(2, '0');
    return "R" + n + "S" + n + QByteArray(2, '\0');
}

// A master image whose slots 1..14 hold the numbered rows, with the given count.
QByteArray NumberedImage(const char* count, const char* mode) {
    QByteArray image = ImageWith({{1, count}, {4, "05 DC"}, {6, mode}});
    for (int r = 1; r <= setup::kSlotCount; ++r) {
        // Slot r starts at 16 + 8 * (r - 1): slot 1 at byte 16, slot 14 at byte 120, ending with
        // the image at byte 127. Eight bytes replace eight, so the image keeps its length.
        image.replace(16 + 8 * (r - 1), 8, NumberedSlot(r));
    }
    return image;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot without that ending, so rename the two together, and keep each QFETCH name equal to its
// addColumn name.
class TestSetupImage : public QObject {
    Q_OBJECT
private slots:
    void collect_data();
    void collect();
    void show_data();
    void show();
    void threeMasterRowsRoundTrip();
    void shownImagesCollectStably();
    void win1252Bytes_data();
    void win1252Bytes();
    void win1252EveryByteRoundTrips();
    void win1252CharsWithoutByte();
    void win1252DecodeLeavesZerosOut();
};

// Byte 1 is the row count, bytes 4 and 5 the interval with the high byte first, byte 6 the mode,
// and rows fill slots of eight bytes from byte 16. The interval counts five units a second:
// 0:05:00 is 300 s, so 1500 units, 05 DC.
void TestSetupImage::collect_data() {
    QTest::addColumn<Setup>("shown");
    QTest::addColumn<QByteArray>("expected");

    // {{}} is one row with two empty fields; {} further down is no row at all. The first collects
    // to a count of 0 with the interval still written, the second to 128 bytes of FF.
    QTest::newRow("start-up window")
        << MasterSetup({{}}, 0, 5, 0) << ImageWith({{1, "00"}, {4, "05 DC 01"}});
    QTest::newRow("two master rows, 1 s") << MasterSetup({{"ABC", "DEF"}, {"GHI", "JKL"}}, 0, 0, 1)
                                          << ImageWith({{1, "02"},
                                                        {4, "00 05 01"},
                                                        {16, "41 42 43 44 45 46 00 00"},
                                                        {24, "47 48 49 4A 4B 4C 00 00"}});
    QTest::newRow("slave row, whatever the lists show")
        << SlaveSetup({{"ABC", "XYZ"}}, 2, 59, 59)
        << ImageWith({{1, "01"}, {4, "00 00 00"}, {16, "58 59 5A 41 42 43 00 00"}});
    QTest::newRow("2 h 59 min 59 s")
        << MasterSetup({{"ABC", "DEF"}}, 2, 59, 59)
        << ImageWith({{1, "01"}, {4, "D2 EB 01"}, {16, "41 42 43 44 45 46 00 00"}});
    QTest::newRow("1 h 0 min 0 s")
        << MasterSetup({{"ABC", "DEF"}}, 1, 0, 0)
        << ImageWith({{1, "01"}, {4, "46 50 01"}, {16, "41 42 43 44 45 46 00 00"}});
    // A list that shows nothing counts as -1 in the sum: (-3600 + 2280 + 27) * 5 = -6465. Division
    // by 256 toward zero gives -25 and remainder -65, stored as E7 and BF. Taking the high byte by
    // a shift would give E6 instead.
    QTest::newRow("hour shows nothing, 38 min 27 s")
        << MasterSetup({{"ABC", "DEF"}}, -1, 38, 27)
        << ImageWith({{1, "01"}, {4, "E7 BF 01"}, {16, "41 42 43 44 45 46 00 00"}});
    // (-3600 - 60 - 1) * 5 = -18305, which splits into -71 and -129: B9 and 7F.
    QTest::newRow("every list shows nothing")
        << MasterSetup({{"ABC", "DEF"}}, -1, -1, -1)
        << ImageWith({{1, "01"}, {4, "B9 7F 01"}, {16, "41 42 43 44 45 46 00 00"}});
    // A row is collected only with three characters in both fields. These four fail in different
    // ways: a short MASTER ID, an empty SLAVE ID, both empty, an empty MASTER ID.
    QTest::newRow("every master row incomplete")
        << MasterSetup({{"AB", "DEF"}, {"ABC", ""}, {}, {"", "XYZ"}}, 0, 5, 0)
        << ImageWith({{1, "00"}, {4, "05 DC 01"}});
    QTest::newRow("two characters in one field")
        << MasterSetup({{"ABC", "DE"}}, 0, 5, 0) << ImageWith({{1, "00"}, {4, "05 DC 01"}});
    QTest::newRow("complete rows after incomplete ones move up")
        << MasterSetup({{"AB", "DEF"}, {"GHI", "JKL"}, {}, {"MNO", "PQR"}}, 0, 5, 0)
        << ImageWith({{1, "02"},
                      {4, "05 DC 01"},
                      {16, "47 48 49 4A 4B 4C 00 00"},
                      {24, "4D 4E 4F 50 51 52 00 00"}});
    QTest::newRow("master window without rows")
        << MasterSetup({}, 0, 5, 0) << QByteArray(128, char(0xFF));
    QTest::newRow("slave window without rows")
        << SlaveSetup({}, 0, 0, 0) << QByteArray(128, char(0xFF));
    QTest::newRow("slave row incomplete")
        << SlaveSetup({{"AB", "XYZ"}}, 0, 5, 0) << ImageWith({{1, "00"}, {4, "00 00 00"}});
    QTest::newRow("Windows-1252 letters")
        << MasterSetup({{QStringLiteral("ÆØÅ"), QStringLiteral("€Ÿÿ")}}, 0, 5, 0)
        << ImageWith({{1, "01"}, {4, "05 DC 01"}, {16, "C6 D8 C5 80 9F FF 00 00"}});
    // Ā has no Windows-1252 byte, so its row is dropped although the ID has three characters, and
    // the next row moves into slot 1.
    QTest::newRow("character without a Windows-1252 byte")
        << MasterSetup({{QStringLiteral("AĀC"), "DEF"}, {"GHI", "JKL"}}, 0, 5, 0)
        << ImageWith({{1, "01"}, {4, "05 DC 01"}, {16, "47 48 49 4A 4B 4C 00 00"}});

    // More complete rows than slots: the image ends with slot 14, the count with 14.
    Rows fifteen;
    for (int r = 1; r <= 15; ++r) {
        fifteen.push_back(NumberedRow(r));
    }
    QTest::newRow("fifteen complete rows")
        << MasterSetup(fifteen, 0, 5, 0) << NumberedImage("0E", "01");
}

void TestSetupImage::collect() {
    QFETCH(Setup, shown);
    QFETCH(QByteArray, expected);

    QCOMPARE(Hex(CollectImage(shown)), Hex(expected));
}

void TestSetupImage::show_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<Setup>("before");
    QTest::addColumn<Setup>("expected");
    // The rows that are created before slave mode removes all but the first.
    QTest::addColumn<int>("created");

    // The window shows 1 h 2 min 3 s before each image, so that kept lists can be told apart. It
    // has no rows: they have been removed before an image is shown.
    const Setup master = MasterSetup({}, 1, 2, 3);
    const Setup slave = SlaveSetup({}, 1, 2, 3);
    const char* abcdef = "41 42 43 44 45 46 00 00";
    const char* xyzabc = "58 59 5A 41 42 43 00 00";
    // Master must show for FF as well as 01, and slave for 02 as well as 00, so comparing byte 6
    // with a single value would fail one of these two rows.
    QTest::newRow("byte 6 = FF shows master")
        << ImageWith({{1, "01"}, {4, "05 DC FF"}, {16, abcdef}}) << slave
        << MasterSetup({{"ABC", "DEF"}}, 0, 5, 0) << 1;
    QTest::newRow("byte 6 = 02 shows slave")
        << ImageWith({{1, "01"}, {4, "05 DC 02"}, {16, xyzabc}}) << master
        << SlaveSetup({{"ABC", "XYZ"}}, 0, 0, 0) << 1;
    QTest::newRow("0.8 s shows 0 s") << ImageWith({{1, "01"}, {4, "00 04 01"}, {16, abcdef}})
                                     << master << MasterSetup({{"ABC", "DEF"}}, 0, 0, 0) << 1;
    QTest::newRow("2 h 59 min 59 s") << ImageWith({{1, "01"}, {4, "D2 EB 01"}, {16, abcdef}})
                                     << master << MasterSetup({{"ABC", "DEF"}}, 2, 59, 59) << 1;
    // 54000 units are 10800 s, 3:00:00. The hour list ends at 2, so it shows nothing (-1), while
    // minutes and seconds are still set.
    QTest::newRow("54000 units clear the hour")
        << ImageWith({{1, "01"}, {4, "D2 F0 01"}, {16, abcdef}}) << master
        << MasterSetup({{"ABC", "DEF"}}, -1, 0, 0) << 1;
    QTest::newRow("FF FF") << ImageWith({{1, "01"}, {4, "FF FF 01"}, {16, abcdef}}) << master
                           << MasterSetup({{"ABC", "DEF"}}, -1, 38, 27) << 1;
    // A master image without rows to show leaves the lists alone: 05 DC would be 0:05:00, but
    // 1:02:03 stays.
    QTest::newRow("master, count 0 keeps the lists")
        << ImageWith({{1, "00"}, {4, "05 DC 01"}, {16, abcdef}}) << slave
        << MasterSetup({}, 1, 2, 3) << 0;
    QTest::newRow("master, count 0 keeps lists that show nothing")
        << ImageWith({{1, "00"}, {4, "05 DC 01"}}) << MasterSetup({}, -1, 59, -1)
        << MasterSetup({}, -1, 59, -1) << 0;
    // The zero after 41 hides the 43 behind it, and the SLAVE ID starts with a zero, so it is
    // empty. Showing keeps such an incomplete row, which collecting would drop.
    QTest::newRow("zero byte ends an ID")
        << ImageWith({{1, "02"}, {4, "05 DC 01"}, {16, "41 00 43 00 00 00 00 00"}, {24, abcdef}})
        << master << MasterSetup({{"A", ""}, {"ABC", "DEF"}}, 0, 5, 0) << 2;
    QTest::newRow("bytes 80..9F and FF")
        << ImageWith({{1, "01"}, {4, "05 DC 01"}, {16, "FF 80 81 9F E6 C5 00 00"}}) << master
        << MasterSetup({{QStringLiteral("ÿ€\u0081"), QStringLiteral("ŸæÅ")}}, 0, 5, 0) << 1;
    Rows fourteen;
    for (int r = 1; r <= setup::kSlotCount; ++r) {
        fourteen.push_back(NumberedRow(r));
    }
    QTest::newRow("master, count 14")
        << NumberedImage("0E", "01") << master << MasterSetup(fourteen, 0, 5, 0) << 14;
    // Master mode does not cut a count of 15 down to 14: it creates no row and keeps the lists.
    // Slave mode does cut it, as its rows for 15 and FF below show.
    QTest::newRow("master, count above 14")
        << NumberedImage("0F", "01") << master << MasterSetup({}, 1, 2, 3) << 0;
    QTest::newRow("master, image of a window without rows")
        << QByteArray(128, char(0xFF)) << slave << MasterSetup({}, 1, 2, 3) << 0;

    // Slave mode shows one row whatever the count, filled from slot 1 (SLAVE ID first) whenever
    // the count names any system; only a count of 0 leaves it empty.
    const Rows r01{{"S01", "R01"}};
    QTest::newRow("slave, count 0 shows one empty row")
        << ImageWith({{1, "00"}, {4, "00 00 00"}, {16, xyzabc}}) << master
        << SlaveSetup({{}}, 0, 0, 0) << 1;
    QTest::newRow("slave, count 1")
        << NumberedImage("01", "00") << master << SlaveSetup(r01, 0, 0, 0) << 1;
    QTest::newRow("slave, count 3 keeps row 1")
        << ImageWith({{1, "03"}, {4, "05 DC 00"}, {16, xyzabc}, {24, abcdef}, {32, abcdef}})
        << master << SlaveSetup({{"ABC", "XYZ"}}, 0, 0, 0) << 3;
    QTest::newRow("slave, count 14")
        << NumberedImage("0E", "00") << slave << SlaveSetup(r01, 0, 0, 0) << 14;
    QTest::newRow("slave, count 15")
        << NumberedImage("0F", "00") << master << SlaveSetup(r01, 0, 0, 0) << 14;
    QTest::newRow("slave, count FF") << ImageWith({{4, "05 DC 00"}, {16, xyzabc}}) << slave
                                     << SlaveSetup({{"ABC", "XYZ"}}, 0, 0, 0) << 14;
}

void TestSetupImage::show() {
    QFETCH(QByteArray, image);
    QFETCH(Setup, before);
    QFETCH(Setup, expected);
    QFETCH(int, created);

    QCOMPARE(ShowImage(ToImage(image), before), expected);
    QCOMPARE(setup::RowsCreated(ToImage(image)), created);
}

void TestSetupImage::threeMasterRowsRoundTrip() {
    const Setup original =
        MasterSetup({{"ABC", "DEF"}, {"GHI", "JKL"}, {QStringLiteral("ÆØÅ"), "123"}}, 2, 17, 42);
    // The window before is a slave without rows and with zero lists, so the mode, rows and
    // interval that come back can only have been read from the bytes.
    QCOMPARE(ShowImage(CollectImage(original), SlaveSetup({}, 0, 0, 0)), original);
}

// Whatever a unit or a file holds, the window keeps within 14 rows (one in slave mode), and once
// an image has been collected from the window it settles: the window it shows collects to an
// image that shows the same window again. (One round more may still change the bytes: rows that
// were all incomplete collect to a count of 0, whose window has no rows and collects to 0xFF.)
void TestSetupImage::shownImagesCollectStably() {
    // Each round starts from the window as start-up leaves it.
    const Setup startUp = MasterSetup({}, 0, 5, 0);
    // Faults are gathered here and compared after the loop, because QCOMPARE leaves by a plain
    // return, which a lambda that returns a Setup cannot contain.
    QStringList faults;
    const auto round = [&](const setup::SetupImageBytes& image, setup::SetupImageBytes& out) {
        const Setup shown = ShowImage(image, startUp);
        const int rows = static_cast<int>(shown.rows.size());
        if (rows > setup::kSlotCount || (shown.mode == Mode::Slave && rows != 1) ||
            setup::RowsCreated(image) > setup::kSlotCount) {
            faults << QStringLiteral("%1 from %2").arg(setup::SetupText(shown), Hex(image));
        }
        out = CollectImage(shown);
        return shown;
    };

    QRandomGenerator random(20240611);
    for (int n = 0; n < 3000; ++n) {
        setup::SetupImageBytes input{};
        for (auto& byte : input) {
            byte = static_cast<std::uint8_t>(random.bounded(256));
        }
        // Mostly counts the image can hold, some beyond, and IDs with zero bytes now and then.
        input[1] = static_cast<std::uint8_t>(random.bounded(4) == 0 ? random.bounded(256)
                                                                    : random.bounded(16));
        if (random.bounded(3) == 0) {
            input[16 + random.bounded(112)] = 0;
        }
        // From 3 h on the hour list shows nothing, and its -1 collects to bytes that decode to
        // yet another interval (FF FF -> E7 BF above): such an interval does not settle.
        const auto units = static_cast<int>(random.bounded(54000));
        input[4] = static_cast<std::uint8_t>(units / 256);
        input[5] = static_cast<std::uint8_t>(units % 256);

        setup::SetupImageBytes first{}, second{}, third{};
        // The first round may drop incomplete rows and parts of a second. If all rows of a master
        // are incomplete, the bytes need a second round: first has a count of 0, its window has no
        // rows, and second is all FF. Only from there must window and bytes both repeat.
        round(input, first);
        const Setup shown = round(first, second);
        QCOMPARE(round(second, third), shown);
        QCOMPARE(Hex(third), Hex(second));
    }
    QCOMPARE(faults, QStringList());
}

// Windows-1252 gives 81, 8D, 8F, 90 and 9D no character. Here each maps to the code point of the
// same value and back, so no byte of an image is lost.
void TestSetupImage::win1252Bytes_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unicode");

    QTest::newRow("A") << 0x41 << 0x41;
    QTest::newRow("euro") << 0x80 << 0x20AC;
    QTest::newRow("undefined 81") << 0x81 << 0x81;
    QTest::newRow("undefined 8D") << 0x8D << 0x8D;
    QTest::newRow("undefined 8F") << 0x8F << 0x8F;
    QTest::newRow("undefined 90") << 0x90 << 0x90;
    QTest::newRow("undefined 9D") << 0x9D << 0x9D;
    QTest::newRow("S caron") << 0x8A << 0x0160;
    QTest::newRow("em dash") << 0x97 << 0x2014;
    QTest::newRow("Y diaeresis") << 0x9F << 0x0178;
    QTest::newRow("no-break space") << 0xA0 << 0xA0;
    QTest::newRow("ae") << 0xE6 << 0xE6;
    QTest::newRow("AE") << 0xC6 << 0xC6;
    QTest::newRow("y diaeresis") << 0xFF << 0xFF;
}

void TestSetupImage::win1252Bytes() {
    QFETCH(int, byte);
    QFETCH(int, unicode);
    QCOMPARE(int(setup::Win1252ToChar(static_cast<std::uint8_t>(byte)).unicode()), unicode);
    QCOMPARE(setup::CharToWin1252(QChar(static_cast<char16_t>(unicode))),
             std::optional<std::uint8_t>(static_cast<std::uint8_t>(byte)));
}

void TestSetupImage::win1252EveryByteRoundTrips() {
    QSet<char16_t> seen;
    for (int b = 0; b < 256; ++b) {
        const QChar ch = setup::Win1252ToChar(static_cast<std::uint8_t>(b));
        seen.insert(ch.unicode());
        QCOMPARE(setup::CharToWin1252(ch), std::optional<std::uint8_t>(b));
    }
    // No two bytes may share a character, or one of them could not be collected again from the
    // window.
    QCOMPARE(seen.size(), 256);
}

void TestSetupImage::win1252CharsWithoutByte() {
    // U+0080 and U+009F lost their bytes to the euro sign and Y diaeresis.
    for (const char16_t u : {char16_t(0x80), char16_t(0x9F), char16_t(0x100), char16_t(0x3A9),
                             char16_t(0x20AD), char16_t(0xD800)}) {
        // The rest are the first code point above FF, Greek capital omega, the neighbour of the
        // euro sign (U+20AC) and a lone surrogate.
        QVERIFY2(!setup::CharToWin1252(QChar(u)), qPrintable(QString::number(u, 16)));
    }
}

void TestSetupImage::win1252DecodeLeavesZerosOut() {
    // Win1252Decode skips a zero byte and reads on: the one after 41 does not end the text, as it
    // would end an ID in ShowImage. CR and LF pass through unchanged.
    QCOMPARE(setup::Win1252Decode(QByteArray::fromHex("4100E6800D0A00")),
             QStringLiteral("Aæ€\r\n"));
}

QTEST_GUILESS_MAIN(TestSetupImage)
#include "tst_setupimage.moc"
