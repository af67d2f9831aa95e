// Setup files on POSIX systems: plain descriptors, so that a test can fail any call part-way.
#include "SetupFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setup {

namespace {

constexpr int kAccessDenied = 5;
constexpr int kReadBeyondEnd = 100;
constexpr int kDiskFull = 101;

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

void WriteSetupFile(const QString& path, const SetupImageBytes& image) {
    const std::string given = QFile::encodeName(path).toStdString();
    const std::string target = ResolveLink(given);
    const std::string folder = FolderOf(target);
    FileCalls& calls = InstalledFileCalls();

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // Only a regular file is replaced: the rename would put a setup file in the place of a
    // device, a FIFO or a socket, and cannot replace a folder.
    if (exists && !S_ISREG(existing.st_mode)) {
        throw InOutError(kAccessDenied);
    }
    // Replacing by rename needs only the folder's permission; a write-protected setup file stays
    // protected as it would be if it were written in place.
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        ThrowErrno(errno, given);
    }

    // The new content goes to a file of its own in the same folder and replaces the old one only
    // once it is complete on disk, so that a failed save never leaves a shortened file.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = folder + "/.dinsetup-" +
               QString::number(QRandomGenerator::global()->generate(), 16).toStdString() + ".tmp";
        fd = calls.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EINTR && (errno != EEXIST || attempt >= 100)) {
            ThrowErrno(errno, given);
        }
    }

    auto fail = [&](int err) {
        ::unlink(temp.c_str());
        ThrowErrno(err, given);
    };
    {
        Descriptor file(fd);
        if (exists) {
            ::fchmod(file.Get(), existing.st_mode & 07777);
        }
        std::size_t done = 0;
        while (done < image.size()) {
            const ssize_t n = calls.Write(file.Get(), image.data() + done, image.size() - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                const int err = errno;
                file.Close();
                fail(err);
            }
            if (n == 0) {
                file.Close();
                ::unlink(temp.c_str());
                throw InOutError(kDiskFull);
            }
            done += static_cast<std::size_t>(n);
        }
        if (calls.Fsync(file.Get()) != 0) {
            const int err = errno;
            file.Close();
            fail(err);
        }
        if (file.Close() != 0) {
            fail(errno);
        }
    }
    if (calls.Rename(temp.c_str(), target.c_str()) != 0) {
        fail(errno);
    }

    // The rename itself reaches the disk with the folder; the file is saved already, so a
    // failure here changes nothing for the operator.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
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
        if (::access(target.c_str(), W_OK) != 0) {
            ThrowErrno(errno, given);
        }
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

} // namespace setup
