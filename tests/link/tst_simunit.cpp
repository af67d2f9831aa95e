/*
 * Tests the simulated unit on its own, without the program's link layer. A script of DTR changes,
 * written bytes and reopenings is played by Drive, while a Listener collects whatever the unit
 * sends; the tests then wait until the collected bytes equal the expected ones. Each test builds
 * its own clock, unit and, where bytes are expected, listener, in that order, because each is
 * built on the one before. Besides the protocol itself, the tests cover the memory that outlives a
 * port, the pace of the bytes and the error codes of a closed port.
 */
#include "link/SimUnit.h"
#include "link/TickClock.h"
#include "support/Bytes.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using comlink::SimUnit;

// The test table stores these types in QVariants, which needs them known to the meta-type system.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(SimUnit::Options)
Q_DECLARE_METATYPE(SimUnit::MemoryBytes)

namespace {

constexpr double kSpeed = 200.0;

// Builds one programming block: the marker 0xA0, the address and the data. Block(10, second)
// becomes A0 0A followed by six FF bytes. The length of the data is not checked, so callers must
// pass exactly six bytes.
QByteArray Block(int address, const QByteArray& six) {
    return QByteArray(1, char(0xA0)) + char(address) + six;
}

// What the unit sends, as it reaches the program's side.
struct Listener {
    SimUnit& unit;
    QByteArray got;
    int events = 0;

    explicit Listener(SimUnit& u) : unit(u) {
        // The connection captures this and has no receiver object to end it, so a Listener must
        // stay where it was built and remain alive while the unit can still emit.
        QObject::connect(&unit, &SimUnit::Readable, [this] {
            ++events;
            const int n = unit.BytesWaiting();
            QByteArray chunk(n, '\0');
            // A failed comparison returns from the lambda only, so the chunk is then not added to
            // what was received, and the test is marked as failed.
            QCOMPARE(unit.Read(chunk.data(), n), n);
            got += chunk;
        });
    }
};

// One step of driving the unit: a DTR change ("+" or "-"), bytes written, or the port closed
// ("close") and opened again.
using Script = QList<QByteArray>;

// Plays the steps in order without running the event loop itself. Since "+", "-" and "close" are
// commands, data equal to one of them cannot be sent through a script. A step written as data must
// be accepted in full.
void Drive(SimUnit& unit, const Script& script) {
    for (const QByteArray& step : script) {
        if (step == "+" || step == "-") {
            QCOMPARE(unit.SetDtr(step == "+"), 0);
        } else if (step == "close") {
            unit.Close();
            // The port is reopened under another name than the tests first use, which must make no
            // difference to the unit.
            QCOMPARE(unit.Open(QStringLiteral("/dev/ttyS1")), 0);
        } else {
            const auto result = unit.Write(step.constData(), int(step.size()), 100);
            QCOMPARE(result.error, 0);
            QCOMPARE(result.written, int(step.size()));
        }
    }
}

} // namespace

class TestSimUnit : public QObject {
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void keepsItsMemoryAcrossPorts();
    void pacesItsBytesLikeTheLine();
    void refusesWhatAClosedPortRefuses();
};

// Every row ends with a request whose answer can only come last, so that a byte the unit should
// not have sent shows up before it.
void TestSimUnit::answers_data() {
    QTest::addColumn<SimUnit::Options>("options");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<SimUnit::MemoryBytes>("memory");

    const SimUnit::Options plain;
    const QByteArray line = plain.line;
    const SimUnit::MemoryBytes factory = SimUnit::FactoryMemory();
    const QByteArray image = Bytes(factory);

    QTest::newRow("read") << plain << Script{"+", "-", "1"} << line + "R" + image << factory;

    // The first two requests precede the pulse and the third falls within it, while DTR is raised.
    // Only the "2" after DTR drops is answered, with one prompt after the unit's line.
    QTest::newRow("writes before the DTR pulse are not heard")
        << plain << Script{"1", "2", "+", "1", "-", "2"} << line + ">" << factory;

    // Raising DTR again cancels the pending line and the answer to "1", and the "2" sent meanwhile
    // is lost. That is why the line is expected once, not twice, and no R appears.
    QTest::newRow("DTR raised again holds it in reset")
        << plain << Script{"+", "-", "1", "+", "2", "-", "2"} << line + ">" << factory;

    QTest::newRow("closing drops what was still to come")
        << plain << Script{"+", "-", "1", "close", "+", "-", "2"} << line + ">" << factory;

    SimUnit::Options noisy;
    noisy.noiseBeforeLine = "\x01xy";
    // The length is given explicitly because the noise contains a zero byte, at which a plain
    // string literal would end. The noise also holds a ">", the same byte as a real prompt.
    noisy.noiseBeforeReadAnswer = QByteArray("\n>\0z", 4);
    noisy.noiseBeforePrompt = "R\n";
    QTest::newRow("noise before its line, R and prompts")
        << noisy << Script{"+", "-", "1", "2"}
        << QByteArray("\x01xy") + line + QByteArray("\n>\0z", 4) + "R" + image + "R\n>" << factory;

    SimUnit::Options shortImage;
    shortImage.imageBytes = 10;
    QTest::newRow("short image") << shortImage << Script{"+", "-", "1", "2"}
                                 << line + "R" + Bytes(factory, 0, 10) + ">" << factory;

    // The memory expected after both blocks: addresses 0 to 5 hold 0x30 to 0x35, the characters
    // "012345", and addresses 10 to 15 hold 0xFF. Several rows below share it.
    SimUnit::MemoryBytes programmed = factory;
    for (int i = 0; i < 6; ++i) {
        programmed[std::size_t(i)] = std::uint8_t(0x30 + i);
        programmed[std::size_t(10 + i)] = std::uint8_t(0xFF);
    }
    const QByteArray first = "012345";
    const QByteArray second("\xFF\xFF\xFF\xFF\xFF\xFF", 6);
    // Three prompts are expected: one for "2" and one for each block. The end byte 0xFF gets none,
    // whereas the same value inside the second block is plain data and must be stored.
    QTest::newRow("program, then read back")
        << plain << Script{"+", "-", "2", Block(0, first), Block(10, second), "\xFF", "1"}
        << line + ">>>R" + Bytes(programmed) << programmed;

    // A block at 126 has room for two of its six bytes. "a" and "b" land at 126 and 127; the other
    // four are dropped and must not wrap round to address 0.
    SimUnit::MemoryBytes atTheEnd = factory;
    atTheEnd[126] = 'a';
    atTheEnd[127] = 'b';
    QTest::newRow("a block past the end stores what fits")
        << plain << Script{"+", "-", "2", Block(126, "abcdef"), "\xFF", "1"}
        << line + ">>R" + Bytes(atTheEnd) << atTheEnd;

    SimUnit::Options twice;
    twice.promptTwice = true;
    // The request and the one block are each answered by two prompts, four in all. The empty
    // memory in the last column tells answers() to skip its memory check; the bytes read back
    // already show the block.
    QTest::newRow("prompt twice") << twice << Script{"+", "-", "2", Block(0, first), "\xFF", "1"}
                                  << line + ">>>>R" + Bytes(programmed, 0, 6) + image.mid(6)
                                  << SimUnit::MemoryBytes{};

    // With one answered block, the prompts are one for "2" and one for the first block. The second
    // block gets no prompt but is stored all the same, so the full programmed image is expected.
    SimUnit::Options stops;
    stops.answeredBlocks = 1;
    QTest::newRow("stops answering after a block")
        << stops << Script{"+", "-", "2", Block(0, first), Block(10, second), "\xFF", "1"}
        << line + ">>R" + Bytes(programmed) << programmed;

    QTest::newRow("bytes other than a block marker or the end byte are ignored")
        << plain << Script{"+", "-", "2", "x\n", Block(0, first), "\xFF", "1"}
        << line + ">>R" + Bytes(programmed, 0, 6) + image.mid(6) << SimUnit::MemoryBytes{};

    SimUnit::Options late;
    // The delay changes when the answer comes, not what it contains, so the expected bytes match
    // those of the plain read.
    late.answerDelayMs = 3000;
    QTest::newRow("answers late") << late << Script{"+", "-", "1"} << line + "R" + image << factory;
}

void TestSimUnit::answers() {
    QFETCH(SimUnit::Options, options);
    QFETCH(Script, script);
    QFETCH(QByteArray, expected);
    QFETCH(SimUnit::MemoryBytes, memory);

    comlink::TickClock clock(kSpeed);
    SimUnit unit(clock);
    unit.options = options;
    Listener listener(unit);
    QCOMPARE(unit.Open(QStringLiteral("/dev/ttyS0")), 0);

    Drive(unit, script);
    QTRY_COMPARE(listener.got, expected);
    if (memory != SimUnit::MemoryBytes{})
        QCOMPARE(unit.Memory(), memory);
}

void TestSimUnit::keepsItsMemoryAcrossPorts() {
    comlink::TickClock clock(kSpeed);
    SimUnit unit(clock);
    Listener listener(unit);
    QCOMPARE(unit.Open(QStringLiteral("/dev/ttyS0")), 0);
    Drive(unit, {"+", "-", "2", Block(16, "QWERTY"), "\xFF"});
    const QByteArray line = unit.options.line;
    // Waiting for both prompts before closing matters, because closing drops whatever the unit has
    // still to send.
    QTRY_COMPARE(listener.got, line + ">>");
    unit.Close();

    // Another port of the menu reaches the same unit.
    QCOMPARE(unit.Open(QStringLiteral("/dev/ttyS3")), 0);
    listener.got.clear();
    Drive(unit, {"+", "-", "1"});
    SimUnit::MemoryBytes expected = SimUnit::FactoryMemory();
    for (int i = 0; i < 6; ++i)
        expected[std::size_t(16 + i)] = std::uint8_t("QWERTY"[i]);
    QTRY_COMPARE(listener.got, line + "R" + Bytes(expected));
}

// The unit cannot get its bytes out faster than the line carries them: a read's answer of 129
// bytes takes at least 129 byte times on the tick clock after the request has arrived.
void TestSimUnit::pacesItsBytesLikeTheLine() {
    comlink::TickClock clock(kSpeed);
    SimUnit unit(clock);
    Listener listener(unit);
    QCOMPARE(unit.Open(QStringLiteral("/dev/ttyS0")), 0);
    Drive(unit, {"+", "-"});
    QTRY_COMPARE(listener.got, unit.options.line);

    listener.got.clear();
    const qint64 sent = clock.ElapsedMs();
    Drive(unit, {"1"});
    QTRY_COMPARE(listener.got.size(), 129);
    // The time is taken before the request is written, so one byte time for the request is added
    // to the 129 of the answer. The 1 ms subtracted allows for the clock reading in whole
    // milliseconds.
    QVERIFY(double(clock.ElapsedMs() - sent) >= 130 * SimUnit::kByteMs - 1.0);
}

void TestSimUnit::refusesWhatAClosedPortRefuses() {
    comlink::TickClock clock(kSpeed);
    SimUnit unit(clock);
    QVERIFY(!unit.IsOpen());
    // Failures come back as errno values and are not thrown: EBADF for using a closed port, EBUSY
    // for opening one that is already open.
    QCOMPARE(unit.Write("1", 1, 100).error, EBADF);
    QCOMPARE(unit.SetDtr(true), EBADF);
    QCOMPARE(unit.Open(QStringLiteral("/dev/ttyS0")), 0);
    QVERIFY(unit.IsOpen());
    QCOMPARE(unit.Open(QStringLiteral("/dev/ttyS0")), EBUSY);
    unit.Close();
    QVERIFY(!unit.IsOpen());
}

QTEST_GUILESS_MAIN(TestSimUnit)
#include "tst_simunit.moc"
