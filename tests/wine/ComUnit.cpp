// The unit behind wine's COM1 for the COM port test, on the Linux side of a pseudo-terminal. It
// prints the slave's path on its first line of output and then answers on the master side as a
// radio modem does: once DTR has been raised and dropped again (as the preloaded library records
// it in the DTR log given as its argument, watched with inotify) it sends its text line, and to
// "1" it answers "R" and its 128 bytes of memory (byte i is i * 3 + 1, or the bytes of the file
// DINSETUP_UNIT_MEMORY names, read at every start); "2" starts a programming of eight-byte blocks
// (0xA0, address, six bytes), each answered with ">", up to the end byte 0xFF, after which the
// memory is written back to that file, so a test sees what the unit holds. With
// DINSETUP_UNIT_VANISH set it vanishes on "1" instead, closing its side as a pulled adapter does.
// With DINSETUP_DTR_LOG_PORTS set the log is shared by several units, each line naming its
// terminal, and the unit heeds only its own.
// It ends when its standard input closes, or after a minute.
//
// Built with the host's compiler: it runs on Linux beside the Windows executable under test.

#include "WriteAll.h"

#include <pty.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The DTR changes in the log so far, "+-+" and so on; with port given, only the changes of the
// lines that name that terminal (a log of several ports).
std::string DtrChanges(const char* log, const std::string& port) {
    std::string changes;
    FILE* file = std::fopen(log, "r");
    if (file == nullptr)
        return changes;
    char text[256];
    while (std::fgets(text, sizeof(text), file) != nullptr) {
        if (!port.empty() && std::strstr(text, (" " + port + " ").c_str()) == nullptr)
            continue;
        const size_t n = std::strlen(text);
        if (n >= 2 && (text[n - 2] == '+' || text[n - 2] == '-'))
            changes += text[n - 2];
    }
    std::fclose(file);
    return changes;
}

// The memory a test handed in, or the pattern when there is none.
std::string StartMemory(const char* path) {
    std::string memory(128, '\0');
    for (int i = 0; i < 128; ++i)
        memory[size_t(i)] = char(i * 3 + 1);
    FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr)
        return memory;
    std::string stored(128, '\0');
    const size_t n = std::fread(stored.data(), 1, stored.size(), file);
    std::fclose(file);
    return n == stored.size() ? stored : memory;
}

// Replaces the file in one rename, so that a test never reads half a memory (or half of what was
// heard).
bool StoreBytes(const char* path, const std::string& bytes) {
    if (path == nullptr)
        return true;
    const std::string temporary = std::string(path) + ".new";
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written && std::rename(temporary.c_str(), path) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DTR-LOG\n", argv[0]);
        return 2;
    }
    const char* log = argv[1];
    // Several units share one log (DINSETUP_DTR_LOG_PORTS): the first one makes it, and none
    // empties it under another.
    const bool shared = std::getenv("DINSETUP_DTR_LOG_PORTS") != nullptr;
    const int created = ::open(log, O_WRONLY | O_CREAT | (shared ? 0 : O_TRUNC) | O_CLOEXEC, 0600);
    if (created < 0)
        return 1;
    ::close(created);

    int master = -1;
    int slave = -1;
    char name[256] = {};
    termios raw{};
    ::cfmakeraw(&raw);
    // Raw from the start: until wine sets the line up, a default tty would echo the unit's bytes.
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0)
        return 1;
    std::printf("%s\n", name);
    std::fflush(stdout);

    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, log, IN_MODIFY) < 0)
        return 1;

    const char* memoryFile = std::getenv("DINSETUP_UNIT_MEMORY");
    std::string memory = StartMemory(memoryFile);
    enum class State { Command, Program } state = State::Command;
    std::string block;
    const char* heardFile = std::getenv("DINSETUP_UNIT_HEARD");
    std::string heard;
    const char* answeredText = std::getenv("DINSETUP_UNIT_ANSWERED_BLOCKS");
    const long answeredBlocks = answeredText != nullptr ? std::atol(answeredText) : -1;
    long blocks = 0; // of the programming under way

    size_t pulsesAnswered = 0;
    pollfd watched[3] = {{master, POLLIN, 0}, {watch, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(watched, 3, 60000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return 1;
        if (watched[2].revents != 0)
            return 0;
        if (watched[1].revents != 0) {
            char events[4096];
            if (::read(watch, events, sizeof(events)) < 0 && errno != EAGAIN)
                return 1;
            // A pulse is a raise followed by a drop: the unit starts and says what it is.
            const std::string changes = DtrChanges(log, shared ? std::string(name) : "");
            size_t pulses = 0;
            for (size_t i = 0; i + 1 < changes.size(); ++i)
                if (changes[i] == '+' && changes[i + 1] == '-')
                    ++pulses;
            if (pulses > pulsesAnswered) {
                pulsesAnswered = pulses;
                // The unit starts afresh from its memory: a programming cut short is forgotten,
                // and a test may have given it another setup since.
                memory = StartMemory(memoryFile);
                state = State::Command;
                block.clear();
                if (!WriteAll(master, "DIN radiomodem WINE\r\n"))
                    return 1;
            }
        }
        if ((watched[0].revents & POLLIN) != 0) {
            char bytes[256];
            const ssize_t n = ::read(master, bytes, sizeof(bytes));
            if (n > 0) {
                heard.append(bytes, size_t(n));
                if (!StoreBytes(heardFile, heard))
                    return 1;
            }
            const bool vanish = std::getenv("DINSETUP_UNIT_VANISH") != nullptr;
            for (ssize_t i = 0; i < n; ++i) {
                const auto byte = static_cast<unsigned char>(bytes[i]);
                if (state == State::Program) {
                    if (block.empty() && byte == 0xFF) {
                        state = State::Command;
                        if (!StoreBytes(memoryFile, memory))
                            return 1;
                        continue;
                    }
                    block += char(byte);
                    if (block.size() < 8)
                        continue;
                    const size_t address = static_cast<unsigned char>(block[1]);
                    for (size_t k = 0; k < 6 && address + k < memory.size(); ++k)
                        memory[address + k] = block[2 + k];
                    block.clear();
                    if (answeredBlocks >= 0 && ++blocks > answeredBlocks)
                        continue; // hung: the prompt never comes
                    if (!WriteAll(master, ">"))
                        return 1;
                    continue;
                }
                if (byte == '2') {
                    state = State::Program;
                    block.clear();
                    blocks = 0;
                    if (!WriteAll(master, ">"))
                        return 1;
                    continue;
                }
                if (byte != '1')
                    continue;
                if (vanish) {
                    // Both sides go: the line hangs up for the program.
                    ::close(master);
                    ::close(slave);
                    watched[0].fd = -1;
                    break;
                }
                if (!WriteAll(master, "R" + memory))
                    return 1;
            }
        }
    }
}
