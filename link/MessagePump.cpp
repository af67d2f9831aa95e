#include "MessagePump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace comlink {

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
