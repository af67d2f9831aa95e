/*
 * Derives a whole installation from one master setup and judges units and files against it. The
 * master's complete rows become numbered systems, each system gives a slave setup and image, and a
 * unit's bytes are compared with those. Systems does the numbering for the warnings, the
 * identification and the plan alike, so a system number means the same in all of them.
 * CommissioningPlan builds its units once, in its constructor; its other methods read them or pass
 * the master setup on to the free functions. PairsReport runs a set of slave files through such a
 * plan.
 */
#include "Installation.h"

#include "SetupText.h"
#include "Win1252.h"

#include <QStringList>

#include <algorithm>

namespace setup {

namespace {

// The unit is compared with what this program would send, from the window or from a file.
const QString kExpected = QStringLiteral("ventet");
const QString kUnit = QStringLiteral("enheden");

QString PairFieldsText(const IdPair& pair) {
    return QStringLiteral("MASTER ID %1, SLAVE ID %2")
        .arg(QuotedLine(pair.master), QuotedLine(pair.slave));
}

// "2", "2 og 5", "2, 5 og 7".
QString NumbersText(const std::vector<int>& numbers) {
    QStringList parts;
    for (const int n : numbers) {
        parts << QString::number(n);
    }
    // The list must hold at least one number, since takeLast needs an element; callers test for
    // that first. For 2, 5 and 7, last is "7" and the remaining parts join to "2, 5".
    const QString last = parts.takeLast();
    return parts.isEmpty() ? last
                           : parts.join(QStringLiteral(", ")) + QStringLiteral(" og ") + last;
}

QString DifferencesText(const std::vector<Difference>& differences) {
    QStringList lines;
    // The heading gives the count and the byte range compared, then each difference gets its own
    // line. Callers use this only when the images differ, so the count is at least 1.
    lines << QStringLiteral("%1 %2 (byte %3–%4):")
                 .arg(differences.size())
                 .arg(differences.size() == 1 ? QStringLiteral("forskel")
                                              : QStringLiteral("forskelle"))
                 .arg(kProgrammedBytes.first)
                 .arg(kProgrammedBytes.last);
    for (const Difference& d : differences) {
        lines << DifferenceText(d, kExpected, kUnit);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Gives each complete row two numbers, both from 1: its system number, counted over complete rows
// only, and its row in the master's list. If rows 1 and 3 are complete and row 2 is not, row 3
// becomes system 2.
std::vector<System> Systems(const Setup& master) {
    std::vector<System> systems;
    for (std::size_t i = 0; i < master.rows.size(); ++i) {
        // The image has no slot past the last; the window never offers that many rows.
        if (systems.size() == std::size_t(kSlotCount)) {
            break;
        }
        if (CompleteRow(master.rows[i])) {
            systems.push_back(System{int(systems.size()) + 1, int(i) + 1, master.rows[i]});
        }
    }
    return systems;
}

Setup SlaveSetup(const IdPair& pair) {
    // Slave mode keeps one row and leaves the interval lists out of the image; they show 0 as the
    // window shows a slave image.
    return Setup{Mode::Slave, {pair}, 0, 0, 0};
}

std::optional<SetupImageBytes> SlaveImage(const Setup& master, int system, QString* error) {
    const std::vector<System> systems = Systems(master);
    // The argument is a system number, not a row: with two systems, 0 and 3 are both refused. The
    // caller may pass a null error when it needs no text, and on success the text is left
    // untouched.
    if (system < 1 || system > int(systems.size())) {
        if (error != nullptr) {
            *error = systems.empty()
                         ? QStringLiteral("no system %1: the master setup has no complete row")
                               .arg(system)
                         : QStringLiteral("no system %1: the master setup has systems 1 to %2")
                               .arg(system)
                               .arg(systems.size());
        }
        return std::nullopt;
    }
    return CollectImage(SlaveSetup(systems[std::size_t(system) - 1].pair));
}

// Collects what the operator should know before programming; nothing here stops the programming.
// Unsent rows come first, then repeated pairs, repeated slave IDs, lists that show nothing, and a
// master without systems. Rows are given by their number in the master's list, not by system
// number.
std::vector<ProgramWarning> ProgramWarnings(const Setup& master) {
    std::vector<ProgramWarning> warnings;
    for (std::size_t i = 0; i < master.rows.size(); ++i) {
        const int row = int(i) + 1;
        if (const auto why = UnsentRowText(master.rows[i], row)) {
            warnings.push_back({WarningKind::UnsentRow, {row}, *why});
        }
    }

    const std::vector<System> systems = Systems(master);
    // Each group of rows once, at its first row.
    const auto rowsWith = [&](std::size_t from, auto same) {
        // Scans from the first system, not from the given one: a match before it means the group
        // was reported already, and the result is empty. With pairs A, B, A, the call for the
        // first gives rows 1 and 3 and the call for the third gives nothing. A group of one is
        // also empty.
        std::vector<int> rows;
        for (std::size_t j = 0; j < systems.size(); ++j) {
            if (same(systems[j])) {
                if (j < from) {
                    return std::vector<int>{};
                }
                rows.push_back(systems[j].row);
            }
        }
        return rows.size() > 1 ? rows : std::vector<int>{};
    };
    for (std::size_t i = 0; i < systems.size(); ++i) {
        const IdPair& pair = systems[i].pair;
        const auto rows = rowsWith(i, [&](const System& s) { return s.pair == pair; });
        if (!rows.empty()) {
            warnings.push_back({WarningKind::DuplicatePair, rows,
                                QStringLiteral("Række %1 har det samme par: %2.")
                                    .arg(NumbersText(rows), PairFieldsText(pair))});
        }
    }
    for (std::size_t i = 0; i < systems.size(); ++i) {
        const IdPair& pair = systems[i].pair;
        const auto rows = rowsWith(i, [&](const System& s) { return s.pair.slave == pair.slave; });
        // Rows that only repeat one pair are named above already.
        const bool onePair = std::all_of(rows.begin(), rows.end(), [&](int row) {
            return master.rows[std::size_t(row) - 1] == pair;
        });
        // The empty test is needed besides onePair, because all_of is true for an empty list. With
        // M1/S1, M1/S1 and M2/S1, rows 1 and 2 are named as the same pair, and rows 1, 2 and 3
        // then as sharing a SLAVE ID.
        if (!rows.empty() && !onePair) {
            warnings.push_back({WarningKind::DuplicateSlaveId, rows,
                                QStringLiteral("Række %1 har det samme SLAVE ID %2.")
                                    .arg(NumbersText(rows), QuotedLine(pair.slave))});
        }
    }

    // A slave sends no interval; a master sends whatever its lists add up to, and a list that
    // shows nothing adds up to something else than the operator sees.
    if (master.mode == Mode::Master) {
        QStringList empty;
        // A negative value marks a list that shows nothing. The text names each such list and adds
        // the interval that the collected image really carries.
        if (master.hour < 0) {
            empty << QStringLiteral("timelisten");
        }
        if (master.min < 0) {
            empty << QStringLiteral("minutlisten");
        }
        if (master.sek < 0) {
            empty << QStringLiteral("sekundlisten");
        }
        if (!empty.isEmpty()) {
            const QString last = empty.takeLast();
            const QString lists =
                empty.isEmpty() ? last
                                : empty.join(QStringLiteral(", ")) + QStringLiteral(" og ") + last;
            warnings.push_back(
                {WarningKind::IntervalNotShown,
                 {},
                 QStringLiteral("Tid mellem tvangsuds. sendes ikke som vist: %1 viser intet, så "
                                "der sendes %2.")
                     .arg(lists, IntervalText(CollectImage(master)))});
        }
    }

    // Only complete rows count as systems, so a master with nothing but half-filled rows ends here
    // too, after the warnings about those rows.
    if (systems.empty()) {
        warnings.push_back({WarningKind::NoSystem,
                            {},
                            QStringLiteral("Ingen række er hel: masteren får ingen systemer.")});
    }
    return warnings;
}

// Decides what a unit is from its own bytes, in steps that each may end the search: a master, a
// slave without a row, then a slave whose pair is looked up among the systems. Only a master or a
// matched slave is also compared byte by byte.
Identification Identify(const Setup& master, const SetupImageBytes& unit) {
    Identification result;
    // Any master gets this role, also one from another installation; exact and the differences
    // tell whether it holds this setup. No pair is filled in for a master.
    if (MasterImage(unit)) {
        result.role = UnitRole::Master;
        result.differences = CompareImages(CollectImage(master), unit, kProgrammedBytes);
        result.exact = result.differences.empty();
        result.text = result.exact
                          ? QStringLiteral("Enheden er masteren og holder præcis det, der "
                                           "programmeres (byte %1–%2).")
                                .arg(kProgrammedBytes.first)
                                .arg(kProgrammedBytes.last)
                          : QStringLiteral("Enheden er en master, men holder ikke det, der "
                                           "programmeres: ") +
                                DifferencesText(result.differences);
        return result;
    }

    // A slave window shows no row from a count of 0: such a unit holds no pair to match.
    if (unit[kRowCountByte] == 0) {
        result.role = UnitRole::NoSystem;
        result.text = QStringLiteral(
            "Enheden passer ikke til noget system: den er slave uden et system (byte 1 = 0).");
        // The pair is left unset here, which is how PairsReport tells a slave without a row from
        // one whose pair matches no system.
        return result;
    }

    // The pair is matched by its bytes, so that an ID that a zero byte cuts short never matches.
    const QByteArray slaveId = IdBytes(unit, 1, false);
    const QByteArray masterId = IdBytes(unit, 1, true);
    // The decoded pair is for the texts and the caller; the matching below uses the raw bytes.
    result.pair = IdPair{IdText(masterId), IdText(slaveId)};
    std::vector<int> swapped;
    for (const System& system : Systems(master)) {
        const QByteArray m = Win1252Encode(system.pair.master);
        const QByteArray s = Win1252Encode(system.pair.slave);
        // The straight match is tried first, so a system whose two IDs are equal counts as a match
        // and not as swapped. The loop does not stop at a hit, because several systems can hold
        // the same pair.
        if (m == masterId && s == slaveId) {
            result.systems.push_back(system.number);
        } else if (m == slaveId && s == masterId) {
            swapped.push_back(system.number);
        }
    }

    const QString read = PairFieldsText(*result.pair);
    // Swapped systems count only when nothing matches directly: a unit that fits system 2 and is
    // the reverse of system 3 is simply the slave of system 2.
    if (result.systems.empty()) {
        if (swapped.empty()) {
            result.role = UnitRole::NoSystem;
            result.text =
                QStringLiteral("Enheden passer ikke til noget system: den er slave med %1.")
                    .arg(read);
        } else {
            result.role = UnitRole::Swapped;
            // For this role the list holds the systems the pair is reversed against, not systems
            // the unit fits, so a caller must look at the role before using it.
            result.systems = swapped;
            result.text = QStringLiteral("Enheden passer ikke til noget system: den er slave med "
                                         "%1, så MASTER ID og SLAVE ID er byttet om i forhold "
                                         "til system %2.")
                              .arg(read, NumbersText(swapped));
        }
        return result;
    }

    // Every system with this pair has the same slave image.
    result.role = result.systems.size() == 1 ? UnitRole::Slave : UnitRole::Several;
    // The image can be dereferenced without a test, because the number comes from Systems on this
    // same master and is therefore in range.
    result.differences =
        CompareImages(*SlaveImage(master, result.systems.front()), unit, kProgrammedBytes);
    result.exact = result.differences.empty();
    const QString fits =
        result.role == UnitRole::Slave
            ? QStringLiteral("Enheden er slave til system %1 (%2).")
                  .arg(result.systems.front())
                  .arg(read)
            : QStringLiteral("Enheden passer til flere systemer, %1 (%2): masteren har det "
                             "samme par i dem alle.")
                  .arg(NumbersText(result.systems), read);
    result.text =
        fits + QLatin1Char(' ') +
        (result.exact ? QStringLiteral("Den holder præcis slavens opsætning (byte %1–%2).")
                            .arg(kProgrammedBytes.first)
                            .arg(kProgrammedBytes.last)
                      : QStringLiteral("Den holder ikke præcis slavens opsætning: ") +
                            DifferencesText(result.differences));
    return result;
}

QString PairText(const IdPair& pair) {
    return pair.master + QLatin1Char('/') + pair.slave;
}

// Starts from a setup as the window shows it: the bytes to send are collected from it, while rows
// that are shown but not sent remain in the setup for Warnings and Check.
CommissioningPlan CommissioningPlan::ForShown(const Setup& master) {
    return CommissioningPlan(master, CollectImage(master));
}

// Starts from stored bytes: the setup is derived from them for display and numbering, and the
// master unit keeps the given image itself instead of one collected anew.
CommissioningPlan CommissioningPlan::ForImage(const SetupImageBytes& master) {
    return CommissioningPlan(ShowImage(master, WindowStartSetup()), master);
}

// Builds the units in the order they are listed and reported, the master first. The call needs its
// setup:: prefix, since the plan has a member of the same name.
CommissioningPlan::CommissioningPlan(const Setup& master, const SetupImageBytes& masterImage)
    : master_(master), systems_(setup::Systems(master)) {
    const int count = int(systems_.size());
    PlannedUnit unit;
    unit.label = QStringLiteral("Master");
    // InstallationText reads systems_, which the initializer list has filled by now.
    unit.pairText = InstallationText();
    unit.connectText = QStringLiteral("Tilslut masteren (%1 %2)")
                           .arg(count)
                           .arg(count == 1 ? QStringLiteral("system") : QStringLiteral("systemer"));
    unit.expected = master;
    unit.image = masterImage;
    // With the master at index 0, the slave of system n is at index n. MakeInstallationReport
    // relies on the master being first.
    units_.push_back(unit);
    for (const System& system : systems_) {
        PlannedUnit slave;
        slave.system = system.number;
        slave.pair = system.pair;
        slave.label = QStringLiteral("System %1").arg(system.number);
        slave.pairText = PairText(system.pair);
        // Both IDs go in through one arg call, so that an ID containing "%3" is kept as text. In
        // two chained calls, the second would replace it.
        slave.connectText =
            QStringLiteral("Tilslut slaven for system %1 (MASTER ID %2, SLAVE ID %3)")
                .arg(system.number)
                .arg(system.pair.master, system.pair.slave);
        slave.expected = SlaveSetup(system.pair);
        // Exactly the image SlaveImage derives: the window's collection of the slave setup.
        slave.image = CollectImage(slave.expected);
        units_.push_back(slave);
    }
}

// This text is also the key that ties journal records to an installation: IdentifyDetails stores
// it and MakeInstallationReport compares it. With another order, separator or spelling, records
// already made would no longer match.
QString CommissioningPlan::InstallationText() const {
    QStringList pairs;
    for (const System& system : systems_)
        pairs << PairText(system.pair);
    return pairs.join(QLatin1Char(' '));
}

JournalDetails CommissioningPlan::DetailsFor(const PlannedUnit& unit, const QString& note) const {
    // Starts from the details of a plain read, so both kinds of record carry the same installation
    // text and note, and then adds which unit it concerns.
    JournalDetails details = IdentifyDetails(note);
    details.master = unit.IsMaster();
    details.system = unit.system;
    // A check's record holds what the unit held; this says what it was held against.
    details.planned = ProgrammedPart(unit.image);
    return details;
}

// For a read that asks which unit is connected: the unit is not known yet, so role, system and
// planned bytes are not filled in.
JournalDetails CommissioningPlan::IdentifyDetails(const QString& note) const {
    JournalDetails details;
    details.installation = InstallationText();
    details.note = note;
    return details;
}

UnitCheck CommissioningPlan::Check(const PlannedUnit& unit, const SetupImageBytes& held) const {
    UnitCheck check;
    check.table = CompareShown(unit.expected, held, kProgrammedBytes);
    // Names the expected side of the table after the slave's system; for the master, the name that
    // CompareShown gave is kept.
    if (!unit.IsMaster())
        check.table.nameA = QStringLiteral("system %1").arg(unit.system);
    check.differences = CompareImages(unit.image, held, kProgrammedBytes);
    // Both: a row the master shows but does not send is a difference the operator must see, and
    // the bytes are those that were sent.
    check.equal = check.table.Equal() && check.differences.empty();
    return check;
}

Identification CommissioningPlan::Identify(const SetupImageBytes& held) const {
    // The prefix selects the free function; without it, the name would find this member, which
    // takes one argument.
    return setup::Identify(master_, held);
}

std::vector<ProgramWarning> CommissioningPlan::Warnings() const {
    return ProgramWarnings(master_);
}

// Reuses the rows that ProgramWarnings has grouped, so plan and warnings agree on what a duplicate
// is, and translates them to system numbers. If row 2 is incomplete, the rows 1 and 3 become
// systems 1 and 2.
std::vector<CommissioningPlan::Duplicate> CommissioningPlan::Duplicates() const {
    std::vector<Duplicate> duplicates;
    for (const ProgramWarning& warning : Warnings()) {
        if (warning.kind != WarningKind::DuplicatePair &&
            warning.kind != WarningKind::DuplicateSlaveId)
            continue;
        Duplicate duplicate{warning.kind, {}, {}};
        for (const int row : warning.rows) {
            const auto system = std::find_if(systems_.begin(), systems_.end(),
                                             [row](const System& s) { return s.row == row; });
            if (system == systems_.end())
                continue;
            // The pair is that of the first system in the group. For a repeated SLAVE ID the
            // others may have another MASTER ID, so only the slave part is common to them all.
            if (duplicate.systems.empty())
                duplicate.pair = system->pair;
            duplicate.systems.push_back(system->number);
        }
        duplicates.push_back(duplicate);
    }
    return duplicates;
}

PairsResult PairsReport(const NamedImage& masterFile, const std::vector<NamedImage>& slaves) {
    PairsResult result;
    const CommissioningPlan plan = CommissioningPlan::ForImage(masterFile.image);
    // A file that is no master does not end the run: its systems and the slave files are still
    // listed, but the result cannot be ok.
    result.masterIsMaster = plan.Master().mode == Mode::Master;
    // Entries are added in system order, so system n is at index n - 1, which the filing of slave
    // files below depends on.
    for (const System& system : plan.Systems()) {
        result.systems.push_back({system, {}});
    }

    QStringList lines;
    const QString masterName = PrintableLine(masterFile.name);
    lines << (result.masterIsMaster
                  ? QStringLiteral("Master %1: %2 %3.")
                        .arg(masterName)
                        .arg(result.systems.size())
                        .arg(result.systems.size() == 1 ? QStringLiteral("system")
                                                        : QStringLiteral("systemer"))
                  : QStringLiteral("%1 er ikke en master, men en slave.").arg(masterName));

    bool filesOk = true;
    for (const NamedImage& slave : slaves) {
        SlaveFile file{slave.name, plan.Identify(slave.image)};
        const Identification& found = file.identification;
        const QString name = PrintableLine(slave.name);
        const QString read = found.pair ? PairFieldsText(*found.pair) : QString();
        switch (found.role) {
        case UnitRole::Master:
            lines << QStringLiteral("%1: er en master, ikke en slave.").arg(name);
            break;
        case UnitRole::Slave:
        case UnitRole::Several:
            // A file that fits several systems is entered under each of them. None of those then
            // reads as missing, but the file still fails the test after the switch.
            for (const int n : found.systems) {
                result.systems[std::size_t(n) - 1].files.push_back(slave.name);
            }
            lines << QStringLiteral("%1: %2 %3 (%4)%5")
                         .arg(name,
                              found.role == UnitRole::Slave
                                  ? QStringLiteral("system")
                                  : QStringLiteral("passer til flere systemer,"),
                              NumbersText(found.systems), read,
                              found.exact ? QStringLiteral(".")
                                          : QStringLiteral(", men filen er ikke præcis slavens "
                                                           "opsætning: ") +
                                                DifferencesText(found.differences));
            break;
        case UnitRole::Swapped:
            lines << QStringLiteral("%1: intet system (%2); MASTER ID og SLAVE ID er byttet om i "
                                    "forhold til system %3.")
                         .arg(name, read, NumbersText(found.systems));
            break;
        case UnitRole::NoSystem:
            lines << (found.pair ? QStringLiteral("%1: intet system (%2).").arg(name, read)
                                 : QStringLiteral("%1: intet system; filen er en slave uden et "
                                                  "system (byte 1 = 0).")
                                       .arg(name));
            break;
        }
        // A file passes only if it fits exactly one system and holds that slave's setup byte for
        // byte in the programmed range. One failing file settles the result, yet the loop goes on
        // so that every file gets its line.
        filesOk = filesOk && found.role == UnitRole::Slave && found.exact;
        // found refers into file, so the move has to come after the last use of found.
        result.files.push_back(std::move(file));
    }

    for (const SystemFiles& system : result.systems) {
        QStringList names;
        for (const QString& file : system.files) {
            names << PrintableLine(file);
        }
        // No file means missing, two or more mean duplicated. With files a and b for system 1 and
        // none for system 2, system 1 is duplicated and system 2 missing.
        if (system.files.empty()) {
            result.missing.push_back(system.system.number);
        } else if (system.files.size() > 1) {
            result.duplicated.push_back(system.system.number);
        }
        lines << QStringLiteral("System %1 (%2): %3")
                     .arg(system.system.number)
                     .arg(PairFieldsText(system.system.pair),
                          names.isEmpty() ? QStringLiteral("ingen fil")
                                          : names.join(QStringLiteral(", ")));
    }
    if (!result.missing.empty()) {
        lines << QStringLiteral("Ingen fil til system %1.").arg(NumbersText(result.missing));
    }
    if (!result.duplicated.empty()) {
        lines << QStringLiteral("Flere filer til system %1.").arg(NumbersText(result.duplicated));
    }

    // Missing systems are named in the text but do not count against ok, which speaks only of the
    // files given; with a proper master and no slave files it is true.
    result.ok = result.masterIsMaster && filesOk && result.duplicated.empty();
    lines << (result.ok
                  ? QStringLiteral("I orden: hver slavefil passer præcis til sit eget system.")
                  : QStringLiteral("Ikke i orden."));
    result.text = lines.join(QLatin1Char('\n'));
    return result;
}

} // namespace setup
