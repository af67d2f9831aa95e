#include "cli/Front.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

// The window program's path relative to the folder this binary is installed in.
#ifndef DINSETUP_WINDOW_FROM_BINDIR
#define DINSETUP_WINDOW_FROM_BINDIR "../libexec/dinsetup/dinsetup-window"
#endif

namespace cli {

namespace {

// This binary's own path, whatever argv[0] says (a symbolic link, a bare name found on PATH).
QString OwnPath(QString& error) {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return {};
    }
    if (n >= ssize_t(sizeof buffer - 1)) {
        error = QStringLiteral("its own path is too long");
        return {};
    }
    return QFile::decodeName(QByteArray(buffer, int(n)));
}

} // namespace

QStringList WindowProgramCandidates(const QString& exe) {
    const QString dir = QFileInfo(exe).absolutePath();
    return {dir + QStringLiteral("/dinsetup-window"),
            QDir::cleanPath(dir + QLatin1Char('/') + QStringLiteral(DINSETUP_WINDOW_FROM_BINDIR))};
}

int StartWindowProgram(int, char** argv) {
    // The window takes over this process (same pid, environment, descriptors and signals), with
    // the arguments as given, so its texts still name the program as the operator called it.
    QString error;
    const QString exe = OwnPath(error);
    QString tried = QStringLiteral("dinsetup-window");
    if (!exe.isEmpty()) {
        for (const QString& candidate : WindowProgramCandidates(exe)) {
            tried = candidate;
            const QByteArray path = QFile::encodeName(candidate);
            ::execv(path.constData(), argv);
            error = QString::fromLocal8Bit(std::strerror(errno));
            // Only a program that is not there sends us on to the next place; one that is there
            // but cannot run is the fault to report.
            if (errno != ENOENT && errno != ENOTDIR)
                break;
        }
    }
    std::fprintf(stderr, "dinsetup: the window program %s cannot be started: %s\n",
                 qPrintable(tried), qPrintable(error));
    return 1;
}

} // namespace cli
