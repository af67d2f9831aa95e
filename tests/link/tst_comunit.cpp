/*
 * Tests the serial link unit over a fake device: its receive ring, the reads that fill the ring,
 * the waits in ReadUntil and Delay, sending, DTR and the line settings. Tests build their own Rig,
 * so no state passes from one to another. Bytes enter the ring either directly through StoreByte
 * or from the device's Receive, which needs an open port and a running event loop before they show
 * in RxCount. Waiting calls pump events themselves, so whatever is to happen during a wait is
 * queued or put on a timer before the call. Tests of waits also hold a WaitGuard, which must not
 * have fired at the end.
 */
#include "WaitGuard.h"
#include "support/CommFailure.h"
#include "support/FakeDevice.h"

#include "link/DataCom.h"

#include <QAbstractEventDispatcher>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <memory>

using comlink::ECommError;
using comlink::LineSettings;
using comlink::Parity;
using comlink::StopBits;
using comlink::TComUnit;

namespace {

// OpenPort's arguments and the line they must give the device.
struct OpenCase {
    // Zero and '?' are values OpenPort does not act on, so a row names just the setting it is
    // about.
    int baud = 0;
    int stop = 0;
    int data = 0;
    char parity = '?';
    // Must differ from the parity a row asks for, or a call that did nothing would pass as well.
    Parity parityBefore = Parity::Odd;
    // Filled in by row() in openPortSettings_data, not by the rows themselves.
    LineSettings expected{};
};

} // namespace

// Has to stand at global scope because it specialises a Qt template, so the unnamed namespace is
// closed before it and opened again after it. QFETCH needs it to carry an OpenCase.
Q_DECLARE_METATYPE(OpenCase)

namespace {

// The link module over a fake device, with its own pump and clock.
struct Rig {
    // A speed of 10 makes 0.5 s on the clock pass in 50 ms of real time; start is the tick count
    // the clock begins at, used to put a delay across the 32-bit wrap.
    explicit Rig(double speed = 1.0, quint32 start = 0) : clock(speed, start) {
        auto owned = std::make_unique<FakeDevice>();
        // Taken before the move, which leaves owned empty. The unit owns the device, so this
        // pointer is good only as long as unit lives.
        device = owned.get();
        unit = std::make_unique<TComUnit>(std::move(owned), pump, clock);
    }

    void Open() { unit->OpenPort("COM1", 9600, 1, 8, 'N'); }
    // Goes past the device straight into the ring, so it works with the port closed and without
    // running events.
    void Store(const QByteArray& bytes) {
        for (const char b : bytes)
            unit->StoreByte(std::uint8_t(b));
    }
    // Removes what it returns. Callers ask for no more bytes than the ring holds.
    QByteArray Take(int n) {
        QByteArray bytes;
        for (int i = 0; i < n; ++i)
            bytes.append(char(unit->GetByte()));
        return bytes;
    }

    // The unit is handed pump and clock, so they are declared before it: members are destroyed in
    // reverse order, and the unit goes first.
    comlink::MessagePump pump;
    comlink::TickClock clock;
    FakeDevice* device;
    std::unique_ptr<TComUnit> unit;
};

// Neighbouring values differ and, 7 being odd, all 256 values occur before one repeats: 3, 10, 17
// and so on. A byte lost, doubled or swapped with its neighbour therefore shows.
std::uint8_t Pattern(int i) {
    return std::uint8_t(i * 7 + 3);
}

} // namespace

// A slot whose name ends in _data fills the table for the test of the same name, which then runs
// once for each row.
class TestComUnit : public QObject {
    Q_OBJECT
private slots:
    void startsClosedWithAnEmptyRing() {
        Rig rig;
        QVERIFY(!rig.unit->PortOpen());
        QCOMPARE(rig.unit->Comm1.DeviceName(), QString("Com1"));
        QCOMPARE(rig.unit->Comm1.WriteTimeout(), 100);
        QCOMPARE(rig.unit->RxCount, 0);
        QCOMPARE(rig.unit->RxHead, 0);
        QCOMPARE(rig.unit->RxTail, 0);
        rig.unit->ClosePort(); // nothing to close
        QVERIFY(!rig.unit->PortOpen());
    }

    void ringRunsFromPositionZeroThroughOneTo32768AndWrapsToOne() {
        Rig rig;
        TComUnit& u = *rig.unit;
        u.StoreByte(0xA1);
        QCOMPARE(u.RxBuf[0], 0xA1);
        QCOMPARE(u.RxHead, 1);
        QCOMPARE(u.GetByte(), 0xA1);
        QCOMPARE(u.RxTail, 1);

        // Starting at position 1, 32768 bytes fill positions 1 to 32768 and bring RxHead back to
        // 1, where RxTail also stands. Equal positions thus mean full here and empty elsewhere;
        // RxCount tells which.
        for (int i = 0; i < 32768; ++i)
            u.StoreByte(Pattern(i));
        QCOMPARE(u.RxCount, 32768);
        QCOMPARE(u.RxBuf[1], Pattern(0));
        QCOMPARE(u.RxBuf[32768], Pattern(32767));
        QCOMPARE(u.RxHead, 1);

        // One byte is left in the ring on purpose, so that RxTail stands on the last position
        // while the next byte is stored at position 1.
        for (int i = 0; i < 32767; ++i) {
            if (u.GetByte() != Pattern(i))
                QFAIL(qPrintable(QString("byte %1 out of order").arg(i)));
        }
        QCOMPARE(u.RxTail, 32768);
        u.StoreByte(0x5A); // the place freed at position 1
        QCOMPARE(u.RxBuf[1], 0x5A);
        QCOMPARE(u.RxHead, 2);
        // Reading position 32768 takes RxTail to 1, not to 0, the same wrap as RxHead makes.
        QCOMPARE(u.GetByte(), Pattern(32767));
        QCOMPARE(u.RxTail, 1);
        QCOMPARE(u.GetByte(), 0x5A);
        QCOMPARE(u.RxTail, 2);
        QCOMPARE(u.RxCount, 0);
        QCOMPARE(u.RxBuf[0], 0xA1); // position 0 is not used again
    }

    void fullRingDropsUntilAByteIsTaken() {
        Rig rig;
        TComUnit& u = *rig.unit;
        for (int i = 0; i < 32768; ++i)
            u.StoreByte(Pattern(i));
        // From a fresh ring the bytes lie at 0 to 32767. Position 32768 is still unused, yet the
        // ring is full, because the limit is on the count.
        QCOMPARE(u.RxHead, 32768);
        for (int i = 0; i < 1000; ++i)
            u.StoreByte(0xEE);
        QCOMPARE(u.RxCount, 32768);
        QCOMPARE(u.RxHead, 32768);
        // A dropped byte is not even written to the buffer: the position RxHead points at keeps
        // its zero.
        QCOMPARE(u.RxBuf[32768], 0);

        // Taking one byte makes room for exactly one: 0x42 is kept and the 0xEE after it is
        // dropped. What is dropped is the newest byte, never one already held.
        QCOMPARE(u.GetByte(), Pattern(0));
        u.StoreByte(0x42);
        QCOMPARE(u.RxCount, 32768);
        QCOMPARE(u.RxBuf[32768], 0x42);
        u.StoreByte(0xEE);
        QCOMPARE(u.RxCount, 32768);
        for (int i = 1; i < 32768; ++i) {
            if (u.GetByte() != Pattern(i))
                QFAIL(qPrintable(QString("byte %1 lost").arg(i)));
        }
        QCOMPARE(u.GetByte(), 0x42);
        QCOMPARE(u.RxCount, 0);
    }

    void clearBufferForgetsWithoutErasing() {
        Rig rig;
        rig.Store("abc");
        rig.unit->GetByte();
        rig.unit->ClearBuffer();
        QCOMPARE(rig.unit->RxCount, 0);
        QCOMPARE(rig.unit->RxHead, 0);
        QCOMPARE(rig.unit->RxTail, 0);
        QCOMPARE(rig.unit->RxBuf[2], 'c');
        // After a clear the ring starts at position 0 again, which wrapping does not do.
        rig.unit->StoreByte('z');
        QCOMPARE(rig.unit->RxBuf[0], 'z');
        QCOMPARE(rig.Take(1), QByteArray("z"));
    }

    void receiveEventMovesBytesInPiecesOf1028() {
        Rig rig;
        rig.Open();
        QByteArray bytes;
        for (int i = 0; i < 3000; ++i)
            bytes.append(char(Pattern(i)));
        rig.device->Receive(bytes);
        QTRY_COMPARE(rig.unit->RxCount, 3000);
        // 3000 bytes are two full pieces of 1028 and a rest of 944.
        QCOMPARE(rig.device->readSizes, QList<int>({1028, 1028, 944}));
        QCOMPARE(rig.Take(3000), bytes);
    }

    void receiveIntoAnAlmostFullRingDrops() {
        Rig rig;
        rig.Open();
        for (int i = 0; i < 32766; ++i)
            rig.unit->StoreByte('.');
        rig.device->Receive("xyz");
        // Waits on the device rather than on RxCount, because the device is emptied even when the
        // ring has no room: 32766 + 2 makes 32768, and the 'z' is read and lost.
        QTRY_VERIFY(rig.device->pending.isEmpty());
        QCOMPARE(rig.unit->RxCount, 32768);
        rig.Take(32766);
        QCOMPARE(rig.Take(2), QByteArray("xy"));
    }

    void readFailureIsReportedOnceAndStopsReception() {
        Rig rig;
        QSignalSpy failed(rig.unit.get(), &TComUnit::LineFailed);
        rig.Open();
        rig.device->readError = EIO;
        rig.device->Receive("ab");
        QTRY_COMPARE(failed.count(), 1);
        // The number is the errno value, and the trailing space is part of the message.
        QCOMPARE(failed.at(0).at(0).toString(), QString("Read error (Error: 5) "));
        QCOMPARE(rig.unit->RxCount, 0);

        // A device that works again is not enough: reception stays stopped until the port is
        // opened anew. Two passes of the pump give a wrong read the chance to happen.
        rig.device->readError = 0;
        rig.device->Receive("cd");
        rig.pump.ProcessMessages();
        rig.pump.ProcessMessages();
        QCOMPARE(rig.unit->RxCount, 0);
        QCOMPARE(failed.count(), 1);

        rig.unit->ClosePort();
        rig.Open();
        rig.device->Receive("e");
        // The failed read took nothing from the device, so "ab" and "cd" are still waiting there
        // and come in before "e".
        QTRY_COMPARE(rig.unit->RxCount, 5);
        QCOMPARE(rig.Take(5), QByteArray("abcde"));
        QCOMPARE(failed.count(), 1);
    }

    void readUntilTakesTextUpToTheTerminator_data() {
        QTest::addColumn<bool>("portOpen");
        QTest::newRow("port open") << true;
        QTest::newRow("port closed") << false;
    }
    void readUntilTakesTextUpToTheTerminator() {
        QFETCH(bool, portOpen);
        Rig rig;
        WaitGuard guard(rig.pump);
        if (portOpen)
            rig.Open();
        // The length is given because the zero byte would otherwise end the text at "ab".
        // ReadUntil leaves zero bytes out, keeps the terminator and does not touch the 'x' behind
        // it.
        rig.Store(QByteArray("ab\0c\nx", 6));
        // Old contents show that ReadUntil replaces the text instead of adding to it.
        QByteArray text = "old";
        rig.unit->ReadUntil(text, 0x0A);
        QCOMPARE(text, QByteArray("abc\n"));
        QCOMPARE(rig.unit->RxCount, 1);
        QCOMPARE(rig.Take(1), QByteArray("x"));
        QVERIFY(!guard.fired);
    }

    void readUntilWaitsForBytesToArrive() {
        Rig rig;
        WaitGuard guard(rig.pump);
        rig.Open();
        // Both timers run out inside ReadUntil, which pumps events while it waits. The terminator
        // comes only with the second batch, so one arrival must not end the wait.
        QTimer::singleShot(0, rig.device, [&] { rig.device->Receive(QByteArray("\0o", 2)); });
        QTimer::singleShot(1, rig.device, [&] { rig.device->Receive(QByteArray("k\nrest", 6)); });
        QByteArray text;
        rig.unit->ReadUntil(text, '\n');
        QCOMPARE(text, QByteArray("ok\n"));
        QCOMPARE(rig.Take(rig.unit->RxCount), QByteArray("rest"));
        QVERIFY(!guard.fired);
    }

    // The text column is what ReadUntil hands over although no newline came; left is what then
    // remains in RxCount.
    void readUntilEndsWithoutTerminator_data() {
        QTest::addColumn<QByteArray>("inRing");
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<QString>("meanwhile"); // "terminate", "close" or nothing
        QTest::addColumn<bool>("terminatedBefore");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("left");
        // One pass takes one byte: the 'a' is handed over and the 'b' stays in the ring.
        QTest::newRow("terminated before: one pass")
            << QByteArray("ab") << true << QString() << true << QByteArray("a") << 1;
        QTest::newRow("terminated while waiting")
            << QByteArray() << true << "terminate" << false << QByteArray() << 0;
        // Closing differs from terminating: bytes already received are still handed over before
        // ReadUntil gives up.
        QTest::newRow("closed while waiting: ring emptied first")
            << QByteArray("ab") << true << "close" << false << QByteArray("ab") << 0;
        QTest::newRow("closed, empty ring")
            << QByteArray() << false << QString() << false << QByteArray() << 0;
        QTest::newRow("closed, bytes in the ring")
            << QByteArray("a\0b", 3) << false << QString() << false << QByteArray("ab") << 0;
    }
    void readUntilEndsWithoutTerminator() {
        QFETCH(QByteArray, inRing);
        QFETCH(bool, portOpen);
        QFETCH(QString, meanwhile);
        QFETCH(bool, terminatedBefore);
        QFETCH(QByteArray, text);
        QFETCH(int, left);
        Rig rig;
        WaitGuard guard(rig.pump);
        if (portOpen)
            rig.Open();
        rig.Store(inRing);
        if (terminatedBefore)
            rig.pump.Terminate();
        if (meanwhile == "terminate")
            QTimer::singleShot(0, &rig.pump, [&] { rig.pump.Terminate(); });
        if (meanwhile == "close")
            QTimer::singleShot(0, &rig.pump, [&] { rig.unit->ClosePort(); });
        QByteArray got;
        rig.unit->ReadUntil(got, '\n');
        QCOMPARE(got, text);
        QCOMPARE(int(rig.unit->RxCount), left);
        QVERIFY(!guard.fired);
    }

    void delayPumpsOnceWhenNoTimeIsAsked_data() {
        QTest::addColumn<double>("seconds");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -1.0;
        // 0.4 ms comes to 0 whole milliseconds and counts as no time.
        QTest::newRow("rounds to zero") << 0.0004;
    }
    void delayPumpsOnceWhenNoTimeIsAsked() {
        QFETCH(double, seconds);
        Rig rig;
        WaitGuard guard(rig.pump);
        int handled = 0;
        // Each event posts the next: a second pump would handle a second one.
        std::function<void()> post = [&] {
            // Queued, since a direct call would recurse without end. The event still waiting when
            // the test ends is discarded with rig.pump, its receiver.
            QMetaObject::invokeMethod(
                &rig.pump,
                [&] {
                    ++handled;
                    post();
                },
                Qt::QueuedConnection);
        };
        post();
        rig.unit->Delay(seconds);
        QCOMPARE(handled, 1);
        QVERIFY(!guard.fired);
    }

    void delayLastsItsFullLength_data() {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("seconds");
        QTest::newRow("2 s") << quint32(0) << 1000.0 << 2.0;
        QTest::newRow("0.5 s") << quint32(12345) << 100.0 << 0.5;
        // The count reaches zero after 501 ticks, and a 2000 ms delay ends at 1499, a smaller
        // number than it started from. Comparing plain tick values would end it wrongly.
        QTest::newRow("across the wrap") << 0xFFFFFFFFu - 500 << 1000.0 << 2.0;
        QTest::newRow("from the last tick") << 0xFFFFFFFFu << 1000.0 << 0.5;
    }
    void delayLastsItsFullLength() {
        QFETCH(quint32, start);
        QFETCH(double, speed);
        QFETCH(double, seconds);
        Rig rig(speed, start);
        WaitGuard guard(rig.pump);
        const qint64 before = rig.clock.ElapsedMs();
        rig.unit->Delay(seconds);
        // Only the lower bound is tested: a loaded machine may make a delay late, but it must not
        // be early.
        QVERIFY(rig.clock.ElapsedMs() - before >= qint64(seconds * 1000));
        QVERIFY(!guard.fired);
        // Rules out that the wait ended because the program was terminated.
        QVERIFY(!rig.pump.Terminated());
    }

    // Waiting costs a handful of passes, not one per spin of the processor.
    void waitsSleepInTheEventLoop_data() {
        QTest::addColumn<QString>("wait");
        QTest::newRow("Delay") << "delay";
        QTest::newRow("ReadUntil") << "read";
    }
    void waitsSleepInTheEventLoop() {
        QFETCH(QString, wait);
        Rig rig(10.0);
        WaitGuard guard(rig.pump);
        rig.Open();
        int wakes = 0;
        // The dispatcher outlives this test row, while wakes does not. With rig.pump as context
        // the connection ends together with the rig.
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                         &rig.pump, [&] { ++wakes; });
        if (wait == "delay") {
            rig.unit->Delay(0.5); // 50 ms of real time
        } else {
            // QTimer runs in real time whatever the clock's speed, so both waits last about 50 ms.
            QTimer::singleShot(50, rig.device, [&] { rig.device->Receive("\n"); });
            QByteArray text;
            rig.unit->ReadUntil(text, '\n');
        }
        QVERIFY(!guard.fired);
        QVERIFY2(wakes < 50, qPrintable(QString::number(wakes)));
    }

    void delayEndsWhenTheProgramEnds() {
        Rig rig;
        WaitGuard guard(rig.pump);
        QTimer::singleShot(0, &rig.pump, [&] { rig.pump.Terminate(); });
        // An hour at normal speed, so only Terminate can end it in time.
        rig.unit->Delay(3600.0);
        QVERIFY(rig.pump.Terminated());
        QVERIFY(!guard.fired);
        QVERIFY(rig.clock.ElapsedMs() < 3600000);
    }

    void sendByte() {
        Rig rig;
        rig.Open();
        rig.unit->SendByte(0x31);
        rig.unit->SendByte(0x00);
        QCOMPARE(rig.device->written, QByteArray("1\0", 2));

        rig.pump.Terminate();
        // An empty string from Failure means that nothing was raised. After Terminate the byte is
        // dropped silently.
        QCOMPARE(Failure([&] { rig.unit->SendByte(0x32); }), QString());
        QCOMPARE(rig.device->written, QByteArray("1\0", 2));
    }

    // A write the system refuses lets the line go: the port is closed at once, the failure is
    // reported once through LineFailed (not raised), and nothing more is sent until the port is
    // opened again.
    void writeFailureLetsTheLineGo() {
        Rig rig;
        QSignalSpy failed(rig.unit.get(), &TComUnit::LineFailed);
        rig.Open();
        rig.device->writeError = EIO;
        QCOMPARE(Failure([&] { rig.unit->SendByte(0x32); }), QString());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QString("Write error (Error: 5) "));
        QVERIFY(!rig.unit->PortOpen());
        QVERIFY(rig.unit->Comm1.LineFailed());
        // The device would take bytes again, but 0x33 is dropped without a second report because
        // the line is still marked as failed.
        rig.device->writeError = 0;
        QCOMPARE(Failure([&] { rig.unit->SendByte(0x33); }), QString());
        QVERIFY(rig.device->written.isEmpty());
        QCOMPARE(failed.count(), 1);

        rig.Open();
        QVERIFY(!rig.unit->Comm1.LineFailed());
        rig.unit->SendByte(0x34);
        // Bytes refused or dropped earlier are not kept for later: only 0x34, the '4', goes out
        // after opening again.
        QCOMPARE(rig.device->written, QByteArray("4"));
    }

    // A receive failure closes the port at once as well.
    void readFailureClosesThePort() {
        Rig rig;
        QSignalSpy failed(rig.unit.get(), &TComUnit::LineFailed);
        rig.Open();
        rig.device->failure = EIO;
        rig.device->Receive("ab");
        QTRY_COMPARE(failed.count(), 1);
        QVERIFY(!rig.device->IsOpen());
        QVERIFY(!rig.unit->PortOpen());
        QVERIFY(rig.unit->Comm1.LineFailed());
        rig.device->failure = 0;
        // After a line failure SendByte neither raises nor writes, unlike on a port closed by
        // ClosePort in the next test.
        rig.unit->SendByte(0x31);
        QVERIFY(rig.device->written.isEmpty());
    }

    void sendByteMeetsAPortClosedWhileItPumps() {
        Rig rig;
        rig.Open();
        // Queued, so it runs when SendByte pumps events, before the write. The port was closed on
        // request and not by a failure, so the error is raised to the caller.
        QMetaObject::invokeMethod(
            &rig.pump, [&] { rig.unit->ClosePort(); }, Qt::QueuedConnection);
        QCOMPARE(Failure([&] { rig.unit->SendByte(0x32); }), QString("Write error (Error: 9) "));
        QVERIFY(rig.device->written.isEmpty());
    }

    void dtr() {
        Rig rig;
        QCOMPARE(Failure([&] { rig.unit->SetDTR(true); }),
                 QString("Port not open, unable to complete operation (Error: -1) "));
        rig.Open();
        rig.unit->SetDTR(true);
        rig.unit->SetDTR(false);
        // The device saw these two changes and no other, so opening the port does not itself
        // record one.
        QCOMPARE(rig.device->dtr, QList<bool>({true, false}));
    }

    void openPortSettings_data() {
        QTest::addColumn<OpenCase>("c");

        // Every row changes at most one setting; the others are given values that leave theirs
        // alone. Before the open: 256000 baud, 1.5 stop bits, 5 data bits, none of which OpenPort
        // can set, and the row's parity.
        const LineSettings before{256000, 5, StopBits::OneAndHalf, Parity::Odd};
        // Takes the case by value and works out expected: the line before the open, then the row's
        // parity, then the change. The change comes last because it may itself set the parity.
        const auto row = [&](const QString& name, OpenCase c,
                             const std::function<void(LineSettings&)>& change) {
            c.expected = before;
            c.expected.parity = c.parityBefore;
            change(c.expected);
            QTest::newRow(qPrintable(name)) << c;
        };
        const auto keep = [](LineSettings&) {};
        for (const int baud :
             {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200})
            row(QStringLiteral("baud %1").arg(baud), {.baud = baud},
                [baud](LineSettings& l) { l.baudRate = baud; });
        // Rates outside the accepted list leave the old one in place; there is no rounding to the
        // nearest.
        for (const int baud : {128000, 256000, 0, -9600})
            row(QStringLiteral("baud %1").arg(baud), {.baud = baud}, keep);
        row("stop 1", {.stop = 1}, [](LineSettings& l) { l.stopBits = StopBits::One; });
        row("stop 2", {.stop = 2}, [](LineSettings& l) { l.stopBits = StopBits::Two; });
        row("stop 3", {.stop = 3}, keep);
        row("stop 15", {.stop = 15}, keep);
        row("data 7", {.data = 7}, [](LineSettings& l) { l.dataBits = 7; });
        row("data 8", {.data = 8}, [](LineSettings& l) { l.dataBits = 8; });
        row("data 6", {.data = 6}, keep);
        row("data 5", {.data = 5}, keep);
        // Captures p by value, since the returned lambda outlives the call.
        const auto parity = [](Parity p) { return [p](LineSettings& l) { l.parity = p; }; };
        row("parity E", {.parity = 'E'}, parity(Parity::Even));
        row("parity M", {.parity = 'M'}, parity(Parity::Mark));
        row("parity N", {.parity = 'N'}, parity(Parity::None));
        row("parity O", {.parity = 'O', .parityBefore = Parity::None}, parity(Parity::Odd));
        row("parity S", {.parity = 'S'}, parity(Parity::Space));
        // Lower-case letters are not accepted. The parity before is one that 'N' would have
        // changed, so taking 'n' for 'N' would show.
        row("parity n", {.parity = 'n', .parityBefore = Parity::Mark}, keep);
        row("parity e", {.parity = 'e', .parityBefore = Parity::None}, keep);
        row("parity X", {.parity = 'X', .parityBefore = Parity::Space}, keep);
        row("parity zero", {.parity = '\0'}, keep);
    }
    void openPortSettings() {
        QFETCH(OpenCase, c);
        Rig rig;
        comlink::TComm& comm = rig.unit->Comm1;
        // Has to come before OpenPort, which changes only the settings it recognises and keeps the
        // rest of this line.
        comm.SetLine({256000, 5, StopBits::OneAndHalf, c.parityBefore});
        // The map affects only the path the device opens; DeviceName still gives the name the
        // caller used.
        comm.SetPortMap({{"COM3", "/dev/ttyUSB1"}});

        rig.unit->OpenPort("COM3", c.baud, std::uint8_t(c.stop), std::uint8_t(c.data), c.parity);

        QVERIFY(rig.unit->PortOpen());
        QCOMPARE(comm.DeviceName(), QString("COM3"));
        QCOMPARE(rig.device->openedPath, QString("/dev/ttyUSB1"));
        QCOMPARE(comm.Line(), c.expected);
        // What the device was given at the open.
        QCOMPARE(rig.device->line, c.expected);
    }

    void openPortFailsOnAMissingDevice() {
        Rig rig;
        rig.device->openError = ENOENT;
        // A failed open is raised to the caller and leaves the port closed.
        QCOMPARE(Failure([&] { rig.unit->OpenPort("COM4", 9600, 1, 8, 'N'); }),
                 QString("Error accessing specified device (Error: 2) "));
        QVERIFY(!rig.unit->PortOpen());
    }
};

// Runs the tests with an event loop but without a GUI. The moc include after it is needed because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestComUnit)
#include "tst_comunit.moc"
