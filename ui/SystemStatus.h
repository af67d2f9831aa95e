#pragma once

#include "setup/Installation.h"
#include "setup/UnitStatus.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>

#include <functional>
#include <optional>

namespace ui {

// The statuses the units of the installations get in this run, each unit by its installation,
// its system and exactly its image: two lines that are to hold the same pair keep statuses of
// their own, and a changed row starts again from what the journal says of it.
class SystemStatusBook {
public:
    using Clock = std::function<QDateTime()>;

    // The time a status is given; the local clock unless another is set.
    void setClock(Clock clock) { clock_ = std::move(clock); }
    QDateTime now() const;

    // A status given in this run, and whether the journal keeps the record it came from.
    struct Given {
        setup::UnitStatus status;
        bool recorded = false;
    };
    // The status unit of plan was given in this run; none before one is given.
    std::optional<Given> Of(const setup::CommissioningPlan& plan,
                            const setup::PlannedUnit& unit) const;
    // Gives unit of plan state, as of now; recorded: the journal has the record it came from.
    void Set(const setup::CommissioningPlan& plan, const setup::PlannedUnit& unit,
             setup::UnitState state, bool recorded);

private:
    static QByteArray Key(const setup::CommissioningPlan& plan, const setup::PlannedUnit& unit);

    QHash<QByteArray, Given> statuses_;
    Clock clock_;
};

} // namespace ui
