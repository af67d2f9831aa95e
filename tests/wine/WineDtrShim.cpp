// Preloaded into wine (LD_PRELOAD) by the COM port test, to make the pseudo-terminal behind COM1
// behave as a serial adapter under Windows does:
// - Wine drives a COM port's modem lines with TIOCMGET and TIOCMSET (and TIOCMBIS, TIOCMBIC), which
//   a pseudo-terminal refuses: EscapeCommFunction would fail with error 50 before the first byte.
//   On a pseudo-terminal's slave side these calls are answered here from lines kept for it (all
//   down until the port is set up), and every change of DTR is appended to the file
//   DINSETUP_DTR_LOG names, one line each: the monotonic clock's seconds and '+' (raised) or '-'
//   (dropped). The unit at the far end and the test read the line from there.
// - A pseudo-terminal whose far side has gone (the unit closed it, as a pulled adapter vanishes)
//   refuses TIOCMGET here with EIO, as an adapter's driver fails its calls once it is pulled out.
// - Windows opens a COM port for one program at a time and refuses a second open with access
//   denied. Wine leaves that to the device, and a pseudo-terminal lets root open it any number of
//   times; so in the wine server, which opens the devices, a second open of a slave that is still
//   open fails with EACCES, which wine reports as error 5.
// Every other call, and every other descriptor, gets the system's own answer.

#include <asm/ioctls.h>
#include <asm/termios.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The modem lines of each pseudo-terminal (by its number), down until wine sets the port up.
constexpr unsigned int kTerminals = 256;
int lines[kTerminals] = {};

unsigned int TerminalOf(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return 0;
    return (((::major(info.st_rdev) - 136) << 8) | ::minor(info.st_rdev)) % kTerminals;
}

bool IsPtySlave(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    // Unix 98 pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143.
    const unsigned int major = ::major(info.st_rdev);
    return major >= 136 && major <= 143;
}

void LogDtr(int terminal, bool raised) {
    const char* path = std::getenv("DINSETUP_DTR_LOG");
    if (path == nullptr || *path == '\0')
        return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // With several ports (DINSETUP_DTR_LOG_PORTS) the line names its terminal before the change.
    char port[200] = {};
    if (std::getenv("DINSETUP_DTR_LOG_PORTS") != nullptr) {
        port[0] = ' ';
        if (::ttyname_r(terminal, port + 1, sizeof(port) - 1) != 0)
            port[0] = '\0';
    }
    char text[256];
    const int n =
        std::snprintf(text, sizeof(text), "%lld.%09ld%s %c\n", static_cast<long long>(now.tv_sec),
                      now.tv_nsec, port, raised ? '+' : '-');
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::write(fd, text, static_cast<size_t>(n)) != n) {
        // The unit then waits in vain and the test says so.
    }
    ::close(fd);
}

void SetLines(int fd, int next) {
    int& held = lines[TerminalOf(fd)];
    if (((held ^ next) & TIOCM_DTR) != 0)
        LogDtr(fd, (next & TIOCM_DTR) != 0);
    held = next;
}

// The open slaves in the wine server: descriptor and device.
struct Held {
    int fd = -1;
    dev_t device = 0;
};
Held held[64];

bool InWineServer() {
    static const int server = [] {
        char exe[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        const char* name = n > 0 ? std::strrchr(exe, '/') : nullptr;
        return name != nullptr && std::strncmp(name + 1, "wineserver", 10) == 0 ? 1 : 0;
    }();
    return server == 1;
}

template <typename Next> Next Following(const char* name) {
    return reinterpret_cast<Next>(dlsym(RTLD_NEXT, name));
}

int Close(int fd) {
    using CloseCall = int (*)(int);
    static const CloseCall next = Following<CloseCall>("close");
    return next(fd);
}

// A slave opened a second time is refused; the first open holds it until it is closed.
int Opened(int fd) {
    if (fd < 0 || !InWineServer() || !IsPtySlave(fd))
        return fd;
    struct stat info {};
    ::fstat(fd, &info);
    for (const Held& h : held) {
        if (h.fd >= 0 && h.fd != fd && h.device == info.st_rdev) {
            Close(fd);
            errno = EACCES;
            return -1;
        }
    }
    for (Held& h : held) {
        if (h.fd < 0) {
            h = {fd, info.st_rdev};
            break;
        }
    }
    return fd;
}

// The server never takes a terminal it opens as its own: the far side's hang-up would send it
// SIGHUP, on which it dumps its objects.
int ServerFlags(int flags) {
    return InWineServer() ? flags | O_NOCTTY : flags;
}

mode_t ModeArgument(int flags, va_list arguments) {
    const bool withMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return withMode ? mode_t(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    using OpenCall = int (*)(const char*, int, ...);
    static const OpenCall next = Following<OpenCall>("open");
    return Opened(next(path, ServerFlags(flags), mode));
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    using OpenCall = int (*)(const char*, int, ...);
    static const OpenCall next = Following<OpenCall>("open64");
    return Opened(next(path, ServerFlags(flags), mode));
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    using OpenatCall = int (*)(int, const char*, int, ...);
    static const OpenatCall next = Following<OpenatCall>("openat");
    return Opened(next(dir, path, ServerFlags(flags), mode));
}

extern "C" int openat64(int dir, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    using OpenatCall = int (*)(int, const char*, int, ...);
    static const OpenatCall next = Following<OpenatCall>("openat64");
    return Opened(next(dir, path, ServerFlags(flags), mode));
}

extern "C" int close(int fd) {
    for (Held& h : held)
        if (h.fd == fd)
            h.fd = -1;
    return Close(fd);
}

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    using Ioctl = int (*)(int, unsigned long, ...);
    static const Ioctl next = Following<Ioctl>("ioctl");

    const bool modemCall =
        request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (!modemCall || argument == nullptr || !IsPtySlave(fd))
        return next(fd, request, argument);
    int* bits = static_cast<int*>(argument);
    const int current = lines[TerminalOf(fd)];
    switch (request) {
    case TIOCMGET: {
        // With the far side gone the lines cannot be read, as with a pulled adapter.
        pollfd line{fd, POLLIN, 0};
        if (::poll(&line, 1, 0) == 1 && (line.revents & POLLHUP) != 0) {
            errno = EIO;
            return -1;
        }
        // DSR and CTS up, as a unit that is there and listening shows them.
        *bits = current | TIOCM_DSR | TIOCM_CTS | TIOCM_CAR;
        break;
    }
    case TIOCMSET:
        SetLines(fd, *bits & (TIOCM_DTR | TIOCM_RTS));
        break;
    case TIOCMBIS:
        SetLines(fd, current | (*bits & (TIOCM_DTR | TIOCM_RTS)));
        break;
    case TIOCMBIC:
        SetLines(fd, current & ~*bits);
        break;
    }
    return 0;
}
