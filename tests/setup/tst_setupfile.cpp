#include "ImageBytes.h"
#include "setup/SetupFile.h"
#include "support/FileBytes.h"
#include "support/SetupText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Fail { Nothing, OpenRead, OpenWrite, Read, Write, Fsync, Close, Rename };

// The system's own calls, except that one of them fails as told: after passing a number of bytes
// for a read or a write, at once for the others.
class ScriptedCalls : public setup::FileCalls {
public:
    Fail fail = Fail::Nothing;
    int err = 0; // 0: the failing read or write takes nothing instead of reporting an error
    std::size_t passBytes = 0;
    std::size_t chunk = SIZE_MAX;
    QList<int> openFlags;

    int Open(const char* path, int flags, mode_t mode) override {
        openFlags << flags;
        const bool writing = (flags & O_ACCMODE) != O_RDONLY;
        if (fail == (writing ? Fail::OpenWrite : Fail::OpenRead)) {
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
    int Fsync(int fd) override {
        if (fail == Fail::Fsync) {
            errno = err;
            return -1;
        }
        return FileCalls::Fsync(fd);
    }
    int Close(int fd) override {
        const int result = FileCalls::Close(fd);
        if (fail == Fail::Close) {
            errno = err;
            return -1;
        }
        return result;
    }
    int Rename(const char* from, const char* to) override {
        if (fail == Fail::Rename) {
            errno = err;
            return -1;
        }
        return FileCalls::Rename(from, to);
    }

private:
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
    void saveRefusedByPermissions_data();
    void saveRefusedByPermissions();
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

void TestSetupFile::saveRefusedByPermissions_data() {
    QTest::addColumn<bool>("folderLocked");

    QTest::newRow("folder without write permission") << true;
    QTest::newRow("write-protected file") << false;
}

void TestSetupFile::saveRefusedByPermissions() {
    QFETCH(bool, folderLocked);
    if (::geteuid() == 0) {
        QSKIP("root writes whatever the permissions say; the injected failures cover this");
    }

    const QString folder = Path("locked");
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + "/setup.eep";
    const QByteArray earlier = Pattern(200, 13);
    PutFile(path, earlier);
    const QString locked = folderLocked ? folder : path;
    ModeRestorer restorer(locked, 0755);
    QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0555) == 0);

    QCOMPARE(Message([&] { setup::WriteSetupFile(path, ToImage(Pattern(128))); }),
             QStringLiteral("File access denied"));
    QCOMPARE(FileBytes(path).toHex(' '), earlier.toHex(' '));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"setup.eep"});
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
