// UUCP lock files in a lock folder of the test's: a live holder turns the open away with error 11,
// a stale or garbage lock is cleared, the program's own lock lives exactly as long as the port is
// open, and a folder that cannot be written leaves the port without a lock file.

#include "link/PortLocks.h"
#include "link/PosixSerialDevice.h"
#include "link/TComm.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using comlink::PosixSerialDevice;
namespace PortLocks = comlink::PortLocks;

namespace {

// Holds both ends of a pseudo-terminal open for the length of a test. If openpty fails, path stays
// empty and both descriptors stay -1, so the destructor closes nothing.
struct Pty {
    Pty() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    int master = -1;
    int slave = -1;
    QString path;
};

// The lock folder is the test's for as long as this lives.
struct LockFolder {
    QTemporaryDir dir;
    // Member initialisers run before the constructor body, so this keeps the folder that was set
    // before SetFolder replaces it. The destructor body puts it back before dir is destroyed and
    // its directory removed.
    QString before = PortLocks::Folder();
    LockFolder() { PortLocks::SetFolder(dir.path()); }
    ~LockFolder() { PortLocks::SetFolder(before); }
    QString LockFor(const QString& device) const { return PortLocks::LockFileFor(device); }
};

// Opening for writing creates or truncates the file, and leaving the function closes it, so the
// content is on the file system when the caller goes on. Empty content also succeeds, since 0
// bytes written equals size 0, and leaves an empty file.
bool Write(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The marker keeps a lock that is missing or cannot be opened apart from one that is empty.
QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// The pid right-aligned in ten characters plus a newline, 11 bytes in all: pid 1234 becomes six
// spaces, "1234" and the newline.
QByteArray Hdb(qint64 pid) {
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

// A pid that belongs to no process: a child that has ended and been reaped.
pid_t GonePid() {
    // The child leaves through _exit so that it runs none of the exit handlers and flushes none of
    // the buffers copied from the test program. waitpid then reaps it; an unreaped child would
    // keep its pid as a zombie.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

// Apart from the test of unwritable folders, the tests each take a LockFolder and a Pty of their
// own, so no lock is left from one to the next and the system's lock folder is not used.
class TestPortLocks : public QObject {
    Q_OBJECT

private slots:
    void lockFileIsNamedAfterTheTty() {
        LockFolder folder;
        Pty pty;
        QVERIFY(!pty.path.isEmpty());
        QTemporaryDir links;
        // A link with a stable name, as found under /dev/serial/by-id. It must lead to the same
        // lock as the tty it points to, or one port could be locked under two names.
        const QString byId = links.filePath(QStringLiteral("usb-FTDI_FT232R_A1-if00-port0"));
        QVERIFY(QFile::link(pty.path, byId));
        const QString expected =
            QDir(folder.dir.path()).filePath("LCK.." + QFileInfo(pty.path).fileName());
        QCOMPARE(folder.LockFor(pty.path), expected);
        QCOMPARE(folder.LockFor(byId), expected);
        // With the folder passed in, the result does not depend on SetFolder.
        QCOMPARE(PortLocks::LockFileFor("/dev/ttyUSB7", "/run/lock"),
                 QString("/run/lock/LCK..ttyUSB7"));
    }

    void ownLockWhileOpenRemovedAtClose() {
        LockFolder folder;
        Pty pty;
        PosixSerialDevice device;
        QCOMPARE(device.Open(pty.path), 0);
        const QString lock = folder.LockFor(pty.path);
        QCOMPARE(device.LockFile(), lock);
        // The lock carries the pid of the process that opened the port, here the test program
        // itself.
        QCOMPARE(Read(lock), Hdb(::getpid()));
        QCOMPARE(Read(lock).size(), 11);
        device.Close();
        QVERIFY(!QFile::exists(lock));
        QVERIFY(device.LockFile().isEmpty());
    }

    void liveHolderRefusesWithElevenAndIsLeftAlone_data() {
        QTest::addColumn<bool>("initProcess");
        QTest::newRow("a child process") << false;
        // Pid 1 is alive but an ordinary user may not signal it, so a holder that cannot be
        // signalled has to count as alive too.
        QTest::newRow("pid 1") << true;
    }
    void liveHolderRefusesWithElevenAndIsLeftAlone() {
        QFETCH(bool, initProcess);
        LockFolder folder;
        Pty pty;
        QProcess child;
        qint64 pid = 1;
        if (!initProcess) {
            child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
            QVERIFY(child.waitForStarted());
            pid = child.processId();
        }
        const QString lock = folder.LockFor(pty.path);
        QVERIFY(Write(lock, Hdb(pid)));

        comlink::TComm comm(std::make_unique<PosixSerialDevice>());
        comm.SetDeviceName(pty.path);
        QString message;
        // These keep what the exception carried for the checks after the handler. If Open throws
        // nothing they stay empty and 0, and the comparisons fail.
        int code = 0;
        QString path;
        try {
            comm.Open();
        } catch (const comlink::ECommError& error) {
            message = error.Message();
            code = error.Code();
            path = error.DevicePath();
        }
        QCOMPARE(message, QString("Error accessing specified device (Error: 11) "));
        // EAGAIN is 11 on Linux, the number in the message.
        QCOMPARE(code, EAGAIN);
        QCOMPARE(path, pty.path);
        QVERIFY(!comm.Enabled());
        QCOMPARE(Read(lock), Hdb(pid));
        if (!initProcess) {
            const comlink::PortHolder holder = comlink::FindHolder(pty.path);
            QCOMPARE(qint64(holder.pid), pid);
            QCOMPARE(holder.name, QString("sleep"));
            child.kill();
            // Waiting also reaps the child. Killed but not reaped, it would still own its pid and
            // could pass for a live holder.
            child.waitForFinished();
            // Its holder gone, the lock is stale: the next open clears it and takes the port.
            comm.Open();
            QVERIFY(comm.Enabled());
            QCOMPARE(Read(lock), Hdb(::getpid()));
            comm.Close();
            QVERIFY(!QFile::exists(lock));
        }
    }

    void staleLockIsRemoved_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageSeconds");
        // A lock that names a dead pid is stale at any age, so the first two rows leave the file
        // new. Content without a pid says nothing about its holder, so those rows rely on an age
        // of 60 seconds.
        QTest::newRow("holder gone") << Hdb(GonePid()) << 0;
        // Neither padding nor newline: the reader must not insist on the 11-byte form.
        QTest::newRow("holder gone, no padding") << QByteArray::number(GonePid()) << 0;
        QTest::newRow("garbage, old") << QByteArray("garbage\n") << 60;
        QTest::newRow("empty, old") << QByteArray() << 60;
    }
    void staleLockIsRemoved() {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        LockFolder folder;
        Pty pty;
        const QString lock = folder.LockFor(pty.path);
        QVERIFY(Write(lock, content));
        // Moves the modification time back instead of waiting. ReadWrite keeps the content, where
        // WriteOnly would truncate it, and the file is closed again at the end of the block,
        // before the device looks at it.
        if (ageSeconds > 0) {
            QFile file(lock);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                                     QFileDevice::FileModificationTime));
        }
        PosixSerialDevice device;
        QCOMPARE(device.Open(pty.path), 0);
        QCOMPARE(Read(lock), Hdb(::getpid()));
        device.Close();
        QVERIFY(!QFile::exists(lock));
    }

    // A lock file just created whose content is not there yet: its holder may be writing it.
    void youngGarbageCountsAsHeld() {
        LockFolder folder;
        Pty pty;
        const QString lock = folder.LockFor(pty.path);
        // The same content as the "empty, old" row above; only the age differs, and it turns a
        // cleared lock into a refusal.
        QVERIFY(Write(lock, QByteArray()));
        PosixSerialDevice device;
        QCOMPARE(device.Open(pty.path), EAGAIN);
        QVERIFY(!device.IsOpen());
        QVERIFY(QFile::exists(lock));
    }

    void noLockFileWhereTheFolderCannotBeWritten_data() {
        QTest::addColumn<QString>("folder");
        // Both rows fail for root as well, which permission bits would not stop: one folder does
        // not exist, the other path is a regular file that can hold no entries.
        QTest::newRow("missing") << QStringLiteral("missing/folder");
        QTest::newRow("a file, not a folder") << QStringLiteral("file");
    }
    void noLockFileWhereTheFolderCannotBeWritten() {
        QFETCH(QString, folder);
        QTemporaryDir dir;
        QVERIFY(Write(dir.filePath("file"), "x"));
        const QString before = PortLocks::Folder();
        PortLocks::SetFolder(dir.filePath(folder));
        Pty pty;
        PosixSerialDevice device;
        const int opened = device.Open(pty.path);
        // Put back before the first check, because a failing QCOMPARE returns from the function
        // and would leave the wrong folder set for the tests that follow.
        PortLocks::SetFolder(before);
        QCOMPARE(opened, 0);
        QVERIFY(device.IsOpen());
        QVERIFY(device.LockFile().isEmpty());
        device.Close();
        QVERIFY(!device.IsOpen());
    }

    // A port refused by another lock (flock here) leaves no lock file of the program's behind.
    void refusedOpenLeavesNoLockFile() {
        LockFolder folder;
        Pty pty;
        PosixSerialDevice first;
        QCOMPARE(first.Open(pty.path), 0);
        const QString lock = folder.LockFor(pty.path);
        QVERIFY(QFile::exists(lock));
        // Both devices belong to this process, so the pid in the lock file cannot tell them apart.
        PosixSerialDevice second;
        QVERIFY(second.Open(pty.path) != 0);
        QVERIFY(QFile::exists(lock)); // the first one's, untouched
        first.Close();
        QVERIFY(!QFile::exists(lock));
        // The refusal leaves the second device usable: once the first has closed, the same object
        // opens the port and makes a lock file of its own.
        QCOMPARE(second.Open(pty.path), 0);
        QVERIFY(QFile::exists(lock));
        second.Close();
        QVERIFY(!QFile::exists(lock));
    }
};

QTEST_GUILESS_MAIN(TestPortLocks)
#include "tst_portlocks.moc"
