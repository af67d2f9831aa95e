// Setup files on Windows: the Win32 file calls, so that every failure keeps the system's own code.
#include "SetupFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>

#include <windows.h>

namespace setup {

namespace {

using namespace FileErrorCode;

std::wstring Native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

QString FolderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

bool IsFolder(const QString& path) {
    const DWORD attributes = ::GetFileAttributesW(Native(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

[[noreturn]] void ThrowError(DWORD error, const QString& path) {
    throw InOutError::FromSystemError(error, IsFolder(FolderOf(path)));
}

// A name in the device namespace, or one of the names that Windows turns into a device in any
// folder and with any extension ("COM1", "nul.eep"). Opening a COM port would change its modem
// lines, and a console or NUL hands out bytes that are no setup; so these are refused before
// they are opened.
bool NamesDevice(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    if (native.startsWith(QLatin1String("\\\\.\\")) || native.startsWith(QLatin1String("\\\\?\\")))
        return !native.startsWith(QLatin1String("\\\\?\\UNC\\")) &&
               !(native.size() > 6 && native.at(5) == QLatin1Char(':'));
    QString name = native.mid(native.lastIndexOf(QLatin1Char('\\')) + 1);
    name = name.left(name.indexOf(QLatin1Char('.'))).trimmed().toUpper();
    static const QStringList kDevices = {QStringLiteral("CON"),    QStringLiteral("PRN"),
                                         QStringLiteral("AUX"),    QStringLiteral("NUL"),
                                         QStringLiteral("CONIN$"), QStringLiteral("CONOUT$"),
                                         QStringLiteral("CLOCK$")};
    if (kDevices.contains(name))
        return true;
    return name.size() == 4 &&
           (name.startsWith(QLatin1String("COM")) || name.startsWith(QLatin1String("LPT"))) &&
           name.at(3) >= QLatin1Char('1') && name.at(3) <= QLatin1Char('9');
}

// Closes the handle on every way out, keeping the error of the call that failed before.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            const DWORD saved = ::GetLastError();
            ::CloseHandle(handle_);
            ::SetLastError(saved);
        }
    }
    HANDLE Get() const { return handle_; }
    // Closes now and reports the close's own result; the handle is gone either way.
    bool Close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

// What stands at path, for the checks before a save: nothing, a file that may be replaced, or
// something that may not (a folder, a device, a read-only file: code 5).
enum class Target { Missing, File };

Target CheckTarget(const QString& path) {
    if (NamesDevice(path))
        throw InOutError(kAccessDenied);
    const DWORD attributes = ::GetFileAttributesW(Native(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return Target::Missing;
        ThrowError(error, path);
    }
    // A folder cannot be replaced by a file, and a write-protected setup file stays protected as
    // it would be if it were written in place.
    if ((attributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DEVICE)) != 0)
        throw InOutError(kAccessDenied);
    return Target::File;
}

// A free name for the new content beside the file it is to replace.
QString TempName(const QString& folder) {
    return folder + QStringLiteral("/.dinsetup-") +
           QString::number(QRandomGenerator::global()->generate(), 16) + QStringLiteral(".tmp");
}

} // namespace

InOutError InOutError::FromSystemError(unsigned long error, bool folderExists) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return InOutError(folderExists ? kFileNotFound : kInvalidFilename);
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
        return InOutError(kInvalidFilename);
    case ERROR_TOO_MANY_OPEN_FILES:
        return InOutError(kTooManyOpenFiles);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return InOutError(kAccessDenied);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return InOutError(kDiskFull);
    default:
        return InOutError(int(error), QStringLiteral("I/O error %1").arg(error));
    }
}

void ReadSetupFile(const QString& path, SetupImageBytes& image) {
    if (NamesDevice(path))
        throw InOutError(kAccessDenied);
    // Reading only, and letting others read and write meanwhile as a POSIX read would: a setup
    // file on a read-only medium or open in another program loads.
    Handle file(::CreateFileW(Native(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A folder opens only for its own calls; its refusal is the access error already.
        ThrowError(error, path);
    }
    // Only a file on a disk holds a setup: a pipe would block the read until some writer came.
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK)
        throw InOutError(kAccessDenied);

    SetupImageBytes got{};
    DWORD total = 0;
    while (total < got.size()) {
        DWORD n = 0;
        if (!::ReadFile(file.Get(), got.data() + total, DWORD(got.size()) - total, &n, nullptr)) {
            const DWORD error = ::GetLastError();
            std::copy_n(got.begin(), total, image.begin());
            ThrowError(error, path);
        }
        if (n == 0)
            break;
        total += n;
    }
    std::copy_n(got.begin(), total, image.begin());
    if (total < got.size())
        throw InOutError(kReadBeyondEnd);
    if (!file.Close())
        ThrowError(::GetLastError(), path);
}

void WriteSetupFile(const QString& path, const SetupImageBytes& image) {
    CheckTarget(path);
    const QString folder = FolderOf(path);

    // The new content goes to a file of its own in the same folder and replaces the old one only
    // once it is complete on disk, so that a failed save never leaves a shortened file.
    QString temp;
    HANDLE created = INVALID_HANDLE_VALUE;
    for (int attempt = 0; created == INVALID_HANDLE_VALUE; ++attempt) {
        temp = TempName(folder);
        created = ::CreateFileW(Native(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 100)
                ThrowError(error, path);
        }
    }

    auto fail = [&](DWORD error) {
        ::DeleteFileW(Native(temp).c_str());
        ThrowError(error, path);
    };
    {
        Handle file(created);
        DWORD done = 0;
        while (done < image.size()) {
            DWORD n = 0;
            if (!::WriteFile(file.Get(), image.data() + done, DWORD(image.size()) - done, &n,
                             nullptr)) {
                const DWORD error = ::GetLastError();
                file.Close();
                fail(error);
            }
            if (n == 0) {
                file.Close();
                ::DeleteFileW(Native(temp).c_str());
                throw InOutError(kDiskFull);
            }
            done += n;
        }
        if (!::FlushFileBuffers(file.Get())) {
            const DWORD error = ::GetLastError();
            file.Close();
            fail(error);
        }
        if (!file.Close())
            fail(::GetLastError());
    }
    // A rename over the old file: it either stays whole or is the new one. ReplaceFileW would
    // keep more of the old file's metadata, but some of its failures leave neither file under
    // the old name.
    if (!::MoveFileExW(Native(temp).c_str(), Native(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        fail(::GetLastError());
}

void CheckSetupFileTarget(const QString& path) {
    const Target target = CheckTarget(path);
    const QString folder = FolderOf(path);
    if (target == Target::File) {
        // The rename needs to delete the old file: another program that holds it open without
        // allowing that would make the save fail at its end.
        Handle file(::CreateFileW(Native(path).c_str(), DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.Get() == INVALID_HANDLE_VALUE)
            ThrowError(::GetLastError(), path);
    }
    // Whether the folder takes a new file is known only by making one; it goes again at once.
    for (int attempt = 0;; ++attempt) {
        Handle probe(::CreateFileW(Native(TempName(folder)).c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE,
                                   nullptr));
        if (probe.Get() != INVALID_HANDLE_VALUE)
            return;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 100)
            ThrowError(error, path);
    }
}

QString ReservedDeviceName(const QString& path) {
    // Windows looks at the name up to its first dot, and ignores blanks before that dot.
    const QString stem = QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0).trimmed();
    static const QRegularExpression device(QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(stem).hasMatch() ? stem.toUpper() : QString();
}

} // namespace setup
