#pragma once

#include <QString>

#include <sys/types.h>

namespace comlink {

// UUCP lock files, the way serial programs on Linux share a port: a file LCK..NAME in the lock
// folder (NAME is the basename of the tty the path resolves to) holds the pid of the program that
// has the port, in HDB form (ten characters right-aligned, then a newline).
namespace PortLocks {

// The lock folder, /run/lock unless set otherwise (tests use a folder of their own).
QString Folder();
void SetFolder(const QString& folder);

// The lock file for the device at path in the lock folder; empty when path names nothing.
QString LockFileFor(const QString& devicePath, const QString& folder = Folder());

// The pid of the lock file's holder while it is alive, otherwise 0. A lock whose holder is gone
// is removed, and so is one that cannot be read as a pid once it is older than a moment; a young
// one that cannot be read yet (its holder may still be writing it) counts as held, with -1.
pid_t LiveHolder(const QString& lockFile);

// Takes the lock for this process: 0, or EAGAIN when another live program holds it. Where the
// folder cannot be written the port goes on without a lock file, and lockFile comes back empty.
int Take(const QString& devicePath, QString& lockFile, const QString& folder = Folder());
// Removes a lock file that this process wrote.
void Release(const QString& lockFile);

} // namespace PortLocks

// A program holding a device: its name (/proc/PID/comm) and pid.
struct PortHolder {
    pid_t pid = 0;
    QString name;
};

// Who holds the device at path: the live holder of its lock file, else the first other process
// of this user that has it open. pid 0 when none can be found.
PortHolder FindHolder(const QString& devicePath, const QString& lockFolder = PortLocks::Folder(),
                      const QString& procRoot = QStringLiteral("/proc"));

// Where the operator finds the serial devices present: the window's "COMport" menu, or the
// command line's "dinsetup ports".
enum class PortListing { Menu, PortsCommand };

// What the operator can do about a failed open of the device at path with errno code, in Danish,
// one or more lines starting with the device path; empty for a code it has nothing to say about.
// listing: which of the two programs says it, so that it names the place that program has.
QString OpenFailureHint(int code, const QString& devicePath,
                        const QString& lockFolder = PortLocks::Folder(),
                        const QString& procRoot = QStringLiteral("/proc"),
                        PortListing listing = PortListing::Menu);

} // namespace comlink
