#include "TickClock.h"

#include <cmath>
#include <limits>

namespace comlink {

TickClock::TickClock(double speed, quint32 start)
    : speed_(speed > 0.0 ? speed : 1.0), start_(start) {
    timer_.start();
}

quint32 TickClock::GetTickCount() const {
    // The counter wraps at 2^32 like the one the timed waits were designed around; the waits
    // measure differences modulo 2^32, so only the low 32 bits matter.
    return start_ + static_cast<quint32>(static_cast<quint64>(ElapsedMs()));
}

qint64 TickClock::ElapsedMs() const {
    // Nanoseconds keep a fast clock from advancing in coarse steps of `speed` milliseconds.
    return static_cast<qint64>(
        std::floor(static_cast<double>(timer_.nsecsElapsed()) * speed_ / 1e6));
}

int TickClock::RealMsFor(qint64 clockMs) const {
    if (clockMs <= 0)
        return 0;
    const double real = std::ceil(static_cast<double>(clockMs) / speed_);
    if (real >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(real);
}

} // namespace comlink
