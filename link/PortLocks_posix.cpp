/*
 * Shares serial devices with other programs through lock files holding a pid, and explains a
 * failed open to the operator. Take() has LiveHolder() clear away or respect an existing lock
 * before it creates its own, and Release() undoes that. OpenFailureHint() turns an errno code into
 * Danish text; for a busy port it asks FindHolder(), which reads the lock file first and then
 * searches the open descriptors under the proc folder. The lock folder is one setting for the
 * whole process, used wherever a caller names no other.
 */
#include "PortLocks.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace comlink {

namespace {

// Built at the first call and returned by reference, so that SetFolder() can assign through it.
QString& FolderSetting() {
    static QString folder = QStringLiteral("/run/lock");
    return folder;
}

// A lock file younger than this may still be being written by its holder.
constexpr qint64 kYoungLockMs = 2000;

bool Alive(pid_t pid) {
    // Signal 0 delivers nothing and only tests whether the process can be signalled; EPERM means
    // that it exists but belongs to another user. Zero and negative values are kept out because
    // kill() takes them as process groups.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// The pid in a lock file's content: HDB's decimal text, or the old binary form of four bytes.
pid_t ParsePid(const QByteArray& content) {
    // Trimming removes the HDB padding and newline: "      1234\n" gives 1234.
    const QByteArray text = content.trimmed();
    bool ok = false;
    const long pid = text.toLong(&ok);
    if (ok && pid > 0)
        return pid_t(pid);
    // The size is that of the untrimmed content, and text has been tried first: the four bytes
    // "123\n" have already been returned as pid 123 and never get here.
    if (content.size() == 4) {
        int binary = 0;
        memcpy(&binary, content.constData(), 4);
        if (binary > 0)
            return pid_t(binary);
    }
    return 0;
}

QString ProcessName(pid_t pid, const QString& procRoot) {
    QFile comm(QStringLiteral("%1/%2/comm").arg(procRoot).arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

} // namespace

namespace PortLocks {

QString Folder() {
    return FolderSetting();
}

void SetFolder(const QString& folder) {
    FolderSetting() = folder;
}

QString LockFileFor(const QString& devicePath, const QString& folder) {
    // A /dev/serial/by-id name is a link to the tty: the lock belongs to the tty's own name.
    QString resolved = QFileInfo(devicePath).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; the name is then taken from the
    // path as given, so an absent /dev/ttyUSB0 still gives LCK..ttyUSB0.
    if (resolved.isEmpty())
        resolved = devicePath;
    const QString name = QFileInfo(resolved).fileName();
    if (name.isEmpty())
        return {};
    return QDir(folder).filePath(QStringLiteral("LCK..") + name);
}

pid_t LiveHolder(const QString& lockFile) {
    QFile file(lockFile);
    if (!file.exists())
        return 0;
    pid_t pid = 0;
    // A file that cannot be opened leaves pid at 0 and is judged by its age below, like one with
    // unreadable content.
    if (file.open(QIODevice::ReadOnly))
        pid = ParsePid(file.read(64));
    file.close();
    if (pid > 0) {
        if (Alive(pid))
            return pid;
        QFile::remove(lockFile); // stale: its holder is gone
        return 0;
    }
    const QDateTime modified = QFileInfo(lockFile).lastModified();
    // With the limit of 2000 ms, an unreadable file changed 1500 ms ago counts as held, and one
    // changed 2500 ms ago is removed.
    if (modified.isValid() && modified.msecsTo(QDateTime::currentDateTime()) < kYoungLockMs)
        return -1;
    QFile::remove(lockFile); // garbage left behind
    return 0;
}

int Take(const QString& devicePath, QString& lockFile, const QString& folder) {
    // Stays empty on every path but the one that creates the file, so a caller can pass it to
    // Release() whatever happened here.
    lockFile.clear();
    const QString path = LockFileFor(devicePath, folder);
    if (path.isEmpty())
        return 0;
    const QByteArray name = QFile::encodeName(path);
    // Pid 1234 becomes six spaces, the four digits and a newline, 11 bytes in all.
    const QByteArray content =
        QByteArray::number(qint64(::getpid())).rightJustified(10, ' ') + '\n';
    // One try, and one more after a stale lock has been cleared away.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const pid_t holder = LiveHolder(path);
        // A lock of this very process belongs to another of its ports: the port's own locks
        // (flock, TIOCEXCL) decide, as they do between two ports of one program.
        if (holder == ::getpid())
            return 0;
        // This takes in the -1 for a young unreadable file: its writer is treated as the holder.
        if (holder != 0)
            return EAGAIN;
        // O_EXCL makes the test and the creation one step, so of two programs that both saw no
        // holder only one gets the file. Mode 0644 lets other users' programs read the pid.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const bool written =
                ::write(fd, content.constData(), size_t(content.size())) == ssize_t(content.size());
            ::close(fd);
            if (!written) {
                // A partly written file could not be relied on to name this process, so it goes
                // and the port is used without one.
                QFile::remove(path);
                return 0;
            }
            lockFile = path;
            return 0;
        }
        // EEXIST means that a file is in the way after all, perhaps created since LiveHolder()
        // looked; the next round looks at its holder again.
        if (errno != EEXIST)
            return 0; // no lock folder, or one this user cannot write: no lock file
    }
    // A lock that stays in the way without a live holder, and cannot be removed.
    return 0;
}

void Release(const QString& lockFile) {
    if (lockFile.isEmpty())
        return;
    QFile file(lockFile);
    // The file may belong to another program by now, so it is removed only while it holds this
    // process's pid.
    if (file.open(QIODevice::ReadOnly) && ParsePid(file.read(64)) == ::getpid()) {
        file.close();
        QFile::remove(lockFile);
    }
}

} // namespace PortLocks

PortHolder FindHolder(const QString& devicePath, const QString& lockFolder,
                      const QString& procRoot) {
    PortHolder holder;
    const QString lock = PortLocks::LockFileFor(devicePath, lockFolder);
    if (!lock.isEmpty()) {
        // Read directly instead of through LiveHolder(), which removes stale files: looking for a
        // holder changes nothing on disk.
        QFile file(lock);
        if (file.open(QIODevice::ReadOnly)) {
            const pid_t pid = ParsePid(file.read(64));
            if (pid != ::getpid() && Alive(pid)) {
                holder.pid = pid;
                holder.name = ProcessName(pid, procRoot);
                return holder;
            }
        }
    }

    // The processes of this user with the device open; the system shows no other user's.
    const QString target = QFileInfo(devicePath).canonicalFilePath();
    if (target.isEmpty())
        return holder;
    const QDir proc(procRoot);
    const QStringList pids = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : pids) {
        // The proc folder also has entries that are not processes; only names that are whole
        // numbers are taken as pids.
        bool number = false;
        const pid_t pid = pid_t(entry.toLong(&number));
        if (!number || pid == ::getpid())
            continue;
        const QDir fds(proc.filePath(entry + QStringLiteral("/fd")));
        // QDir::System is needed because links to device files are not listed as ordinary files. A
        // folder that cannot be read gives an empty list, and the search goes on.
        const QStringList links = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : links) {
            if (QFile::symLinkTarget(fds.filePath(fd)) == target) {
                holder.pid = pid;
                holder.name = ProcessName(pid, procRoot);
                return holder;
            }
        }
    }
    return holder;
}

QString OpenFailureHint(int code, const QString& devicePath, const QString& lockFolder,
                        const QString& procRoot, PortListing listing) {
    const QString device = QStringLiteral("Enhed: %1").arg(devicePath);
    const bool menu = listing == PortListing::Menu;
    switch (code) {
    case EACCES: {
        QString groupName;
        struct stat info {};
        // stat() follows links, so a by-id name gives the group of the tty itself.
        if (::stat(QFile::encodeName(devicePath).constData(), &info) == 0) {
            if (const struct group* g = ::getgrgid(info.st_gid))
                groupName = QString::fromLocal8Bit(g->gr_name);
            else
                groupName = QString::number(info.st_gid);
        }
        if (groupName.isEmpty())
            groupName = QStringLiteral("dialout");
        QString user = QString::fromLocal8Bit(qgetenv("USER"));
        // The account's name in the user database takes precedence over the USER variable. With
        // neither, the text "$USER" goes into the command for the shell to fill in.
        if (const passwd* p = ::getpwuid(::getuid()))
            user = QString::fromLocal8Bit(p->pw_name);
        if (user.isEmpty())
            user = QStringLiteral("$USER");
        return device + QStringLiteral("\nDu har ikke adgang til enheden. Den tilhører gruppen "
                                       "\"%1\". Føj din bruger til gruppen med\n"
                                       "sudo usermod -aG %1 %2\n"
                                       "og log derefter ud og ind igen.")
                            .arg(groupName, user);
    }
    case ENOENT:
        return device +
               (menu ? QStringLiteral("\nEnheden findes ikke. Er adapteren sat i? Menuen "
                                      "\"COMport\" viser de serielle enheder, der findes nu.")
                     : QStringLiteral("\nEnheden findes ikke. Er adapteren sat i? \"dinsetup "
                                      "ports\" viser de serielle enheder, der findes nu."));
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, a second case label would not compile.
    case EWOULDBLOCK:
#endif
    case EBUSY: {
        const PortHolder holder = FindHolder(devicePath, lockFolder, procRoot);
        QString who = QStringLiteral("et andet program");
        // The name can be missing although the pid is known, when the process's comm file cannot
        // be read; the pid is then given alone.
        if (holder.pid > 0 && !holder.name.isEmpty())
            who =
                QStringLiteral("et andet program: %1 (proces %2)").arg(holder.name).arg(holder.pid);
        else if (holder.pid > 0)
            who = QStringLiteral("et andet program (proces %1)").arg(holder.pid);
        return device +
               QStringLiteral("\nPorten bruges af %1. Luk det program, og prøv igen.").arg(who);
    }
    case ENOTTY:
        return device +
               (menu ? QStringLiteral("\nEnheden er ikke en seriel port. Vælg en anden enhed i "
                                      "menuen \"COMport\".")
                     : QStringLiteral("\nEnheden er ikke en seriel port. Vælg en anden enhed; "
                                      "\"dinsetup ports\" viser de serielle enheder."));
    default:
        return {};
    }
}

} // namespace comlink
