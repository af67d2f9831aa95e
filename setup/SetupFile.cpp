/*
 * Turns failed file operations into exceptions with operator messages, builds and creates the
 * setup folder's path and, outside Windows, keeps the one process-wide pointer through which setup
 * files reach the system calls.
 */
#include "SetupFile.h"

#include <QDir>

#include <cerrno>

namespace setup {

namespace {

using namespace FileErrorCode;

#ifndef _WIN32
FileCalls systemCalls;
// Never null: SetFileCalls puts systemCalls back when given nullptr, so InstalledFileCalls can
// dereference it unchecked.
FileCalls* installedCalls = &systemCalls;
#endif

} // namespace

InOutError::InOutError(int code) : InOutError(code, MessageFor(code)) {}

// The text is stored as UTF-8, which Message() decodes again from what().
InOutError::InOutError(int code, const QString& message)
    : std::runtime_error(message.toStdString()), code_(code) {}

QString InOutError::MessageFor(int code) {
    switch (code) {
    case kFileNotFound:
        return QStringLiteral("File not found");
    case kInvalidFilename:
        return QStringLiteral("Invalid filename");
    case kTooManyOpenFiles:
        return QStringLiteral("Too many open files");
    case kAccessDenied:
        return QStringLiteral("File access denied");
    case kReadBeyondEnd:
        return QStringLiteral("Read beyond end of file");
    case kDiskFull:
        return QStringLiteral("Disk full");
    default:
        return QStringLiteral("I/O error %1").arg(code);
    }
}

InOutError InOutError::FromErrno(int err, bool folderExists) {
    switch (err) {
    case ENOENT:
        // ENOENT is the same for a missing file and a missing folder; folderExists tells them
        // apart.
        return InOutError(folderExists ? kFileNotFound : kInvalidFilename);
    case EMFILE:
    case ENFILE:
        return InOutError(kTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
        return InOutError(kAccessDenied);
    case ENOSPC:
        return InOutError(kDiskFull);
    default:
        // Passes its own text to bypass MessageFor, which would read EIO (5) as kAccessDenied.
        // Code() still returns 5.
        return InOutError(err, QStringLiteral("I/O error %1").arg(err));
    }
}

QString SetupFolder(const QString& startDir) {
    // Avoids a doubled slash: "/" gives "/dinops", "/home" gives "/home/dinops".
    if (startDir.endsWith(QLatin1Char('/'))) {
        return startDir + QStringLiteral("dinops");
    }
    return startDir + QStringLiteral("/dinops");
}

void EnsureSetupFolder(const QString& startDir) {
    // The dialog opens all the same when the folder cannot be made; it then shows a folder of
    // the platform's choosing.
    QDir().mkpath(SetupFolder(startDir));
}

#ifndef _WIN32
// Takes no ownership: calls must outlive its installation, and passing the returned pointer back
// restores the earlier state.
FileCalls* SetFileCalls(FileCalls* calls) {
    FileCalls* previous = installedCalls;
    installedCalls = calls != nullptr ? calls : &systemCalls;
    return previous;
}

FileCalls& InstalledFileCalls() {
    return *installedCalls;
}
#endif

} // namespace setup
