#pragma once

#include <QObject>

#include <vector>

namespace cli {

// Whether the descriptor is a terminal a person is looking at.
bool IsTerminal(int fd);

// Makes standard output and error carry the program's bytes as they are: on Windows they would
// otherwise turn every "\n" into "\r\n", and a console would read the UTF-8 in its own code page.
void PrepareStandardStreams();

// The signals that stop a conversation on this platform: Ctrl+C and the end of the session.
std::vector<int> StopSignals();

// Turns the process's signals into an event of the event loop. The handler only writes the
// signal's number into a pipe (the one thing a handler may safely do); a notifier on the pipe's
// other end delivers it to the loop, so a wait that sleeps in the loop wakes at once, and nothing
// polls. After the first signal its handler is the system's default again: a second Ctrl+C ends a
// program that no longer listens. On Windows the console's control handler stands for the signal
// handler (SIGINT for Ctrl+C and Ctrl+Break, SIGTERM for a closed console) and an event for the
// pipe.
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(const std::vector<int>& signalNumbers, QObject* parent = nullptr);
    ~SignalWatcher() override;
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // The first signal that came, 0 while none has. Also true of a signal that came before the
    // event loop ran: it is read from the pipe here.
    int Caught();

signals:
    void caught(int signalNumber);

private:
    void Drain();

    QObject* notifier_ = nullptr;
    int caught_ = 0;
};

} // namespace cli
