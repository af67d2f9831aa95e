#pragma once

#include "Installation.h"
#include "Journal.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace setup {

// How far one unit of an installation has got, as the last record that concerns it says.
enum class UnitState {
    NotYet,      // nothing on record
    Programmed,  // programmed, not checked since
    Checked,     // checked: it held exactly what it was to hold
    Differs,     // checked: it held something else
    Aborted,     // the last conversation with it was stopped
    Failed,      // the last conversation with it failed
    Overwritten, // a unit that held its setup has been programmed as another unit since
};

struct UnitStatus {
    UnitState state = UnitState::NotYet;
    QDateTime time; // when the record that says so was made; invalid with NotYet
    bool operator==(const UnitStatus&) const = default;
};

// What record does to unit of plan, whose state was before: the state it leaves, or nothing when
// the record does not concern the unit. A programming or a check concerns the unit it was for in
// this installation (its role, its system and exactly its image: the planned bytes where the
// record keeps them; an older record's programmed image, or a check's image that was found
// equal). A programming of another unit of the installation over a unit that held exactly this
// unit's image overwrites it, once this unit has anything on record.
std::optional<UnitState> StateAfter(const JournalRecord& record, const CommissioningPlan& plan,
                                    const PlannedUnit& unit, UnitState before);

// Whether the records of conversations with the simulated unit count. A simulated unit's check
// says nothing of a real unit, so a run against real units leaves them out; a run against the
// simulated unit takes every record, since a real unit's check is as good as done there too.
enum class SimulatedRecords { Count, Ignore };

// The status of each unit of plan as the journal has it, in the order of plan.Units(): the state
// the journal's records leave it in, oldest to newest, and the time of the last record that
// concerns it. With SimulatedRecords::Ignore the simulated unit's records are as if never made.
// records, where given, gets that record of each unit (null for nothing on record), pointing into
// journal.
std::vector<UnitStatus> JournalStatuses(const JournalContent& journal,
                                        const CommissioningPlan& plan,
                                        SimulatedRecords simulated = SimulatedRecords::Count,
                                        std::vector<const JournalRecord*>* records = nullptr);

// A status as the system dialog and the command line show it: "ikke endnu", "programmeret kl.
// 14:05", "kontrolleret ✓ kl. 14:06", "forskel ✗ kl. 14:06", "afbrudt kl. 14:07", "fejlet kl.
// 14:07", "overskrevet kl. 14:09"; a time of another day than now's with its date, "kontrolleret
// ✓ 16-12 14:32", and of another year with its year, "kontrolleret ✓ 16-12-2025 14:32".
QString UnitStatusText(const UnitStatus& status, const QDateTime& now);
// The longest text a status can have, for the room it takes.
QString LongestUnitStatusText();

// How many of an installation's units the journal has as checked, and the words the plan window
// and plan list say it in: "3 af 4 enheder kontrolleret". statuses are JournalStatuses' of the
// installation, so that both count by the same rule the system dialog shows.
std::size_t CheckedUnits(const std::vector<UnitStatus>& statuses);
QString CheckedUnitsText(const std::vector<UnitStatus>& statuses);

} // namespace setup
