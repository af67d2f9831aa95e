// A serial port that goes away in the middle of a conversation, and one that another program
// holds, driven through the real windows over the real serial device on pseudo-terminals.

#include "support/Controls.h"
#include "support/ProgramRig.h"
#include "support/PtyUnit.h"

#include "link/PortLocks.h"
#include "ui/FileDialog.h"
#include "ui/IdEdit.h"

#include <QDir>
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
const QString kWriteError = QStringLiteral("Write error (Error: 5) ");
const QString kSwitchOffAndOn = QStringLiteral("Sluk og tænd enheden");

// Descriptors of this process that point at the pseudo-terminal's slave, the test's own one
// (which keeps the line from reading as hung up) left out.
int DescriptorsOn(const PtyUnit& unit) {
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.toInt() == unit.Slave())
            continue;
        if (QFile::symLinkTarget(fds.filePath(fd)) == unit.path)
            ++count;
    }
    return count;
}

void TypeFirstRow(ProgramRig& rig) {
    QTest::keyClicks(support::MasterId(rig.Win(), 1), QStringLiteral("abc"));
    QTest::keyClicks(support::SlaveId(rig.Win(), 1), QStringLiteral("X1Z"));
}

// The program with COM1 mapped to a fixed name in a folder of the test's, a link to the
// pseudo-terminal of whichever unit is plugged in: an adapter pulled out and another put back
// under the same name, as the names under /dev/serial/by-id do.
struct Bench {
    QTemporaryDir dir;
    QTemporaryDir locks; // the lock folder of the UUCP lock files
    QString portName;
    PtyPort* port = nullptr;
    std::unique_ptr<ProgramRig> rig;

    Bench() : portName(dir.filePath(QStringLiteral("ttyUSB0"))) {
        comlink::PortLocks::SetFolder(locks.path());
        auto owned = std::make_unique<PtyPort>();
        port = owned.get();
        app::Options options;
        options.portMap = comlink::DefaultPortMap();
        options.portMap.insert(QStringLiteral("COM1"), portName);
        rig = std::make_unique<ProgramRig>(std::move(owned), kSpeed, options);
        rig->Win().setStartDir(dir.path());
        TypeFirstRow(*rig);
    }
    ~Bench() {
        rig.reset();
        comlink::PortLocks::SetFolder(QStringLiteral("/run/lock"));
    }

    // The UUCP lock files in the lock folder.
    QStringList LockFiles() const {
        return QDir(locks.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    // Puts unit behind the port's name; false when that cannot be done.
    bool Plug(PtyUnit& unit) {
        port->unit = &unit;
        QFile::remove(portName);
        return dir.isValid() && !unit.path.isEmpty() && QFile::link(unit.path, portName);
    }

    ProgramRig& Rig() { return *rig; }
    QPushButton* Button(bool read) {
        return read ? support::Child<QPushButton>(rig->Win(), "ReadUnit")
                    : support::Child<QPushButton>(rig->Win(), "WriteUnit");
    }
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

    setup::SetupImageBytes collected = setup::CollectImage(rig.Win().shownSetup());
    rig.Click(bench.Button(read));
    bench.port->unit = nullptr;

    QVERIFY(!rig.stuck);
    QCOMPARE(rig.errors, errorsBefore);
    QVERIFY(!unit.sendFailed);
    QVERIFY(!rig.Bar().isVisible());
    QVERIFY(rig.Com().PortOpen());
    if (read) {
        QCOMPARE(rig.Win().image(), OwnSetup());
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
    void portGoesAwayBetweenConversations_data();
    void portGoesAwayBetweenConversations();
    void ownLockFileGoesAtAbortAndAtClose_data();
    void ownLockFileGoesAtAbortAndAtClose();
    void portHeldByAnotherProgram_data();
    void portHeldByAnotherProgram();
};

void TestFaultPort::portGoesAwayMidConversation_data() {
    QTest::addColumn<bool>("read");
    QTest::addColumn<PtyUnit::Vanish>("vanish");
    QTest::addColumn<int>("atBlock");
    QTest::addColumn<int>("imageBytes");
    QTest::addColumn<int>("unplugAtBar");   // -1: the unit vanishes by itself
    QTest::addColumn<int>("unplugAtWrite"); // from 1: just before that write; 0: not so
    QTest::addColumn<int>("heard");         // bytes that reached the unit before it vanished
    QTest::addColumn<QString>("error");

    using V = PtyUnit::Vanish;
    QTest::newRow("read: reset pulse")
        << true << V::InResetPulse << 0 << 128 << -1 << 0 << 0 << kReadError;
    QTest::newRow("read: text line")
        << true << V::InsteadOfLine << 0 << 128 << -1 << 0 << 0 << kReadError;
    QTest::newRow("read: writing the read command")
        << true << V::Never << 0 << 128 << -1 << 1 << 0 << kWriteError;
    QTest::newRow("read: waiting for R")
        << true << V::OnReadCommand << 0 << 128 << -1 << 0 << 1 << kReadError;
    QTest::newRow("read: after 40 image bytes")
        << true << V::Never << 0 << 40 << 40 << 0 << 1 << kReadError;
    QTest::newRow("program: reset pulse")
        << false << V::InResetPulse << 0 << 128 << -1 << 0 << 0 << kReadError;
    QTest::newRow("program: text line")
        << false << V::InsteadOfLine << 0 << 128 << -1 << 0 << 0 << kReadError;
    QTest::newRow("program: first prompt")
        << false << V::OnProgramCommand << 0 << 128 << -1 << 0 << 1 << kReadError;
    QTest::newRow("program: after 5 blocks")
        << false << V::OnBlock << 6 << 128 << -1 << 0 << 1 + 6 * 8 << kReadError;
    // The third write is the second byte of the first block.
    QTest::newRow("program: writing a block")
        << false << V::Never << 0 << 128 << -1 << 3 << 2 << kWriteError;
}

// The line fails while the conversation waits for the unit or writes to it: the failure is shown
// once, the descriptor is closed at once (the system then gives the adapter its name back), the
// progress window goes, nothing more is written, DTR is left alone, the conversation ends, and
// the next one opens the port afresh and goes through with a unit under the same name.
void TestFaultPort::portGoesAwayMidConversation() {
    QFETCH(bool, read);
    QFETCH(PtyUnit::Vanish, vanish);
    QFETCH(int, atBlock);
    QFETCH(int, imageBytes);
    QFETCH(int, unplugAtBar);
    QFETCH(int, unplugAtWrite);
    QFETCH(int, heard);
    QFETCH(QString, error);

    Bench bench;
    PtyUnit unit;
    unit.vanish = vanish;
    unit.vanishAtBlock = atBlock;
    unit.imageBytes = imageBytes;
    QVERIFY(bench.Plug(unit));
    ProgramRig& rig = bench.Rig();
    PtyPort& port = *bench.port;
    port.unplugAtWrite = unplugAtWrite;
    const ProgramRig::WindowState before = rig.State();
    const setup::SetupImageBytes imageBefore = rig.Win().image();
    if (unplugAtBar >= 0)
        rig.AtBar(unplugAtBar, [&] { unit.Unplug(); });

    // What the test finds when the box is shown.
    struct {
        int boxes = 0;
        int descriptors = -1;
        bool barVisible = true;
        bool portOpen = true;
        int writes = -1;
        int dtrChanges = -1;
        int lockFiles = -1;
    } look;
    rig.afterError = [&](const QString&) {
        if (look.boxes++ > 0)
            return;
        look.descriptors = DescriptorsOn(unit);
        look.barVisible = rig.Bar().isVisible();
        look.portOpen = rig.Com().PortOpen();
        look.writes = port.writes;
        look.dtrChanges = port.dtrChanges;
        look.lockFiles = int(bench.LockFiles().size());
    };

    rig.Click(bench.Button(read));
    rig.afterError = nullptr;

    QVERIFY(!rig.stuck);
    QVERIFY(!unit.Plugged());
    QVERIFY(!unit.sendFailed);
    QCOMPARE(unit.heard.size(), heard);
    QCOMPARE(rig.errors, QStringList{error});
    QCOMPARE(look.boxes, 1);
    QCOMPARE(look.descriptors, 0);
    QVERIFY(!look.barVisible);
    QVERIFY(!look.portOpen);
    QCOMPARE(look.lockFiles, 0);
    // Nothing was written nor DTR changed after the failure.
    QCOMPARE(port.writes, look.writes);
    QCOMPARE(port.dtrChanges, look.dtrChanges);
    QVERIFY(!rig.Win().talking());
    QVERIFY(!rig.Bar().isVisible());
    QVERIFY(!rig.Bar().AbortFlag());
    QVERIFY(!rig.Com().PortOpen());
    QCOMPARE(DescriptorsOn(unit), 0);
    QVERIFY(rig.State() == before);
    // A read the line failed under leaves the program's image as it was; a programming has
    // collected it from the window.
    QCOMPARE(rig.Win().image(), read ? imageBefore : setup::CollectImage(rig.Win().shownSetup()));

    // Nothing spins on the closed line, and nothing more is reported.
    const int readable = port.readable;
    const int wakes = IdleWakes();
    QVERIFY2(wakes < kIdleWakes, qPrintable(QString::number(wakes)));
    QCOMPARE(port.readable, readable);
    QCOMPARE(rig.errors, QStringList{error});

    port.unplugAtWrite = 0;
    TalkOnAWorkingPort(bench, read);
}

void TestFaultPort::portGoesAwayBetweenConversations_data() {
    QTest::addColumn<bool>("read");
    QTest::newRow("read") << true;
    QTest::newRow("program") << false;
}

// An adapter pulled out while the program is idle with the port open, and put back: the failure
// is shown when it happens, the descriptor is closed at once, nothing spins, and the next
// conversation opens the port afresh.
void TestFaultPort::portGoesAwayBetweenConversations() {
    QFETCH(bool, read);

    Bench bench;
    PtyUnit unit;
    QVERIFY(bench.Plug(unit));
    ProgramRig& rig = bench.Rig();
    rig.Click(support::Child<QPushButton>(rig.Win(), "ReadUnit"));
    QCOMPARE(rig.errors, QStringList());
    QVERIFY(rig.Com().PortOpen());
    QCOMPARE(DescriptorsOn(unit), 1);
    QCOMPARE(bench.LockFiles().size(), 1);
    const int dtrChanges = bench.port->dtrChanges;

    unit.Unplug();
    QTRY_COMPARE(rig.errors, QStringList{kReadError});
    QVERIFY(!rig.Com().PortOpen());
    QCOMPARE(DescriptorsOn(unit), 0);
    QCOMPARE(bench.LockFiles().size(), 0);
    const int readable = bench.port->readable;
    const int wakes = IdleWakes();
    QVERIFY2(wakes < kIdleWakes, qPrintable(QString::number(wakes)));
    QCOMPARE(bench.port->readable, readable);
    QCOMPARE(bench.port->dtrChanges, dtrChanges);
    QCOMPARE(rig.errors, QStringList{kReadError});

    TalkOnAWorkingPort(bench, read);
}

void TestFaultPort::ownLockFileGoesAtAbortAndAtClose_data() {
    QTest::addColumn<bool>("read");
    QTest::newRow("read") << true;
    QTest::newRow("program") << false;
}

// The program's UUCP lock file lives as long as its port is open: "&Afbryd" removes it, and so
// does closing the main window.
void TestFaultPort::ownLockFileGoesAtAbortAndAtClose() {
    QFETCH(bool, read);

    Bench bench;
    PtyUnit unit;
    unit.imageBytes = 10; // reading then waits for the rest of the image
    QVERIFY(bench.Plug(unit));
    ProgramRig& rig = bench.Rig();
    auto* const readUnit = rig.Win().findChild<QPushButton*>(QStringLiteral("ReadUnit"));
    auto* const writeUnit = rig.Win().findChild<QPushButton*>(QStringLiteral("WriteUnit"));
    auto* const panik = rig.Bar().findChild<QPushButton*>(QStringLiteral("Panik"));
    QVERIFY(readUnit != nullptr && writeUnit != nullptr && panik != nullptr);
    const QString lock = comlink::PortLocks::LockFileFor(bench.portName);
    QByteArray lockDuring;
    rig.AtBar(read ? 10 : 12, [&] {
        QFile file(lock);
        if (file.open(QIODevice::ReadOnly))
            lockDuring = file.readAll();
        rig.Click(panik);
    });
    rig.Click(read ? readUnit : writeUnit);

    QVERIFY(!rig.stuck);
    QCOMPARE(lockDuring, QByteArray::number(qint64(::getpid())).rightJustified(10, ' ') + '\n');
    QVERIFY(!rig.Com().PortOpen());
    QVERIFY(!QFile::exists(lock));
    QCOMPARE(DescriptorsOn(unit), 0);

    // Open again, then the main window closes.
    unit.imageBytes = 128;
    rig.Click(readUnit);
    QVERIFY(rig.Com().PortOpen());
    QVERIFY(QFile::exists(lock));
    rig.Win().close();
    QVERIFY(!QFile::exists(lock));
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
    setup::SetupImageBytes expectedImage = rig.Win().image();
    if (!read)
        expectedImage = setup::CollectImage(rig.Win().shownSetup());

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
    // Below the link's message, the device and that another program holds it; the holder is
    // this test's own process, which the search leaves out.
    const QString message =
        QStringLiteral("Error accessing specified device (Error: %1) \n\nEnhed: %2\n"
                       "Porten bruges af et andet program. Luk det program, og prøv igen.")
            .arg(expected)
            .arg(bench.portName);

    rig.Click(bench.Button(read));

    QVERIFY(!rig.stuck);
    QCOMPARE(rig.errors, QStringList{message});
    QVERIFY(rig.Bar().isVisible());
    QCOMPARE(support::Child<QLabel>(rig.Bar(), "Label3")->text(), kSwitchOffAndOn);
    QCOMPARE(support::Child<QProgressBar>(rig.Bar(), "DataProgress")->value(), 0);
    QVERIFY(!rig.Com().PortOpen());
    QVERIFY(!rig.Win().talking());
    QVERIFY(unit.heard.isEmpty());
    QCOMPARE(rig.Win().image(), expectedImage);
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
        QCOMPARE(rig.Win().image(), OwnSetup());
        QVERIFY(rig.State() == OwnSetupShown());
    } else {
        QCOMPARE(unit.heard.size(), 1 + 20 * 8 + 1);
        QCOMPARE(Bytes(unit.memory, 0, 118), Bytes(expectedImage, 0, 118));
    }
}

QTEST_MAIN(TestFaultPort)
#include "tst_fault_port.moc"
