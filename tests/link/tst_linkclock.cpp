/*
 * Exercises a clock that can run faster or slower than real time and a pump that waits for Qt
 * events. The clock tests take the 32-bit tick count past its wrap and convert clock time to whole
 * real milliseconds. The pump tests end a wait by an event or by a timeout, and terminate twice.
 */
#include "WaitGuard.h"

#include "link/MessagePump.h"
#include "link/TickClock.h"

#include <QTest>

using comlink::MessagePump;
using comlink::TickClock;

class TestLinkClock : public QObject {
    Q_OBJECT
private slots:
    void tickCountStartsAtItsStartAndWraps() {
        // Eleven ticks below the wrap to zero. At speed 1000 they pass in about 0.011 real
        // milliseconds, so even the first reading may be past it; the unsigned difference still
        // comes out right.
        const quint32 start = 0xFFFFFFFFu - 10;
        const TickClock clock(1000.0, start);
        QVERIFY(quint32(clock.GetTickCount() - start) < 1000000u);

        QTRY_VERIFY(clock.ElapsedMs() > 100);
        const qint64 before = clock.ElapsedMs();
        // Read between two elapsed times, so the ticks since the start must lie between them
        // however long the thread is paused.
        const quint32 tick = clock.GetTickCount();
        const qint64 after = clock.ElapsedMs();
        QVERIFY(tick < start); // past the wrap
        QVERIFY(quint32(tick - start) >= quint32(before));
        QVERIFY(quint32(tick - start) <= quint32(after));
    }

    void realMsFor_data() {
        QTest::addColumn<double>("speed");
        QTest::addColumn<qint64>("clockMs");
        QTest::addColumn<int>("realMs");
        QTest::newRow("real time") << 1.0 << qint64(500) << 500;
        QTest::newRow("fast, whole") << 1000.0 << qint64(2000) << 2;
        QTest::newRow("fast, rounded up") << 1000.0 << qint64(2001) << 3;
        QTest::newRow("fast, less than one") << 1000.0 << qint64(1) << 1;
        // 10 / 3 is 3.33, rounded up to 4 so that a wait of that length does not end early.
        QTest::newRow("odd speed") << 3.0 << qint64(10) << 4;
        QTest::newRow("slow") << 0.5 << qint64(10) << 20;
        QTest::newRow("nothing left") << 2.5 << qint64(0) << 0;
        QTest::newRow("overdue") << 1.0 << qint64(-5) << 0;
    }
    void realMsFor() {
        QFETCH(double, speed);
        QFETCH(qint64, clockMs);
        QFETCH(int, realMs);
        QCOMPARE(TickClock(speed).RealMsFor(clockMs), realMs);
    }

    void waitForMessagesReturnsOnceAnEventIsHandled() {
        MessagePump pump;
        WaitGuard guard(pump);
        bool handled = false;
        QMetaObject::invokeMethod(
            &pump, [&] { handled = true; }, Qt::QueuedConnection);
        pump.WaitForMessages();
        QVERIFY(handled);
        QVERIFY(!guard.fired);
    }

    void timedWaitWakesWithoutEvents() {
        MessagePump pump;
        WaitGuard guard(pump);
        // No event is posted here, so only the timeout can end these waits, a timeout of zero
        // included.
        pump.WaitForMessages(1);
        QVERIFY(!guard.fired);
        pump.WaitForMessages(0);
        QVERIFY(!guard.fired);
    }

    void terminateRunsItsHookOnce() {
        MessagePump pump;
        int hooks = 0;
        pump.SetOnTerminate([&] { ++hooks; });
        QVERIFY(!pump.Terminated());
        pump.Terminate();
        pump.Terminate();
        QVERIFY(pump.Terminated());
        QCOMPARE(hooks, 1);
    }
};

QTEST_GUILESS_MAIN(TestLinkClock)
#include "tst_linkclock.moc"
