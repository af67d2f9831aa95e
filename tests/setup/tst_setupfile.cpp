#include "ImageBytes.h"
#include "setup/SetupFile.h"
#include "support/FileBytes.h"
#include "support/SetupText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Fail {
    Nothing,
    OpenRead,
    OpenWrite,
    Read,
    Write,
    Fsync,
    Close,
    Rename,
    Pwrite,
    Ftruncate,
    Link,
    Fchown,
    Fchmod
};

// The system's own calls, except that one of them fails as told: after passing a number of bytes
// for a read or a write, at once for the others. With failAt the failure is a passing one: only
// that call of its kind (counted from 1) fails, and those after it go through again.
class ScriptedCalls : public setup::FileCalls {
public:
    Fail fail = Fail::Nothing;
    int err = 0; // 0: the failing read or write takes nothing instead of reporting an error
    std::size_t passBytes = 0;
    std::size_t chunk = SIZE_MAX;
    int failAt = 0; // 0: every call from the failing one on fails
    QList<int> openFlags;

    int Open(const char* path, int flags, mode_t mode) override {
        openFlags << flags;
        const bool writing = (flags & O_ACCMODE) != O_RDONLY;
        if (Fails(writing ? Fail::OpenWrite : Fail::OpenRead)) {
            errno = err;
            return -1;
        }
        return FileCalls::Open(path, flags, mode);
    }
    ssize_t Read(int fd, void* buffer, size_t count) override {
        const std::size_t k = Allowed(Fail::Read, count);
        if (k == 0) {
            return Failed();
        }
        return Moved(FileCalls::Read(fd, buffer, k));
    }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        const std::size_t k = Allowed(Fail::Write, count);
        if (k == 0) {
            return Failed();
        }
        return Moved(FileCalls::Write(fd, buffer, k));
    }
    // Counted by calls: the failing one takes passBytes and returns short, and the next one of
    // its kind reports the error.
    ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
        if (fail == Fail::Pwrite) {
            const int n = ++counted_;
            const int at = std::max(failAt, 1);
            if (n == at && passBytes > 0) {
                return FileCalls::Pwrite(fd, buffer, std::min(count, passBytes), offset);
            }
            if (n == at + (passBytes > 0 ? 1 : 0) || (failAt == 0 && n > at)) {
                return Failed();
            }
        }
        return FileCalls::Pwrite(fd, buffer, count, offset);
    }
    int Fsync(int fd) override { return Fails(Fail::Fsync) ? Refused() : FileCalls::Fsync(fd); }
    int Close(int fd) override {
        const int result = FileCalls::Close(fd);
        return Fails(Fail::Close) ? Refused() : result;
    }
    int Rename(const char* from, const char* to) override {
        return Fails(Fail::Rename) ? Refused() : FileCalls::Rename(from, to);
    }
    int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) override {
        return Fails(Fail::Link) ? Refused() : FileCalls::Linkat(fromDir, from, toDir, to, flags);
    }
    int Ftruncate(int fd, off_t length) override {
        return Fails(Fail::Ftruncate) ? Refused() : FileCalls::Ftruncate(fd, length);
    }
    int Fchown(int fd, uid_t owner, gid_t group) override {
        return Fails(Fail::Fchown) ? Refused() : FileCalls::Fchown(fd, owner, group);
    }
    int Fchmod(int fd, mode_t mode) override {
        return Fails(Fail::Fchmod) ? Refused() : FileCalls::Fchmod(fd, mode);
    }

private:
    bool Fails(Fail which) {
        if (fail != which) {
            return false;
        }
        return ++counted_ == failAt || failAt == 0;
    }
    int Refused() const {
        errno = err;
        return -1;
    }
    std::size_t Allowed(Fail which, std::size_t count) const {
        std::size_t k = std::min(count, chunk);
        if (fail == which) {
            k = std::min(k, passBytes - std::min(passBytes, moved_));
        }
        return k;
    }
    ssize_t Failed() {
        if (err == 0) {
            return 0;
        }
        errno = err;
        return -1;
    }
    ssize_t Moved(ssize_t n) {
        if (n > 0) {
            moved_ += static_cast<std::size_t>(n);
        }
        return n;
    }
    std::size_t moved_ = 0;
    int counted_ = 0;
};

class Installed {
public:
    explicit Installed(setup::FileCalls* calls) : previous_(setup::SetFileCalls(calls)) {}
    ~Installed() { setup::SetFileCalls(previous_); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

private:
    setup::FileCalls* previous_;
};

// Gives a path its permissions back when the test ends, so that the folder can be removed.
class ModeRestorer {
public:
    ModeRestorer(const QString& path, mode_t mode) : path_(QFile::encodeName(path)), mode_(mode) {}
    ~ModeRestorer() { ::chmod(path_.constData(), mode_); }

private:
    QByteArray path_;
    mode_t mode_;
};

QByteArray Pattern(int size, int step = 7) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char((i * step + 3) & 0xFF);
    }
    return bytes;
}

QString Message(const std::function<void()>& action) {
    try {
        action();
    } catch (const setup::InOutError& e) {
        return e.Message();
    }
    return QString();
}

setup::SetupImageBytes Filled(std::uint8_t value) {
    setup::SetupImageBytes image;
    image.fill(value);
    return image;
}

// All names in folder, hidden ones included.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

struct stat StatOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        st.st_ino = 0;
    }
    return st;
}

// The user nobody, whom a test running as root becomes where permissions are to bite.
struct User {
    bool found = false;
    uid_t uid = 0;
    gid_t gid = 0;
};
User Nobody() {
    const passwd* pw = ::getpwnam("nobody");
    return pw != nullptr ? User{true, pw->pw_uid, pw->pw_gid} : User{};
}

constexpr int kStopped = 42;   // a child stopped part-way, as a kill would stop it
constexpr int kNotNobody = 43; // a child that could not become nobody

// The outcome of a child process: its exit status (-1: it did not exit) and what it reported.
struct ChildResult {
    int status = -1;
    QString report;
    pid_t pid = -1;
};

// Runs body in a child process, as nobody where the test runs as root and asNobody asks so; the
// child reports the text body returns. Nothing of the child's reaches this process but the
// report and the files it made.
ChildResult InChild(bool asNobody, const std::function<QString()>& body) {
    const User nobody = Nobody();
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        if (asNobody && ::geteuid() == 0 &&
            (!nobody.found || ::setgroups(0, nullptr) != 0 || ::setgid(nobody.gid) != 0 ||
             ::setuid(nobody.uid) != 0)) {
            ::_exit(kNotNobody);
        }
        const QByteArray report = body().toUtf8();
        if (::write(pipeEnds[1], report.constData(), std::size_t(report.size())) != report.size()) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    ChildResult result;
    result.pid = pid;
    if (pid < 0) {
        ::close(pipeEnds[0]);
        return result;
    }
    QByteArray report;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        report.append(buffer, n);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.report = QString::fromUtf8(report);
    return result;
}

// Stops the process at the stopAt-th call of a save, as a kill would: the calls before it are the
// system's own. It can also play a file system without unnamed files, or a system where an
// unnamed file cannot be given a name (no /proc).
class StoppingCalls : public setup::FileCalls {
public:
    enum class Unnamed { Supported, Unsupported, Unnameable };
    int stopAt = 0;
    Unnamed unnamed = Unnamed::Supported;

    int Open(const char* path, int flags, mode_t mode) override {
        Step();
        if (unnamed == Unnamed::Unsupported && (flags & O_TMPFILE) == O_TMPFILE) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return FileCalls::Open(path, flags, mode);
    }
    ssize_t Read(int fd, void* buffer, size_t count) override {
        Step();
        return FileCalls::Read(fd, buffer, count);
    }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        Step();
        return FileCalls::Write(fd, buffer, count);
    }
    int Fsync(int fd) override {
        Step();
        return FileCalls::Fsync(fd);
    }
    int Close(int fd) override {
        Step();
        return FileCalls::Close(fd);
    }
    int Rename(const char* from, const char* to) override {
        Step();
        return FileCalls::Rename(from, to);
    }
    int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) override {
        Step();
        if (unnamed == Unnamed::Unnameable) {
            errno = ENOENT;
            return -1;
        }
        return FileCalls::Linkat(fromDir, from, toDir, to, flags);
    }
    int Unlink(const char* path) override {
        Step();
        return FileCalls::Unlink(path);
    }
    int Fchown(int fd, uid_t owner, gid_t group) override {
        Step();
        return FileCalls::Fchown(fd, owner, group);
    }
    int Fchmod(int fd, mode_t mode) override {
        Step();
        return FileCalls::Fchmod(fd, mode);
    }
    int Ftruncate(int fd, off_t length) override {
        Step();
        return FileCalls::Ftruncate(fd, length);
    }
    ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
        Step();
        return FileCalls::Pwrite(fd, buffer, count, offset);
    }

private:
    void Step() {
        if (++calls_ == stopAt) {
            ::_exit(kStopped);
        }
    }
    int calls_ = 0;
};

} // namespace

class TestSetupFile : public QObject {
    Q_OBJECT
private slots:
    void init();

    void windowRoundTrip_data();
    void windowRoundTrip();
    void readFileSizes_data();
    void readFileSizes();
    void readThroughFailingCalls_data();
    void readThroughFailingCalls();
    void readOnlyFileLoads();
    void missingPaths_data();
    void missingPaths();
    void saveOverLongerFile();
    void saveThroughLinkKeepsLink();
    void failedSaveKeepsFile_data();
    void failedSaveKeepsFile();
    void savePermissions_data();
    void savePermissions();
    void saveKeepsHardLinks_data();
    void saveKeepsHardLinks();
    void saveKeepsOwnerGroupAndMode_data();
    void saveKeepsOwnerGroupAndMode();
    void failedInPlaceSaveKeepsFile_data();
    void failedInPlaceSaveKeepsFile();
    void killedSaveLeavesOldOrNew_data();
    void killedSaveLeavesOldOrNew();
    void leftoversOfEndedSaversGo();
    void errnoMessages_data();
    void errnoMessages();
    void setupFolder();
    void nonRegularPaths_data();
    void nonRegularPaths();
    void saveTargetCheck_data();
    void saveTargetCheck();

private:
    // Makes a path of the named kind in the test's folder ("/dev/zero" is the system's own).
    QString MakeKind(const QString& kind);
    QString Path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestSetupFile::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestSetupFile::windowRoundTrip_data() {
    using setup::Mode;
    using setup::Setup;
    QTest::addColumn<Setup>("saved");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Setup>("loaded");

    const Setup threeRows{
        Mode::Master, {{"ABC", "DEF"}, {"GHI", "JKL"}, {"MNO", "PQR"}}, 2, 17, 42};
    QTest::newRow("three complete master rows") << threeRows
                                                << ImageWith({{1, "03"},
                                                              {4, "A1 5E 01"},
                                                              {16, "41 42 43 44 45 46 00 00"},
                                                              {24, "47 48 49 4A 4B 4C 00 00"},
                                                              {32, "4D 4E 4F 50 51 52 00 00"}})
                                                << threeRows;
    QTest::newRow("slave row") << Setup{Mode::Slave, {{"ABC", "XYZ"}}, 2, 17, 42}
                               << ImageWith(
                                      {{1, "01"}, {4, "00 00 00"}, {16, "58 59 5A 41 42 43 00 00"}})
                               << Setup{Mode::Slave, {{"ABC", "XYZ"}}, 0, 0, 0};
    // A window without rows gives nothing to show the interval with: the loading window keeps
    // its own (1 h 2 min 3 s).
    QTest::newRow("window without rows")
        << Setup{Mode::Master, {}, 2, 17, 42} << QByteArray(128, char(0xFF))
        << Setup{Mode::Master, {}, 1, 2, 3};
}

void TestSetupFile::windowRoundTrip() {
    QFETCH(setup::Setup, saved);
    QFETCH(QByteArray, file);
    QFETCH(setup::Setup, loaded);

    const QString path = Path("system.eep");
    setup::WriteSetupFile(path, setup::CollectImage(saved));
    QCOMPARE(FileBytes(path).toHex(' '), file.toHex(' '));

    setup::SetupImageBytes read = Filled(0x5A);
    setup::ReadSetupFile(path, read);
    // The loading window shows the other mode and another interval.
    const setup::Mode otherMode =
        saved.mode == setup::Mode::Master ? setup::Mode::Slave : setup::Mode::Master;
    QCOMPARE(setup::ShowImage(read, setup::Setup{otherMode, {}, 1, 2, 3}), loaded);
}

void TestSetupFile::readFileSizes_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("message");

    QTest::newRow("128 bytes") << 128 << QString();
    QTest::newRow("200 bytes, the rest ignored") << 200 << QString();
    QTest::newRow("50 bytes") << 50 << QStringLiteral("Read beyond end of file");
    QTest::newRow("empty") << 0 << QStringLiteral("Read beyond end of file");
}

void TestSetupFile::readFileSizes() {
    QFETCH(int, size);
    QFETCH(QString, message);

    const QString path = Path("setup.eep");
    PutFile(path, Pattern(size));
    setup::SetupImageBytes image = Filled(0x5A);
    QCOMPARE(Message([&] { setup::ReadSetupFile(path, image); }), message);

    // The bytes the file held stand from byte 0 on; the rest of the image is as it was.
    QByteArray expected = Pattern(std::min(size, 128)) + QByteArray(128, char(0x5A));
    expected.truncate(128);
    QCOMPARE(FromImage(image).toHex(' '), expected.toHex(' '));
}

void TestSetupFile::readThroughFailingCalls_data() {
    QTest::addColumn<int>("fail");
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("passBytes");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("replaced");

    QTest::newRow("one byte per read") << int(Fail::Nothing) << 0 << 0 << 1 << QString() << 128;
    QTest::newRow("read error after 10 bytes")
        << int(Fail::Read) << EIO << 10 << 4 << QStringLiteral("I/O error 5") << 10;
    QTest::newRow("no descriptor left")
        << int(Fail::OpenRead) << EMFILE << 0 << 128 << QStringLiteral("Too many open files") << 0;
    QTest::newRow("close fails") << int(Fail::Close) << EIO << 0 << 128
                                 << QStringLiteral("I/O error 5") << 128;
}

void TestSetupFile::readThroughFailingCalls() {
    QFETCH(int, fail);
    QFETCH(int, err);
    QFETCH(int, passBytes);
    QFETCH(int, chunk);
    QFETCH(QString, message);
    QFETCH(int, replaced);

    const QString path = Path("setup.eep");
    PutFile(path, Pattern(128));
    ScriptedCalls calls;
    calls.fail = Fail(fail);
    calls.err = err;
    calls.passBytes = passBytes;
    calls.chunk = chunk;
    Installed installed(&calls);

    setup::SetupImageBytes image = Filled(0x5A);
    QCOMPARE(Message([&] { setup::ReadSetupFile(path, image); }), message);
    const QByteArray expected = Pattern(replaced) + QByteArray(128 - replaced, char(0x5A));
    QCOMPARE(FromImage(image).toHex(' '), expected.toHex(' '));
}

// A file that may not be written to loads all the same, since loading only reads it. Root is
// not stopped by permissions, so the open itself is checked too.
void TestSetupFile::readOnlyFileLoads() {
    const QString path = Path("readonly.eep");
    PutFile(path, Pattern(128));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ScriptedCalls calls;
    Installed installed(&calls);

    setup::SetupImageBytes image{};
    QCOMPARE(Message([&] { setup::ReadSetupFile(path, image); }), QString());
    QCOMPARE(FromImage(image), Pattern(128));
    QCOMPARE(calls.openFlags.size(), 1);
    QCOMPARE(calls.openFlags.first() & O_ACCMODE, O_RDONLY);
}

void TestSetupFile::missingPaths_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");

    QTest::newRow("load, file gone") << false << "gone.eep" << QStringLiteral("File not found");
    QTest::newRow("load, folder gone")
        << false << "gone/setup.eep" << QStringLiteral("Invalid filename");
    QTest::newRow("save, folder gone")
        << true << "gone/setup.eep" << QStringLiteral("Invalid filename");
}

void TestSetupFile::missingPaths() {
    QFETCH(bool, save);
    QFETCH(QString, name);
    QFETCH(QString, message);

    setup::SetupImageBytes image = Filled(0x5A);
    if (save) {
        QCOMPARE(Message([&] { setup::WriteSetupFile(Path(name), image); }), message);
    } else {
        QCOMPARE(Message([&] { setup::ReadSetupFile(Path(name), image); }), message);
    }
    QCOMPARE(FromImage(image), QByteArray(128, char(0x5A)));
    QVERIFY(!QFileInfo::exists(Path(name)));
}

void TestSetupFile::saveOverLongerFile() {
    const QString path = Path("setup.eep");
    PutFile(path, Pattern(300, 11));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);

    const setup::SetupImageBytes image = ToImage(Pattern(128));
    setup::WriteSetupFile(path, image);

    QCOMPARE(FileBytes(path).toHex(' '), Pattern(128).toHex(' '));
    // Replacing the file keeps who may read it.
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"setup.eep"});
}

void TestSetupFile::saveThroughLinkKeepsLink() {
    PutFile(Path("real.eep"), Pattern(60));
    QVERIFY(QFile::link(Path("real.eep"), Path("link.eep")));

    setup::WriteSetupFile(Path("link.eep"), ToImage(Pattern(128)));

    QVERIFY(QFileInfo(Path("link.eep")).isSymLink());
    QCOMPARE(FileBytes(Path("real.eep")), Pattern(128));
}

void TestSetupFile::failedSaveKeepsFile_data() {
    QTest::addColumn<int>("fail");
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("passBytes");
    QTest::addColumn<QString>("message");

    QTest::newRow("disk full after 50 bytes")
        << int(Fail::Write) << ENOSPC << 50 << QStringLiteral("Disk full");
    QTest::newRow("write takes nothing after 100 bytes")
        << int(Fail::Write) << 0 << 100 << QStringLiteral("Disk full");
    QTest::newRow("write error") << int(Fail::Write) << EIO << 0 << QStringLiteral("I/O error 5");
    QTest::newRow("flush to disk fails")
        << int(Fail::Fsync) << ENOSPC << 0 << QStringLiteral("Disk full");
    QTest::newRow("close fails") << int(Fail::Close) << EDQUOT << 0
                                 << QStringLiteral("I/O error %1").arg(EDQUOT);
    QTest::newRow("rename refused")
        << int(Fail::Rename) << EACCES << 0 << QStringLiteral("File access denied");
    QTest::newRow("no new file in the folder")
        << int(Fail::OpenWrite) << EROFS << 0 << QStringLiteral("File access denied");
    QTest::newRow("mode cannot be kept")
        << int(Fail::Fchmod) << EIO << 0 << QStringLiteral("I/O error 5");
    QTest::newRow("temporary name refused")
        << int(Fail::Link) << EIO << 0 << QStringLiteral("I/O error 5");
}

void TestSetupFile::failedSaveKeepsFile() {
    QFETCH(int, fail);
    QFETCH(int, err);
    QFETCH(int, passBytes);
    QFETCH(QString, message);

    const QString path = Path("setup.eep");
    const QByteArray earlier = Pattern(200, 13);
    PutFile(path, earlier);
    ScriptedCalls calls;
    calls.fail = Fail(fail);
    calls.err = err;
    calls.passBytes = passBytes;
    Installed installed(&calls);

    QCOMPARE(Message([&] { setup::WriteSetupFile(path, ToImage(Pattern(128))); }), message);

    QCOMPARE(FileBytes(path).toHex(' '), earlier.toHex(' '));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"setup.eep"});
}

void TestSetupFile::savePermissions_data() {
    QTest::addColumn<QString>("owner"); // "saver", "other" or "none" (no file yet)
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("message"); // empty: saved

    const QString denied = QStringLiteral("File access denied");
    QTest::newRow("writable file, folder without write permission")
        << "saver" << 0640 << 0555 << QString();
    QTest::newRow("write-only file, folder without write permission")
        << "saver" << 0200 << 0555 << QString();
    QTest::newRow("another user's writable file in a sticky folder")
        << "other" << 0666 << 01777 << QString();
    QTest::newRow("write-protected file") << "saver" << 0440 << 0755 << denied;
    QTest::newRow("write-protected file, folder without write permission")
        << "saver" << 0440 << 0555 << denied;
    QTest::newRow("new file, folder without write permission") << "none" << 0 << 0555 << denied;
}

// Permissions as a normal user meets them: where the test runs as root, the save runs in a child
// that has become nobody, since root writes whatever the permissions say. The check before a save
// says what the save then does. A file that may be written saves where its folder lets no file be
// made or renamed over it, and stays the same file with its owner and mode.
void TestSetupFile::savePermissions() {
    QFETCH(QString, owner);
    QFETCH(int, mode);
    QFETCH(int, folderMode);
    QFETCH(QString, message);
    const User nobody = Nobody();
    const bool root = ::geteuid() == 0;
    if (root && !nobody.found) {
        QSKIP("running as root without a user nobody to become: permissions do not bite root");
    }
    if (owner == "other" && !root) {
        QSKIP("only root can make a file of another user for this user to save");
    }

    QVERIFY(::chmod(QFile::encodeName(dir_->path()).constData(), 0755) == 0);
    const QString folder = Path("locked");
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + "/setup.eep";
    const QByteArray earlier = Pattern(200, 13);
    const QByteArray saved = Pattern(128);
    if (owner != "none") {
        PutFile(path, earlier);
        if (root && owner == "saver") {
            QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody.uid, nobody.gid), 0);
        }
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }
    const struct stat before = StatOf(path);
    ModeRestorer restorer(folder, 0755);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);

    const ChildResult result = InChild(true, [&] {
        return Message([&] { setup::CheckSetupFileTarget(path); }) + QLatin1Char('|') +
               Message([&] { setup::WriteSetupFile(path, ToImage(saved)); });
    });

    QCOMPARE(result.status, 0);
    QCOMPARE(result.report, message + QLatin1Char('|') + message);
    const QStringList names = owner == "none" ? QStringList{} : QStringList{"setup.eep"};
    QCOMPARE(Entries(folder), names);
    if (!message.isEmpty()) {
        QCOMPARE(FileBytes(path), owner == "none" ? QByteArray("<cannot open>") : earlier);
        return;
    }
    const struct stat after = StatOf(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    // A write-only file is read here once its owner may.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode) | S_IRUSR), 0);
    QCOMPARE(FileBytes(path).toHex(' '), saved.toHex(' '));
}

void TestSetupFile::saveKeepsHardLinks_data() {
    QTest::addColumn<int>("oldSize");
    QTest::addColumn<QString>("second"); // the other name, relative to the test's folder

    QTest::newRow("second name beside it") << 128 << "also.eep";
    QTest::newRow("second name in another folder") << 128 << "other/also.eep";
    QTest::newRow("older file of 300 bytes") << 300 << "also.eep";
    QTest::newRow("older file of 50 bytes") << 50 << "also.eep";
    QTest::newRow("empty older file") << 0 << "also.eep";
}

// A file with two names is one file: a save through either name shows under both, and the file
// stays the one it was, with its mode.
void TestSetupFile::saveKeepsHardLinks() {
    QFETCH(int, oldSize);
    QFETCH(QString, second);
    const QString path = Path("setup.eep");
    PutFile(path, Pattern(oldSize, 13));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0604) == 0);
    QVERIFY(QDir().mkpath(QFileInfo(Path(second)).path()));
    QCOMPARE(
        ::link(QFile::encodeName(path).constData(), QFile::encodeName(Path(second)).constData()),
        0);
    const QStringList names = Entries(dir_->path());
    const struct stat before = StatOf(path);

    setup::WriteSetupFile(path, ToImage(Pattern(128)));

    QCOMPARE(FileBytes(path).toHex(' '), Pattern(128).toHex(' '));
    QCOMPARE(FileBytes(Path(second)).toHex(' '), Pattern(128).toHex(' '));
    const struct stat after = StatOf(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_nlink, nlink_t(2));
    QCOMPARE(after.st_mode & 07777, mode_t(0604));
    QCOMPARE(Entries(dir_->path()), names);
}

void TestSetupFile::saveKeepsOwnerGroupAndMode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("othersFile");
    QTest::addColumn<int>("chownRefusedAt"); // 0: no refusal; 1: the first change of owner, ...
    QTest::addColumn<bool>("ownerKept");
    QTest::addColumn<bool>("groupKept");

    QTest::newRow("0600") << 0600 << false << 0 << true << true;
    QTest::newRow("0666, wider than the umask") << 0666 << false << 0 << true << true;
    QTest::newRow("0604") << 0604 << false << 0 << true << true;
    QTest::newRow("another user's file, 0640") << 0640 << true << 0 << true << true;
    QTest::newRow("another user's file, 0400") << 0400 << true << 0 << true << true;
    // As for a user who may not give files away: the save goes on, the mode stays.
    QTest::newRow("another user's file, owner refused, group allowed")
        << 0640 << true << 1 << false << true;
    QTest::newRow("another user's file, owner and group refused")
        << 0640 << true << -1 << false << false;
}

// A replaced file keeps who may read and write it. Only root may give a file to another user, so
// only root keeps another user's owner; a normal user's save of another's file makes it theirs.
void TestSetupFile::saveKeepsOwnerGroupAndMode() {
    QFETCH(int, mode);
    QFETCH(bool, othersFile);
    QFETCH(int, chownRefusedAt);
    QFETCH(bool, ownerKept);
    QFETCH(bool, groupKept);
    const User nobody = Nobody();
    if (othersFile && (::geteuid() != 0 || !nobody.found)) {
        QSKIP("only root can make another user's file to save, and keep its owner");
    }
    const mode_t umaskBefore = ::umask(022);
    const auto restoreUmask = qScopeGuard([&] { ::umask(umaskBefore); });

    const QString path = Path("setup.eep");
    PutFile(path, Pattern(200, 13));
    if (othersFile) {
        QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody.uid, nobody.gid), 0);
    }
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    const struct stat before = StatOf(path);
    ScriptedCalls calls;
    if (chownRefusedAt != 0) {
        calls.fail = Fail::Fchown;
        calls.err = EPERM;
        calls.failAt = std::max(chownRefusedAt, 0);
    }
    {
        Installed installed(&calls);
        setup::WriteSetupFile(path, ToImage(Pattern(128)));
    }

    QCOMPARE(FileBytes(path).toHex(' '), Pattern(128).toHex(' '));
    const struct stat after = StatOf(path);
    QCOMPARE(after.st_uid, ownerKept ? before.st_uid : ::geteuid());
    QCOMPARE(after.st_gid, groupKept ? before.st_gid : ::getegid());
    QCOMPARE(after.st_mode & 07777, mode_t(mode));
    QCOMPARE(Entries(dir_->path()), QStringList{"setup.eep"});
}

void TestSetupFile::failedInPlaceSaveKeepsFile_data() {
    QTest::addColumn<int>("fail");
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("passBytes");
    QTest::addColumn<int>("failAt");
    QTest::addColumn<int>("oldSize");
    QTest::addColumn<QString>("message");

    const QString io = QStringLiteral("I/O error 5");
    const QString full = QStringLiteral("Disk full");
    // The new bytes go past the old end first (the first write at an offset and the first sync),
    // then over the first 128 (the second write), and the file is cut and synced.
    QTest::newRow("copy past the end: disk full after 60 bytes")
        << int(Fail::Pwrite) << ENOSPC << 60 << 0 << 128 << full;
    QTest::newRow("copy past the end: sync fails")
        << int(Fail::Fsync) << EIO << 0 << 1 << 128 << io;
    QTest::newRow("overwrite fails after 22 bytes")
        << int(Fail::Pwrite) << EIO << 22 << 2 << 128 << io;
    QTest::newRow("overwrite takes nothing") << int(Fail::Pwrite) << 0 << 0 << 2 << 128 << full;
    QTest::newRow("overwrite of a 300-byte file fails after 22 bytes")
        << int(Fail::Pwrite) << EIO << 22 << 2 << 300 << io;
    QTest::newRow("overwrite of a 50-byte file fails after 22 bytes")
        << int(Fail::Pwrite) << ENOSPC << 22 << 1 << 50 << full;
    QTest::newRow("cut fails") << int(Fail::Ftruncate) << EIO << 0 << 1 << 300 << io;
    QTest::newRow("final sync fails") << int(Fail::Fsync) << EIO << 0 << 2 << 128 << io;
    QTest::newRow("file cannot be opened")
        << int(Fail::OpenWrite) << EROFS << 0 << 0 << 128 << QStringLiteral("File access denied");
    QTest::newRow("old bytes cannot be read") << int(Fail::Read) << EIO << 0 << 0 << 128 << io;
}

// A save in place (here of a file with a second name) that fails part-way puts back what it had
// changed: both names show the earlier file byte for byte. The failures pass, as most do, so
// that what is put back can be written.
void TestSetupFile::failedInPlaceSaveKeepsFile() {
    QFETCH(int, fail);
    QFETCH(int, err);
    QFETCH(int, passBytes);
    QFETCH(int, failAt);
    QFETCH(int, oldSize);
    QFETCH(QString, message);

    const QString path = Path("setup.eep");
    const QByteArray earlier = Pattern(oldSize, 13);
    PutFile(path, earlier);
    QCOMPARE(::link(QFile::encodeName(path).constData(),
                    QFile::encodeName(Path("also.eep")).constData()),
             0);
    const QStringList names = Entries(dir_->path());
    ScriptedCalls calls;
    calls.fail = Fail(fail);
    calls.err = err;
    calls.passBytes = std::size_t(passBytes);
    calls.failAt = failAt;
    {
        Installed installed(&calls);
        QCOMPARE(Message([&] { setup::WriteSetupFile(path, ToImage(Pattern(128))); }), message);
    }

    QCOMPARE(FileBytes(path).toHex(' '), earlier.toHex(' '));
    QCOMPARE(FileBytes(Path("also.eep")).toHex(' '), earlier.toHex(' '));
    QCOMPARE(Entries(dir_->path()), names);
}

void TestSetupFile::killedSaveLeavesOldOrNew_data() {
    using Unnamed = StoppingCalls::Unnamed;
    QTest::addColumn<QString>("file"); // "existing", "new", "hard-linked", "read-only folder"
    QTest::addColumn<int>("unnamed");
    QTest::addColumn<int>("oldSize");

    QTest::newRow("existing file") << "existing" << int(Unnamed::Supported) << 128;
    QTest::newRow("existing file, no unnamed files")
        << "existing" << int(Unnamed::Unsupported) << 128;
    QTest::newRow("existing file, unnamed files cannot be named")
        << "existing" << int(Unnamed::Unnameable) << 128;
    QTest::newRow("new file") << "new" << int(Unnamed::Supported) << 0;
    QTest::newRow("new file, no unnamed files") << "new" << int(Unnamed::Unsupported) << 0;
    QTest::newRow("hard-linked file") << "hard-linked" << int(Unnamed::Supported) << 128;
    QTest::newRow("hard-linked file of 300 bytes")
        << "hard-linked" << int(Unnamed::Supported) << 300;
    QTest::newRow("writable file in a read-only folder")
        << "read-only folder" << int(Unnamed::Supported) << 200;
}

// A save stopped at each of its calls in turn, as a kill would stop it, leaves the earlier setup
// or the new one (a load reads one of them, and once the new one was there, no later stop brings
// the old one back), the other name of a linked file alike, and no file of its own that the next
// save would not remove.
void TestSetupFile::killedSaveLeavesOldOrNew() {
    QFETCH(QString, file);
    QFETCH(int, unnamed);
    QFETCH(int, oldSize);
    const User nobody = Nobody();
    const bool asNobody = file == "read-only folder";
    if (asNobody && ::geteuid() == 0 && !nobody.found) {
        QSKIP("running as root without a user nobody to become: permissions do not bite root");
    }
    const QByteArray earlier = Pattern(oldSize, 13);
    const QByteArray saved = Pattern(128, 5);
    const bool exact = file == "existing" || file == "new"; // replaced whole, never in place

    bool sawNew = false;
    int stopAt = 1;
    for (; stopAt < 200; ++stopAt) {
        const QString round = QStringLiteral("round %1").arg(stopAt);
        QTemporaryDir scratch;
        QVERIFY(scratch.isValid());
        QVERIFY(::chmod(QFile::encodeName(scratch.path()).constData(), 0755) == 0);
        const QString folder = scratch.filePath("f");
        QVERIFY(QDir().mkdir(folder));
        const QString path = folder + "/setup.eep";
        if (file != "new") {
            PutFile(path, earlier);
        }
        if (file == "hard-linked") {
            QCOMPARE(::link(QFile::encodeName(path).constData(),
                            QFile::encodeName(folder + "/also.eep").constData()),
                     0);
        }
        if (asNobody && ::geteuid() == 0) {
            QCOMPARE(::chown(QFile::encodeName(path).constData(), nobody.uid, nobody.gid), 0);
        }
        ModeRestorer restorer(folder, 0755);
        if (asNobody) {
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        }
        QStringList names = Entries(folder);
        if (file == "new") {
            names << "setup.eep";
        }

        const ChildResult result = InChild(asNobody, [&] {
            StoppingCalls calls;
            calls.stopAt = stopAt;
            calls.unnamed = StoppingCalls::Unnamed(unnamed);
            Installed installed(&calls);
            return Message([&] { setup::WriteSetupFile(path, ToImage(saved)); });
        });
        QVERIFY2(result.status == 0 || result.status == kStopped, qPrintable(round));
        const bool completed = result.status == 0;
        if (completed) {
            QCOMPARE(result.report, QString());
        }

        const QByteArray bytes = FileBytes(path);
        const bool isNew = bytes.startsWith(saved);
        if (file == "new" && !isNew) {
            QVERIFY2(!QFile::exists(path), qPrintable(round));
        } else if (exact || completed) {
            QVERIFY2(bytes == earlier || bytes == saved, qPrintable(round));
        } else {
            // Written in place: the first 128 bytes, all that a load reads, are old or new.
            QVERIFY2(bytes.startsWith(earlier.left(128)) || isNew, qPrintable(round));
        }
        QVERIFY2(isNew || !sawNew, qPrintable(round + ": the earlier file came back"));
        sawNew = sawNew || isNew;
        if (file == "hard-linked") {
            QCOMPARE(FileBytes(folder + "/also.eep"), bytes);
        }

        // Anything else in the folder is a temporary named with the stopped saver's pid, and the
        // next save removes it.
        QStringList strays = Entries(folder);
        for (const QString& name : std::as_const(names)) {
            strays.removeAll(name);
        }
        const QString mark = QStringLiteral(".dinsetup-%1-").arg(result.pid);
        for (const QString& stray : std::as_const(strays)) {
            QVERIFY2(stray.startsWith(mark) && stray.endsWith(".tmp"), qPrintable(stray));
        }
        if (!strays.isEmpty()) {
            setup::WriteSetupFile(path, ToImage(Pattern(128, 3)));
            QCOMPARE(Entries(folder), names);
        }
        if (completed) {
            break;
        }
    }
    QVERIFY2(stopAt > 1 && stopAt < 200, qPrintable(QString::number(stopAt)));
    QVERIFY(sawNew);
}

// Temporaries of savers that have ended go at the next save into their folder; those of a saver
// that may still be at work, and files of any other name, stay.
void TestSetupFile::leftoversOfEndedSaversGo() {
    const ChildResult ended = InChild(false, [] { return QString(); });
    QCOMPARE(ended.status, 0);
    const QString gone = QStringLiteral(".dinsetup-%1-1f.tmp").arg(ended.pid);
    const QString working = QStringLiteral(".dinsetup-%1-2e.tmp").arg(::getppid());
    const QStringList others{".dinsetup-3d.tmp", "notes.tmp", working};
    for (const QString& name : others + QStringList{gone}) {
        PutFile(Path(name), "x");
    }

    setup::WriteSetupFile(Path("setup.eep"), ToImage(Pattern(128)));

    QStringList expected = others + QStringList{"setup.eep"};
    expected.sort();
    QCOMPARE(Entries(dir_->path()), expected);
}

void TestSetupFile::errnoMessages_data() {
    QTest::addColumn<int>("err");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("ENOENT, folder there") << ENOENT << true << 2 << "File not found";
    QTest::newRow("ENOENT, folder missing") << ENOENT << false << 3 << "Invalid filename";
    QTest::newRow("EMFILE") << EMFILE << true << 4 << "Too many open files";
    QTest::newRow("ENFILE") << ENFILE << true << 4 << "Too many open files";
    QTest::newRow("EACCES") << EACCES << true << 5 << "File access denied";
    QTest::newRow("EPERM") << EPERM << true << 5 << "File access denied";
    QTest::newRow("EROFS") << EROFS << true << 5 << "File access denied";
    QTest::newRow("ENOSPC") << ENOSPC << true << 101 << "Disk full";
    QTest::newRow("EIO is no access error") << EIO << true << EIO << "I/O error 5";
    QTest::newRow("EINTR is no open-file limit") << EINTR << true << EINTR << "I/O error 4";
    QTest::newRow("EBUSY") << EBUSY << true << EBUSY << QStringLiteral("I/O error %1").arg(EBUSY);
}

void TestSetupFile::errnoMessages() {
    QFETCH(int, err);
    QFETCH(bool, folderExists);
    QFETCH(int, code);
    QFETCH(QString, message);

    const setup::InOutError error = setup::InOutError::FromErrno(err, folderExists);
    QCOMPARE(error.Code(), code);
    QCOMPARE(error.Message(), message);
}

void TestSetupFile::setupFolder() {
    QCOMPARE(setup::SetupFolder("/home/op"), QStringLiteral("/home/op/dinops"));
    QCOMPARE(setup::SetupFolder("/"), QStringLiteral("/dinops"));

    const QString start = Path("a/b");
    setup::EnsureSetupFolder(start);
    QVERIFY(QFileInfo(start + "/dinops").isDir());
    setup::EnsureSetupFolder(start); // already there: nothing to do, nothing to report

    // A start directory that is a file: the folder cannot be made, and that is not reported.
    PutFile(Path("plain"), "x");
    setup::EnsureSetupFolder(Path("plain"));
    QVERIFY(!QFileInfo::exists(Path("plain/dinops")));
}

QString TestSetupFile::MakeKind(const QString& kind) {
    if (kind.startsWith('/')) {
        return kind;
    }
    const QString path = Path(kind + ".eep");
    if (kind == "folder") {
        return QDir().mkdir(path) ? path : QString();
    }
    if (kind == "fifo" || kind == "link to fifo") {
        const QString fifo = Path("fifo-target");
        if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) {
            return QString();
        }
        if (kind == "fifo") {
            return fifo;
        }
        return QFile::link(fifo, path) ? path : QString();
    }
    if (kind == "regular") {
        PutFile(path, Pattern(128));
        return path;
    }
    return path; // "missing"
}

void TestSetupFile::nonRegularPaths_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("save");

    // A FIFO without a writer would block a plain open or read for good: the test then hangs.
    for (const char* kind : {"folder", "fifo", "link to fifo", "/dev/zero"}) {
        QTest::addRow("load %s", kind) << QString::fromLatin1(kind) << false;
    }
    for (const char* kind : {"folder", "fifo", "link to fifo"}) {
        QTest::addRow("save %s", kind) << QString::fromLatin1(kind) << true;
    }
}

// Anything but a regular file is refused at once with the access error, before a byte moves.
void TestSetupFile::nonRegularPaths() {
    QFETCH(QString, kind);
    QFETCH(bool, save);
    const QString path = MakeKind(kind);
    QVERIFY2(!path.isEmpty(), qPrintable(kind));
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    setup::SetupImageBytes image = Filled(0x5A);
    const QString message = save ? Message([&] { setup::WriteSetupFile(path, image); })
                                 : Message([&] { setup::ReadSetupFile(path, image); });

    QCOMPARE(message, QStringLiteral("File access denied"));
    QCOMPARE(FromImage(image), QByteArray(128, char(0x5A)));
    // Still the same kind of thing, and nothing written beside it.
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    QCOMPARE(after.st_ino, before.st_ino);
    QVERIFY(QDir(dir_->path()).entryList({".dinsetup-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

void TestSetupFile::saveTargetCheck_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // empty: a save may go ahead

    QTest::newRow("regular file") << "regular" << QString();
    QTest::newRow("new file") << "missing" << QString();
    QTest::newRow("folder gone") << "gone/x" << QStringLiteral("Invalid filename");
    QTest::newRow("folder") << "folder" << QStringLiteral("File access denied");
    QTest::newRow("fifo") << "fifo" << QStringLiteral("File access denied");
    QTest::newRow("link to fifo") << "link to fifo" << QStringLiteral("File access denied");
}

void TestSetupFile::saveTargetCheck() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString path = MakeKind(kind);
    QVERIFY(!path.isEmpty());

    QCOMPARE(Message([&] { setup::CheckSetupFileTarget(path); }), message);
    // Only looked at: a file stays as it was, a new one is not made.
    if (kind == "regular") {
        QCOMPARE(FileBytes(path), Pattern(128));
    }
    if (kind == "missing") {
        QVERIFY(!QFileInfo::exists(path));
    }
}

QTEST_GUILESS_MAIN(TestSetupFile)
#include "tst_setupfile.moc"
