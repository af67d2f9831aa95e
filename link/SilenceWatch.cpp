#include "SilenceWatch.h"

#include <cmath>

namespace comlink {

SilenceWatch::SilenceWatch(Conversation& conversation, TComUnit& com, double seconds,
                           const QString& note, QObject* parent)
    : QObject(parent), com_(com), seconds_(seconds), note_(note) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (!listening_)
            return;
        listening_ = false;
        expired_ = true;
        emit silent(message());
    });
    // The unit cannot answer before the DTR pulse is over.
    connect(&conversation, &Conversation::started, this, [this] { begin(kDtrPulseSeconds); });
    // Nor during the pause the program itself makes after the unit's text line.
    connect(&conversation, &Conversation::unitText, this, [this] { arm(kAfterLineSeconds); });
    // Any byte from the unit shows it is still there; the link's own receiver has put it in the
    // ring, as it was connected first.
    connect(&com_.Comm1.Device(), &SerialDevice::Readable, this, [this] {
        if (com_.RxCount > 0)
            arm(0.0);
    });
    // The last byte or prompt has come: the unit has nothing more to send.
    connect(&conversation, &Conversation::progressed, this, [this](int done, int total) {
        if (done == total)
            stop();
    });
    connect(&conversation, &Conversation::ended, this, [this] { stop(); });
}

void SilenceWatch::begin(double extraSeconds) {
    listening_ = true;
    arm(extraSeconds);
}

QString SilenceWatch::message() const {
    const QString message = QStringLiteral("Enheden svarede ikke i %1 s").arg(seconds_);
    return note_.isEmpty() ? message : QStringLiteral("%1 (%2)").arg(message, note_);
}

void SilenceWatch::arm(double extraSeconds) {
    if (!listening_)
        return;
    const double clockMs = (seconds_ + extraSeconds) * 1000.0;
    timer_.start(com_.clock().RealMsFor(qint64(std::ceil(clockMs))));
}

void SilenceWatch::stop() {
    listening_ = false;
    timer_.stop();
}

} // namespace comlink
