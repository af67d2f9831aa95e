// dinsetup on Linux: the program users and the desktop entry start. It looks at its arguments
// only and hands its process (same pid, arguments, environment, open files and signals) to the
// program that does the work: the command line (dinsetup-cli, Qt Core) for a first argument that
// is not an option and for a request for help, whose text names the commands too; otherwise the
// window (dinsetup-window). It links nothing but the C library, so that the window's start pays
// for one exec and no more, and a command loads no window system library.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

// Where the other programs are installed, relative to the folder this binary is installed in.
#ifndef DINSETUP_LIBEXEC_FROM_BINDIR
#define DINSETUP_LIBEXEC_FROM_BINDIR "../libexec/dinsetup"
#endif

namespace {

// The options that ask for the help, as the window's command line takes them.
bool AsksForHelp(int argc, char** argv) {
    static const char* const kHelp[] = {"--help", "-h", "-?", "--help-all"};
    for (int i = 1; i < argc; ++i) {
        for (const char* help : kHelp)
            if (std::strcmp(argv[i], help) == 0)
                return true;
    }
    return false;
}

// folder/relative/program in path, with the leading ".." of relative taken off folder, an
// absolute path without a trailing slash; false when it does not fit.
bool Join(char (&path)[4096], const char* folder, const char* relative, const char* program) {
    size_t keep = std::strlen(folder);
    while (std::strncmp(relative, "..", 2) == 0 && (relative[2] == '/' || relative[2] == '\0')) {
        while (keep > 0 && folder[keep - 1] != '/')
            --keep;
        if (keep > 0)
            --keep;
        relative += relative[2] == '/' ? 3 : 2;
    }
    const int n = std::snprintf(path, sizeof path, "%.*s%s%s/%s", int(keep), folder,
                                *relative ? "/" : "", relative, program);
    return n > 0 && size_t(n) < sizeof path;
}

} // namespace

int main(int argc, char** argv) {
    const bool commandLine = (argc > 1 && argv[1][0] != '-') || AsksForHelp(argc, argv);
    const char* program = commandLine ? "dinsetup-cli" : "dinsetup-window";

    // This binary's own folder, whatever argv[0] says (a symbolic link, a bare name found on
    // PATH): the build folder holds the programs side by side, an installation in libexec.
    char folder[4096];
    char path[4096];
    std::snprintf(path, sizeof path, "%s", program);
    const char* error = "its own path is too long";
    const ssize_t n = ::readlink("/proc/self/exe", folder, sizeof folder);
    if (n < 0) {
        error = std::strerror(errno);
    } else if (n < ssize_t(sizeof folder)) {
        folder[n] = '\0';
        *std::strrchr(folder, '/') = '\0';
        static const char* const kFolders[] = {"", DINSETUP_LIBEXEC_FROM_BINDIR};
        for (const char* relative : kFolders) {
            if (!Join(path, folder, relative, program)) {
                error = "its own path is too long";
                break;
            }
            ::execv(path, argv);
            error = std::strerror(errno);
            // Only a program that is not there sends us on to the next place; one that is there
            // but cannot run is the fault to report.
            if (errno != ENOENT && errno != ENOTDIR)
                break;
        }
    }
    std::fprintf(stderr, "dinsetup: the %s program %s cannot be started: %s\n",
                 commandLine ? "command-line" : "window", path, error);
    return 1;
}
