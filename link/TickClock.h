#pragma once

#include <QElapsedTimer>
#include <QtGlobal>

namespace comlink {

// The millisecond tick counter that the timed waits measure. It is a 32-bit counter that wraps,
// like the one the unit's timing was designed around. A clock may run faster than real time so
// that tests and the simulated unit do not sit through the unit's real delays.
class TickClock {
public:
    // speed: clock milliseconds per real millisecond; start: the counter's first value.
    explicit TickClock(double speed = 1.0, quint32 start = 0);

    quint32 GetTickCount() const;
    // Clock milliseconds since construction, without wrapping.
    qint64 ElapsedMs() const;
    // Real milliseconds to wait for clockMs clock milliseconds to pass (rounded up, at least 0).
    int RealMsFor(qint64 clockMs) const;
    double Speed() const { return speed_; }

private:
    QElapsedTimer timer_;
    double speed_;
    quint32 start_;
};

} // namespace comlink
