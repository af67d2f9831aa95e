// dinsetup on Linux: the program users and the desktop entry start. It looks at its arguments
// only, then loads the code that does the work into its own process and runs it with the same
// arguments: the command line (dinsetup-cli.so, Qt Core) for a first argument that is not an
// option and for a request for help, whose text names the commands too; otherwise the window
// (dinsetup-window.so). It links nothing but the C library, so that a command loads no window
// system library, and loading rather than starting another program spares the window's start a
// second exec, a few per cent of the window's own start.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <unistd.h>

// Where the loaded code is installed, relative to the folder this binary is installed in.
#ifndef DINSETUP_LOADED_FROM_BINDIR
#define DINSETUP_LOADED_FROM_BINDIR "../lib/dinsetup"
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

// folder/relative/name in path, with the leading ".." of relative taken off folder, an absolute
// path without a trailing slash; false when it does not fit.
bool Join(char (&path)[4096], const char* folder, const char* relative, const char* name) {
    size_t keep = std::strlen(folder);
    while (std::strncmp(relative, "..", 2) == 0 && (relative[2] == '/' || relative[2] == '\0')) {
        while (keep > 0 && folder[keep - 1] != '/')
            --keep;
        if (keep > 0)
            --keep;
        relative += relative[2] == '/' ? 3 : 2;
    }
    const int n = std::snprintf(path, sizeof path, "%.*s%s%s/%s", int(keep), folder,
                                *relative ? "/" : "", relative, name);
    return n > 0 && size_t(n) < sizeof path;
}

// The loader's reason without the file name it begins with.
const char* Reason(const char* loaderError, const char* path) {
    if (loaderError == nullptr)
        return "unknown error";
    const size_t n = std::strlen(path);
    if (std::strncmp(loaderError, path, n) == 0 && std::strncmp(loaderError + n, ": ", 2) == 0)
        return loaderError + n + 2;
    return loaderError;
}

} // namespace

int main(int argc, char** argv) {
    const bool commandLine = (argc > 1 && argv[1][0] != '-') || AsksForHelp(argc, argv);
    const char* name = commandLine ? "dinsetup-cli.so" : "dinsetup-window.so";

    // This binary's own folder, whatever argv[0] says (a symbolic link, a bare name found on
    // PATH): the build folder holds everything side by side, an installation in lib/dinsetup.
    char folder[4096];
    char path[4096];
    std::snprintf(path, sizeof path, "%s", name);
    const char* error = "its own path is too long";
    const ssize_t n = ::readlink("/proc/self/exe", folder, sizeof folder);
    if (n < 0) {
        error = std::strerror(errno);
    } else if (n < ssize_t(sizeof folder)) {
        folder[n] = '\0';
        *std::strrchr(folder, '/') = '\0';
        static const char* const kFolders[] = {"", DINSETUP_LOADED_FROM_BINDIR};
        for (const char* relative : kFolders) {
            if (!Join(path, folder, relative, name)) {
                error = "its own path is too long";
                break;
            }
            // Only what is not there sends us on to the next place; what is there but cannot be
            // loaded is the fault to report.
            if (::access(path, F_OK) != 0) {
                error = std::strerror(errno);
                if (errno == ENOENT || errno == ENOTDIR)
                    continue;
                break;
            }
            // Bound lazily and seen by what it loads later, as a program's own libraries are.
            void* loaded = ::dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
            using Run = int (*)(int, char**);
            const auto run =
                loaded ? reinterpret_cast<Run>(::dlsym(loaded, "dinsetup_run")) : nullptr;
            if (run == nullptr) {
                error = Reason(::dlerror(), path);
                break;
            }
            return run(argc, argv);
        }
    }
    std::fprintf(stderr, "dinsetup: the %s program %s cannot be started: %s\n",
                 commandLine ? "command-line" : "window", path, error);
    return 1;
}
