#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace comlink {

// Stands in for the application object as far as the waits need it: processing pending events,
// blocking until the next event arrives, and the flag that tells every wait the program is ending.
class MessagePump : public QObject {
    Q_OBJECT
public:
    explicit MessagePump(QObject* parent = nullptr);

    // Handles every pending event and returns without waiting.
    void ProcessMessages();
    // Blocks until at least one event has arrived, or until realMsTimeout has passed when it is
    // 0 or more, and handles what came. Nothing spins while nothing happens.
    void WaitForMessages(int realMsTimeout = -1);

    bool Terminated() const { return terminated_; }
    // Marks the program as ending and runs the terminate hook (the main loop's quit) once.
    void Terminate();
    void SetOnTerminate(std::function<void()> hook) { onTerminate_ = std::move(hook); }

private:
    QTimer wakeUp_;
    bool terminated_ = false;
    std::function<void()> onTerminate_;
};

} // namespace comlink
