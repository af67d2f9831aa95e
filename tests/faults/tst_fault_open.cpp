// A port that cannot be opened, through the real windows over a fake device: the error box keeps
// the link's message as its first line, unchanged, and tells below it the device and what to do.

#include "support/ProgramRig.h"

#include "link/PortLocks.h"

#include "support/FakeDevice.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <memory>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSwitchOffAndOn = QStringLiteral("Sluk og tænd enheden");

// Names the group the way the expected EACCES text needs it: by name, or by the bare number when
// the group database has no entry for the gid.
QString GroupOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QStringLiteral("<no such file>");
    const struct group* g = ::getgrgid(info.st_gid);
    return g != nullptr ? QString::fromLocal8Bit(g->gr_name) : QString::number(info.st_gid);
}

// Goes by the real user id; a user without a passwd entry gives an empty string.
QString UserName() {
    const passwd* p = ::getpwuid(::getuid());
    return p != nullptr ? QString::fromLocal8Bit(p->pw_name) : QString();
}

} // namespace

class TestFaultOpen : public QObject {
    Q_OBJECT

private slots:
    // Runs after each row, also one that failed early, so the lock folder never stays pointed at a
    // temporary folder that is already deleted.
    void cleanup() { comlink::PortLocks::SetFolder(QStringLiteral("/run/lock")); }

    void openFailureTellsWhatToDo_data();
    void openFailureTellsWhatToDo();
};

// How the other process holds the port: not at all, only named by its id in a lock file, or with
// the device open as its standard input.
enum class Holder { None, LockFile, OpenFile };
Q_DECLARE_METATYPE(Holder)

void TestFaultOpen::openFailureTellsWhatToDo_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("deviceExists");
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<bool>("read");

    // Seven cases, each run once for reading and once for programming, make 14 rows.
    for (const bool read : {true, false}) {
        const char* c = read ? "read: " : "program: ";
        QTest::newRow(qPrintable(QString(c) + "ENOENT")) << ENOENT << false << Holder::None << read;
        QTest::newRow(qPrintable(QString(c) + "EACCES")) << EACCES << true << Holder::None << read;
        QTest::newRow(qPrintable(QString(c) + "EBUSY, no holder found"))
            << EBUSY << true << Holder::None << read;
        QTest::newRow(qPrintable(QString(c) + "EAGAIN, no holder found"))
            << EAGAIN << true << Holder::None << read;
        QTest::newRow(qPrintable(QString(c) + "EAGAIN, lock file of a live program"))
            << EAGAIN << true << Holder::LockFile << read;
        QTest::newRow(qPrintable(QString(c) + "EBUSY, open in a program of this user"))
            << EBUSY << true << Holder::OpenFile << read;
        QTest::newRow(qPrintable(QString(c) + "ENOTTY")) << ENOTTY << true << Holder::None << read;
    }
}

// Arranges the device path, an optional holder and the open error, clicks once, and then compares
// the whole box text with a hint built here from the same facts.
void TestFaultOpen::openFailureTellsWhatToDo() {
    QFETCH(int, code);
    QFETCH(bool, deviceExists);
    QFETCH(Holder, holder);
    QFETCH(bool, read);

    QTemporaryDir dir;
    const QString lockFolder = dir.filePath(QStringLiteral("lock"));
    QVERIFY(QDir().mkpath(lockFolder));
    comlink::PortLocks::SetFolder(lockFolder);
    const QString device = dir.filePath(QStringLiteral("ttyUSB0"));
    // An ordinary file is enough, since the opening itself goes to the fake device; the path must
    // exist for its group to be looked up.
    if (deviceExists) {
        QFile file(device);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QProcess other;
    if (holder != Holder::None) {
        // Has to be set before start(): the child then keeps the device open as descriptor 0 for
        // as long as it runs.
        if (holder == Holder::OpenFile)
            other.setStandardInputFile(device);
        other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        // Written only now because the process id is known only once the child runs. The id is
        // padded to ten characters: 4321 becomes six spaces, the digits and a newline, 11 bytes in
        // all.
        if (holder == Holder::LockFile) {
            QFile lock(lockFolder + QStringLiteral("/LCK..ttyUSB0"));
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(other.processId()).rightJustified(10, ' ') + '\n');
        }
    }

    auto owned = std::make_unique<FakeDevice>();
    // Ownership moves into the rig below; the reference still reaches the same object as long as
    // the rig keeps it.
    FakeDevice& fake = *owned;
    fake.openError = code;
    app::Options options;
    options.portMap = comlink::DefaultPortMap();
    options.portMap.insert(QStringLiteral("COM1"), device);
    ProgramRig rig(std::move(owned), 200.0, options);
    const ProgramRig::WindowState before = rig.State();

    rig.Click(rig.Win().findChild<QPushButton*>(read ? QStringLiteral("ReadUnit")
                                                     : QStringLiteral("WriteUnit")));

    QString hint;
    const QString at = QStringLiteral("Enhed: ") + device + QLatin1Char('\n');
    switch (code) {
    case ENOENT:
        hint = at + QStringLiteral("Enheden findes ikke. Er adapteren sat i? Menuen \"COMport\" "
                                   "viser de serielle enheder, der findes nu.");
        break;
    case EACCES:
        // Both values go in with one arg() call, which fills the two %1 places with the group and
        // never rescans inserted text for markers.
        hint = at + QStringLiteral("Du har ikke adgang til enheden. Den tilhører gruppen \"%1\". "
                                   "Føj din bruger til gruppen med\n"
                                   "sudo usermod -aG %1 %2\n"
                                   "og log derefter ud og ind igen.")
                        .arg(GroupOf(device), UserName());
        break;
    case EBUSY:
    case EAGAIN:
        // EBUSY and EAGAIN share their wording; whether a holder can be named decides the text,
        // and the code shows only in the first line.
        if (holder == Holder::None)
            hint = at + QStringLiteral("Porten bruges af et andet program. Luk det program, og "
                                       "prøv igen.");
        else
            hint = at + QStringLiteral("Porten bruges af et andet program: sleep (proces %1). "
                                       "Luk det program, og prøv igen.")
                            .arg(other.processId());
        break;
    case ENOTTY:
        hint = at + QStringLiteral("Enheden er ikke en seriel port. Vælg en anden enhed i menuen "
                                   "\"COMport\".");
        break;
    }
    const QString first = QStringLiteral("Error accessing specified device (Error: %1) ").arg(code);

    // Ended only after the hint is built, because processId() gives 0 once the child has finished,
    // and before the checks, because a failing check returns at once.
    if (holder != Holder::None) {
        other.kill();
        other.waitForFinished();
    }

    QVERIFY(!rig.stuck);
    QCOMPARE(rig.errors.size(), 1);
    const QString shown = rig.errors.first();
    // The first line is compared on its own, trailing space included, so a changed link message
    // shows up apart from a changed hint.
    QCOMPARE(shown.section(QLatin1Char('\n'), 0, 0), first);
    QCOMPARE(shown, first + QStringLiteral("\n\n") + hint);
    QCOMPARE(fake.openedPath, device);

    // Nothing else about the error changes: the progress window stays with its first text.
    QVERIFY(rig.Bar().isVisible());
    QCOMPARE(rig.Bar().findChild<QLabel*>(QStringLiteral("Label3"))->text(), kSwitchOffAndOn);
    QVERIFY(!rig.Com().PortOpen());
    QVERIFY(fake.written.isEmpty());
    QVERIFY(fake.dtr.isEmpty());
    QVERIFY(rig.State() == before);
}

QTEST_MAIN(TestFaultOpen)
#include "tst_fault_open.moc"
