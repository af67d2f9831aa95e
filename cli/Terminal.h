#pragma once

#include <QByteArray>
#include <QObject>

#include <cstdio>
#include <vector>

namespace cli {

// Whether the descriptor is a terminal a person is looking at.
bool IsTerminal(int fd);

// Makes standard output and error carry the program's bytes as they are: on Windows they would
// otherwise turn every "\n" into "\r\n", and a console would read the UTF-8 in its own code page.
// A Windows console also takes the progress line's terminal sequences while the program runs.
void PrepareStandardStreams();

// Writes the program's UTF-8 text to standard output or error (stream) at once. A Windows console
// gets it as its own characters in one write, so that neither its code page nor a letter split
// between two writes changes a Danish letter; a file or pipe gets the bytes as they are.
void WriteStandard(std::FILE* stream, const QByteArray& utf8);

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

// Standard input's bytes as an event of the event loop, read only while they are asked for: what
// the operator types between two questions stays with the terminal until the next one asks. On
// Linux a notifier on the descriptor tells when a read will not block. Windows gives such
// notifiers only to sockets, so there a thread of its own makes the blocking read of the console
// or pipe and hands the bytes over; it is the process's, made at the first wait, and lives to the
// end, so a read still blocked when a wait ends (Ctrl+C) or when the program ends touches nothing
// that has gone.
class StandardInput : public QObject {
    Q_OBJECT
public:
    explicit StandardInput(QObject* parent = nullptr);
    ~StandardInput() override;
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

    // Asks for what standard input holds next: one received or ended follows from the event
    // loop, never from within this call.
    void Want();

signals:
    // Some bytes, not necessarily a whole line, never none.
    void received(const QByteArray& bytes);
    // The end of input, or a read that failed: nothing more will come.
    void ended();

private:
    void Deliver();

    QObject* notifier_ = nullptr;
    bool wanted_ = false;
};

} // namespace cli
