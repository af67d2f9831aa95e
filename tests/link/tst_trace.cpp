#include "link/Trace.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestTrace : public QObject {
    Q_OBJECT

private slots:
    void conversationAsText();
    void fileThatCannotBeMade();
};

// A read's opening and its first bytes, as the trace file holds them.
void TestTrace::conversationAsText() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/trace.txt");
    qint64 now = 86'400'123; // the clock's own start does not show
    QString error;
    auto trace = comlink::Trace::ToFile(
        path, [&now] { return now; }, &error);
    QVERIFY2(trace != nullptr, qPrintable(error));

    trace->Note(QStringLiteral("Porten COM1 (/dev/ttyUSB0) åbnet"));
    trace->Dtr(true);
    now += 2000;
    trace->Dtr(false);
    now += 153;
    trace->Received("SKA");
    now += 4;
    trace->Received("RNOVA DIN-modem v2.1\r\n");
    now += 543;
    trace->Sent(std::uint8_t('1'));
    now += 12;
    trace->Received(QByteArray("R\x01\xff\x00 ", 5));
    now += 9'997'001;
    trace->Sent(QByteArray("\xa0\x00\x41\x42\x43\x44\x45\x46", 8));
    trace->Note(QStringLiteral("Afbrudt\naf operatøren"));
    trace.reset();

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("# dinsetup trace 1\n"
                            "# seconds direction bytes |text|\n"
                            "   0.000 NOTE Porten COM1 (/dev/ttyUSB0) åbnet\n"
                            "   0.000 DTR 1\n"
                            "   2.000 DTR 0\n"
                            "   2.153 RX 53 4B 41  |SKA|\n"
                            "   2.157 RX 52 4E 4F 56 41 20 44 49 4E 2D 6D 6F 64 65 6D 20  "
                            "|RNOVA DIN-modem |\n"
                            "   2.157 RX 76 32 2E 31 0D 0A  |v2.1..|\n"
                            "   2.700 TX 31  |1|\n"
                            "   2.712 RX 52 01 FF 00 20  |R... |\n"
                            "9999.713 TX A0 00 41 42 43 44 45 46  |..ABCDEF|\n"
                            "9999.713 NOTE Afbrudt af operatøren\n"));
}

void TestTrace::fileThatCannotBeMade() {
    QTemporaryDir dir;
    const QString plainFile = dir.path() + QStringLiteral("/file");
    QFile plain(plainFile);
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QString error;
    const auto trace = comlink::Trace::ToFile(
        plainFile + QStringLiteral("/trace.txt"), [] { return 0; }, &error);
    QVERIFY(trace == nullptr);
    QVERIFY(!error.isEmpty());
}

QTEST_APPLESS_MAIN(TestTrace)
#include "tst_trace.moc"
