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
    Mixed,       // a programming stopped after some of its blocks: old and new setup mixed
};

// Every state's words, in one place for every list that shows one: the system dialog and
// commission ("programmeret" with its time), the report and the plan's table ("programmeret,
// ikke kontrolleret"), and the name JSON gives it ("programmed").
struct UnitStateWords {
    UnitState state;
    const char* name;   // JSON
    const char* status; // before the time: "kontrolleret ✓ kl. 14:06"
    const char* report; // on its own
};
const UnitStateWords& WordsOf(UnitState state);
QString UnitStateName(UnitState state);
QString ReportStateText(UnitState state);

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

// What a programming leaves the unit in, however it ended: the new setup whole once the unit took
// every block and the end byte went out (a stop after that changes nothing in it); a mix of old
// and new after some blocks; otherwise as the conversation ended, aborted or failed.
UnitState ProgrammingState(JournalEnding ending, int blocks, bool endSent);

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

// Whether a unit on the port must be read before it is programmed as a unit of plan: once any
// unit of the installation is on record as programmed (however far it got), the unit connected
// may be one of them, moved or left on the wrong cable. A journal that cannot be read is taken as
// having some: reading first costs a power cycle, overwriting a done unit costs the installation.
bool ReadBeforeProgramming(const JournalContent& journal, const CommissioningPlan& plan,
                           SimulatedRecords simulated = SimulatedRecords::Count);

// A unit on record by its setup: an installation's master or one of its slaves.
struct UnitOnRecord {
    QString installation; // the master's systems, as the journal keeps them
    bool master = false;
    int system = 0;
    QString note;
    QDateTime time; // its newest programming with this setup
    bool operator==(const UnitOnRecord&) const = default;
};
// "masteren i NOR/K01 NOR/K02" or "slaven for system 2 i NOR/K01 NOR/K02", with the note after it
// where one was kept.
QString UnitOnRecordText(const UnitOnRecord& unit);

// The units on record that a unit holding held (bytes 0..117) may be: every unit, of any
// installation, that a programming sent exactly these bytes to and that got them whole, newest
// first, each once. The unit about to be programmed with exactly this setup (unit of plan) is
// left out: programming a unit with what it already holds takes nothing from anyone. Only
// commissioning's records name a unit; a plain programming from the main window names none.
std::vector<UnitOnRecord> UnitsHolding(const JournalContent& journal, const QByteArray& held,
                                       const QByteArray& target,
                                       SimulatedRecords simulated = SimulatedRecords::Count);

// A status as the system dialog and the command line show it: "ikke endnu", "programmeret kl.
// 14:05", "kontrolleret ✓ kl. 14:06", "forskel ✗ kl. 14:06", "afbrudt kl. 14:07", "fejlet kl.
// 14:07", "overskrevet kl. 14:09", "blandet ✗ kl. 14:08"; a time of another day than now's with its
// date, "kontrolleret ✓ 16-12 14:32", and of another year with its year, "kontrolleret ✓ 16-12-2025
// 14:32".
QString UnitStatusText(const UnitStatus& status, const QDateTime& now);
// The longest text a status can have, for the room it takes.
QString LongestUnitStatusText();

// How many of an installation's units the journal has as checked, and the words the plan window
// and plan list say it in: "3 af 4 enheder kontrolleret". statuses are JournalStatuses' of the
// installation, so that both count by the same rule the system dialog shows.
std::size_t CheckedUnits(const std::vector<UnitStatus>& statuses);
QString CheckedUnitsText(const std::vector<UnitStatus>& statuses);

} // namespace setup
