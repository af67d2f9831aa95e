// An operator at a console, for the Windows tests of what dinsetup.exe asks: runs a program on a
// new pseudo-terminal of its own (its controlling terminal, standard input and error; wine makes
// a Windows console of it) and types each answer once the screen shows what it waits for.
//
//   console-operator [--stdout FILE] [--screen FILE] [--timeout SECONDS]
//                    [--await TEXT | --await-bytes N:FILE | --type BYTES]...
//                    -- PROGRAM [ARGUMENTS...]
//
// The steps run in order. --await waits until the screen, from where the last awaited text ended,
// shows TEXT; --await-bytes until FILE holds at least N bytes (what a unit on the far side of a
// port has heard, say: something the screen does not show); --type writes BYTES to the terminal
// as keys (\r is Enter, \x03 is Ctrl+C, \\ a backslash). The screen is what the program wrote to
// the terminal with the console's cursor and erase sequences taken out and its cursor moves over
// blanks written as blanks. Standard output goes to FILE with --stdout (otherwise to the terminal
// too), and --screen keeps the screen in a file. Ends with the program's exit code once it has
// ended, or with 124 and what the screen showed when a step or the end takes longer than the
// time-out (60 s by default).
//
// Built with the host's compiler: it runs on Linux and starts wine.

#include "WriteAll.h"

#include <pty.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Step {
    enum class Kind { Await, AwaitBytes, Type } kind = Kind::Type;
    std::string text;    // the text awaited, the file, or the keys
    long long bytes = 0; // what the file must hold
};

// Whether the file holds at least bytes; a file not there yet holds nothing.
bool Holds(const std::string& path, long long bytes) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_size >= bytes;
}

std::string Unescape(const char* text) {
    std::string bytes;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '\\' || p[1] == '\0') {
            bytes += *p;
            continue;
        }
        ++p;
        switch (*p) {
        case 'r':
            bytes += '\r';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 'x':
            if (std::isxdigit(static_cast<unsigned char>(p[1])) &&
                std::isxdigit(static_cast<unsigned char>(p[2]))) {
                bytes += static_cast<char>(std::strtol(std::string(p + 1, 2).c_str(), nullptr, 16));
                p += 2;
            } else {
                bytes += 'x';
            }
            break;
        default:
            bytes += *p;
            break;
        }
    }
    return bytes;
}

// Turns the terminal's bytes into the text a person sees written: control sequences go, a move
// of the cursor to the right over n cells is n blanks (the console writes runs of blanks so).
class Screen {
public:
    void Add(const char* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i)
            Take(bytes[i]);
    }
    const std::string& Text() const { return text_; }

private:
    void Take(char c) {
        if (escape_.empty()) {
            if (c == '\x1b')
                escape_ += c;
            else
                text_ += c;
            return;
        }
        escape_ += c;
        if (escape_.size() == 2) {
            if (c != '[' && c != ']')
                escape_.clear(); // a two-byte sequence
            return;
        }
        if (escape_[1] == ']') { // an operating system command ends with BEL or ESC backslash
            if (c == '\a' || (c == '\\' && escape_[escape_.size() - 2] == '\x1b'))
                escape_.clear();
            return;
        }
        if (c >= 0x40 && c <= 0x7e) {
            if (c == 'C') {
                const int cells = escape_.size() > 3 ? std::atoi(escape_.c_str() + 2) : 1;
                text_.append(size_t(cells > 0 ? cells : 1), ' ');
            }
            escape_.clear();
        }
    }

    std::string text_;
    std::string escape_;
};

void Keep(const char* path, const std::string& text) {
    if (path == nullptr)
        return;
    if (FILE* file = std::fopen(path, "wb")) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

int childEnded[2] = {-1, -1};

extern "C" void OnChildEnded(int) {
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(childEnded[1], "x", 1);
    errno = saved;
}

int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--stdout FILE] [--screen FILE] [--timeout SECONDS] "
                 "[--await TEXT | --await-bytes N:FILE | --type BYTES]... -- PROGRAM "
                 "[ARGUMENTS...]\n",
                 self);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const char* stdoutPath = nullptr;
    const char* screenPath = nullptr;
    int timeoutSeconds = 60;
    std::vector<Step> steps;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--")
            break;
        if (i + 1 >= argc)
            return Usage(argv[0]);
        const char* value = argv[++i];
        if (option == "--stdout")
            stdoutPath = value;
        else if (option == "--screen")
            screenPath = value;
        else if (option == "--timeout")
            timeoutSeconds = std::atoi(value);
        else if (option == "--await")
            steps.push_back({Step::Kind::Await, value});
        else if (option == "--await-bytes") {
            char* end = nullptr;
            const long long bytes = std::strtoll(value, &end, 10);
            if (end == value || *end != ':' || end[1] == '\0' || bytes < 0)
                return Usage(argv[0]);
            steps.push_back({Step::Kind::AwaitBytes, end + 1, bytes});
        } else if (option == "--type")
            steps.push_back({Step::Kind::Type, Unescape(value)});
        else
            return Usage(argv[0]);
    }
    if (i + 1 >= argc || timeoutSeconds <= 0)
        return Usage(argv[0]);
    char** program = argv + i + 1;

    int out = -1;
    if (stdoutPath != nullptr) {
        out = ::open(stdoutPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) {
            std::perror(stdoutPath);
            return 125;
        }
    }

    // The program's end wakes the wait below: the handler only writes to a pipe.
    if (::pipe2(childEnded, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("pipe2");
        return 125;
    }
    struct sigaction action {};
    action.sa_handler = OnChildEnded;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCHLD, &action, nullptr);

    // Wide enough that no question wraps: the console breaks long lines at its width.
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 400;
    // A new terminal's own mode, as a shell leaves it for the program it starts: wine's console
    // takes it over at the program's first read, keeping Ctrl+C the terminal's interrupt, which
    // is how wine hands Ctrl+C on as the console's control event. Only Enter is kept as typed
    // (\r, not turned into a line feed): the console takes over a moment after the question is
    // on the screen, and an answer typed in between waits in the terminal's line until then.
    // Nothing is echoed but by the console.
    termios mode{};
    {
        int probeMaster = -1;
        int probeSlave = -1;
        if (::openpty(&probeMaster, &probeSlave, nullptr, nullptr, nullptr) != 0 ||
            ::tcgetattr(probeSlave, &mode) != 0) {
            std::perror("openpty");
            return 125;
        }
        ::close(probeMaster);
        ::close(probeSlave);
    }
    mode.c_iflag &= ~tcflag_t(ICRNL);
    mode.c_lflag &= ~tcflag_t(ECHO);
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, &mode, &size);
    if (child < 0) {
        std::perror("forkpty");
        return 125;
    }
    if (child == 0) {
        if (out >= 0)
            ::dup2(out, STDOUT_FILENO);
        ::execvp(program[0], program);
        std::perror(program[0]);
        _exit(127);
    }
    if (out >= 0)
        ::close(out);

    Screen screen;
    size_t from = 0; // where the next awaited text is looked for
    size_t step = 0;
    bool ended = false;
    int status = 0;
    auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    const auto fail = [&](const std::string& what) {
        std::fprintf(stderr, "console-operator: %s after %d s; the screen showed:\n%s\n",
                     what.c_str(), timeoutSeconds, screen.Text().c_str());
        Keep(screenPath, screen.Text());
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return 124;
    };

    // The program has ended and its console has said all it will once every holder of the
    // terminal's other side has closed it: the read says EIO then.
    for (;;) {
        // The steps that can be taken now.
        while (step < steps.size()) {
            const Step& next = steps[step];
            if (next.kind == Step::Kind::Await) {
                const size_t found = screen.Text().find(next.text, from);
                if (found == std::string::npos)
                    break;
                from = found + next.text.size();
            } else if (next.kind == Step::Kind::AwaitBytes) {
                if (!Holds(next.text, next.bytes))
                    break;
            } else if (!WriteAll(master, next.text)) {
                return fail("typing failed: " + std::string(std::strerror(errno)));
            }
            ++step;
            deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            if (step < steps.size() && steps[step].kind == Step::Kind::AwaitBytes)
                return fail(steps[step].text + " did not come to hold " +
                            std::to_string(steps[step].bytes) + " bytes");
            if (step < steps.size())
                return fail("\"" + steps[step].text + "\" did not appear");
            if (!ended)
                return fail("the program did not end");
            break; // ended, and something else keeps the terminal open: what came is all
        }
        // A file gives no sign when it grows: it is looked at again every 20 ms.
        if (step < steps.size() && steps[step].kind == Step::Kind::AwaitBytes)
            left = std::min(left, std::chrono::milliseconds(20));
        pollfd watch[2] = {{master, POLLIN, 0}, {childEnded[0], POLLIN, 0}};
        const int ready = ::poll(watch, 2, int(left.count()));
        if (ready < 0 && errno != EINTR)
            return fail("poll failed");
        if (ready <= 0)
            continue;
        if (watch[1].revents != 0) {
            char drained[16];
            while (::read(childEnded[0], drained, sizeof drained) > 0) {
            }
            if (!ended && ::waitpid(child, &status, WNOHANG) == child)
                ended = true;
        }
        if (watch[0].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (!ended)
                ::waitpid(child, &status, 0); // bounded: nothing holds the terminal any more
            break;
        }
        screen.Add(buffer, size_t(n));
    }
    ::close(master);
    Keep(screenPath, screen.Text());
    if (step < steps.size()) {
        std::fprintf(stderr,
                     "console-operator: the program ended before \"%s\"; the screen "
                     "showed:\n%s\n",
                     steps[step].text.c_str(), screen.Text().c_str());
        return 124;
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
