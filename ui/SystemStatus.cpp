/*
 * Set stamps a status with the current time and files it in a hash under a byte key built from
 * plan and unit; Of finds it by building the same key again.
 */
#include "ui/SystemStatus.h"

namespace ui {

QDateTime SystemStatusBook::now() const {
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

QByteArray SystemStatusBook::Key(const setup::CommissioningPlan& plan,
                                 const setup::PlannedUnit& unit) {
    // The explicit length keeps zero bytes in the image from cutting the key short; the raw image
    // comes last, after the text and the system number.
    return plan.InstallationText().toUtf8() + '\n' + QByteArray::number(unit.system) + '\n' +
           QByteArray(reinterpret_cast<const char*>(unit.image.data()), int(unit.image.size()));
}

std::optional<SystemStatusBook::Given> SystemStatusBook::Of(const setup::CommissioningPlan& plan,
                                                            const setup::PlannedUnit& unit) const {
    const auto found = statuses_.constFind(Key(plan, unit));
    if (found == statuses_.constEnd())
        return std::nullopt;
    return *found;
}

void SystemStatusBook::Set(const setup::CommissioningPlan& plan, const setup::PlannedUnit& unit,
                           setup::UnitState state, bool recorded) {
    // A later call with the same key replaces state, time and recorded together, so no earlier
    // status is kept.
    statuses_[Key(plan, unit)] = Given{setup::UnitStatus{state, now()}, recorded};
}

} // namespace ui
