// The journal's appends on POSIX systems: one write() on a descriptor opened with O_APPEND, through
// the installed file calls so that a test can fail any of them.
#include "JournalFile.h"

#include <QFile>

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setup {

namespace {

// A write that took part of the line is cut off again where no one else has appended since, so
// that the damage a full disk does stays out of the file.
int AppendLine(const std::string& path, QByteArray line) {
    FileCalls& calls = InstalledFileCalls();

    int fd;
    do {
        fd = calls.Open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return errno;
    }
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0;
    // Read-write for this look at the last byte: a line that an earlier crash left without its
    // line feed gets one, so that it stays a damaged line of its own instead of spoiling this one.
    if (sized && before.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, before.st_size - 1) == 1 && last != '\n') {
            line.prepend('\n');
        }
    }

    int err = 0;
    ssize_t n;
    do {
        n = calls.Write(fd, line.constData(), static_cast<size_t>(line.size()));
    } while (n < 0 && errno == EINTR);
    if (n != line.size()) {
        err = n < 0 ? errno : ENOSPC;
        struct stat after {};
        if (n > 0 && sized && ::fstat(fd, &after) == 0 && after.st_size == before.st_size + n) {
            if (::ftruncate(fd, before.st_size) != 0) {
                // The piece stays; the reader skips it as a damaged line.
            }
        }
    } else if (calls.Fsync(fd) != 0) {
        err = errno;
    }
    if (calls.Close(fd) != 0 && err == 0) {
        err = errno;
    }
    return err;
}

} // namespace

std::optional<InOutError> AppendJournalLine(const QString& path, QByteArray line) {
    const int err = AppendLine(QFile::encodeName(path).toStdString(), std::move(line));
    if (err == 0) {
        return std::nullopt;
    }
    return InOutError::FromErrno(err, true);
}

void SyncJournalFolder(const QString& folder) {
    const int dir =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace setup
