// A unit that takes minutes over every answer, and one that stops answering, driven through the
// real windows against the simulated unit on a fast clock.

#include "support/Controls.h"
#include "support/ProgramRig.h"

#include "link/SimUnit.h"
#include "ui/IdEdit.h"

#include <QLabel>

#include <memory>

using comlink::SimUnit;

namespace {

const QString kSwitchOffAndOn = QStringLiteral("Sluk og tænd enheden");
const QString kReading = QStringLiteral("Læser opsætningsdata");
const QString kProgramming = QStringLiteral("Målestation programmeres");

// The program and the unit with one time scale.
struct SlowRig {
    explicit SlowRig(double speed) : unitClock(speed) {
        auto owned = std::make_unique<RecordingSimUnit>(unitClock);
        unit = owned.get();
        unit->Memory() = OwnSetup();
        rig = std::make_unique<ProgramRig>(std::move(owned), speed);
        QTest::keyClicks(support::MasterId(rig->Win(), 1), QStringLiteral("abc"));
        QTest::keyClicks(support::SlaveId(rig->Win(), 1), QStringLiteral("X1Z"));
    }

    comlink::TickClock unitClock;
    RecordingSimUnit* unit = nullptr;
    std::unique_ptr<ProgramRig> rig;
};

// A conversation that went through to its end, checked on the wire, in the window and in the
// unit.
void CheckCompleted(ProgramRig& rig, RecordingSimUnit& unit, bool read,
                    const setup::SetupImageBytes& collected) {
    QVERIFY(!rig.stuck);
    QCOMPARE(rig.errors, QStringList());
    QVERIFY(!rig.Bar().isVisible());
    QVERIFY(!rig.Win().talking());
    QVERIFY(rig.Com().PortOpen());
    if (read) {
        QCOMPARE(unit.written, QByteArray("1"));
        QCOMPARE(rig.Win().image(), OwnSetup());
        QVERIFY(rig.State() == OwnSetupShown());
    } else {
        QCOMPARE(unit.written.size(), 1 + 20 * 8 + 1);
        QCOMPARE(Bytes(unit.Memory(), 0, 118), Bytes(collected, 0, 118));
    }
}

} // namespace

class TestFaultSlowUnit : public QObject {
    Q_OBJECT

private slots:
    void lateAnswersStillComplete_data();
    void lateAnswersStillComplete();
    void silentUnitEndsAtTheAbort_data();
    void silentUnitEndsAtTheAbort();
};

void TestFaultSlowUnit::lateAnswersStillComplete_data() {
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("answers"); // answers the conversation waits for
    QTest::newRow("read") << true << 2;
    QTest::newRow("program") << false << 22;
}

// Nothing in the conversations gives up on a unit however long it takes: four minutes before
// each answer, on a clock that runs 20000 times faster than real time.
void TestFaultSlowUnit::lateAnswersStillComplete() {
    QFETCH(bool, read);
    QFETCH(int, answers);
    constexpr int kDelayMs = 4 * 60 * 1000;

    SlowRig slow(20000.0);
    slow.unit->options.answerDelayMs = kDelayMs;
    ProgramRig& rig = *slow.rig;
    setup::SetupImageBytes collected = setup::CollectImage(rig.Win().shownSetup());

    rig.Click(read ? support::Child<QPushButton>(rig.Win(), "ReadUnit")
                   : support::Child<QPushButton>(rig.Win(), "WriteUnit"));

    CheckCompleted(rig, *slow.unit, read, collected);
    // The answers really took their minutes, one after the other.
    QVERIFY(rig.program->Clock().ElapsedMs() >= qint64(answers) * kDelayMs);
}

void TestFaultSlowUnit::silentUnitEndsAtTheAbort_data() {
    QTest::addColumn<bool>("read");
    // The byte on whose arrival the unit falls silent; 0: silent from the start, -1: never.
    QTest::addColumn<int>("silentFrom");
    QTest::addColumn<int>("imageBytes");
    QTest::addColumn<int>("answeredBlocks");
    QTest::addColumn<int>("written"); // bytes on the wire when the wait is reached
    QTest::addColumn<int>("bar");     // the bar's position then
    QTest::addColumn<QString>("status");

    QTest::newRow("read: text line") << true << 0 << 128 << -1 << 0 << 0 << kSwitchOffAndOn;
    QTest::newRow("read: R") << true << int('1') << 128 << -1 << 1 << 0 << kReading;
    QTest::newRow("read: byte loop, no bytes") << true << -1 << 0 << -1 << 1 << 0 << kReading;
    QTest::newRow("read: byte loop, 77 bytes") << true << -1 << 77 << -1 << 1 << 77 << kReading;
    QTest::newRow("program: text line") << false << 0 << 128 << -1 << 0 << 0 << kSwitchOffAndOn;
    QTest::newRow("program: first prompt")
        << false << int('2') << 128 << -1 << 1 << 0 << kProgramming;
    QTest::newRow("program: prompt after block 1")
        << false << -1 << 128 << 0 << 1 + 8 << 0 << kProgramming;
    QTest::newRow("program: prompt after block 12")
        << false << -1 << 128 << 11 << 1 + 12 * 8 << 66 << kProgramming;
}

// Every wait for the unit lasts until the operator gives up: after minutes of silence the
// conversation still waits where it was, sends nothing more, and "&Afbryd" ends it quietly. The
// next conversation with a unit that answers goes through.
void TestFaultSlowUnit::silentUnitEndsAtTheAbort() {
    QFETCH(bool, read);
    QFETCH(int, silentFrom);
    QFETCH(int, imageBytes);
    QFETCH(int, answeredBlocks);
    QFETCH(int, written);
    QFETCH(int, bar);
    QFETCH(QString, status);
    // Ten minutes of silence on the clock before the abort.
    constexpr double kSpeed = 10000.0;
    constexpr qint64 kSilenceMs = 10 * 60 * 1000;

    SlowRig slow(kSpeed);
    RecordingSimUnit& unit = *slow.unit;
    ProgramRig& rig = *slow.rig;
    unit.options.silent = silentFrom == 0;
    unit.options.imageBytes = imageBytes;
    unit.options.answeredBlocks = answeredBlocks;
    if (silentFrom > 0) {
        unit.beforeByte = [&unit, silentFrom](char byte) {
            if (std::uint8_t(byte) == silentFrom)
                unit.options.silent = true;
        };
    }
    const ProgramRig::WindowState before = rig.State();

    // Once the conversation has sent what it sends before the wait, the test waits with it.
    struct {
        bool reached = false;
        qint64 at = 0;
        bool talking = false;
        int written = -1;
        int bar = -1;
        QString status;
        bool barShown = false;
    } look;
    auto check = [&] {
        if (look.reached || unit.written.size() != written)
            return;
        look.reached = true;
        look.at = rig.program->Clock().ElapsedMs();
        QTimer::singleShot(rig.program->Clock().RealMsFor(kSilenceMs) + 1, [&] {
            look.talking = rig.Win().talking();
            look.written = int(unit.written.size());
            look.bar = support::Child<QProgressBar>(rig.Bar(), "DataProgress")->value();
            look.status = support::Child<QLabel>(rig.Bar(), "Label3")->text();
            look.barShown = rig.Bar().isVisible();
            rig.Click(support::Child<QPushButton>(rig.Bar(), "Panik"));
        });
    };
    if (written == 0)
        unit.afterDtr = [&](bool raised) {
            if (!raised)
                Soon(check);
        };
    else
        unit.afterWrite = [&] { Soon(check); };

    rig.Click(read ? support::Child<QPushButton>(rig.Win(), "ReadUnit")
                   : support::Child<QPushButton>(rig.Win(), "WriteUnit"));

    QVERIFY(!rig.stuck);
    QVERIFY(look.reached);
    QVERIFY(look.talking);
    QVERIFY(look.barShown);
    QCOMPARE(look.written, written);
    QCOMPARE(look.bar, bar);
    QCOMPARE(look.status, status);
    QVERIFY(rig.program->Clock().ElapsedMs() - look.at >= kSilenceMs);
    QCOMPARE(rig.errors, QStringList());
    QCOMPARE(int(unit.written.size()), written);
    QCOMPARE(unit.dtr, QStringLiteral("+-"));
    QVERIFY(!rig.Bar().isVisible());
    QVERIFY(rig.Bar().AbortFlag());
    QVERIFY(!rig.Com().PortOpen());
    QVERIFY(!rig.Win().talking());
    QVERIFY(rig.State() == before);

    // The unit answers again.
    unit.beforeByte = nullptr;
    unit.afterWrite = nullptr;
    unit.afterDtr = nullptr;
    unit.options = SimUnit::Options{};
    unit.written.clear();
    setup::SetupImageBytes collected = setup::CollectImage(rig.Win().shownSetup());
    rig.Click(read ? support::Child<QPushButton>(rig.Win(), "ReadUnit")
                   : support::Child<QPushButton>(rig.Win(), "WriteUnit"));
    CheckCompleted(rig, unit, read, collected);
}

QTEST_MAIN(TestFaultSlowUnit)
#include "tst_fault_slowunit.moc"
