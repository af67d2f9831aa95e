#include "MessagePump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

namespace comlink {

#ifdef Q_OS_WIN
namespace {

// Counts the events delivered in the main thread while it is installed on the application.
class EventCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent*) override {
        ++count;
        return false;
    }
};

// Windows' dispatcher delivers the events posted since its last pass at the start of a pass and
// then blocks all the same until a window message comes: an event that a timer's handler posted
// in the pass before (a queued "bytes have come") would be delivered, and then the wait would
// sleep on with its condition met. So a pass without waiting goes first, and the wait follows
// only when it delivered nothing and took no wake-up message: an event posted by another thread
// (a timer's or a port's) whose message that pass took is delivered by the next one.
bool DeliveredWithoutWaiting() {
    QCoreApplication* application = QCoreApplication::instance();
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (application == nullptr || dispatcher == nullptr)
        return false;
    EventCounter counter;
    application->installEventFilter(&counter);
    const bool handled = dispatcher->processEvents(QEventLoop::AllEvents);
    application->removeEventFilter(&counter);
    return handled || counter.count > 0;
}

} // namespace
#endif

MessagePump::MessagePump(QObject* parent) : QObject(parent) {
    // A coarse timer may fire early; a timed wait that wakes early only costs another pass, but
    // a precise one wakes once.
    wakeUp_.setSingleShot(true);
    wakeUp_.setTimerType(Qt::PreciseTimer);
}

void MessagePump::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void MessagePump::WaitForMessages(int realMsTimeout) {
    // The timer is itself an event: when nothing else happens, its expiry ends the wait.
    if (realMsTimeout >= 0)
        wakeUp_.start(realMsTimeout);
#ifdef Q_OS_WIN
    if (DeliveredWithoutWaiting()) {
        wakeUp_.stop();
        return;
    }
#endif
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wakeUp_.stop();
}

void MessagePump::Terminate() {
    if (terminated_)
        return;
    terminated_ = true;
    if (onTerminate_)
        onTerminate_();
}

} // namespace comlink
