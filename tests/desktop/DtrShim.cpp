// Loaded into the real program (LD_PRELOAD) by the desktop tests. Their unit sits at the far end
// of a pseudo-terminal, which has no modem lines: the system refuses a DTR change on it with
// ENOTTY, and the program would stop at "EscapeCommFunction failure" before its first byte. Here
// a DTR change that the system refuses with ENOTTY counts as done, as on a serial adapter, and
// every DTR change is written to the file DINSETUP_DTR_LOG names ('+' raised, '-' dropped), where
// the test's unit sees it as a unit sees the line. With DINSETUP_DTR_LOG_PORTS set, each change
// is a line of its own naming the terminal it was made on ("+/dev/pts/4"), for a test with several
// units. Every other call, and every other answer, is the system's own.

#include <asm/ioctls.h>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

void Log(int port, char change) {
    const char* path = std::getenv("DINSETUP_DTR_LOG");
    if (path == nullptr || *path == '\0')
        return;
    char text[256] = {change};
    std::size_t length = 1;
    if (std::getenv("DINSETUP_DTR_LOG_PORTS") != nullptr) {
        // One write of one line: a FIFO keeps it whole beside the other ports' lines.
        if (::ttyname_r(port, text + 1, sizeof text - 2) != 0)
            text[1] = '\0';
        length = std::strlen(text);
        text[length++] = '\n';
    }
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (::write(fd, text, length) != ssize_t(length)) {
        // The test then waits in vain and says so.
    }
    ::close(fd);
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    using Ioctl = int (*)(int, unsigned long, ...);
    static const Ioctl next = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    int result = next(fd, request, argument);
    if (request != TIOCMBIS && request != TIOCMBIC)
        return result;
    const int error = errno;
    if (result != 0 && error == ENOTTY)
        result = 0;
    if (result == 0)
        Log(fd, request == TIOCMBIS ? '+' : '-');
    errno = error;
    return result;
}
