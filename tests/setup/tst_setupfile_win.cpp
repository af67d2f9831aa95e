// The setup files through the Win32 file calls: what a save leaves behind, what is refused before
// a byte moves, and the messages the system's error codes turn into.
#include "ImageBytes.h"
#include "setup/SetupFile.h"
#include "support/FileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <windows.h>

namespace {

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

std::wstring Native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// Another program's handle on a file, shared as told; closed when the test ends.
class OtherProgram {
public:
    OtherProgram(const QString& path, DWORD share)
        : handle_(::CreateFileW(Native(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OtherProgram() { Release(); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    bool Holds() const { return handle_ != INVALID_HANDLE_VALUE; }
    void Release() {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

} // namespace

class TestSetupFileWin : public QObject {
    Q_OBJECT
private slots:
    void init();

    void saveReplacesLongerFile();
    void readFileSizes_data();
    void readFileSizes();
    void readOnlyFileLoads();
    void missingPaths_data();
    void missingPaths();
    void refusedPaths_data();
    void refusedPaths();
    void fileHeldByAnotherProgram_data();
    void fileHeldByAnotherProgram();
    void systemErrorMessages_data();
    void systemErrorMessages();

private:
    QString Path(const QString& name) const { return dir_->filePath(name); }
    // Everything in the test's folder, hidden files too.
    QStringList Entries() const {
        return QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestSetupFileWin::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

void TestSetupFileWin::saveReplacesLongerFile() {
    const QString path = Path("setup.eep");
    PutFile(path, Pattern(300, 11));

    setup::WriteSetupFile(path, ToImage(Pattern(128)));

    QCOMPARE(FileBytes(path).toHex(' '), Pattern(128).toHex(' '));
    QCOMPARE(Entries(), QStringList{"setup.eep"});
    setup::SetupImageBytes read = Filled(0x5A);
    setup::ReadSetupFile(path, read);
    QCOMPARE(FromImage(read), Pattern(128));
}

void TestSetupFileWin::readFileSizes_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("message");

    QTest::newRow("128 bytes") << 128 << QString();
    QTest::newRow("200 bytes, the rest ignored") << 200 << QString();
    QTest::newRow("50 bytes") << 50 << QStringLiteral("Read beyond end of file");
    QTest::newRow("empty") << 0 << QStringLiteral("Read beyond end of file");
}

void TestSetupFileWin::readFileSizes() {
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

// Loading only reads: a write-protected file loads, and saving over it is refused and leaves it.
void TestSetupFileWin::readOnlyFileLoads() {
    const QString path = Path("readonly.eep");
    PutFile(path, Pattern(128));
    QVERIFY(::SetFileAttributesW(Native(path).c_str(), FILE_ATTRIBUTE_READONLY));

    setup::SetupImageBytes image{};
    QCOMPARE(Message([&] { setup::ReadSetupFile(path, image); }), QString());
    QCOMPARE(FromImage(image), Pattern(128));

    QCOMPARE(Message([&] { setup::CheckSetupFileTarget(path); }),
             QStringLiteral("File access denied"));
    QCOMPARE(Message([&] { setup::WriteSetupFile(path, ToImage(Pattern(128, 5))); }),
             QStringLiteral("File access denied"));
    QCOMPARE(FileBytes(path), Pattern(128));
    QCOMPARE(Entries(), QStringList{"readonly.eep"});
    QVERIFY(::SetFileAttributesW(Native(path).c_str(), FILE_ATTRIBUTE_NORMAL));
}

void TestSetupFileWin::missingPaths_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");

    QTest::newRow("load, file gone") << "load"
                                     << "gone.eep" << QStringLiteral("File not found");
    QTest::newRow("load, folder gone") << "load"
                                       << "gone/setup.eep" << QStringLiteral("Invalid filename");
    QTest::newRow("save, folder gone") << "save"
                                       << "gone/setup.eep" << QStringLiteral("Invalid filename");
    QTest::newRow("check, folder gone") << "check"
                                        << "gone/setup.eep" << QStringLiteral("Invalid filename");
    QTest::newRow("check, new file") << "check"
                                     << "new.eep" << QString();
}

void TestSetupFileWin::missingPaths() {
    QFETCH(QString, operation);
    QFETCH(QString, name);
    QFETCH(QString, message);

    const QString path = Path(name);
    setup::SetupImageBytes image = Filled(0x5A);
    QString got;
    if (operation == "save")
        got = Message([&] { setup::WriteSetupFile(path, image); });
    else if (operation == "check")
        got = Message([&] { setup::CheckSetupFileTarget(path); });
    else
        got = Message([&] { setup::ReadSetupFile(path, image); });
    QCOMPARE(got, message);
    QCOMPARE(FromImage(image), QByteArray(128, char(0x5A)));
    // Only looked at: nothing made, not even the check's own probe.
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(Entries().isEmpty());
}

void TestSetupFileWin::refusedPaths_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("operation");

    // Devices: a COM port opened to be read would have its modem lines changed, NUL hands out
    // nothing, and in any folder a name such as "nul.eep" still means the device.
    for (const char* kind : {"folder", "NUL", "nul.eep in the folder", "\\\\.\\NUL", "COM1"}) {
        for (const char* operation : {"load", "save", "check"}) {
            QTest::addRow("%s %s", operation, kind)
                << QString::fromLatin1(kind) << QString::fromLatin1(operation);
        }
    }
}

// Anything but a file on a disk is refused at once with the access error, before a byte moves.
void TestSetupFileWin::refusedPaths() {
    QFETCH(QString, kind);
    QFETCH(QString, operation);
    QString path = kind;
    if (kind == "folder") {
        path = Path("folder.eep");
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "nul.eep in the folder") {
        path = Path("nul.eep");
    }

    setup::SetupImageBytes image = Filled(0x5A);
    QString got;
    if (operation == "save")
        got = Message([&] { setup::WriteSetupFile(path, image); });
    else if (operation == "check")
        got = Message([&] { setup::CheckSetupFileTarget(path); });
    else
        got = Message([&] { setup::ReadSetupFile(path, image); });

    QCOMPARE(got, QStringLiteral("File access denied"));
    QCOMPARE(FromImage(image), QByteArray(128, char(0x5A)));
    QCOMPARE(Entries(), kind == "folder" ? QStringList{"folder.eep"} : QStringList());
    if (kind == "folder")
        QVERIFY(QFileInfo(path).isDir());
}

void TestSetupFileWin::fileHeldByAnotherProgram_data() {
    QTest::addColumn<int>("share");
    QTest::addColumn<QString>("loadMessage");

    // A program that shares nothing keeps the file from being read or replaced.
    QTest::newRow("shares nothing") << 0 << QStringLiteral("File access denied");
    // One that lets others read and write, but not delete or rename, still keeps it from being
    // replaced; it loads.
    QTest::newRow("shares reading and writing")
        << int(FILE_SHARE_READ | FILE_SHARE_WRITE) << QString();
}

// The save fails at its end, on the rename: the old file stays whole, and no temporary is left.
void TestSetupFileWin::fileHeldByAnotherProgram() {
    QFETCH(int, share);
    QFETCH(QString, loadMessage);

    const QString path = Path("setup.eep");
    const QByteArray earlier = Pattern(200, 13);
    PutFile(path, earlier);
    OtherProgram other(path, DWORD(share));
    QVERIFY(other.Holds());

    setup::SetupImageBytes image = Filled(0x5A);
    QCOMPARE(Message([&] { setup::ReadSetupFile(path, image); }), loadMessage);
    QCOMPARE(Message([&] { setup::CheckSetupFileTarget(path); }),
             QStringLiteral("File access denied"));
    QCOMPARE(Message([&] { setup::WriteSetupFile(path, ToImage(Pattern(128))); }),
             QStringLiteral("File access denied"));
    QCOMPARE(Entries(), QStringList{"setup.eep"});

    other.Release();
    QCOMPARE(FileBytes(path).toHex(' '), earlier.toHex(' '));
    // Once the other program lets go, the same save goes through.
    setup::WriteSetupFile(path, ToImage(Pattern(128)));
    QCOMPARE(FileBytes(path), Pattern(128));
}

void TestSetupFileWin::systemErrorMessages_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("file not found, folder there")
        << int(ERROR_FILE_NOT_FOUND) << true << 2 << "File not found";
    QTest::newRow("file not found, folder missing")
        << int(ERROR_FILE_NOT_FOUND) << false << 3 << "Invalid filename";
    QTest::newRow("path not found") << int(ERROR_PATH_NOT_FOUND) << true << 3 << "Invalid filename";
    QTest::newRow("invalid name") << int(ERROR_INVALID_NAME) << true << 3 << "Invalid filename";
    QTest::newRow("too many open files")
        << int(ERROR_TOO_MANY_OPEN_FILES) << true << 4 << "Too many open files";
    QTest::newRow("access denied") << int(ERROR_ACCESS_DENIED) << true << 5 << "File access denied";
    QTest::newRow("sharing violation")
        << int(ERROR_SHARING_VIOLATION) << true << 5 << "File access denied";
    QTest::newRow("write-protected medium")
        << int(ERROR_WRITE_PROTECT) << true << 5 << "File access denied";
    QTest::newRow("disk full") << int(ERROR_DISK_FULL) << true << 101 << "Disk full";
    QTest::newRow("disk full on a handle")
        << int(ERROR_HANDLE_DISK_FULL) << true << 101 << "Disk full";
    // 100 and 101 are file codes of their own, not the system's codes of the same numbers.
    QTest::newRow("semaphore limit is no read beyond end")
        << int(ERROR_TOO_MANY_SEMAPHORES) << true << 100 << "I/O error 100";
    QTest::newRow("device gone") << int(ERROR_DEVICE_NOT_CONNECTED) << true
                                 << int(ERROR_DEVICE_NOT_CONNECTED) << "I/O error 1167";
}

void TestSetupFileWin::systemErrorMessages() {
    QFETCH(int, error);
    QFETCH(bool, folderExists);
    QFETCH(int, code);
    QFETCH(QString, message);

    const setup::InOutError e = setup::InOutError::FromSystemError(DWORD(error), folderExists);
    QCOMPARE(e.Code(), code);
    QCOMPARE(e.Message(), message);
}

QTEST_GUILESS_MAIN(TestSetupFileWin)
#include "tst_setupfile_win.moc"
