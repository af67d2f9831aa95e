#pragma once

#include "link/MessagePump.h"

#include <QTimer>

// Ends a wait that would otherwise never return, so that a broken wait fails its test instead of
// hanging the suite. A test that passes never sees it fire.
class WaitGuard {
public:
    explicit WaitGuard(comlink::MessagePump& pump, int realMs = 10000) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this, &pump] {
            fired = true;
            pump.Terminate();
        });
        timer_.start(realMs);
    }

    bool fired = false;

private:
    QTimer timer_;
};
