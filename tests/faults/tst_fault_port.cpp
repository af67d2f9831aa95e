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

app::Options PortOn(const QString& path) {
    app::Options options;
    options.portMap = app::DefaultPortMap();
    options.portMap.insert(QStringLiteral("COM1"), path);
    return options;
}

void TypeFirstRow(ProgramRig& rig) {
    QTest::keyClicks(rig.Win().IdRows[1].Master, QStringLiteral("abc"));
    QTest::keyClicks(rig.Win().IdRows[1].Slave, QStringLiteral("X1Z"));
}

// Moves COM1 to a port that works and checks that a conversation on it goes through.
void TalkOnAWorkingPort(ProgramRig& rig, PtyPort& port, bool read) {
    PtyUnit unit;
    QVERIFY(!unit.path.isEmpty());
    unit.memory = OwnSetup();
    port.unit = &unit;
    const QStringList errorsBefore = rig.errors;
    rig.Com().Comm1.SetPortMap(PortOn(unit.path).portMap);

    setup::SetupImageBytes collected;
    setup::CollectImage(rig.Win(), collected);
    rig.Click(read ? rig.Win().ReadUnit : rig.Win().WriteUnit);
    port.unit = nullptr;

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
    void init() { QVERIFY(dir_.isValid()); }
    void cleanup() { ui::FileDialog::ClearNextFileName(); }

    void portGoesAwayMidConversation_data();
    void portGoesAwayMidConversation();
    void portHeldByAnotherProgram_data();
    void portHeldByAnotherProgram();

private:
    QTemporaryDir dir_;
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
    QTest::newRow("program: after 5 blocks")
        << false << V::OnBlock << 6 << 128 << -1 << 1 + 6 * 8;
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

    PtyUnit unit;
    QVERIFY(!unit.path.isEmpty());
    unit.vanish = vanish;
    unit.vanishAtBlock = atBlock;
    unit.imageBytes = imageBytes;
    auto owned = std::make_unique<PtyPort>();
    PtyPort& port = *owned;
    port.unit = &unit;
    ProgramRig rig(std::move(owned), kSpeed, PortOn(unit.path));
    rig.Win().StartDir = dir_.path();
    TypeFirstRow(rig);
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
    const QString savePath = dir_.filePath(QStringLiteral("during.eep"));
    QFile::remove(savePath);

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
                setup::CollectImage(rig.Win(), look.collected);
                rig.Click(rig.Bar().Panik);
            });
        });
    };

    rig.Click(read ? rig.Win().ReadUnit : rig.Win().WriteUnit);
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

    TalkOnAWorkingPort(rig, port, read);
}

void TestFaultPort::portHeldByAnotherProgram_data() {
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("lockOnly"); // a lock only, or a port opened as this program opens it
    QTest::newRow("read: locked") << true << true;
    QTest::newRow("read: open in another program") << true << false;
    QTest::newRow("program: locked") << false << true;
    QTest::newRow("program: open in another program") << false << false;
}

void TestFaultPort::portHeldByAnotherProgram() {
    QFETCH(bool, read);
    QFETCH(bool, lockOnly);

    PtyUnit unit;
    QVERIFY(!unit.path.isEmpty());
    auto owned = std::make_unique<PtyPort>();
    PtyPort& port = *owned;
    port.unit = &unit;
    ProgramRig rig(std::move(owned), kSpeed, PortOn(unit.path));
    TypeFirstRow(rig);
    const ProgramRig::WindowState before = rig.State();
    setup::SetupImage.fill(0x66);
    setup::SetupImageBytes expectedImage = setup::SetupImage;
    if (!read)
        setup::CollectImage(rig.Win(), expectedImage);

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

    QPushButton* button = read ? rig.Win().ReadUnit : rig.Win().WriteUnit;
    rig.Click(button);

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
    rig.Click(button);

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
