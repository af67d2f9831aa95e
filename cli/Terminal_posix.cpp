/*
 * Turns stop signals into Qt signals and reads standard input one request at a time. OnSignal
 * writes the signal's number as one byte into a pipe kept in file-level state; a notifier on the
 * read end then runs Drain in the event loop, which keeps the first number and emits caught. For
 * input, Want arms a notifier, and Deliver disarms it, makes one read and emits received or ended.
 */
#include "cli/Terminal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace cli {

namespace {

// One watcher per process: the handler has nowhere else to find its pipe.
int writeEnd = -1;
int readEnd = -1;
std::vector<std::pair<int, struct sigaction>> previous;

// Runs in signal context, so it calls only write, which is async-signal-safe. The interrupted code
// may be about to look at errno, hence the restore.
extern "C" void OnSignal(int signalNumber) {
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    // A full pipe already holds a signal that is waiting to be read.
    [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
    errno = saved;
}

} // namespace

void PrepareStandardStreams() {}

void WriteStandard(std::FILE* stream, const QByteArray& utf8) {
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream);
    std::fflush(stream);
}

std::vector<int> StopSignals() {
    return {SIGINT, SIGTERM, SIGHUP};
}

bool IsTerminal(int fd) {
    return ::isatty(fd) == 1;
}

SignalWatcher::SignalWatcher(const std::vector<int>& signalNumbers, QObject* parent)
    : QObject(parent) {
    int fds[2];
    // Both ends are non-blocking: the handler must not hang on a full pipe, and the loop in Drain
    // ends when a read finds the pipe empty.
    if (writeEnd >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = fds[0];
    writeEnd = fds[1];
    auto* notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &SignalWatcher::Drain);
    notifier_ = notifier;

    for (const int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        // The waits restart their system calls; the default comes back for a second signal.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        struct sigaction old {};
        if (::sigaction(number, &action, &old) == 0)
            previous.emplace_back(number, old);
    }
}

SignalWatcher::~SignalWatcher() {
    if (notifier_ == nullptr)
        return;
    // The old actions go back before the pipe closes, or a late signal would make OnSignal write
    // to a closed descriptor.
    for (const auto& [number, action] : previous)
        ::sigaction(number, &action, nullptr);
    previous.clear();
    delete notifier_;
    notifier_ = nullptr;
    ::close(readEnd);
    ::close(writeEnd);
    readEnd = -1;
    writeEnd = -1;
}

int SignalWatcher::Caught() {
    Drain();
    return caught_;
}

void SignalWatcher::Drain() {
    if (readEnd < 0)
        return;
    char bytes[16];
    for (;;) {
        const ssize_t n = ::read(readEnd, bytes, sizeof bytes);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            // Later bytes are read and dropped: after 2 and then 15, caught_ stays 2 and caught is
            // emitted once.
            if (caught_ != 0)
                continue;
            caught_ = static_cast<unsigned char>(bytes[i]);
            emit caught(caught_);
        }
    }
}

StandardInput::StandardInput(QObject* parent) : QObject(parent) {
    auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    notifier->setEnabled(false);
    connect(notifier, &QSocketNotifier::activated, this, &StandardInput::Deliver);
    notifier_ = notifier;
}

StandardInput::~StandardInput() = default;

void StandardInput::Want() {
    wanted_ = true;
    static_cast<QSocketNotifier*>(notifier_)->setEnabled(true);
}

void StandardInput::Deliver() {
    auto* notifier = static_cast<QSocketNotifier*>(notifier_);
    // Input left unread keeps the descriptor readable, and an enabled notifier would fire again
    // without a new Want.
    notifier->setEnabled(false);
    if (!wanted_)
        return;
    wanted_ = false;
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) {
        // Still wanted: a signal that matters comes through the watcher.
        Want();
        return;
    }
    if (n <= 0) {
        emit ended();
        return;
    }
    emit received(QByteArray(buffer, int(n)));
}

} // namespace cli
