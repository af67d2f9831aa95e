#include "FakeSetupView.h"
#include "ImageBytes.h"
#include "setup/SetupImage.h"
#include "setup/Win1252.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using setup::CollectImage;
using setup::ShowImage;

namespace {

QString Hex(const setup::SetupImageBytes& image) {
    return FromImage(image).toHex(' ');
}
QString Hex(const QByteArray& image) {
    return image.toHex(' ');
}

// Row r as the three-character IDs "Rnn" and "Snn".
QString NumberedRow(int r) {
    return QStringLiteral("R%1/S%1").arg(r, 2, 10, QLatin1Char('0'));
}

QByteArray NumberedSlot(int r) {
    const QByteArray n = QByteArray::number(r).rightJustified(2, '0');
    return "R" + n + "S" + n + QByteArray(2, '\0');
}

} // namespace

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

void TestSetupImage::collect_data() {
    QTest::addColumn<bool>("master");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("sek");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("start-up window")
        << true << QStringList{"/"} << 0 << 5 << 0 << ImageWith({{1, "00"}, {4, "05 DC 01"}});
    QTest::newRow("two master rows, 1 s")
        << true << QStringList{"ABC/DEF", "GHI/JKL"} << 0 << 0 << 1
        << ImageWith({{1, "02"},
                      {4, "00 05 01"},
                      {16, "41 42 43 44 45 46 00 00"},
                      {24, "47 48 49 4A 4B 4C 00 00"}});
    QTest::newRow("slave row, whatever the lists show")
        << false << QStringList{"ABC/XYZ"} << 2 << 59 << 59
        << ImageWith({{1, "01"}, {4, "00 00 00"}, {16, "58 59 5A 41 42 43 00 00"}});
    QTest::newRow("2 h 59 min 59 s")
        << true << QStringList{"ABC/DEF"} << 2 << 59 << 59
        << ImageWith({{1, "01"}, {4, "D2 EB 01"}, {16, "41 42 43 44 45 46 00 00"}});
    QTest::newRow("1 h 0 min 0 s")
        << true << QStringList{"ABC/DEF"} << 1 << 0 << 0
        << ImageWith({{1, "01"}, {4, "46 50 01"}, {16, "41 42 43 44 45 46 00 00"}});
    QTest::newRow("hour shows nothing, 38 min 27 s")
        << true << QStringList{"ABC/DEF"} << -1 << 38 << 27
        << ImageWith({{1, "01"}, {4, "E7 BF 01"}, {16, "41 42 43 44 45 46 00 00"}});
    QTest::newRow("every master row incomplete")
        << true << QStringList{"AB/DEF", "ABC/", "/", "/XYZ"} << 0 << 5 << 0
        << ImageWith({{1, "00"}, {4, "05 DC 01"}});
    QTest::newRow("two characters in one field")
        << true << QStringList{"ABC/DE"} << 0 << 5 << 0 << ImageWith({{1, "00"}, {4, "05 DC 01"}});
    QTest::newRow("complete rows after incomplete ones move up")
        << true << QStringList{"AB/DEF", "GHI/JKL", "/", "MNO/PQR"} << 0 << 5 << 0
        << ImageWith({{1, "02"},
                      {4, "05 DC 01"},
                      {16, "47 48 49 4A 4B 4C 00 00"},
                      {24, "4D 4E 4F 50 51 52 00 00"}});
    QTest::newRow("window without rows")
        << true << QStringList{} << 0 << 5 << 0 << QByteArray(128, char(0xFF));
    QTest::newRow("slave row incomplete")
        << false << QStringList{"AB/XYZ"} << 0 << 5 << 0 << ImageWith({{1, "00"}, {4, "00 00 00"}});
    QTest::newRow("Windows-1252 letters")
        << true << QStringList{QStringLiteral("ÆØÅ/€Ÿÿ")} << 0 << 5 << 0
        << ImageWith({{1, "01"}, {4, "05 DC 01"}, {16, "C6 D8 C5 80 9F FF 00 00"}});
    QTest::newRow("character without a Windows-1252 byte")
        << true << QStringList{QStringLiteral("AĀC/DEF"), "GHI/JKL"} << 0 << 5 << 0
        << ImageWith({{1, "01"}, {4, "05 DC 01"}, {16, "47 48 49 4A 4B 4C 00 00"}});

    // More complete rows than slots: the image ends with slot 14, the count with 14.
    QStringList fifteen;
    QByteArray fourteenSlots = ImageWith({{1, "0E"}, {4, "05 DC 01"}});
    for (int r = 1; r <= 15; ++r) {
        fifteen << NumberedRow(r);
        if (r <= setup::kSlotCount) {
            fourteenSlots.replace(16 + 8 * (r - 1), 8, NumberedSlot(r));
        }
    }
    QTest::newRow("fifteen complete rows") << true << fifteen << 0 << 5 << 0 << fourteenSlots;
}

void TestSetupImage::collect() {
    QFETCH(bool, master);
    QFETCH(QStringList, rows);
    QFETCH(int, hour);
    QFETCH(int, min);
    QFETCH(int, sek);
    QFETCH(QByteArray, expected);

    FakeSetupView window;
    window.Arrange(master, rows, hour, min, sek);
    setup::SetupImageBytes image;
    image.fill(0x5A); // every byte must be rebuilt
    CollectImage(window, image);

    QCOMPARE(Hex(image), Hex(expected));
    QCOMPARE(window.Faults, QStringList());
}

void TestSetupImage::show_data() {
    QTest::addColumn<bool>("masterBefore");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("master");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("sek");

    // The window shows 1 h 2 min 3 s before each image, so that kept lists can be told apart.
    const char* abcdef = "41 42 43 44 45 46 00 00";
    QTest::newRow("byte 6 = FF shows master")
        << false << ImageWith({{1, "01"}, {4, "05 DC FF"}, {16, abcdef}}) << true
        << QStringList{"ABC/DEF"} << 0 << 5 << 0;
    QTest::newRow("byte 6 = 02 shows slave")
        << true << ImageWith({{1, "01"}, {4, "05 DC 02"}, {16, "58 59 5A 41 42 43 00 00"}}) << false
        << QStringList{"ABC/XYZ"} << 0 << 0 << 0;
    QTest::newRow("0.8 s shows 0 s")
        << true << ImageWith({{1, "01"}, {4, "00 04 01"}, {16, abcdef}}) << true
        << QStringList{"ABC/DEF"} << 0 << 0 << 0;
    QTest::newRow("2 h 59 min 59 s")
        << true << ImageWith({{1, "01"}, {4, "D2 EB 01"}, {16, abcdef}}) << true
        << QStringList{"ABC/DEF"} << 2 << 59 << 59;
    QTest::newRow("54000 units clear the hour")
        << true << ImageWith({{1, "01"}, {4, "D2 F0 01"}, {16, abcdef}}) << true
        << QStringList{"ABC/DEF"} << -1 << 0 << 0;
    QTest::newRow("FF FF") << true << ImageWith({{1, "01"}, {4, "FF FF 01"}, {16, abcdef}}) << true
                           << QStringList{"ABC/DEF"} << -1 << 38 << 27;
    QTest::newRow("master, count 0 keeps the lists")
        << false << ImageWith({{1, "00"}, {4, "05 DC 01"}, {16, abcdef}}) << true << QStringList{}
        << 1 << 2 << 3;
    QTest::newRow("slave, count 3 keeps row 1") << true
                                                << ImageWith({{1, "03"},
                                                              {4, "05 DC 00"},
                                                              {16, "58 59 5A 41 42 43 00 00"},
                                                              {24, abcdef},
                                                              {32, abcdef}})
                                                << false << QStringList{"ABC/XYZ"} << 0 << 0 << 0;
    QTest::newRow("zero byte ends an ID")
        << true
        << ImageWith({{1, "02"}, {4, "05 DC 01"}, {16, "41 00 43 00 00 00 00 00"}, {24, abcdef}})
        << true << QStringList{"A/", "ABC/DEF"} << 0 << 5 << 0;
    QTest::newRow("bytes 80..9F and FF")
        << true << ImageWith({{1, "01"}, {4, "05 DC 01"}, {16, "FF 80 81 9F E6 C5 00 00"}}) << true
        << QStringList{QStringLiteral("ÿ€\u0081/ŸæÅ")} << 0 << 5 << 0;
    QTest::newRow("master, count above 14")
        << true << ImageWith({{1, "0F"}, {4, "05 DC 01"}}) << true << QStringList{} << 1 << 2 << 3;
    QTest::newRow("master, image of a window without rows")
        << false << QByteArray(128, char(0xFF)) << true << QStringList{} << 1 << 2 << 3;
    QTest::newRow("slave, count 0 shows one empty row")
        << true << ImageWith({{1, "00"}, {4, "00 00 00"}, {16, "58 59 5A 41 42 43 00 00"}}) << false
        << QStringList{"/"} << 0 << 0 << 0;
    // Slave mode keeps row 1 of any count that names rows, and row 1 shows slot 1.
    QTest::newRow("slave, count 0F shows slot 1")
        << true << ImageWith({{1, "0F"}, {4, "05 DC 00"}, {16, "58 59 5A 41 42 43 00 00"}}) << false
        << QStringList{"ABC/XYZ"} << 0 << 0 << 0;
    QTest::newRow("slave, count FF shows slot 1")
        << false << ImageWith({{4, "05 DC 00"}, {16, "58 59 5A 41 42 43 00 00"}}) << false
        << QStringList{"ABC/XYZ"} << 0 << 0 << 0;

    QByteArray fourteen = ImageWith({{1, "0E"}, {4, "05 DC 01"}});
    QStringList rows;
    for (int r = 1; r <= setup::kSlotCount; ++r) {
        fourteen.replace(16 + 8 * (r - 1), 8, NumberedSlot(r));
        rows << NumberedRow(r);
    }
    QTest::newRow("master, count 14") << true << fourteen << true << rows << 0 << 5 << 0;
}

void TestSetupImage::show() {
    QFETCH(bool, masterBefore);
    QFETCH(QByteArray, image);
    QFETCH(bool, master);
    QFETCH(QStringList, rows);
    QFETCH(int, hour);
    QFETCH(int, min);
    QFETCH(int, sek);

    FakeSetupView window;
    window.Arrange(masterBefore, {"QQQ/WWW"}, 1, 2, 3);
    window.ClearIdRows();
    ShowImage(window, ToImage(image));

    QCOMPARE(window.MasterChecked(), master);
    QCOMPARE(window.SlaveChecked(), !master);
    QCOMPARE(window.MasterOnlyShown(), master);
    QCOMPARE(window.Rows(), rows);
    QCOMPARE(window.HourIndex(), hour);
    QCOMPARE(window.MinIndex(), min);
    QCOMPARE(window.SekIndex(), sek);
    QCOMPARE(window.Faults, QStringList());
}

void TestSetupImage::threeMasterRowsRoundTrip() {
    FakeSetupView original;
    original.Arrange(true, {"ABC/DEF", "GHI/JKL", QStringLiteral("ÆØÅ/123")}, 2, 17, 42);
    setup::SetupImageBytes image{};
    CollectImage(original, image);

    FakeSetupView shown;
    shown.Arrange(false, {"QQQ/WWW"}, 0, 0, 0);
    shown.ClearIdRows();
    ShowImage(shown, image);

    QVERIFY(shown.MasterChecked());
    QCOMPARE(shown.Rows(), original.Rows());
    QCOMPARE(shown.HourIndex(), 2);
    QCOMPARE(shown.MinIndex(), 17);
    QCOMPARE(shown.SekIndex(), 42);
    QCOMPARE(shown.Faults, QStringList());
}

// Whatever a unit or a file holds, the window keeps within 14 rows (one in slave mode), and once
// an image has been collected from the window it settles: the window it shows collects to an
// image that shows the same window again. (One round more may still change the bytes: rows that
// were all incomplete collect to a count of 0, whose window has no rows and collects to 0xFF.)
void TestSetupImage::shownImagesCollectStably() {
    QStringList faults;
    const auto round = [&](const setup::SetupImageBytes& image, setup::SetupImageBytes& out) {
        FakeSetupView window;
        window.ClearIdRows();
        ShowImage(window, image);
        if (window.GetRowCount() > setup::kSlotCount ||
            (!window.MasterChecked() && window.GetRowCount() != 1)) {
            faults << QStringLiteral("%1 rows from %2").arg(window.GetRowCount()).arg(Hex(image));
        }
        faults << window.Faults;
        CollectImage(window, out);
        return QStringLiteral("%1 %2 %3:%4:%5")
            .arg(window.MasterChecked() ? "master" : "slave", window.Rows().join(','))
            .arg(window.HourIndex())
            .arg(window.MinIndex())
            .arg(window.SekIndex());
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
        round(input, first);
        const QString shown = round(first, second);
        QCOMPARE(round(second, third), shown);
        QCOMPARE(Hex(third), Hex(second));
    }
    QCOMPARE(faults, QStringList());
}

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
    QCOMPARE(seen.size(), 256);
}

void TestSetupImage::win1252CharsWithoutByte() {
    // U+0080 and U+009F lost their bytes to the euro sign and Y diaeresis.
    for (const char16_t u : {char16_t(0x80), char16_t(0x9F), char16_t(0x100), char16_t(0x3A9),
                             char16_t(0x20AD), char16_t(0xD800)}) {
        QVERIFY2(!setup::CharToWin1252(QChar(u)), qPrintable(QString::number(u, 16)));
    }
}

void TestSetupImage::win1252DecodeLeavesZerosOut() {
    QCOMPARE(setup::Win1252Decode(QByteArray::fromHex("4100E6800D0A00")),
             QStringLiteral("Aæ€\r\n"));
}

QTEST_GUILESS_MAIN(TestSetupImage)
#include "tst_setupimage.moc"
