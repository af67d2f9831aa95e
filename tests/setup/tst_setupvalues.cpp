/*
 * Tests how typed values and stored JSON become a Setup, and which error each bad input reports.
 * FromValues chains the parsers for pairs and interval with the function that builds a master or a
 * slave; its result is checked both as a window and as the bytes it collects to. SetupFromJson is
 * fed what SetupJson writes, whole, shortened or altered, so reader and writer must agree. Errors
 * are compared word for word, so a changed message needs its table row changed as well.
 */
#include "ImageBytes.h"
#include "setup/SetupJson.h"
#include "setup/SetupText.h"
#include "setup/SetupValues.h"
#include "setup/Win1252.h"
#include "support/SetupText.h"

#include <QTest>

using setup::IdPair;
using setup::Mode;
using setup::Setup;

namespace {

using Rows = std::vector<IdPair>;

QString Hex(const setup::SetupImageBytes& image) {
    return FromImage(image).toHex(' ');
}

Rows TenRows() {
    Rows rows;
    for (int r = 1; r <= 10; ++r) {
        // Two digits keep every ID at three characters, M01 to M10; M%1 without padding would make
        // the first nine too short.
        rows.push_back({QStringLiteral("M%1").arg(r, 2, 10, QLatin1Char('0')),
                        QStringLiteral("S%1").arg(r, 2, 10, QLatin1Char('0'))});
    }
    return rows;
}

// What dinsetup new makes of its values: a master from pairs and an interval, a slave (no
// interval given) from its one pair.
setup::Parsed<Setup> FromValues(const QStringList& pairs, const QString& interval) {
    std::vector<IdPair> parsed;
    // The first bad pair ends the work, so its error is returned whatever the later pairs or the
    // interval hold. In the bad rows the interval is looked at only when all pairs parse.
    for (const QString& text : pairs) {
        const auto pair = setup::ParsePair(text);
        if (!pair) {
            return {std::nullopt, pair.error};
        }
        parsed.push_back(*pair.value);
    }
    // Null, not empty, marks a slave: QString() takes this branch, while "" would go on to
    // ParseInterval as a master's interval.
    if (interval.isNull()) {
        if (parsed.size() != 1) {
            return {std::nullopt, QStringLiteral("a slave has one pair")};
        }
        return setup::SlaveSetupFrom(parsed.front());
    }
    const auto lists = setup::ParseInterval(interval);
    if (!lists) {
        return {std::nullopt, lists.error};
    }
    return setup::MasterSetupFrom(parsed, *lists.value);
}

// json with the first from replaced by to.
QByteArray Replaced(QByteArray json, const QByteArray& from, const QByteArray& to) {
    // Text that is not found leaves json as it was. A bad row built that way would then parse, and
    // badJson would fail on it, so a change in how SetupJson spells a key or value does not go
    // unnoticed.
    const qsizetype at = json.indexOf(from);
    return at < 0 ? json : json.replace(at, from.size(), to);
}

} // namespace

class TestSetupValues : public QObject {
    Q_OBJECT

private slots:
    void good_data();
    void good();
    void bad_data();
    void bad();
    void jsonRoundTrip_data();
    void jsonRoundTrip();
    void badJson_data();
    void badJson();
    void upperCasedAsTyped_data();
    void upperCasedAsTyped();
};

void TestSetupValues::good_data() {
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QString>("interval"); // null for a slave
    QTest::addColumn<Setup>("window");     // the window that shows the same
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("one pair") << QStringList{"SYD:A01"} << "0:05:00"
                              << Setup{Mode::Master, {{"SYD", "A01"}}, 0, 5, 0}
                              << ImageWith({{1, "01"}, {4, "05 DC 01"}, {16, "53594441303100 00"}});
    QTest::newRow("typed in lower case")
        << QStringList{"syd:a01", "øst:å03"} << "2:59:59"
        << Setup{Mode::Master, {{"SYD", "A01"}, {"ØST", "Å03"}}, 2, 59, 59}
        << ImageWith({{1, "02"},
                      {4, "D2 EB 01"},
                      {16, "53 59 44 41 30 31 00 00"},
                      {24, "D8 53 54 C5 30 33 00 00"}});
    // ß has no upper case of one character, µ's is Greek: both stay; ÿ becomes Ÿ (0x9F).
    QTest::newRow("letters without a Windows-1252 upper case")
        << QStringList{"ßÿµ:€1x"} << "1:00:00" << Setup{Mode::Master, {{"ßŸµ", "€1X"}}, 1, 0, 0}
        << ImageWith({{1, "01"}, {4, "46 50 01"}, {16, "DF 9F B5 80 31 58 00 00"}});
    // Each text has seven characters with a colon in fourth place, and that colon splits it into
    // three and three. "A:B:CDE" gives A:B and CDE, though its first colon comes after one
    // character.
    QTest::newRow("a colon in an ID")
        << QStringList{"A:B:CDE", "ABC::DE", "A:B:C:D"} << "0:0:1"
        << Setup{Mode::Master, {{"A:B", "CDE"}, {"ABC", ":DE"}, {"A:B", "C:D"}}, 0, 0, 1}
        << ImageWith({{1, "03"},
                      {4, "00 05 01"},
                      {16, "41 3A 42 43 44 45 00 00"},
                      {24, "41 42 43 3A 44 45 00 00"},
                      {32, "41 3A 42 43 3A 44 00 00"}});
    // Ten systems are the most a master may have here, fewer than the 14 slots of the image; slots
    // 11 to 14 stay FF. The interval of zero is accepted for a master.
    QByteArray ten = ImageWith({{1, "0A"}, {4, "00 00 01"}});
    for (int r = 1; r <= 10; ++r) {
        const QByteArray n = QByteArray::number(r).rightJustified(2, '0');
        ten.replace(16 + 8 * (r - 1), 8, "M" + n + "S" + n + QByteArray(2, '\0'));
    }
    QStringList tenPairs;
    for (const IdPair& row : TenRows()) {
        tenPairs << row.master + QLatin1Char(':') + row.slave;
    }
    QTest::newRow("ten pairs") << tenPairs << "0:00:00" << Setup{Mode::Master, TenRows(), 0, 0, 0}
                               << ten;
    // No pair gives one empty row, not a window without rows. That matters for the bytes: the
    // empty row collects to a count of 0 and an interval, no rows at all to 128 bytes of FF.
    QTest::newRow("no pair") << QStringList{} << "0:05:00" << Setup{Mode::Master, {{}}, 0, 5, 0}
                             << ImageWith({{1, "00"}, {4, "05 DC 01"}});
    // The pair is typed MASTER:SLAVE, but a slave's slot holds the SLAVE ID first, so K02 comes
    // before NRD in the bytes.
    QTest::newRow("a slave") << QStringList{"nrd:k02"} << QString()
                             << Setup{Mode::Slave, {{"NRD", "K02"}}, 0, 0, 0}
                             << ImageWith(
                                    {{1, "01"}, {4, "00 00 00"}, {16, "4B 30 32 4E 52 44 00 00"}});
}

void TestSetupValues::good() {
    QFETCH(QStringList, pairs);
    QFETCH(QString, interval);
    QFETCH(Setup, window);
    QFETCH(QByteArray, bytes);

    const auto made = FromValues(pairs, interval);
    // Checked before value is used, because after an error value is empty and must not be
    // dereferenced.
    QVERIFY2(made, qPrintable(made.error));
    QCOMPARE(*made.value, window);
    QCOMPARE(Hex(setup::CollectImage(*made.value)), Hex(ToImage(bytes)));
}

void TestSetupValues::bad_data() {
    QTest::addColumn<QStringList>("pairs");
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("error");

    const QString ok = QStringLiteral("0:05:00");
    QTest::newRow("no colon") << QStringList{"SYDA01"} << ok
                              << R"(pair "SYDA01": expected MASTER:SLAVE, e.g. SYD:A01)";
    // Eight characters with three colons: splitting at them gives 1 and 6, 3 and 4, or 5 and 2
    // characters, never 3 and 3. The message then names the expected form and no single ID.
    QTest::newRow("colons") << QStringList{"A:B:C:DE"} << ok
                            << R"(pair "A:B:C:DE": expected MASTER:SLAVE, e.g. SYD:A01)";
    QTest::newRow("short MASTER ID")
        << QStringList{"SYD:A01", "SY:A02"} << ok
        << R"(pair "SY:A02": MASTER ID "SY" has 2 characters; an ID has exactly 3)";
    QTest::newRow("empty SLAVE ID") << QStringList{"SYD:"} << ok
                                    << R"(pair "SYD:": SLAVE ID "" has 0 characters; an ID has )"
                                       R"(exactly 3)";
    // With only one colon the split is plain, so the error can name the ID that is too long.
    QTest::newRow("long SLAVE ID") << QStringList{"SYD:A001"} << ok
                                   << R"(pair "SYD:A001": SLAVE ID "A001" has 4 characters; an )"
                                      R"(ID has exactly 3)";
    QTest::newRow("no Windows-1252 byte")
        << QStringList{"SYD:A0ω"} << ok
        << R"(pair "SYD:A0ω": SLAVE ID "A0ω": "ω" has no Windows-1252 byte)";
    // The escape character appears as a middle dot in the message, but still counts as one of the
    // two characters.
    QTest::newRow("a control character shown safely")
        << QStringList{QStringLiteral("S\x1b:A01")} << ok
        << R"(pair "S·:A01": MASTER ID "S·" has 2 characters; an ID has exactly 3)";
    // The IDs M00 to M10 and S00 to S10 are all well formed, so the number of pairs is the one
    // thing wrong.
    QStringList eleven;
    for (int r = 0; r < 11; ++r) {
        eleven << QStringLiteral("M%1:S%1").arg(r, 2, 10, QLatin1Char('0'));
    }
    QTest::newRow("eleven pairs") << eleven << ok << "11 pairs: a master holds at most 10 systems";
    QTest::newRow("three hours")
        << QStringList{"SYD:A01"} << "3:00:00"
        << R"(interval "3:00:00": hours 3 out of range: the list offers 0 to 2)";
    QTest::newRow("60 minutes")
        << QStringList{"SYD:A01"} << "0:60:00"
        << R"(interval "0:60:00": minutes 60 out of range: the list offers 0 to 59)";
    QTest::newRow("60 seconds")
        << QStringList{"SYD:A01"} << "0:00:60"
        << R"(interval "0:00:60": seconds 60 out of range: the list offers 0 to 59)";
    // These fail on form, not on range: a minus sign, a space at the end, a fourth part or a digit
    // outside ASCII (the Arabic five) gets the general message. "3:00:00" above has the right form
    // and is told which part is out of range.
    for (const char* bad : {"5", "0:05", "-1:00:00", "0:05:00 ", "0:5:0:0", "h:mm:ss", "0:٥:00"}) {
        QTest::newRow(bad) << QStringList{"SYD:A01"} << QString::fromUtf8(bad)
                           << QStringLiteral("interval \"%1\": expected H:MM:SS, e.g. 0:05:00")
                                  .arg(QString::fromUtf8(bad));
    }
}

void TestSetupValues::bad() {
    QFETCH(QStringList, pairs);
    QFETCH(QString, interval);
    QFETCH(QString, error);

    const auto made = FromValues(pairs, interval);
    QVERIFY(!made);
    QCOMPARE(made.error, error);
}

void TestSetupValues::jsonRoundTrip_data() {
    QTest::addColumn<Setup>("window");

    QTest::newRow("master") << Setup{Mode::Master, {{"SYD", "A01"}, {"NRD", "K02"}}, 0, 5, 0};
    // JSON IDs are taken as they stand, without the upper-casing that typed pairs get;
    // upper-casing "syd" would change three bytes.
    QTest::newRow("lower case and Danish letters stay")
        << Setup{Mode::Master, {{"syd", "æøå"}, {"ØST", "Å03"}}, 2, 59, 59};
    QTest::newRow("quotes, backslashes, Windows-1252 extras")
        << Setup{Mode::Master, {{R"(A"\)", "€Ÿ "}}, 1, 0, 1};
    QTest::newRow("ten rows") << Setup{Mode::Master, TenRows(), 0, 0, 0};
    QTest::newRow("a fresh window") << setup::WindowStartSetup();
    QTest::newRow("slave") << Setup{Mode::Slave, {{"NRD", "K02"}}, 0, 0, 0};
    QTest::newRow("slave without a system") << Setup{Mode::Slave, {{}}, 0, 0, 0};
}

// SetupJson's output makes the same image again.
void TestSetupValues::jsonRoundTrip() {
    QFETCH(Setup, window);

    const setup::SetupImageBytes image = setup::CollectImage(window);
    const QByteArray json = setup::SetupJson(image);
    const auto parsed = setup::SetupFromJson(json);
    QVERIFY2(parsed, qPrintable(parsed.error + QLatin1Char('\n') + QString::fromUtf8(json)));
    // Images are compared and not the two Setups, since windows that differ only in incomplete
    // rows collect to the same bytes.
    QCOMPARE(Hex(setup::CollectImage(*parsed.value)), Hex(image));

    // Without the derived keys the fields alone make it too.
    QByteArray fieldsOnly = json;
    // The search text includes the opening quote, so it passes over "masterIdBytes" and
    // "slaveIdBytes". The cut removes the last two keys, bytes and fingerprint; trimmed() then
    // drops the line break so that the comma is the last character.
    fieldsOnly = fieldsOnly.left(fieldsOnly.indexOf("  \"bytes\"")).trimmed();
    fieldsOnly.chop(1); // the comma before "bytes"
    fieldsOnly += "\n}\n";
    const auto fromFields = setup::SetupFromJson(fieldsOnly);
    QVERIFY2(fromFields, qPrintable(fromFields.error + QLatin1Char('\n') + fieldsOnly));
    QCOMPARE(Hex(setup::CollectImage(*fromFields.value)), Hex(image));
}

void TestSetupValues::badJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    const Setup master{Mode::Master, {{"SYD", "A01"}, {"NRD", "K02"}}, 0, 5, 0};
    const QByteArray json = setup::SetupJson(setup::CollectImage(master));

    // A unit's image with bytes that no window collects.
    setup::SetupImageBytes odd = setup::CollectImage(master);
    // The other fields say nothing about these three bytes: byte 31 is the last filler byte of
    // slot 2 (bytes 24 to 31), and byte 120 starts slot 14, beyond the count of 2. The fingerprint
    // no longer fits either, as bytes 0 and 31 count towards it, but the error names the bytes.
    odd[0] = 0x00;
    odd[31] = 0x41;
    odd[120] = 0x7E;
    QTest::newRow("bytes that the fields do not make")
        << setup::SetupJson(odd)
        << "bytes disagree with the setup the other fields make: byte 0 is 00, the fields make "
           "FF; byte 31 is 41, the fields make 00; byte 120 is 7E, the fields make FF";
    // masterIdBytes still ends in 44 (D) while the new ID ends in E, 45. The row is checked
    // against its own bytes, so the error names the row and not an offset in the image.
    QTest::newRow("an ID changed but not its bytes")
        << Replaced(json, R"("masterId": "NRD")", R"("masterId": "NRE")")
        << R"(rows[1]: masterIdBytes must be "4E 52 45", the bytes of "NRE")";
    const QString print = setup::Fingerprint(setup::CollectImage(master));
    QTest::newRow("a fingerprint of other bytes")
        << Replaced(json, print.toLatin1(), "0000-0000")
        << QStringLiteral("fingerprint must be \"%1\", the fingerprint of the setup the other "
                          "fields make")
               .arg(print);
    QTest::newRow("unknown mode") << Replaced(json, R"("master")", R"("monster")")
                                  << R"(mode: "monster" is neither "master" nor "slave")";
    QTest::newRow("mode of another type")
        << Replaced(json, R"("master")", "1") << "mode: expected a string";
    QTest::newRow("no mode") << QByteArray(R"({"rows": []})") << "mode: missing";
    QTest::newRow("unknown key") << Replaced(json, "\"rowCount\"", "\"rowcount\"")
                                 << R"(unknown key "rowcount")";
    // Offset 9 is the end of the text, just after the space. The words before it are those of Qt's
    // parser.
    QTest::newRow("not JSON") << QByteArray("{\"mode\": ")
                              << "not JSON: unterminated object at offset 9";
    QTest::newRow("an array") << QByteArray("[]") << "expected a JSON object";
    QTest::newRow("a master without interval") << QByteArray(R"({"mode": "master", "rows": []})")
                                               << "interval: missing; a master needs one";
    QTest::newRow("three hours")
        << QByteArray(R"({"mode": "master", "interval": {"hours": 3, "minutes": 0, "seconds": 0},
                         "rows": []})")
        << "interval: hours 3 out of range: the list offers 0 to 2";
    QTest::newRow("part of a minute")
        << QByteArray(R"({"mode": "master", "interval": {"hours": 0, "minutes": 0.5,
                         "seconds": 0}, "rows": []})")
        << "interval: minutes is not a whole number";
    // 0:05:00 is 300 s, 1500 units. 1504 units would round down to the same 300 s, but the value
    // has to match exactly.
    QTest::newRow("units that disagree")
        << Replaced(json, "\"units\": 1500", "\"units\": 1504")
        << "interval: units 1504 disagree with 0:05:00, which make 1500";
    QTest::newRow("a slave with an interval")
        << QByteArray(R"({"mode": "slave", "interval": {"hours": 0, "minutes": 5, "seconds": 0},
                         "rows": []})")
        << "interval: a slave sends none, so it must be 0:00:00";
    QTest::newRow("a slave with two rows")
        << QByteArray(R"({"mode": "slave", "rows": [{"masterId": "SYD", "slaveId": "A01"},
                                                     {"masterId": "NRD", "slaveId": "K02"}]})")
        << "rows: 2 given; a slave holds at most 1";
    QByteArray eleven = R"({"mode": "master", "interval": {"hours": 0, "minutes": 5, "seconds": 0},
                           "rows": [)";
    for (int r = 0; r < 11; ++r) {
        // Numbering from 10 makes the SLAVE IDs A10 to A20, three characters each, so only the
        // number of rows is wrong.
        eleven += QByteArray(r > 0 ? "," : "") + R"({"masterId": "SYD", "slaveId": "A)" +
                  QByteArray::number(10 + r) + "\"}";
    }
    eleven += "]}";
    QTest::newRow("eleven rows") << eleven << "rows: 11 given; a master holds at most 10";
    QTest::newRow("an ID of another type")
        << Replaced(json, R"("slaveId": "A01")", R"("slaveId": 101)")
        << "rows[0]: slaveId is not a string";
    QTest::newRow("a short ID")
        << Replaced(json, R"("slaveId": "A01")", R"("slaveId": "A1")")
        << R"(rows[0]: SLAVE ID "A1" has 2 characters; an ID has exactly 3)";
    QTest::newRow("a wrong system number")
        << Replaced(json, R"("system": 2)", R"("system": 3)") << "rows[1]: system must be 2";
    QTest::newRow("a wrong row count") << Replaced(json, "\"rowCount\": 2", "\"rowCount\": 3")
                                       << "rowCount must be 2, the number of rows";
    // Replaced changes the first line that is FF throughout, bytes 32 to 47, as the two systems
    // end at byte 31. One FF fewer leaves 127 bytes.
    QTest::newRow("bytes short") << Replaced(json,
                                             R"("FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF")",
                                             R"("FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF")")
                                 << "bytes: 127 bytes given; a setup has 128";
    QTest::newRow("bytes not hex")
        << Replaced(json, R"("FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF")",
                    R"("FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FG")")
        << R"(bytes: expected strings of hex bytes such as "FF 02 05")";
}

void TestSetupValues::badJson() {
    QFETCH(QByteArray, json);
    QFETCH(QString, error);

    const auto parsed = setup::SetupFromJson(json);
    // An input that parses after all stops here, before its empty error text is compared.
    QVERIFY(!parsed);
    QCOMPARE(parsed.error, error);
}

void TestSetupValues::upperCasedAsTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ASCII") << "ab1:z"
                           << "AB1:Z";
    QTest::newRow("Danish") << "æøå"
                            << "ÆØÅ";
    // These capitals lie outside Latin-1 but have Windows-1252 bytes, such as 9F for Ÿ, so the IDs
    // can still be collected.
    QTest::newRow("ÿ, š, œ, ž to their Windows-1252 capitals") << "ÿšœž"
                                                               << "ŸŠŒŽ";
    // Full Unicode upper-casing would turn ß into SS and make a three-character ID four long; here
    // the length never changes.
    QTest::newRow("one character for one") << "ßa"
                                           << "ßA";
    // The capitals of both are Greek letters without a Windows-1252 byte. µ itself has one (B5),
    // so upper-casing it would spoil an ID that can be stored.
    QTest::newRow("upper case outside Windows-1252 stays") << "µω"
                                                           << "µω";
}

void TestSetupValues::upperCasedAsTyped() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(setup::UpperCasedAsTyped(typed), expected);
}

// Runs without any application object, so nothing tested here may need QCoreApplication or an
// event loop.
QTEST_APPLESS_MAIN(TestSetupValues)
#include "tst_setupvalues.moc"
