/*
 * Works out how far each unit of an installation plan has got by replaying the journal from its
 * oldest record to its newest. StateAfter judges one record against one unit by installation,
 * role, system and image, and JournalStatuses applies it to the whole journal, handing each unit's
 * state on to the next record. The same records also tell whether a unit must be read before it is
 * programmed and which units its present bytes may belong to. One table of words turns the states
 * into Danish texts and JSON names. Journal and plan are only read, and nothing is kept between
 * calls.
 */
#include "UnitStatus.h"

#include "SetupCompare.h"

#include <algorithm>

namespace setup {

namespace {

// Compares role and system only; StateAfter has already compared the installation.
bool SameUnit(const JournalDetails& details, const PlannedUnit& unit) {
    return details.master == unit.IsMaster() && details.system == unit.system;
}

// Whether record programmed or checked exactly unit's image.
bool ForImage(const JournalRecord& record, const QByteArray& planned) {
    const JournalDetails& details = record.details;
    // Planned bytes, where kept, decide alone. A check that found other bytes in the unit
    // therefore still concerns it, and StateOf makes it Differs.
    if (!details.planned.isEmpty())
        return details.planned == planned;
    // Before the planned bytes were kept: a programming's image is what it sent, and a check's
    // is what the unit held, which is the plan only where the check found it equal.
    if (!record.image)
        return false;
    // Anything but true is turned away here, so without planned bytes a check that found a
    // difference leaves the unit's status as it was.
    if (record.action == JournalAction::Check && details.checkEqual != true)
        return false;
    // The caller's planned has been through ProgrammedPart too, so like is compared with like.
    return ProgrammedPart(*record.image) == planned;
}

// The state a record that concerns the unit leaves it in.
UnitState StateOf(const JournalRecord& record) {
    // A record without a block count counts as 0 blocks, so such a stopped programming ends as
    // Aborted or Failed, not Mixed.
    if (record.action == JournalAction::Program)
        return ProgrammingState(record.ending, record.details.blocks.value_or(0),
                                record.details.endSent);
    switch (record.ending) {
    case JournalEnding::Aborted:
        return UnitState::Aborted;
    case JournalEnding::Failed:
        return UnitState::Failed;
    case JournalEnding::Complete:
        break;
    }
    // A completed check whose result is anything but true counts as Differs, so a unit is not
    // called checked without a positive result.
    return record.details.checkEqual == true ? UnitState::Checked : UnitState::Differs;
}

// A programming that got its setup into the unit whole.
bool GotWhole(const JournalRecord& record) {
    // This takes in a programming that was aborted or failed after its end byte went out, since
    // ProgrammingState calls that Programmed too.
    return record.action == JournalAction::Program && StateOf(record) == UnitState::Programmed;
}

// NotYet must stay first, because WordsOf falls back to the first row. A new state needs a row of
// its own here, or it is shown with the words of NotYet. The texts are UTF-8 and must be read as
// such for the marks to come out.
constexpr UnitStateWords kWords[] = {
    {UnitState::NotYet, "notYet", "ikke endnu", "ikke gjort"},
    {UnitState::Programmed, "programmed", "programmeret", "programmeret, ikke kontrolleret"},
    {UnitState::Checked, "checked", "kontrolleret ✓", "kontrolleret ✓"},
    {UnitState::Differs, "differs", "forskel ✗", "forskel ✗"},
    {UnitState::Aborted, "aborted", "afbrudt", "afbrudt"},
    {UnitState::Failed, "failed", "fejlet", "fejlet"},
    {UnitState::Overwritten, "overwritten", "overskrevet", "overskrevet"},
    {UnitState::Mixed, "mixed", "blandet ✗", "blandet opsætning ✗: programmér den igen"},
};

QString WhenText(const QDateTime& at, const QDateTime& now) {
    // Both times are made local before their days are compared, as a time kept in UTC may fall on
    // another day near midnight. With now at 16-12-2025 15:00, a time the same day gives "kl.
    // 14:32", the day before "15-12 14:32", and a year earlier "16-12-2024 14:32".
    const QDateTime local = at.toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return local.toString(QStringLiteral("'kl. 'HH:mm"));
    if (local.date().year() == today.year())
        return local.toString(QStringLiteral("dd-MM HH:mm"));
    return local.toString(QStringLiteral("dd-MM-yyyy HH:mm"));
}

} // namespace

// One record may give different answers for different units: programming slave 3 over a unit that
// held slave 2's image makes slave 3 Programmed and, if slave 2 has anything on record, slave 2
// Overwritten.
std::optional<UnitState> StateAfter(const JournalRecord& record, const CommissioningPlan& plan,
                                    const PlannedUnit& unit, UnitState before) {
    const JournalDetails& details = record.details;
    if (record.action == JournalAction::Read || details.installation != plan.InstallationText())
        return std::nullopt;
    // A check that was stopped read nothing whole and changed nothing in the unit.
    if (record.action == JournalAction::Check && record.ending != JournalEnding::Complete)
        return std::nullopt;
    const QByteArray planned = ProgrammedPart(unit.image);
    // A record for this unit with another image passes neither this test nor the next, so once the
    // plan's image changes, programmings and checks of the old one no longer count for it.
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
    // Each unit starts as NotYet with an invalid time, which is the state before that its first
    // record is judged with.
    std::vector<UnitStatus> statuses(units.size());
    if (records != nullptr)
        records->assign(units.size(), nullptr);
    // The records are newest first.
    for (auto record = journal.records.rbegin(); record != journal.records.rend(); ++record) {
        if (simulated == SimulatedRecords::Ignore && record->details.simulated)
            continue;
        for (std::size_t i = 0; i < units.size(); ++i) {
            // The state passed in is what the older records left. Walked newest first, an
            // overwriting would meet NotYet and be lost.
            if (const auto state = StateAfter(*record, plan, units[i], statuses[i].state)) {
                // The time moves with each record that concerns the unit, even one that leaves the
                // state as it was.
                statuses[i] = UnitStatus{*state, record->time};
                if (records != nullptr)
                    (*records)[i] = &*record;
            }
        }
    }
    return statuses;
}

// The end byte is judged before the blocks: a failure after it gives Programmed, an abort after 3
// blocks without it gives Mixed, and an abort after 0 blocks gives Aborted.
UnitState ProgrammingState(JournalEnding ending, int blocks, bool endSent) {
    if (ending == JournalEnding::Complete || endSent)
        return UnitState::Programmed;
    // Some blocks went in and the rest did not: neither the old setup nor the new one.
    if (blocks > 0)
        return UnitState::Mixed;
    return ending == JournalEnding::Aborted ? UnitState::Aborted : UnitState::Failed;
}

const UnitStateWords& WordsOf(UnitState state) {
    for (const UnitStateWords& words : kWords) {
        if (words.state == state)
            return words;
    }
    return kWords[0];
}

QString UnitStateName(UnitState state) {
    return QString::fromUtf8(WordsOf(state).name);
}

QString ReportStateText(UnitState state) {
    return QString::fromUtf8(WordsOf(state).report);
}

QString UnitStatusText(const UnitStatus& status, const QDateTime& now) {
    const QString words = QString::fromUtf8(WordsOf(status.state).status);
    // NotYet has no valid time to show.
    if (status.state == UnitState::NotYet)
        return words;
    return QStringLiteral("%1 %2").arg(words, WhenText(status.time, now));
}

// A time in another year than now's takes the longest form, so each state is tried with one:
// "kontrolleret ✓ 28-12-2000 23:58" wins with 31 characters. Length is counted in characters, not
// in drawn width.
QString LongestUnitStatusText() {
    const QDateTime then(QDate(2000, 12, 28), QTime(23, 58));
    QString longest;
    for (const UnitStateWords& words : kWords) {
        const QString text = UnitStatusText(UnitStatus{words.state, then}, then.addYears(1));
        if (text.size() > longest.size())
            longest = text;
    }
    return longest;
}

bool ReadBeforeProgramming(const JournalContent& journal, const CommissioningPlan& plan,
                           SimulatedRecords simulated) {
    if (!journal.error.isEmpty())
        return true;
    const QString installation = plan.InstallationText();
    // Neither image nor ending is compared, so a programming made under an earlier image of the
    // same installation counts as well.
    return std::any_of(journal.records.begin(), journal.records.end(), [&](const auto& record) {
        return record.action == JournalAction::Program &&
               record.details.installation == installation &&
               !(simulated == SimulatedRecords::Ignore && record.details.simulated);
    });
}

QString UnitOnRecordText(const UnitOnRecord& unit) {
    const QString who = unit.master ? QStringLiteral("masteren")
                                    : QStringLiteral("slaven for system %1").arg(unit.system);
    // Both values go in with one call, so a percent sign in the installation's text is not taken
    // for a place marker.
    QString text = QStringLiteral("%1 i %2").arg(who, unit.installation);
    if (!unit.note.isEmpty())
        text += QStringLiteral(" (%1)").arg(unit.note);
    return text;
}

std::vector<UnitOnRecord> UnitsHolding(const JournalContent& journal, const QByteArray& held,
                                       const QByteArray& target, SimulatedRecords simulated) {
    std::vector<UnitOnRecord> found;
    // Empty held bytes must stop here: a record with neither planned bytes nor image gives an
    // empty sent below and would match them.
    if (held.isEmpty() || held == target)
        return found;
    // The records are newest first.
    for (const JournalRecord& record : journal.records) {
        const JournalDetails& details = record.details;
        if (!GotWhole(record) || details.installation.isEmpty() ||
            (simulated == SimulatedRecords::Ignore && details.simulated))
            continue;
        // The same choice as in ForImage: planned bytes first, then the image that was sent.
        const QByteArray sent = !details.planned.isEmpty() ? details.planned
                                : record.image             ? ProgrammedPart(*record.image)
                                                           : QByteArray();
        if (sent != held)
            continue;
        UnitOnRecord onRecord{details.installation, details.master, details.system, details.note,
                              record.time};
        // The first hit is the newest, so its time and note are the ones kept; the note does not
        // make a unit a different one.
        const bool known = std::any_of(found.begin(), found.end(), [&](const UnitOnRecord& u) {
            return u.installation == onRecord.installation && u.master == onRecord.master &&
                   u.system == onRecord.system;
        });
        if (!known)
            found.push_back(onRecord);
    }
    return found;
}

std::size_t CheckedUnits(const std::vector<UnitStatus>& statuses) {
    return std::size_t(std::count_if(statuses.begin(), statuses.end(), [](const UnitStatus& s) {
        return s.state == UnitState::Checked;
    }));
}

// An empty list gives "0 af 0 enheder kontrolleret".
QString CheckedUnitsText(const std::vector<UnitStatus>& statuses) {
    return QStringLiteral("%1 af %2 enheder kontrolleret")
        .arg(CheckedUnits(statuses))
        .arg(statuses.size());
}

} // namespace setup
