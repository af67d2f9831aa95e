// A serial port that goes away in the middle of a conversation, and one that another program
// holds, driven through the real windows over the real serial device on pseudo-terminals.

#include "ProgramRig.h"
#include "PtyUnit.h"

#include "ui/FileDialog.h"
#include "ui/IdEdit.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

Q_DECLARE_METATYPE(PtyUnit::Vanish)

namespace {

constexpr double kSpeed = 200.0;
// Real time the test lets the program sit in a wait after the line has failed.
constexpr int kIdleMs = 150;
// Wake-ups of the event loop in that time: a few for the test's own timer, thousands for a loop
// that spins on a descriptor that stays readable.
constexpr int kIdleWakes = 25;

const QString kReadError = QStringLiteral("Read error (Error: 5) ");
const QString kSwitchOffAndOn = QStringLiteral("Sluk og tænd enheden");

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<cannot open>");
    return file.readAll();
}

void TypeFirstRow(ProgramRig& rig) {
    QTest::keyClicks(rig.Win().IdRows[1].Master, QStringLiteral("abc"));
    QTest::keyClicks(rig.Win().IdRows[1].Slave, QStringLiteral("X1Z"));
}

// The program with COM1 mapped to a fixed name in a folder of the test's, a link to the
// pseudo-terminal of whichever unit is plugged in: an adapter pulled out and another put back
// under the same name, as the names under /dev/serial/by-id do.
struct Bench {
    QTemporaryDir dir;
    QString portName;
    PtyPort* port = nullptr;
    std::unique_ptr<ProgramRig> rig;

    Bench() : portName(dir.filePath(QStringLiteral("ttyUSB0"))) {
        auto owned = std::make_unique<PtyPort>();
        port = owned.get();
        app::Options options;
        options.portMap = app::DefaultPortMap();
        options.portMap.insert(QStringLiteral("COM1"), portName);
        rig = std::make_unique<ProgramRig>(std::move(owned), kSpeed, options);
        rig->Win().StartDir = dir.path();
        TypeFirstRow(*rig);
    }
    ~Bench() { rig.reset(); }

    // Puts unit behind the port's name; false when that cannot be done.
    bool Plug(PtyUnit& unit) {
        port->unit = &unit;
        QFile::remove(portName);
        return dir.isValid() && !unit.path.isEmpty() && QFile::link(unit.path, portName);
    }

    ProgramRig& Rig() { return *rig; }
    QPushButton* Button(bool read) { return read ? rig->Win().ReadUnit : rig->Win().WriteUnit; }
};

// Wake-ups of the event loop while it sits idle for kIdleMs at the top level.
int IdleWakes() {
    WakeCounter counter;
    QEventLoop idle;
    QTimer::singleShot(kIdleMs, &idle, &QEventLoop::quit);
    idle.exec();
    return counter.wakes;
}

// Plugs in a unit that works and checks that a conversation with it goes through.
void TalkOnAWorkingPort(Bench& bench, bool read) {
    PtyUnit unit;
    unit.memory = OwnSetup();
    QVERIFY(bench.Plug(unit));
    ProgramRig& rig = bench.Rig();
    const QStringList errorsBefore = rig.errors;

    setup::SetupImageBytes collected = setup::CollectImage(rig.Win().ShownSetup());
    rig.Click(bench.Button(read));
    bench.port->unit = nullptr;

    QVERIFY(!rig.stuck);
    QCOMPARE(rig.errors, errorsBefore);
    QVERIFY(!unit.sendFailed);
    QVERIFY(!rig.Bar().isVisible());
    QVERIFY(rig.Com().PortOpen());
    if (read) {
        QCOMPARE(setup::SetupImage, OwnSetup());
        QVERIFY(rig.State() == OwnSetupShown());
    } else {
        QCOMPARE(unit.heard.size(), 1 + 20 * 8 + 1);
        QCOMPARE(Bytes(unit.memory, 0, 118), Bytes(collected, 0, 118));
        QCOMPARE(Bytes(unit.memory, 118, 10), Bytes(OwnSetup(), 118, 10));
    }
}

} // namespace

class TestFaultPort : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ui::FileDialog::ClearNextFileName(); }

    void portGoesAwayMidConversation_data();
    void portGoesAwayMidConversation();
    void portGoesAwayInTheResetPulse_data();
    void portGoesAwayInTheResetPulse();
    void portGoesAwayBetweenConversations_data();
    void portGoesAwayBetweenConversations();
    void portHeldByAnotherProgram_data();
    void portHeldByAnotherProgram();
};

void TestFaultPort::portGoesAwayMidConversation_data() {
    QTest::addColumn<bool>("read");
    QTest::addColumn<PtyUnit::Vanish>("vanish");
    QTest::addColumn<int>("atBlock");
    QTest::addColumn<int>("imageBytes");
    QTest::addColumn<int>("unplugAtBar"); // -1: the unit vanishes by itself
    QTest::addColumn<int>("heard");       // bytes that reached the unit before it vanished

    using V = PtyUnit::Vanish;
    QTest::newRow("read: text line") << true << V::InsteadOfLine << 0 << 128 << -1 << 0;
    QTest::newRow("read: waiting for R") << true << V::OnReadCommand << 0 << 128 << -1 << 1;
    QTest::newRow("read: after 40 image bytes") << true << V::Never << 0 << 40 << 40 << 1;
    QTest::newRow("program: first prompt") << false << V::OnProgramCommand << 0 << 128 << -1 << 1;
    QTest::newRow("program: after 5 blocks") << false << V::OnBlock << 6 << 128 << -1 << 1 + 6 * 8;
}

// The line fails while the conversation waits for the unit: the failure is shown once, the
// conversation goes on waiting without using the processor, the window keeps working, "&Afbryd"
// ends the conversation, and a later one on a port that works goes through.
void TestFaultPort::portGoesAwayMidConversation() {
    QFETCH(bool, read);
    QFETCH(PtyUnit::Vanish, vanish);
    QFETCH(int, atBlock);
    QFETCH(int, imageBytes);
    QFETCH(int, unplugAtBar);
    QFETCH(int, heard);

    Bench bench;
    PtyUnit unit;
    unit.vanish = vanish;
    unit.vanishAtBlock = atBlock;
    unit.imageBytes = imageBytes;
    QVERIFY(bench.Plug(unit));
    ProgramRig& rig = bench.Rig();
    PtyPort& port = *bench.port;
    const ProgramRig::WindowState before = rig.State();
    if (unplugAtBar >= 0)
        rig.AtBar(unplugAtBar, [&] { unit.Unplug(); });

    // What the test finds inside the wait that follows the failure.
    struct {
        bool seen = false;
        bool talking = false;
        int readableAtError = -1;
        int readableLater = -1;
        int wakes = -1;
        QByteArray saved;
        setup::SetupImageBytes collected{};
    } look;
    const QString savePath = bench.dir.filePath(QStringLiteral("during.eep"));

    rig.afterError = [&](const QString&) {
        if (look.seen)
            return;
        look.seen = true;
        look.readableAtError = port.readable;
        Soon([&] {
            // A device that still watched the dead line would signal on every pass.
            for (int i = 0; i < 20; ++i)
                rig.program->Pump().ProcessMessages();
            look.readableLater = port.readable;
            auto counter = std::make_shared<WakeCounter>();
            QTimer::singleShot(kIdleMs, [&, counter] {
                look.wakes = counter->wakes;
                look.talking = rig.Win().Talking();
                // The window works while the conversation waits: a save goes through.
                ui::FileDialog::SetNextFileName(savePath);
                rig.Click(rig.Win().WriteFile);
                look.saved = FileBytes(savePath);
                look.collected = setup::CollectImage(rig.Win().ShownSetup());
                rig.Click(rig.Bar().Panik);
            });
        });
    };

    rig.Click(bench.Button(read));
    rig.afterError = nullptr;

    QVERIFY(!rig.stuck);
    QVERIFY(!unit.Plugged());
    QVERIFY(!unit.sendFailed);
    QCOMPARE(unit.heard.size(), heard);
    QCOMPARE(rig.errors, QStringList{kReadError});
    QVERIFY(look.talking);
    QCOMPARE(look.readableLater, look.readableAtError);
    QVERIFY2(look.wakes >= 0 && look.wakes < kIdleWakes, qPrintable(QString::number(look.wakes)));
    QCOMPARE(look.saved, Bytes(look.collected));
    QVERIFY(!rig.Bar().isVisible());
    QVERIFY(rig.Bar().AbortFlag);
    QVERIFY(!rig.Com().PortOpen());
    QVERIFY(!rig.Win().Talking());
    QVERIFY(rig.State() == before);

    TalkOnAWorkingPort(bench, read);
}

void TestFaultPort::portGoesAwayInTheResetPulse_data() {
    QTest::addColumn<bool>("read");
    QTest::newRow("read") << true;
    QTest::newRow("program") << false;
}

// The line fails while the unit is held in reset: the failure is shown, and so is the refused DTR
// change that ends the conversation there. The progress window stays as the error found it,
// nothing spins, and the next conversation goes through once a unit is plugged in again.
void TestFaultPort::portGoesAwayInTheResetPulse() {
    QFETCH(bool, read);

    Bench bench;
    PtyUnit unit;
    unit.vanish = PtyUnit::Vanish::InResetPulse;
    QVERIFY(bench.Plug(unit));
    ProgramRig& rig = bench.Rig();
    const ProgramRig::WindowState before = rig.State();

    rig.Click(bench.Button(read));

    QVERIFY(!rig.stuck);
    const QStringList errors{kReadError, QStringLiteral("EscapeCommFunction failure (Error: 5) ")};
    QCOMPARE(rig.errors, errors);
    QVERIFY(unit.heard.isEmpty());
    QVERIFY(!rig.Win().Talking());
    QVERIFY(rig.Bar().isVisible());
    QVERIFY(rig.State() == before);

    const int readable = bench.port->readable;
    const int wakes = IdleWakes();
    QVERIFY2(wakes < kIdleWakes, qPrintable(QString::number(wakes)));
    QCOMPARE(bench.port->readable, readable);
    QCOMPARE(rig.errors, errors);

    TalkOnAWorkingPort(bench, read);
}

void TestFaultPort::portGoesAwayBetweenConversations_data() {
    QTest::addColumn<bool>("read");
    QTest::newRow("read") << true;
    QTest::newRow("program") << false;
}

// An adapter pulled out while the program is idle with the port open, and put back: the failure
// is shown when it happens, nothing spins, and the next conversation opens the port afresh
// instead of failing on the dead one.
void TestFaultPort::portGoesAwayBetweenConversations() {
    QFETCH(bool, read);

    Bench bench;
    PtyUnit unit;
    QVERIFY(bench.Plug(unit));
    ProgramRig& rig = bench.Rig();
    rig.Click(rig.Win().ReadUnit);
    QCOMPARE(rig.errors, QStringList());
    QVERIFY(rig.Com().PortOpen());

    unit.Unplug();
    QTRY_COMPARE(rig.errors, QStringList{kReadError});
    const int readable = bench.port->readable;
    const int wakes = IdleWakes();
    QVERIFY2(wakes < kIdleWakes, qPrintable(QString::number(wakes)));
    QCOMPARE(bench.port->readable, readable);
    QCOMPARE(rig.errors, QStringList{kReadError});

    TalkOnAWorkingPort(bench, read);
}

void TestFaultPort::portHeldByAnotherProgram_data() {
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("lockOnly"); // a lock only, or a port opened as this program opens it
    QTest::newRow("read: locked") << true << true;
    QTest::newRow("read: open in another program") << true << false;
    QTest::newRow("program: locked") << false << true;
    QTest::newRow("program: open in another program") << false << false;
}

// Another program holds the port: the open fails with the system's code, the progress window
// stays with its first text, the holder's port is left alone, and once it lets go the next try
// goes through.
void TestFaultPort::portHeldByAnotherProgram() {
    QFETCH(bool, read);
    QFETCH(bool, lockOnly);

    Bench bench;
    PtyUnit unit;
    QVERIFY(bench.Plug(unit));
    ProgramRig& rig = bench.Rig();
    const ProgramRig::WindowState before = rig.State();
    setup::SetupImage.fill(0x66);
    setup::SetupImageBytes expectedImage = setup::SetupImage;
    if (!read)
        expectedImage = setup::CollectImage(rig.Win().ShownSetup());

    const QByteArray path = QFile::encodeName(unit.path);
    int lockHolder = -1;
    comlink::PosixSerialDevice otherProgram;
    if (lockOnly) {
        lockHolder = ::open(path.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(lockHolder >= 0);
        QCOMPARE(::flock(lockHolder, LOCK_EX | LOCK_NB), 0);
    } else {
        QCOMPARE(otherProgram.Open(unit.path), 0);
    }
    // The port's exclusive flag turns away an open by anyone but an administrator, and the lock
    // turns away the rest: the system's own answer to a second open is the code to be shown.
    int expected = EWOULDBLOCK;
    const int probe = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0)
        expected = errno;
    else
        ::close(probe);
    const QString message =
        QStringLiteral("Error accessing specified device (Error: %1) ").arg(expected);

    rig.Click(bench.Button(read));

    QVERIFY(!rig.stuck);
    QCOMPARE(rig.errors, QStringList{message});
    QVERIFY(rig.Bar().isVisible());
    QCOMPARE(rig.Bar().Label3->text(), kSwitchOffAndOn);
    QCOMPARE(rig.Bar().DataProgress->value(), 0);
    QVERIFY(!rig.Com().PortOpen());
    QVERIFY(!rig.Win().Talking());
    QVERIFY(unit.heard.isEmpty());
    QCOMPARE(setup::SetupImage, expectedImage);
    QVERIFY(rig.State() == before);
    // The holder's port is left as it was.
    int exclusive = 0;
    QCOMPARE(::ioctl(unit.Slave(), TIOCGEXCL, &exclusive), 0);
    QCOMPARE(exclusive != 0, !lockOnly);
    if (!lockOnly)
        QVERIFY(otherProgram.IsOpen());

    if (lockOnly)
        ::close(lockHolder);
    else
        otherProgram.Close();
    unit.memory = OwnSetup();
    rig.Click(bench.Button(read));

    QVERIFY(!rig.stuck);
    QCOMPARE(rig.errors, QStringList{message});
    QVERIFY(!rig.Bar().isVisible());
    QVERIFY(rig.Com().PortOpen());
    if (read) {
        QCOMPARE(setup::SetupImage, OwnSetup());
        QVERIFY(rig.State() == OwnSetupShown());
    } else {
        QCOMPARE(unit.heard.size(), 1 + 20 * 8 + 1);
        QCOMPARE(Bytes(unit.memory, 0, 118), Bytes(expectedImage, 0, 118));
    }
}

QTEST_MAIN(TestFaultPort)
#include "tst_fault_port.moc"
