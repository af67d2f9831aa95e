// Setup files on POSIX systems: plain descriptors, so that a test can fail any call part-way.
#include "SetupFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setup {

namespace {

using namespace FileErrorCode;

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void ThrowErrno(int err, const std::string& path) {
    throw InOutError::FromErrno(err, IsFolder(FolderOf(path)));
}

// Closes the descriptor on every way out, keeping errno of the call that failed before.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            const int saved = errno;
            InstalledFileCalls().Close(fd_);
            errno = saved;
        }
    }
    int Get() const { return fd_; }
    // Closes now and reports the close's own result; the descriptor is gone either way.
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return InstalledFileCalls().Close(fd);
    }

private:
    int fd_;
};

// A link to a setup file stays a link: the file it names is the one replaced.
std::string ResolveLink(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        return path;
    }
    return resolved;
}

} // namespace

void ReadSetupFile(const QString& path, SetupImageBytes& image) {
    const std::string name = QFile::encodeName(path).toStdString();
    FileCalls& calls = InstalledFileCalls();

    // Only a regular file holds a setup. A FIFO would block the read until some writer came, a
    // device such as /dev/zero would hand out bytes that are no setup, and opening a serial port
    // would change its modem lines; so such a path is refused before it is opened, and once more
    // on what was opened, should the path have changed in between.
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        throw InOutError(kAccessDenied);
    }

    // Reading only: a setup file on a read-only medium or without write permission loads.
    // Without O_NONBLOCK a FIFO put in the file's place meanwhile would block the open itself.
    int fd;
    do {
        fd = calls.Open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ThrowErrno(errno, name);
    }
    Descriptor file(fd);
    if (::fstat(file.Get(), &st) != 0) {
        ThrowErrno(errno, name);
    }
    if (!S_ISREG(st.st_mode)) {
        throw InOutError(kAccessDenied);
    }

    SetupImageBytes got{};
    std::size_t total = 0;
    while (total < got.size()) {
        const ssize_t n = calls.Read(file.Get(), got.data() + total, got.size() - total);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int err = errno;
            std::copy_n(got.begin(), total, image.begin());
            ThrowErrno(err, name);
        }
        if (n == 0) {
            break;
        }
        total += static_cast<std::size_t>(n);
    }
    std::copy_n(got.begin(), total, image.begin());
    if (total < got.size()) {
        throw InOutError(kReadBeyondEnd);
    }
    if (file.Close() != 0) {
        ThrowErrno(errno, name);
    }
}

namespace {

constexpr std::size_t kSetupSize = kImageSize;
constexpr char kTempPrefix[] = ".dinsetup-";
constexpr char kTempSuffix[] = ".tmp";

// Runs a call again for as long as a signal interrupts it.
template <typename Call> auto Retried(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// Writes all of bytes at offset, or at the descriptor's position where offset is negative.
// Returns 0 or the errno of the failure; a write that takes nothing means the disk is full.
int WriteAll(int fd, const std::uint8_t* bytes, std::size_t size, off_t offset) {
    FileCalls& calls = InstalledFileCalls();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = offset < 0
                              ? calls.Write(fd, bytes + done, size - done)
                              : calls.Pwrite(fd, bytes + done, size - done, offset + off_t(done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return ENOSPC;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The name of a new file's temporary in folder. The saver's pid in it tells a later save whether
// the file is a leftover of a saver that was killed.
std::string TempName(const std::string& folder) {
    return folder + "/" + kTempPrefix + std::to_string(::getpid()) + "-" +
           QString::number(QRandomGenerator::global()->generate(), 16).toStdString() + kTempSuffix;
}

// The pid in the name of a temporary, or 0 for any other name.
pid_t TempNamePid(const std::string& name) {
    const std::size_t prefix = sizeof kTempPrefix - 1;
    const std::size_t suffix = sizeof kTempSuffix - 1;
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kTempPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kTempSuffix) != 0) {
        return 0;
    }
    const std::size_t dash = name.find('-', prefix);
    if (dash == std::string::npos || dash == prefix || dash - prefix > 9) {
        return 0;
    }
    pid_t pid = 0;
    for (std::size_t i = prefix; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return 0;
        }
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

// A save killed between naming its new file and renaming it over the target leaves that file
// behind; the next save into the folder removes it once its saver is gone. A saver that is alive
// (also one of another user: EPERM) may be in the middle of its own save and keeps its file.
void RemoveLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = TempNamePid(entry->d_name);
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
            InstalledFileCalls().Unlink((folder + "/" + entry->d_name).c_str());
        }
    }
    ::closedir(dir);
}

// In a folder with the sticky bit (such as /tmp) only the owner of a file or of the folder may
// rename another file over it; root may always.
bool StickyFolderRefusesRename(const std::string& folder, const struct stat& file) {
    struct stat dir {};
    if (::stat(folder.c_str(), &dir) != 0 || (dir.st_mode & S_ISVTX) == 0) {
        return false;
    }
    const uid_t me = ::geteuid();
    return me != 0 && file.st_uid != me && dir.st_uid != me;
}

// Gives the new file the owner, group and mode of the one it replaces. A user who may not give a
// file away (EPERM), or whose namespace has no such user (EINVAL), keeps the group where a member
// of it and otherwise becomes the owner: the save goes on, as it would have with any editor. The
// mode is kept always, so that a file that only its owner could read does not become readable by
// others through a save.
int KeepOwnerAndMode(int fd, const struct stat& old) {
    FileCalls& calls = InstalledFileCalls();
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        return errno;
    }
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
        int result = Retried([&] { return calls.Fchown(fd, old.st_uid, old.st_gid); });
        if (result != 0 && (errno == EPERM || errno == EINVAL) && now.st_gid != old.st_gid) {
            result = Retried([&] { return calls.Fchown(fd, uid_t(-1), old.st_gid); });
        }
        if (result != 0 && errno != EPERM && errno != EINVAL) {
            return errno;
        }
    }
    if (Retried([&] { return calls.Fchmod(fd, old.st_mode & 07777); }) != 0) {
        return errno;
    }
    return 0;
}

// Gives the unnamed file open on fd the name to. Through /proc any user may; where /proc is not
// mounted, AT_EMPTY_PATH serves those allowed it.
int LinkUnnamed(int fd, const std::string& to) {
    FileCalls& calls = InstalledFileCalls();
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (calls.Linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    if (errno != ENOENT) {
        return -1;
    }
    return calls.Linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH);
}

// Writes image into the file target itself, for a file whose other hard links are to see the new
// setup, or whose folder takes no new file. The old bytes stay as they were until the new 128
// are complete on disk: they go past the old end first, where a reader never looks, and are
// synced; only then are the first 128 bytes overwritten and the file cut to 128.
//
// What can still go wrong, and what it leaves:
// - A killed save leaves the old setup or the new one, with the synced copy past the 128th byte
//   until the cut; a reader ignores bytes after the 128th.
// - A power loss while the first 128 bytes are overwritten leaves the old or the new bytes as far
//   as the device writes a sector whole, as nearly all do; the copy past the old end is on disk.
// - A write or sync that fails puts the old first bytes and length back. A file that may be
//   written but not read cannot be read for that, and keeps what the failed write left.
// - A final sync that fails after the cut puts the old setup back, but not bytes that an older,
//   longer file held after its 128th.
// - A file shorter than 128 bytes (no setup at all) gets no copy past its end, which would make
//   its first 128 bytes a mixture; its bytes are overwritten directly.
void WriteInPlace(const std::string& target, const std::string& given,
                  const SetupImageBytes& image) {
    FileCalls& calls = InstalledFileCalls();
    const int openFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    bool readable = true;
    int fd = Retried([&] { return calls.Open(target.c_str(), O_RDWR | openFlags, 0); });
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = Retried([&] { return calls.Open(target.c_str(), O_WRONLY | openFlags, 0); });
    }
    if (fd < 0) {
        ThrowErrno(errno, given);
    }
    Descriptor file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ThrowErrno(errno, given);
    }
    if (!S_ISREG(st.st_mode)) {
        throw InOutError(kAccessDenied);
    }
    const off_t size = st.st_size;

    SetupImageBytes head{};
    std::size_t headSize = 0;
    while (readable && off_t(headSize) < std::min(size, off_t(kSetupSize))) {
        const ssize_t n = calls.Read(fd, head.data() + headSize, kSetupSize - headSize);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ThrowErrno(errno, given);
        }
        if (n == 0) {
            break;
        }
        headSize += static_cast<std::size_t>(n);
    }

    bool cut = false;
    const auto fail = [&](int err, bool headTouched) {
        if (headTouched) {
            WriteAll(fd, head.data(), headSize, 0);
        }
        const off_t length = cut ? std::min(size, off_t(kSetupSize)) : size;
        Retried([&] { return calls.Ftruncate(fd, length); });
        Retried([&] { return calls.Fsync(fd); });
        ThrowErrno(err, given);
    };

    if (size >= off_t(kSetupSize)) {
        if (const int err = WriteAll(fd, image.data(), kSetupSize, size)) {
            fail(err, false);
        }
        if (Retried([&] { return calls.Fsync(fd); }) != 0) {
            fail(errno, false);
        }
    }
    if (const int err = WriteAll(fd, image.data(), kSetupSize, 0)) {
        fail(err, true);
    }
    if (Retried([&] { return calls.Ftruncate(fd, off_t(kSetupSize)); }) != 0) {
        fail(errno, true);
    }
    cut = true;
    if (Retried([&] { return calls.Fsync(fd); }) != 0) {
        fail(errno, true);
    }
    // The new setup is on disk: an error of the close itself (which after the sync has nothing
    // left to write) changes nothing the operator could act on.
    file.Close();
}

// Saves image as a complete new file that then takes the place of target: a failure anywhere
// leaves target as it was. The new file has no name until it is complete (O_TMPFILE); only
// where the file system has no unnamed files, or they cannot be named, is it made under a
// temporary name. Returns false, with nothing changed, where the folder takes no new file.
bool ReplaceFile(const std::string& target, const std::string& folder, const std::string& given,
                 const struct stat* existing, const SetupImageBytes& image) {
    FileCalls& calls = InstalledFileCalls();
    // Until the new file has the old one's mode, only its owner may read it.
    const mode_t mode = existing != nullptr ? 0600 : 0666;

    for (const bool unnamed : {true, false}) {
        std::string temp;
        int fd = -1;
        if (unnamed) {
            fd = Retried(
                [&] { return calls.Open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode); });
            // File systems without unnamed files say so in one of these ways.
            if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
                continue;
            }
        } else {
            for (int attempt = 0; fd < 0; ++attempt) {
                temp = TempName(folder);
                fd = Retried([&] {
                    return calls.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
                });
                if (fd < 0 && (errno != EEXIST || attempt >= 100)) {
                    break;
                }
            }
        }
        if (fd < 0) {
            if (existing != nullptr && (errno == EACCES || errno == EPERM)) {
                return false;
            }
            ThrowErrno(errno, given);
        }

        Descriptor file(fd);
        bool named = false; // target itself names the new file
        const auto fail = [&](int err) {
            file.Close();
            if (!temp.empty()) {
                calls.Unlink(temp.c_str());
            }
            if (named) {
                calls.Unlink(target.c_str());
            }
            ThrowErrno(err, given);
        };
        if (existing != nullptr) {
            if (const int err = KeepOwnerAndMode(fd, *existing)) {
                fail(err);
            }
        }
        if (const int err = WriteAll(fd, image.data(), image.size(), -1)) {
            fail(err);
        }
        if (Retried([&] { return calls.Fsync(fd); }) != 0) {
            fail(errno);
        }
        if (unnamed) {
            // A new file takes its name in one step, and nothing else is ever seen. A link
            // cannot replace a file, so an existing one is replaced by the rename below.
            if (existing == nullptr) {
                named = LinkUnnamed(fd, target) == 0;
                if (!named && errno != EEXIST) {
                    if (errno == ENOENT) {
                        continue; // cannot be named here: made again under a temporary name
                    }
                    fail(errno);
                }
            }
            for (int attempt = 0; !named && temp.empty(); ++attempt) {
                temp = TempName(folder);
                if (LinkUnnamed(fd, temp) != 0) {
                    const int err = errno;
                    temp.clear();
                    if (err == ENOENT) {
                        break;
                    }
                    if (err != EEXIST || attempt >= 100) {
                        fail(err);
                    }
                }
            }
            if (!named && temp.empty()) {
                continue;
            }
        }
        if (file.Close() != 0) {
            fail(errno);
        }
        if (!named && calls.Rename(temp.c_str(), target.c_str()) != 0) {
            const int err = errno;
            calls.Unlink(temp.c_str());
            ThrowErrno(err, given);
        }

        // The new name reaches the disk with the folder; the file is saved already, so a
        // failure here changes nothing for the operator.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }
    return true; // not reached: the named attempt returns or throws
}

} // namespace

void WriteSetupFile(const QString& path, const SetupImageBytes& image) {
    const std::string given = QFile::encodeName(path).toStdString();
    const std::string target = ResolveLink(given);
    const std::string folder = FolderOf(target);

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // Only a regular file is saved over: a rename would put a setup file in the place of a
    // device, a FIFO or a socket, and cannot replace a folder.
    if (exists && !S_ISREG(existing.st_mode)) {
        throw InOutError(kAccessDenied);
    }
    // Replacing by rename needs only the folder's permission; a write-protected setup file stays
    // protected as it would be if it were written in place.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        ThrowErrno(errno, given);
    }

    RemoveLeftovers(folder);
    if (!exists) {
        ReplaceFile(target, folder, given, nullptr, image);
        return;
    }
    // A replaced file would leave its other names with the old setup, and a folder where the
    // file may not be renamed over, or that takes no new file, would refuse a file that may be
    // written.
    if (existing.st_nlink > 1 || StickyFolderRefusesRename(folder, existing) ||
        !ReplaceFile(target, folder, given, &existing, image)) {
        WriteInPlace(target, given, image);
    }
}

void CheckSetupFileTarget(const QString& path) {
    const std::string given = QFile::encodeName(path).toStdString();
    const std::string target = ResolveLink(given);
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            throw InOutError(kAccessDenied);
        }
        // A file that may be written saves, in place where its folder takes no new file.
        if (::access(target.c_str(), W_OK) != 0) {
            ThrowErrno(errno, given);
        }
        return;
    }
    const std::string folder = FolderOf(target);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        ThrowErrno(errno, given);
    }
}

int FileCalls::Open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}

ssize_t FileCalls::Read(int fd, void* buffer, size_t count) {
    return ::read(fd, buffer, count);
}

ssize_t FileCalls::Write(int fd, const void* buffer, size_t count) {
    return ::write(fd, buffer, count);
}

int FileCalls::Fsync(int fd) {
    return ::fsync(fd);
}

int FileCalls::Close(int fd) {
    return ::close(fd);
}

int FileCalls::Rename(const char* from, const char* to) {
    return ::rename(from, to);
}

int FileCalls::Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    return ::linkat(fromDir, from, toDir, to, flags);
}

int FileCalls::Unlink(const char* path) {
    return ::unlink(path);
}

int FileCalls::Fchown(int fd, uid_t owner, gid_t group) {
    return ::fchown(fd, owner, group);
}

int FileCalls::Fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}

int FileCalls::Ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}

ssize_t FileCalls::Pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    return ::pwrite(fd, buffer, count, offset);
}

// Linux reserves no file names for devices: "com1.eep" is a file like any other.
QString ReservedDeviceName(const QString&) {
    return QString();
}

} // namespace setup
