#pragma once

#include "SetupImage.h"

#include <QString>

#include <stdexcept>

namespace setup {

// A failed file operation with the code that selects its message: 2 "File not found",
// 3 "Invalid filename", 4 "Too many open files", 5 "File access denied", 100 "Read beyond end of
// file", 101 "Disk full", any other "I/O error n".
class InOutError : public std::runtime_error {
public:
    explicit InOutError(int code);
    int Code() const { return code_; }
    QString Message() const { return QString::fromUtf8(what()); }
    static QString MessageFor(int code);

private:
    int code_;
};

// The folder below the start directory that both file dialogs open in.
QString SetupFolder(const QString& startDir);
// Creates the setup folder with its missing parents; a failure is not reported.
void EnsureSetupFolder(const QString& startDir);

// Reads the first 128 bytes of path into image. Throws InOutError; a short file leaves the bytes
// it held at the start of image and the rest of image unchanged.
void ReadSetupFile(const QString& path, SetupImageBytes& image);
// Replaces path with the 128 bytes of image, atomically: a failed save leaves an existing file as
// it was. Throws InOutError.
void WriteSetupFile(const QString& path, const SetupImageBytes& image);

} // namespace setup
