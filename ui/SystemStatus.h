#pragma once

#include "setup/SetupImage.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>

namespace ui {

// How far one unit of an installation got in this run of the program.
struct SystemStatus {
    enum class State { NotYet, Programmed, Checked, Differs, Aborted, Failed };
    State state = State::NotYet;
    QDateTime at; // when it got there

    // "ikke endnu", "programmeret kl. 14:05", "kontrolleret ✓ kl. 14:06", "forskel ✗ kl. 14:06",
    // "afbrudt kl. 14:07", "fejlet kl. 14:07".
    QString Text() const;
};

// The statuses of the installations' units in this run, by the image a unit is to hold: a slave's
// follows its pair, the master's its setup, so that a changed row starts again from "ikke endnu".
class SystemStatusBook {
public:
    using Clock = std::function<QDateTime()>;

    // The time a status is given; the local clock unless another is set.
    void setClock(Clock clock) { clock_ = std::move(clock); }

    // The status of the unit that is to hold image; "ikke endnu" until one is given.
    SystemStatus Of(const setup::SetupImageBytes& image) const;
    // Gives the unit that is to hold image state, as of now.
    void Set(const setup::SetupImageBytes& image, SystemStatus::State state);

private:
    QHash<QByteArray, SystemStatus> byImage_;
    Clock clock_;
};

} // namespace ui
