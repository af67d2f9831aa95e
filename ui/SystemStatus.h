#pragma once

#include "setup/Installation.h"
#include "setup/UnitStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace ui {

// How far one unit of an installation has got, and when.
struct SystemStatus {
    setup::UnitState state = setup::UnitState::NotYet;
    QDateTime at; // when it got there

    // "ikke endnu", "programmeret kl. 14:05", "kontrolleret ✓ kl. 14:06", "forskel ✗ kl. 14:06",
    // "afbrudt kl. 14:07", "fejlet kl. 14:07", "overskrevet kl. 14:09"; a time of another day
    // than now's with its date, "kontrolleret ✓ 16-12 14:32", and of another year with its year.
    QString Text(const QDateTime& now) const;
    // The longest text a status can have, for the room it takes.
    static QString LongestText();
};

// The statuses the units of the installations get in this run, each unit by its installation,
// its system and exactly its image: two lines that are to hold the same pair keep statuses of
// their own, and a changed row starts again from what the journal says of it.
class SystemStatusBook {
public:
    using Clock = std::function<QDateTime()>;

    // The time a status is given; the local clock unless another is set.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    QDateTime now() const;

    // The status unit of plan was given in this run; none before one is given.
    std::optional<SystemStatus> Of(const setup::CommissioningPlan& plan,
                                   const setup::PlannedUnit& unit) const;
    // Gives unit of plan state, as of now.
    void Set(const setup::CommissioningPlan& plan, const setup::PlannedUnit& unit,
             setup::UnitState state);

private:
    static QByteArray Key(const setup::CommissioningPlan& plan, const setup::PlannedUnit& unit);

    QHash<QByteArray, SystemStatus> statuses_;
    Clock clock_;
};

} // namespace ui
