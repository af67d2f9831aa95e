#include "cli/Terminal.h"

#include <QWinEventNotifier>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>

#include <io.h>
#include <windows.h>

namespace cli {

namespace {

// One watcher per process: the console's handler has nowhere else to find its event. The handler
// runs on a thread of the system's own, so it only stores the number and sets the event.
HANDLE controlEvent = nullptr;
std::atomic<int> pending{0};
std::atomic<bool> fired{false};
bool watchInterrupt = false;
bool watchTerminate = false;

BOOL WINAPI OnControl(DWORD type) {
    int number = 0;
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        number = watchInterrupt ? SIGINT : 0;
        break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        number = watchTerminate ? SIGTERM : 0;
        break;
    default:
        break;
    }
    // The second one goes to the system's default, which ends a program that no longer listens.
    if (number == 0 || fired.exchange(true))
        return FALSE;
    pending.store(number);
    ::SetEvent(controlEvent);
    return TRUE;
}

} // namespace

void PrepareStandardStreams() {
    // Scripts compare the output with what Linux prints, and the texts are UTF-8.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    // The console is the operator's, shared with the shell: its code page goes back at the end.
    static const UINT previousCodePage = ::GetConsoleOutputCP();
    if (previousCodePage != 0 && previousCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        std::atexit([] { ::SetConsoleOutputCP(previousCodePage); });
}

std::vector<int> StopSignals() {
    return {SIGINT, SIGTERM};
}

// A console, not merely a character device: NUL is one too, and _isatty says yes to it.
bool IsTerminal(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

SignalWatcher::SignalWatcher(const std::vector<int>& signalNumbers, QObject* parent)
    : QObject(parent) {
    if (controlEvent != nullptr)
        return;
    controlEvent = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (controlEvent == nullptr)
        return;
    pending.store(0);
    fired.store(false);
    watchInterrupt = false;
    watchTerminate = false;
    for (const int number : signalNumbers) {
        watchInterrupt = watchInterrupt || number == SIGINT;
        watchTerminate = watchTerminate || number == SIGTERM;
    }
    auto* notifier = new QWinEventNotifier(controlEvent, this);
    connect(notifier, &QWinEventNotifier::activated, this, &SignalWatcher::Drain);
    notifier_ = notifier;
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

SignalWatcher::~SignalWatcher() {
    if (notifier_ == nullptr)
        return;
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    delete notifier_;
    notifier_ = nullptr;
    ::CloseHandle(controlEvent);
    controlEvent = nullptr;
}

int SignalWatcher::Caught() {
    Drain();
    return caught_;
}

void SignalWatcher::Drain() {
    if (notifier_ == nullptr || caught_ != 0)
        return;
    const int number = pending.exchange(0);
    if (number == 0)
        return;
    caught_ = number;
    emit caught(caught_);
}

} // namespace cli
