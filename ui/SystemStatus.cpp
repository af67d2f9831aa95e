#include "ui/SystemStatus.h"

namespace ui {

namespace {

QString WhenText(const QDateTime& at, const QDateTime& now) {
    const QDateTime local = at.toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return local.toString(QStringLiteral("'kl. 'HH:mm"));
    if (local.date().year() == today.year())
        return local.toString(QStringLiteral("dd-MM HH:mm"));
    return local.toString(QStringLiteral("dd-MM-yyyy HH:mm"));
}

} // namespace

QString SystemStatus::Text(const QDateTime& now) const {
    using setup::UnitState;
    const auto with = [&](const char* what) {
        return QStringLiteral("%1 %2").arg(QString::fromUtf8(what), WhenText(at, now));
    };
    switch (state) {
    case UnitState::NotYet:
        return QStringLiteral("ikke endnu");
    case UnitState::Programmed:
        return with("programmeret");
    case UnitState::Checked:
        return with("kontrolleret ✓");
    case UnitState::Differs:
        return with("forskel ✗");
    case UnitState::Aborted:
        return with("afbrudt");
    case UnitState::Failed:
        return with("fejlet");
    case UnitState::Overwritten:
        return with("overskrevet");
    }
    return QString();
}

QString SystemStatus::LongestText() {
    const QDateTime then(QDate(2000, 12, 28), QTime(23, 58));
    return SystemStatus{setup::UnitState::Checked, then}.Text(then.addYears(1));
}

QDateTime SystemStatusBook::now() const {
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

QByteArray SystemStatusBook::Key(const setup::CommissioningPlan& plan,
                                 const setup::PlannedUnit& unit) {
    return plan.InstallationText().toUtf8() + '\n' + QByteArray::number(unit.system) + '\n' +
           QByteArray(reinterpret_cast<const char*>(unit.image.data()), int(unit.image.size()));
}

std::optional<SystemStatus> SystemStatusBook::Of(const setup::CommissioningPlan& plan,
                                                 const setup::PlannedUnit& unit) const {
    const auto found = statuses_.constFind(Key(plan, unit));
    if (found == statuses_.constEnd())
        return std::nullopt;
    return *found;
}

void SystemStatusBook::Set(const setup::CommissioningPlan& plan, const setup::PlannedUnit& unit,
                           setup::UnitState state) {
    statuses_[Key(plan, unit)] = SystemStatus{state, now()};
}

} // namespace ui
