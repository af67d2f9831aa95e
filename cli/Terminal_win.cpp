#include "cli/Terminal.h"

#include <QString>
#include <QWinEventNotifier>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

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

// Standard input's reader: a thread that makes one blocking read of the console or pipe each time
// a wait asks for bytes, and an event that tells the waiting loop they are there. Everything here
// is made once and never freed: the thread may still be blocked in its read when the program
// ends, and it must find its state where it left it.
struct InputReader {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE wake = nullptr;  // set when a read is wanted
    HANDLE ready = nullptr; // set when bytes or the end came
    SRWLOCK lock = SRWLOCK_INIT;
    // Under the lock:
    bool wanted = false;
    bool ended = false;
    std::string pending;
};

// The console tells Ctrl+C to a read in progress as a read of nothing that was aborted, which is
// not the end of input: the control handler tells the wait, and the read goes on for as long as
// it is wanted.
bool Interrupted(DWORD n) {
    return n == 0 && ::GetLastError() == ERROR_OPERATION_ABORTED;
}

DWORD WINAPI ReadInput(void* parameter) {
    auto& reader = *static_cast<InputReader*>(parameter);
    for (;;) {
        ::WaitForSingleObject(reader.wake, INFINITE);
        for (;;) {
            ::AcquireSRWLockExclusive(&reader.lock);
            const bool go = reader.wanted && !reader.ended;
            ::ReleaseSRWLockExclusive(&reader.lock);
            if (!go)
                break;
            char buffer[256];
            DWORD n = 0;
            ::SetLastError(0);
            const BOOL ok = ::ReadFile(reader.input, buffer, sizeof buffer, &n, nullptr);
            if (Interrupted(n))
                continue;
            ::AcquireSRWLockExclusive(&reader.lock);
            if (ok && n > 0)
                reader.pending.append(buffer, n);
            else
                reader.ended = true; // the end of input (Ctrl+Z, a closed pipe) or an error
            reader.wanted = false;
            ::ReleaseSRWLockExclusive(&reader.lock);
            ::SetEvent(reader.ready);
            break;
        }
    }
}

// Made at the first wait for input; a program that never asks starts no thread.
InputReader& TheInputReader() {
    static InputReader* const reader = [] {
        auto* made = new InputReader;
        made->input = ::GetStdHandle(STD_INPUT_HANDLE);
        made->wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        made->ready = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        const HANDLE thread = made->wake != nullptr && made->ready != nullptr
                                  ? ::CreateThread(nullptr, 0, ReadInput, made, 0, nullptr)
                                  : nullptr;
        if (thread == nullptr)
            made->ended = true; // no way to read: as if input had ended
        else
            ::CloseHandle(thread);
        return made;
    }();
    return *reader;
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
    // The progress line clears itself with a terminal sequence, which a console shows as text
    // unless told otherwise; its mode goes back at the end too.
    static HANDLE consoles[2] = {::GetStdHandle(STD_OUTPUT_HANDLE),
                                 ::GetStdHandle(STD_ERROR_HANDLE)};
    static DWORD previousModes[2] = {};
    static bool changed[2] = {};
    for (int i = 0; i < 2; ++i) {
        DWORD mode = 0;
        if (consoles[i] == nullptr || consoles[i] == INVALID_HANDLE_VALUE ||
            !::GetConsoleMode(consoles[i], &mode) || (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING))
            continue;
        previousModes[i] = mode;
        changed[i] = ::SetConsoleMode(consoles[i], mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    }
    if (changed[0] || changed[1])
        std::atexit([] {
            for (int i = 0; i < 2; ++i)
                if (changed[i])
                    ::SetConsoleMode(consoles[i], previousModes[i]);
        });
}

void WriteStandard(std::FILE* stream, const QByteArray& utf8) {
    const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) {
        std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream);
        std::fflush(stream);
        return;
    }
    std::fflush(stream);
    const std::wstring text = QString::fromUtf8(utf8).toStdWString();
    for (std::size_t done = 0; done < text.size();) {
        DWORD written = 0;
        const auto chunk = DWORD(std::min<std::size_t>(text.size() - done, 16384));
        if (!::WriteConsoleW(handle, text.data() + done, chunk, &written, nullptr) || written == 0)
            return; // a console that takes nothing more: as a full disk, the text is lost
        done += written;
    }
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

// One at a time: each watches the reader's one event.
StandardInput::StandardInput(QObject* parent) : QObject(parent) {
    InputReader& reader = TheInputReader();
    if (reader.ready == nullptr)
        return;
    auto* notifier = new QWinEventNotifier(reader.ready, this);
    connect(notifier, &QWinEventNotifier::activated, this, &StandardInput::Deliver);
    notifier_ = notifier;
}

StandardInput::~StandardInput() {
    if (!wanted_)
        return;
    // A read not yet begun is no longer wanted; one already blocked keeps its bytes for the next
    // wait.
    InputReader& reader = TheInputReader();
    ::AcquireSRWLockExclusive(&reader.lock);
    reader.wanted = false;
    ::ReleaseSRWLockExclusive(&reader.lock);
}

void StandardInput::Want() {
    InputReader& reader = TheInputReader();
    if (notifier_ == nullptr) {
        QMetaObject::invokeMethod(this, &StandardInput::ended, Qt::QueuedConnection);
        return;
    }
    wanted_ = true;
    ::AcquireSRWLockExclusive(&reader.lock);
    const bool there = !reader.pending.empty() || reader.ended;
    if (!there)
        reader.wanted = true;
    ::ReleaseSRWLockExclusive(&reader.lock);
    ::SetEvent(there ? reader.ready : reader.wake);
}

void StandardInput::Deliver() {
    if (!wanted_)
        return; // what came stays with the reader until it is asked for
    InputReader& reader = TheInputReader();
    ::AcquireSRWLockExclusive(&reader.lock);
    std::string bytes;
    bytes.swap(reader.pending);
    const bool atEnd = reader.ended;
    ::ReleaseSRWLockExclusive(&reader.lock);
    if (!bytes.empty()) {
        wanted_ = false;
        emit received(QByteArray(bytes.data(), qsizetype(bytes.size())));
    } else if (atEnd) {
        wanted_ = false;
        emit ended();
    }
}

} // namespace cli
