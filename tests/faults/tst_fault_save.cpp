// "Skriv fil" that fails part-way, through the real window: the file that was there before stays
// byte for byte as it was, and the window says why. The failures come through the file seam, and
// from a real full file system where the machine lets the test mount a tiny one.

#include "support/Controls.h"
#include "support/FileBytes.h"
#include "support/ProgramRig.h"

#include "setup/SetupFile.h"
#include "ui/FileDialog.h"
#include "ui/IdEdit.h"

#include "support/FakeDevice.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

enum class Step { Write, Fsync, Close, Rename, Link };
// What the path holds before the save: nothing, a file, or a file with a second hard link.
enum class Before { None, File, Linked };

// The system's own calls, except for one step that fails.
class FailingCalls : public setup::FileCalls {
public:
    Step step = Step::Write;
    int err = EIO;             // 0: the failing write takes nothing instead of reporting an error
    std::size_t passBytes = 0; // bytes written before a write fails

    ssize_t Write(int fd, const void* buffer, size_t count) override {
        return Written(count, [&](size_t k) { return FileCalls::Write(fd, buffer, k); });
    }
    // A file written in place takes its bytes at an offset: the same failing write.
    ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
        return Written(count, [&](size_t k) { return FileCalls::Pwrite(fd, buffer, k, offset); });
    }
    int Fsync(int fd) override { return step == Step::Fsync ? Fail() : FileCalls::Fsync(fd); }
    int Close(int fd) override {
        const int result = FileCalls::Close(fd);
        return step == Step::Close ? Fail() : result;
    }
    int Rename(const char* from, const char* to) override {
        return step == Step::Rename ? Fail() : FileCalls::Rename(from, to);
    }
    int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) override {
        return step == Step::Link ? Fail() : FileCalls::Linkat(fromDir, from, toDir, to, flags);
    }

private:
    template <typename Call> ssize_t Written(size_t count, Call write) {
        if (step != Step::Write)
            return write(count);
        if (taken_ >= passBytes) {
            errno = err;
            return err == 0 ? 0 : -1;
        }
        const ssize_t n = write(std::min(count, passBytes - taken_));
        if (n > 0)
            taken_ += std::size_t(n);
        return n;
    }
    int Fail() {
        errno = err;
        return -1;
    }
    std::size_t taken_ = 0;
};

// Installs calls for the life of the object, also when a test fails half-way.
class InstalledCalls {
public:
    explicit InstalledCalls(setup::FileCalls* calls) : previous_(setup::SetFileCalls(calls)) {}
    ~InstalledCalls() { setup::SetFileCalls(previous_); }
    InstalledCalls(const InstalledCalls&) = delete;
    InstalledCalls& operator=(const InstalledCalls&) = delete;

private:
    setup::FileCalls* previous_;
};

QByteArray Earlier() {
    QByteArray bytes(128, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 37 + 11) & 0xFF);
    return bytes;
}

bool Overwrite(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A tmpfs of a few pages mounted on a folder of its own, and unmounted again. Mounting needs the
// right to mount; without it there is none, and Error() says why.
class TinyFileSystem {
public:
    explicit TinyFileSystem(int bytes) {
        if (!dir_.isValid()) {
            error_ = QStringLiteral("no temporary folder");
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs",
                    MS_NOSUID | MS_NODEV | MS_NOEXEC, options.constData()) != 0) {
            error_ = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~TinyFileSystem() {
        if (!mounted_)
            return;
        const QByteArray path = QFile::encodeName(dir_.path());
        // A descriptor left open by a failed test must not leave the mount behind.
        if (::umount2(path.constData(), 0) != 0)
            ::umount2(path.constData(), MNT_DETACH);
    }
    TinyFileSystem(const TinyFileSystem&) = delete;
    TinyFileSystem& operator=(const TinyFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    QString Error() const { return error_; }
    QString Path() const { return dir_.path(); }
    QString FilePath(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
    QString error_;
};

// Writes to path until the file system refuses more, a page at a time and then a byte at a time;
// the errno of the refusal.
int FillUp(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const QByteArray page(4096, 'x');
    int refusal = 0;
    for (const qsizetype chunk : {page.size(), qsizetype(1)}) {
        for (;;) {
            const ssize_t n = ::write(fd, page.constData(), std::size_t(chunk));
            if (n < 0) {
                refusal = errno;
                break;
            }
        }
    }
    ::close(fd);
    return refusal;
}

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Before)

class TestFaultSave : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failedSaveKeepsTheEarlierFile_data();
    void failedSaveKeepsTheEarlierFile();
    void fullFileSystemKeepsTheEarlierFile();

private:
    // The window holds a setup of its own; a save writes what it collects.
    setup::SetupImageBytes Arrange();
    void Save(const QString& path) {
        ui::FileDialog::SetNextFileName(path);
        rig_->Click(support::Child<QPushButton>(rig_->Win(), "WriteFile"));
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<ProgramRig> rig_;
};

void TestFaultSave::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    rig_ = std::make_unique<ProgramRig>(std::make_unique<FakeDevice>(), 1.0);
    rig_->Win().setStartDir(dir_->path());
}

void TestFaultSave::cleanup() {
    ui::FileDialog::ClearNextFileName();
    rig_.reset();
    dir_.reset();
}

setup::SetupImageBytes TestFaultSave::Arrange() {
    ui::TDinCrtl& w = rig_->Win();
    QTest::mouseClick(support::Child<QPushButton>(w, "AddSys"), Qt::LeftButton);
    QTest::keyClicks(support::MasterId(w, 1), QStringLiteral("abc"));
    QTest::keyClicks(support::SlaveId(w, 1), QStringLiteral("DEF"));
    QTest::keyClicks(support::MasterId(w, 2), QStringLiteral("øæå"));
    QTest::keyClicks(support::SlaveId(w, 2), QStringLiteral("X1Z"));
    support::Child<QComboBox>(w, "HourB")->setCurrentIndex(1);
    support::Child<QComboBox>(w, "MinB")->setCurrentIndex(42);
    support::Child<QComboBox>(w, "SekB")->setCurrentIndex(7);
    setup::SetupImageBytes collected = setup::CollectImage(w.shownSetup());
    return collected;
}

void TestFaultSave::failedSaveKeepsTheEarlierFile_data() {
    QTest::addColumn<Before>("before");
    QTest::addColumn<Step>("step");
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("passBytes");
    QTest::addColumn<QString>("message");

    const QString full = QStringLiteral("Disk full.");
    const QString io = QStringLiteral("I/O error 5.");
    QTest::newRow("disk full after 60 bytes")
        << Before::File << Step::Write << ENOSPC << 60 << full;
    QTest::newRow("write takes nothing after 100 bytes")
        << Before::File << Step::Write << 0 << 100 << full;
    QTest::newRow("device error after 1 byte") << Before::File << Step::Write << EIO << 1 << io;
    QTest::newRow("nothing written") << Before::File << Step::Write << ENOSPC << 0 << full;
    QTest::newRow("flush finds the disk full")
        << Before::File << Step::Fsync << ENOSPC << 0 << full;
    QTest::newRow("flush fails") << Before::File << Step::Fsync << EIO << 0 << io;
    QTest::newRow("close fails") << Before::File << Step::Close << EIO << 0 << io;
    QTest::newRow("replace refused")
        << Before::File << Step::Rename << EACCES << 0 << QStringLiteral("File access denied.");
    QTest::newRow("replace fails") << Before::File << Step::Rename << EIO << 0 << io;
    QTest::newRow("temporary name refused") << Before::File << Step::Link << EIO << 0 << io;
    QTest::newRow("new file, disk full after 60 bytes")
        << Before::None << Step::Write << ENOSPC << 60 << full;
    // A new file takes its name by a link of its own, not by a rename.
    QTest::newRow("new file, replace fails") << Before::None << Step::Link << EIO << 0 << io;
    QTest::newRow("new file, close fails") << Before::None << Step::Close << EIO << 0 << io;
    // A file with a second name is written in place: the new bytes past its end first.
    QTest::newRow("hard-linked, disk full after 60 bytes")
        << Before::Linked << Step::Write << ENOSPC << 60 << full;
    QTest::newRow("hard-linked, nothing written")
        << Before::Linked << Step::Write << ENOSPC << 0 << full;
    QTest::newRow("hard-linked, flush fails") << Before::Linked << Step::Fsync << EIO << 0 << io;
}

void TestFaultSave::failedSaveKeepsTheEarlierFile() {
    QFETCH(Before, before);
    QFETCH(Step, step);
    QFETCH(int, err);
    QFETCH(int, passBytes);
    QFETCH(QString, message);

    const QString folder = setup::SetupFolder(dir_->path());
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("station.eep"));
    const QString second = QDir(folder).filePath(QStringLiteral("second name.eep"));
    if (before != Before::None)
        QVERIFY(Overwrite(path, Earlier()));
    if (before == Before::Linked)
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(second).constData()),
                 0);
    const QStringList entries = Entries(folder);
    const setup::SetupImageBytes collected = Arrange();
    const ProgramRig::WindowState window = rig_->State();

    {
        FailingCalls failing;
        failing.step = step;
        failing.err = err;
        failing.passBytes = std::size_t(passBytes);
        InstalledCalls installed(&failing);
        Save(path);
    }

    QCOMPARE(rig_->errors, QStringList{message});
    if (before != Before::None)
        QCOMPARE(FileBytes(path), Earlier());
    else
        QVERIFY(!QFile::exists(path));
    // Nothing half-written is left beside it.
    QCOMPARE(Entries(folder), entries);
    QVERIFY(rig_->State() == window);
    QCOMPARE(rig_->Win().image(), collected);

    // With the system's own calls the same save goes through, under both names of a linked file.
    Save(path);
    QCOMPARE(rig_->errors, QStringList{message});
    QCOMPARE(FileBytes(path), Bytes(collected));
    if (before == Before::Linked)
        QCOMPARE(FileBytes(second), Bytes(collected));
}

// A real file system that has run full: the save over a file on it fails with "Disk full." and
// leaves the file as it was; once there is room again, it goes through.
void TestFaultSave::fullFileSystemKeepsTheEarlierFile() {
    TinyFileSystem fs(64 * 1024);
    if (!fs.Mounted())
        QSKIP(qPrintable(QStringLiteral("a tmpfs cannot be mounted here: ") + fs.Error()));
    rig_->Win().setStartDir(fs.Path());
    const QString folder = setup::SetupFolder(fs.Path());
    QVERIFY(QDir().mkpath(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("station.eep"));
    QVERIFY(Overwrite(path, Earlier()));
    const QString filler = fs.FilePath(QStringLiteral("filler"));
    QCOMPARE(FillUp(filler), ENOSPC);
    const QStringList entries = Entries(folder);
    const setup::SetupImageBytes collected = Arrange();

    Save(path);

    QCOMPARE(rig_->errors, QStringList{QStringLiteral("Disk full.")});
    QCOMPARE(FileBytes(path), Earlier());
    QCOMPARE(Entries(folder), entries);

    QVERIFY(QFile::remove(filler));
    Save(path);
    QCOMPARE(rig_->errors, QStringList{QStringLiteral("Disk full.")});
    QCOMPARE(FileBytes(path), Bytes(collected));
    QCOMPARE(Entries(folder), entries);
}

QTEST_MAIN(TestFaultSave)
#include "tst_fault_save.moc"
