// The journal's appends on Windows: a handle with append access only for the line, so that each
// write lands at the end of the file whoever else appends.
#include "JournalFile.h"

#include <QDir>

#include <windows.h>

namespace setup {

namespace {

std::wstring Native(const QString& path) {
    return QDir::toNativeSeparators(path).toStdWString();
}

// The last byte of the file, looked at through a handle of its own: the append handle has no
// file position to read from.
bool EndsWithoutLineFeed(const std::wstring& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool cut = false;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        LARGE_INTEGER last{};
        last.QuadPart = size.QuadPart - 1;
        char byte = '\n';
        DWORD n = 0;
        if (::SetFilePointerEx(file, last, nullptr, FILE_BEGIN) &&
            ::ReadFile(file, &byte, 1, &n, nullptr) && n == 1)
            cut = byte != '\n';
    }
    ::CloseHandle(file);
    return cut;
}

} // namespace

std::optional<InOutError> AppendJournalLine(const QString& path, QByteArray line) {
    const std::wstring name = Native(path);
    const HANDLE file = ::CreateFileW(name.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return InOutError::FromSystemError(::GetLastError(), true);
    if (EndsWithoutLineFeed(name))
        line.prepend('\n');

    DWORD error = ERROR_SUCCESS;
    DWORD n = 0;
    if (!::WriteFile(file, line.constData(), DWORD(line.size()), &n, nullptr))
        error = ::GetLastError();
    else if (n != DWORD(line.size()))
        // Only part of it went: the reader skips that piece as a damaged line, and the next
        // append starts on a line of its own.
        error = ERROR_DISK_FULL;
    else if (!::FlushFileBuffers(file))
        error = ::GetLastError();
    if (!::CloseHandle(file) && error == ERROR_SUCCESS)
        error = ::GetLastError();
    if (error == ERROR_SUCCESS)
        return std::nullopt;
    return InOutError::FromSystemError(error, true);
}

void SyncJournalFolder(const QString&) {
    // NTFS keeps its folders in its own log, and flushing a folder's handle needs rights an
    // operator does not have: the flushed file is as far as a program can take it.
}

} // namespace setup
