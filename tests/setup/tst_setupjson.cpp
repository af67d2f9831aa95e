/*
 * Tests the JSON text that SetupJson writes for an image, along with the fingerprint and the
 * string escaping it contains. The shape test parses the text and compares it with an object put
 * together here from the same image. Parsing loses the order of keys and the line breaks, so
 * keyOrder works on the raw text instead. Images come from ImageWith, which leaves FF in the bytes
 * a test does not give.
 */
#include "ImageBytes.h"
#include "setup/SetupJson.h"
#include "setup/SetupText.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

QJsonObject Row(int system, const QString& masterId, const QString& masterBytes,
                const QString& slaveId, const QString& slaveBytes) {
    return QJsonObject{{"system", system},
                       {"masterId", masterId},
                       {"masterIdBytes", masterBytes},
                       {"slaveId", slaveId},
                       {"slaveIdBytes", slaveBytes}};
}

QJsonArray HexLines(const QByteArray& image) {
    QJsonArray lines;
    // A 128-byte image gives eight strings of 16 bytes, in upper-case hex.
    for (int offset = 0; offset < image.size(); offset += 16) {
        lines.append(QString::fromLatin1(image.mid(offset, 16).toHex(' ').toUpper()));
    }
    return lines;
}

// The first four bytes of the SHA-256 of bytes 0..117, "3F2A-91C0".
QString FingerprintOf(const QByteArray& image) {
    // Computed with Qt's hash and not by calling setup::Fingerprint, so a change there to the byte
    // range, the hash or the format makes the comparison fail. left(118) takes bytes 0 to 117.
    const QString hex = QString::fromLatin1(
        QCryptographicHash::hash(image.left(118), QCryptographicHash::Sha256).toHex().toUpper());
    return hex.left(4) + '-' + hex.mid(4, 4);
}

QJsonObject Expected(const QString& mode, int h, int m, int s, int units, int rowCount,
                     const QJsonArray& rows, const QByteArray& image) {
    return QJsonObject{
        {"mode", mode},
        {"interval", QJsonObject{{"hours", h}, {"minutes", m}, {"seconds", s}, {"units", units}}},
        {"rowCount", rowCount},
        {"rows", rows},
        {"bytes", HexLines(image)},
        {"fingerprint", FingerprintOf(image)}};
}

} // namespace

class TestSetupJson : public QObject {
    Q_OBJECT
private slots:
    void shape_data();
    void shape();
    void keyOrder();
    void fingerprint();
    void strings_data();
    void strings();
};

void TestSetupJson::shape_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QJsonObject>("expected");

    const QByteArray three = ImageWith({{0, "ff 03 ff ff a1 5e 01 ff"},
                                        {16, "41 42 43 44 45 46 00 00 47 48 49 4a 4b 4c 00 00"},
                                        {32, "4d 4e 4f 50 51 52 00 00"}});
    // A1 5E is 41310 units; at five a second that is 8262 s, or 2:17:42.
    QTest::newRow("master, three systems, 2:17:42")
        << three
        << Expected("master", 2, 17, 42, 41310, 3,
                    {Row(1, "ABC", "41 42 43", "DEF", "44 45 46"),
                     Row(2, "GHI", "47 48 49", "JKL", "4A 4B 4C"),
                     Row(3, "MNO", "4D 4E 4F", "PQR", "50 51 52")},
                    three);

    // A slave keeps its SLAVE ID first; the interval bytes are read as they stand.
    const QByteArray slave = ImageWith({{1, "01"}, {4, "00 07 00"}, {16, "58 59 5a 41 42 43"}});
    // Seven units are one whole second and two units over. The seconds round down to 1, but units
    // still reports 7, so the exact bytes can be read from the JSON.
    QTest::newRow("slave, part second")
        << slave
        << Expected("slave", 0, 0, 1, 7, 1, {Row(1, "ABC", "41 42 43", "XYZ", "58 59 5A")}, slave);

    // All 0xFF: a master whose count names no slot the image has; 65535 units is 3:38:27.
    const QByteArray blank = ImageWith({});
    // rowCount repeats the count byte, 255, even though no row is listed for it.
    QTest::newRow("all FF") << blank << Expected("master", 3, 38, 27, 65535, 255, {}, blank);

    // A zero byte ends an ID as its field shows it; the bytes still say what is there.
    const QByteArray shortId = ImageWith({{1, "01"}, {6, "01"}, {16, "41 00 43 44 45 46 00 00"}});
    QTest::newRow("zero byte in an ID")
        << shortId
        << Expected("master", 3, 38, 27, 65535, 1, {Row(1, "A", "41 00 43", "DEF", "44 45 46")},
                    shortId);
}

void TestSetupJson::shape() {
    QFETCH(QByteArray, image);
    QFETCH(QJsonObject, expected);

    const QByteArray json = setup::SetupJson(ToImage(image));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    QVERIFY2(error.error == QJsonParseError::NoError,
             qPrintable(error.errorString() + "\n" + json));
    // QJsonObject sorts its keys, so this comparison holds for any order of keys in the text.
    QCOMPARE(document.object(), expected);
    QVERIFY(json.endsWith("}\n"));
}

// The keys in the documented order and one value a line, so that diff shows what changed.
void TestSetupJson::keyOrder() {
    const QByteArray json = setup::SetupJson(
        ToImage(ImageWith({{1, "01"}, {4, "05 dc 01"}, {16, "41 42 43 44 45 46 00 00"}})));
    QStringList keys;
    // Matches a quoted word only when a colon follows, which leaves string values out. The image
    // has one row, so each row key is found once.
    static const QRegularExpression key(QStringLiteral("\"(\\w+)\":"));
    for (auto it = key.globalMatch(QString::fromUtf8(json)); it.hasNext();) {
        keys << it.next().captured(1);
    }
    QCOMPARE(keys, (QStringList{"mode", "interval", "hours", "minutes", "seconds", "units",
                                "rowCount", "rows", "system", "masterId", "masterIdBytes",
                                "slaveId", "slaveIdBytes", "bytes", "fingerprint"}));

    // A changed ID changes its own lines, the bytes' line and the fingerprint, nothing else.
    const QByteArray other = setup::SetupJson(
        ToImage(ImageWith({{1, "01"}, {4, "05 dc 01"}, {16, "41 42 58 44 45 46 00 00"}})));
    // Comparing line by line needs equal line counts, hence the size check first. One ID byte goes
    // from 43 to 58 (C to X), which touches four lines: the ID, its bytes, the second line of the
    // image (bytes 16 to 31) and the fingerprint.
    const QList<QByteArray> a = json.split('\n');
    const QList<QByteArray> b = other.split('\n');
    QCOMPARE(a.size(), b.size());
    QStringList changed;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            changed << QString::fromUtf8(b[i].trimmed());
        }
    }
    QCOMPARE(changed,
             (QStringList{"\"masterId\": \"ABX\",", "\"masterIdBytes\": \"41 42 58\",",
                          "\"41 42 58 44 45 46 00 00 FF FF FF FF FF FF FF FF\",",
                          "\"fingerprint\": \"" +
                              setup::Fingerprint(ToImage(ImageWith(
                                  {{1, "01"}, {4, "05 dc 01"}, {16, "41 42 58 44 45 46 00 00"}}))) +
                              "\""}));
}

// Equal programmed bytes, equal fingerprints: bytes 118..127 never reach the unit and do not
// count; any one of bytes 0..117 does.
void TestSetupJson::fingerprint() {
    const QByteArray image = ImageWith({{1, "01"}, {4, "05 dc 01"}, {16, "41 42 43 44 45 46"}});
    const QString base = setup::Fingerprint(ToImage(image));
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{4}-[0-9A-F]{4}$")).match(base).hasMatch(),
             qPrintable(base));
    QCOMPARE(base, FingerprintOf(image));
    // The first byte, the mode byte and the last byte that counts. Byte 117 is the last ID byte of
    // slot 13, which starts at byte 112.
    for (const int at : {0, 6, 117}) {
        QByteArray changed = image;
        // Flipping the lowest bit changes the byte whatever it held, so the test does not depend
        // on the image: byte 6 goes from 01 to 00, byte 117 from FF to FE.
        changed[at] = char(changed[at] ^ 0x01);
        QVERIFY2(setup::Fingerprint(ToImage(changed)) != base, qPrintable(QString::number(at)));
    }
    for (const int at : {118, 127}) {
        QByteArray changed = image;
        changed[at] = char(changed[at] ^ 0x01);
        QCOMPARE(setup::Fingerprint(ToImage(changed)), base);
    }
}

void TestSetupJson::strings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("plain") << "ABC" << QByteArray("\"ABC\"");
    QTest::newRow("quote and backslash") << "A\"\\" << QByteArray("\"A\\\"\\\\\"");
    QTest::newRow("control characters")
        << QStringLiteral("a\x01\n\r\tb\x7f") << QByteArray("\"a\\u0001\\n\\r\\tb\\u007f\"");
    QTest::newRow("Danish letters") << QStringLiteral("ÆØÅ") << QByteArray("\"ÆØÅ\"");
}

void TestSetupJson::strings() {
    QFETCH(QString, text);
    QFETCH(QByteArray, json);

    QCOMPARE(setup::JsonString(text), json);
    // And any JSON reader takes it back as it was.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
    QCOMPARE(document.array().at(0).toString(), text);
}

QTEST_GUILESS_MAIN(TestSetupJson)
#include "tst_setupjson.moc"
