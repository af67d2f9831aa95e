#include "cli/Front.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/wait.h>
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

int RunWindowProgram(int argc, char** argv) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::fprintf(stderr, "dinsetup: the window program cannot be started: %s\n",
                     std::strerror(errno));
        return 1;
    }
    if (child == 0)
        ::_exit(StartWindowProgram(argc, argv));
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int RunWindowJob(const QStringList& arguments) {
    std::vector<QByteArray> words{QByteArrayLiteral("dinsetup")};
    for (const QString& argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The child inherits the environment at the fork; this process's own is put back after.
    const bool had = qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
    const QByteArray before = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const int code = RunWindowProgram(int(words.size()), argv.data());
    if (had)
        qputenv("QT_QPA_PLATFORM", before);
    else
        qunsetenv("QT_QPA_PLATFORM");
    return code;
}

} // namespace cli
