/*
 * Checks the trace, a text record of what passes over the line, by comparing whole outputs with
 * the expected text. One test feeds the trace by hand with a clock it controls, one asks for a
 * file that cannot be created, and one runs a complete read through the link with a scripted unit.
 * Times come from a function handed to the trace, which makes every time stamp exact and
 * repeatable.
 */
#include "link/Conversation.h"
#include "link/TComUnit.h"
#include "link/Trace.h"

#include "WaitGuard.h"
#include "support/ScriptedUnit.h"

#include <QBuffer>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestTrace : public QObject {
    Q_OBJECT

private slots:
    void conversationAsText();
    void fileThatCannotBeMade();
    void readThroughTheLink();
};

// A read's opening and its first bytes, as the trace file holds them.
void TestTrace::conversationAsText() {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/trace.txt");
    // The trace counts from its start: the first entry is stamped 0.000 although the clock begins
    // at a large value. The variable is captured by reference, so advancing it moves the time of
    // the next entry.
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
    // These 22 bytes exceed the 16 that fit on a line, so they appear as 16 and 6 with the same
    // time, 2.157. The "SKA" before them keeps its own line and time: separate arrivals are not
    // joined.
    trace->Received("RNOVA DIN-modem v2.1\r\n");
    now += 543;
    trace->Sent(std::uint8_t('1'));
    now += 12;
    // The length is passed because the data contains a zero byte. Bytes that cannot be printed
    // show as dots in the text column, while their hex values stay exact.
    trace->Received(QByteArray("R\x01\xff\x00 ", 5));
    // Brings the time from 2,712 to 9,999,713 ms, or 9999.713 s, which fills the whole width of
    // the time column.
    now += 9'997'001;
    trace->Sent(QByteArray("\xa0\x00\x41\x42\x43\x44\x45\x46", 8));
    // The line break becomes a space in the output, so that an entry always stays on one line.
    trace->Note(QStringLiteral("Afbrudt\naf operatøren"));
    // The trace is destroyed before the file is read, so that everything written is on disk.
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
    // A path that runs through a plain file cannot be created whatever the user's rights are. The
    // caller gets a null pointer and a filled error text.
    const auto trace = comlink::Trace::ToFile(
        plainFile + QStringLiteral("/trace.txt"), [] { return 0; }, &error);
    QVERIFY(trace == nullptr);
    QVERIFY(!error.isEmpty());
}

// A whole read as the link traces it: the port's opening, the DTR pulse, the unit's line, the
// command and the memory as it arrived, and the port's closing after the final DTR.
void TestTrace::readThroughTheLink() {
    comlink::TickClock clock(1000.0);
    comlink::MessagePump pump;
    // The link takes ownership of the unit below; this pointer is kept to fill its memory and to
    // read its time, and is valid only while com lives.
    auto* unit = new ScriptedUnit;
    // Every byte holds its own address, so a lost, repeated or misplaced byte shows at once in the
    // expected text.
    for (std::size_t i = 0; i < unit->memory.size(); ++i)
        unit->memory[i] = std::uint8_t(i);
    comlink::TComUnit com(std::unique_ptr<comlink::SerialDevice>(unit), pump, clock);
    com.Comm1.SetPortMap({{QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0")}});
    WaitGuard guard(pump);

    // Declared after com but written to by the trace that com holds, so the trace has to be
    // removed before this buffer goes.
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The time stamps follow the scripted unit's own time, not the clock given to the link, so the
    // speed of the machine does not affect them.
    com.setTrace(std::make_unique<comlink::Trace>(&out, [unit] { return unit->now; }));

    comlink::ReadConversation read(com, QStringLiteral("COM1"));
    QCOMPARE(read.run(), comlink::Ending::Complete);
    com.ClosePort();
    // Ends the trace while the buffer still exists. It comes after ClosePort so that the closing
    // note is included.
    com.setTrace(nullptr);
    QVERIFY(!guard.fired);

    // The answer is R and 128 bytes of memory, 129 in all: eight lines of 16 and one of a single
    // byte. As R takes the first place, the second line starts with 0F and not 10.
    QCOMPARE(QString::fromUtf8(out.data()),
             QStringLiteral("# dinsetup trace 1\n"
                            "# seconds direction bytes |text|\n"
                            "   0.000 NOTE Porten COM1 (/dev/ttyUSB0) åbnet, 9600 baud\n"
                            "   0.000 DTR 1\n"
                            "   2.000 DTR 0\n"
                            "   2.000 RX 53 49 4D 20 31 0D 0A  |SIM 1..|\n"
                            "   2.500 TX 31  |1|\n"
                            "   2.500 RX 52 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E  "
                            "|R...............|\n"
                            "   2.500 RX 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E  "
                            "|................|\n"
                            "   2.500 RX 1F 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E  "
                            "|. !\"#$%&'()*+,-.|\n"
                            "   2.500 RX 2F 30 31 32 33 34 35 36 37 38 39 3A 3B 3C 3D 3E  "
                            "|/0123456789:;<=>|\n"
                            "   2.500 RX 3F 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E  "
                            "|?@ABCDEFGHIJKLMN|\n"
                            "   2.500 RX 4F 50 51 52 53 54 55 56 57 58 59 5A 5B 5C 5D 5E  "
                            "|OPQRSTUVWXYZ[\\]^|\n"
                            "   2.500 RX 5F 60 61 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E  "
                            "|_`abcdefghijklmn|\n"
                            "   2.500 RX 6F 70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E  "
                            "|opqrstuvwxyz{|}~|\n"
                            "   2.500 RX 7F  |.|\n"
                            "   2.500 DTR 1\n"
                            "   2.500 NOTE Porten lukket\n"));
}

QTEST_GUILESS_MAIN(TestTrace)
#include "tst_trace.moc"
