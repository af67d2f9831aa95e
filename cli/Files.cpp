/*
 * Wraps the reading, checking and writing of setup files for the commands, turning a
 * setup::InOutError into a printed line and a false result. The other functions work on images
 * already loaded: they insist on a master, compare two images, or settle which bytes go to a unit.
 * Failures are worded in one place, FileErrorText, so callers need only stop.
 */
#include "cli/Files.h"

#include "setup/SetupFile.h"

#include <QFile>

#include <sys/stat.h>

namespace cli {

// Gives the words for what a path is when it is something other than a regular file. Empty means
// either a regular file or a path that stat could not look up, so it does not prove that the file
// exists. Links are followed: a link to a directory counts as a directory.
QString NotAFile(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return QString();
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("en mappe");
    if (S_ISFIFO(st.st_mode))
        return QStringLiteral("en FIFO");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        return QStringLiteral("en enhed");
    return QStringLiteral("ikke en almindelig fil");
}

QByteArray FileErrorText(const QString& path, const QString& message) {
    QString text = QStringLiteral("dinsetup: %1: %2.").arg(path, message);
    const QString device = setup::ReservedDeviceName(path);
    const QString what = NotAFile(path);
    // At most one hint is added, and a reserved device name goes before the kind of file. A plain
    // missing file gets neither, only the path and the message.
    if (!device.isEmpty())
        text += QStringLiteral(" (Windows giver navnet %1 til en enhed, også med en endelse; vælg "
                               "et andet filnavn)")
                    .arg(device);
    else if (!what.isEmpty())
        text += QStringLiteral(" (%1 er %2, ikke en opsætningsfil)").arg(path, what);
    return Utf8Line(text);
}

// On false the error is already printed, and the caller should not go on with image.
bool Load(const QString& path, setup::SetupImageBytes& image, const Streams& streams) {
    try {
        setup::ReadSetupFile(path, image);
        return true;
    } catch (const setup::InOutError& e) {
        streams.err(FileErrorText(path, e.Message()));
        return false;
    }
}

// Lets a command find a bad target before it does its work. It does not replace the check of
// Save's result, since the write itself can still fail.
bool CanWrite(const QString& path, const Streams& streams) {
    try {
        setup::CheckSetupFileTarget(path);
        return true;
    } catch (const setup::InOutError& e) {
        streams.err(FileErrorText(path, e.Message()));
        return false;
    }
}

bool Save(const QString& path, const setup::SetupImageBytes& image, const Streams& streams) {
    try {
        setup::WriteSetupFile(path, image);
        return true;
    } catch (const setup::InOutError& e) {
        streams.err(FileErrorText(path, e.Message()));
        return false;
    }
}

std::optional<setup::Setup> MasterOf(const QString& path, const setup::SetupImageBytes& file,
                                     const Streams& streams) {
    // The mode is taken from the setup that ShowImage makes of the bytes, and that same setup is
    // what the caller gets.
    const setup::Setup master = setup::ShowImage(file, setup::WindowStartSetup());
    if (master.mode != setup::Mode::Master) {
        streams.err(Utf8Line(
            QStringLiteral("dinsetup: %1: filen er ikke en master, men en slave.").arg(path)));
        return std::nullopt;
    }
    return master;
}

// The range limits both the comparison and its wording, so bytes outside it can differ and the
// result is still kDone.
int Compared(const setup::SetupImageBytes& a, const setup::SetupImageBytes& b, const QString& nameA,
             const QString& nameB, setup::ByteRange range, const Streams& streams) {
    const std::vector<setup::Difference> differences = setup::CompareImages(a, b, range);
    streams.out(Utf8Line(setup::ComparisonText(differences, nameA, nameB, range)));
    return differences.empty() ? kDone : kDifferent;
}

Option AsWindowOption() {
    return {{QStringLiteral("as-window")},
            {},
            QStringLiteral("send what the window would send after loading the file,\n"
                           "where that differs from the file, and check against it")};
}

// Three outcomes: the file as it is, the window's version when --as-window allows it, or nothing,
// with the differences printed. The flag in ToSend tells whether the bytes are the window's and
// not the file's.
std::optional<ToSend> WhatToSend(const QString& path, const setup::SetupImageBytes& file,
                                 bool asWindow, const Streams& streams) {
    const setup::SetupImageBytes programmed = setup::ProgrammedImage(file);
    const std::vector<setup::Difference> changes =
        setup::CompareImages(file, programmed, setup::kProgrammedBytes);
    // Only differences within kProgrammedBytes count. When there are none the file's own bytes are
    // returned, not the window's copy, which may differ outside that range.
    if (changes.empty())
        return ToSend{file, false};
    if (asWindow)
        return ToSend{programmed, true};
    // A check against the file would then find differences the operator did not make: the
    // file is refused before anything reaches the unit.
    streams.err(Utf8Line(QStringLiteral("dinsetup: %1: vinduet ville ændre filen, før den "
                                        "sendes; intet er sendt til enheden.")
                             .arg(path)) +
                Utf8Line(setup::ComparisonText(changes, QStringLiteral("filen"),
                                               QStringLiteral("vinduets udgave"),
                                               setup::kProgrammedBytes)) +
                Utf8Line(QStringLiteral("Med --as-window sendes vinduets udgave, og "
                                        "kontrollen sammenligner med den.")));
    return std::nullopt;
}

} // namespace cli
