#include "UnitStatus.h"

#include "SetupCompare.h"

#include <algorithm>

namespace setup {

namespace {

bool SameUnit(const JournalDetails& details, const PlannedUnit& unit) {
    return details.master == unit.IsMaster() && details.system == unit.system;
}

// Whether record programmed or checked exactly unit's image.
bool ForImage(const JournalRecord& record, const QByteArray& planned) {
    const JournalDetails& details = record.details;
    if (!details.planned.isEmpty())
        return details.planned == planned;
    // Before the planned bytes were kept: a programming's image is what it sent, and a check's
    // is what the unit held, which is the plan only where the check found it equal.
    if (!record.image)
        return false;
    if (record.action == JournalAction::Check && details.checkEqual != true)
        return false;
    return ProgrammedPart(*record.image) == planned;
}

UnitState StateOf(const JournalRecord& record) {
    switch (record.ending) {
    case JournalEnding::Aborted:
        return UnitState::Aborted;
    case JournalEnding::Failed:
        return UnitState::Failed;
    case JournalEnding::Complete:
        break;
    }
    if (record.action == JournalAction::Program)
        return UnitState::Programmed;
    return record.details.checkEqual == true ? UnitState::Checked : UnitState::Differs;
}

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

std::optional<UnitState> StateAfter(const JournalRecord& record, const CommissioningPlan& plan,
                                    const PlannedUnit& unit, UnitState before) {
    const JournalDetails& details = record.details;
    if (record.action == JournalAction::Read || details.installation != plan.InstallationText())
        return std::nullopt;
    const QByteArray planned = ProgrammedPart(unit.image);
    if (SameUnit(details, unit) && ForImage(record, planned))
        return StateOf(record);
    // Another unit programmed over one that held this unit's setup, however far it got: the
    // unit is no longer known to hold it. A unit with nothing on record has nothing to lose.
    if (record.action == JournalAction::Program && details.held == planned &&
        !SameUnit(details, unit) && before != UnitState::NotYet)
        return UnitState::Overwritten;
    return std::nullopt;
}

std::vector<UnitStatus> JournalStatuses(const JournalContent& journal,
                                        const CommissioningPlan& plan, SimulatedRecords simulated,
                                        std::vector<const JournalRecord*>* records) {
    const std::vector<PlannedUnit>& units = plan.Units();
    std::vector<UnitStatus> statuses(units.size());
    if (records != nullptr)
        records->assign(units.size(), nullptr);
    // The records are newest first.
    for (auto record = journal.records.rbegin(); record != journal.records.rend(); ++record) {
        if (simulated == SimulatedRecords::Ignore && record->details.simulated)
            continue;
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (const auto state = StateAfter(*record, plan, units[i], statuses[i].state)) {
                statuses[i] = UnitStatus{*state, record->time};
                if (records != nullptr)
                    (*records)[i] = &*record;
            }
        }
    }
    return statuses;
}

QString UnitStatusText(const UnitStatus& status, const QDateTime& now) {
    const auto with = [&](const char* what) {
        return QStringLiteral("%1 %2").arg(QString::fromUtf8(what), WhenText(status.time, now));
    };
    switch (status.state) {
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

QString LongestUnitStatusText() {
    const QDateTime then(QDate(2000, 12, 28), QTime(23, 58));
    return UnitStatusText(UnitStatus{UnitState::Checked, then}, then.addYears(1));
}

std::size_t CheckedUnits(const std::vector<UnitStatus>& statuses) {
    return std::size_t(std::count_if(statuses.begin(), statuses.end(), [](const UnitStatus& s) {
        return s.state == UnitState::Checked;
    }));
}

QString CheckedUnitsText(const std::vector<UnitStatus>& statuses) {
    return QStringLiteral("%1 af %2 enheder kontrolleret")
        .arg(CheckedUnits(statuses))
        .arg(statuses.size());
}

} // namespace setup
