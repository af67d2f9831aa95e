#pragma once

#include "SetupImage.h"

#include <QString>

#include <stdexcept>

#ifndef _WIN32
#include <sys/types.h>
#endif

namespace setup {

// The codes of the file errors' messages, as the setup files of every platform give them.
namespace FileErrorCode {
constexpr int kFileNotFound = 2;
constexpr int kInvalidFilename = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kReadBeyondEnd = 100;
constexpr int kDiskFull = 101;
} // namespace FileErrorCode

// A failed file operation with the code that selects its message: 2 "File not found",
// 3 "Invalid filename", 4 "Too many open files", 5 "File access denied", 100 "Read beyond end of
// file", 101 "Disk full", any other "I/O error n".
class InOutError : public std::runtime_error {
public:
    explicit InOutError(int code);
    int Code() const { return code_; }
    QString Message() const { return QString::fromUtf8(what()); }
    static QString MessageFor(int code);
    // The error for a failed system call on a file whose folder does or does not exist. An errno
    // without a message of its own keeps its number and reads "I/O error n", also where the
    // number is one of the codes above (EIO is 5, yet no "File access denied").
    static InOutError FromErrno(int err, bool folderExists);
#ifdef _WIN32
    // The same for a Windows error code (GetLastError). The codes 2 to 5 are the file codes
    // themselves; a full disk, a file another program holds or a write-protected medium read as
    // the messages an operator knows; any other keeps its number as "I/O error n".
    static InOutError FromSystemError(unsigned long error, bool folderExists);
#endif

private:
    InOutError(int code, const QString& message);
    int code_;
};

// The folder below the start directory that both file dialogs open in.
QString SetupFolder(const QString& startDir);
// Creates the setup folder with its missing parents; a failure is not reported.
void EnsureSetupFolder(const QString& startDir);

// Reads the first 128 bytes of path into image. Throws InOutError; a short file leaves the bytes
// it held at the start of image and the rest of image unchanged. Anything but a regular file (a
// folder, a FIFO, a device) is refused at once with "File access denied", without a read.
void ReadSetupFile(const QString& path, SetupImageBytes& image);
// Replaces path with the 128 bytes of image: a failed save leaves an existing file as it was.
// Throws InOutError; a path that names anything but a regular file is refused with
// "File access denied". The file keeps its mode, and its owner and group as far as the saver may
// set them; the file a symbolic link names is the one saved. A file with other hard links, or one
// that may be written in a folder that may not, is written in place once the new bytes are safely
// on disk beside the old ones; any other file is replaced at once by a complete new one.
void WriteSetupFile(const QString& path, const SetupImageBytes& image);

// Throws the InOutError that WriteSetupFile would meet at its start: path names something
// other than a regular file, a file that may not be written, or, for a new file, a folder that
// does not exist or may not be written. Lets a caller find out before it does work whose result
// is to be saved.
void CheckSetupFileTarget(const QString& path);

// The device that path's file name stands for where the platform gives such names to devices
// (on Windows CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, with any extension: "com1.eep"
// is the port), in upper case; empty for any other name and on other platforms.
QString ReservedDeviceName(const QString& path);

#ifndef _WIN32
// The system calls that the setup files are read and written with. A test installs its own to
// make one of them fail part-way; each returns and sets errno as the call of the same name does.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int Open(const char* path, int flags, mode_t mode);
    virtual ssize_t Read(int fd, void* buffer, size_t count);
    virtual ssize_t Write(int fd, const void* buffer, size_t count);
    virtual int Fsync(int fd);
    virtual int Close(int fd);
    virtual int Rename(const char* from, const char* to);
    virtual int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags);
    virtual int Unlink(const char* path);
    virtual int Fchown(int fd, uid_t owner, gid_t group);
    virtual int Fchmod(int fd, mode_t mode);
    virtual int Ftruncate(int fd, off_t length);
    virtual ssize_t Pwrite(int fd, const void* buffer, size_t count, off_t offset);
};
// Installs calls (nullptr: the system's own) and returns the ones that were installed before.
FileCalls* SetFileCalls(FileCalls* calls);
// The calls installed now.
FileCalls& InstalledFileCalls();
#endif

} // namespace setup
