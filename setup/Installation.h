#pragma once

#include "Journal.h"
#include "SetupCompare.h"
#include "SetupImage.h"

#include <QString>

#include <optional>
#include <vector>

namespace setup {

// An installation is one master and, for each of its systems, a slave unit that holds the same
// pair of IDs in slave mode. These rules say which systems a master setup gives the unit, what
// each slave must hold, and which unit of the installation an image comes from.

// The most ID rows the window offers in master mode.
constexpr int kMaxSystems = 10;

// One system as a programming of a master setup stores it.
struct System {
    int number = 0; // 1..k: the slot the unit holds it in
    int row = 0;    // the window row it comes from; later than number after an incomplete row
    IdPair pair;
    bool operator==(const System&) const = default;
};

// The systems programming master gives the unit: its complete rows in window order, numbered as
// the unit will hold them.
std::vector<System> Systems(const Setup& master);

// The window in slave mode with pair in its one row: what system pair's slave unit must show.
Setup SlaveSetup(const IdPair& pair);

// The image of the slave of system number 1..k of master: exactly what the window collects from
// SlaveSetup with that system's pair. Without such a system, nothing, and error (when given) says
// which systems there are.
std::optional<SetupImageBytes> SlaveImage(const Setup& master, int system,
                                          QString* error = nullptr);

// What programming a master setup would do that the operator may not expect.
enum class WarningKind {
    UnsentRow,        // a row the window shows is incomplete and is left out
    DuplicatePair,    // two or more systems hold the same pair
    DuplicateSlaveId, // two or more systems with different pairs hold the same SLAVE ID
    IntervalNotShown, // a list shows nothing, so the interval sent is not the one the lists show
    NoSystem,         // no row is complete: the master gets no system at all
};

struct ProgramWarning {
    WarningKind kind = WarningKind::NoSystem;
    std::vector<int> rows; // the window rows it concerns, in order; none for the interval
    QString text;          // one line of Danish
    bool operator==(const ProgramWarning&) const = default;
};

// The warnings to show before programming master: its rows in order, then the pairs and the
// SLAVE IDs held twice, the interval and a setup without systems. None for a clean master.
std::vector<ProgramWarning> ProgramWarnings(const Setup& master);

// What a unit is within the installation of a master setup.
enum class UnitRole {
    Master,   // a master-mode image
    Slave,    // a slave whose pair is exactly one system's
    Several,  // a slave whose pair is that of more than one system (the master repeats a pair)
    Swapped,  // a slave that would fit the systems listed if its two IDs were exchanged
    NoSystem, // a slave that fits no system, or holds no pair at all
};

struct Identification {
    UnitRole role = UnitRole::NoSystem;
    // The systems it fits (Slave: one, Several: each), or would fit swapped (Swapped).
    std::vector<int> systems;
    // A slave's pair as read (MASTER ID, SLAVE ID), when its slot names one.
    std::optional<IdPair> pair;
    // Master: whether bytes 0..117 are what programming the master setup sends. Slave and
    // Several: whether they are the slave image of the system. False otherwise.
    bool exact = false;
    // Where exact is false for a master or a slave that fits: the unit against what it should
    // hold (A: what this program would send, B: the unit), bytes 0..117.
    std::vector<Difference> differences;
    // The outcome for the operator, in Danish; differences one a line below the first.
    QString text;
};

// Which unit of master's installation unit is.
Identification Identify(const Setup& master, const SetupImageBytes& unit);

// "NOR/K02": a pair as the installation's lists, the journal and the commissioning record show it.
QString PairText(const IdPair& pair);

// One unit of an installation: its master, or the slave of one of its systems.
struct PlannedUnit {
    int system = 0;      // 0: the master; 1..k: the system whose slave it is
    IdPair pair;         // a slave's pair; empty for the master
    QString label;       // "Master", "System 2"
    QString pairText;    // "NOR/K02"; the master's: every system's pair, "NOR/K01 NOR/K02"
    QString connectText; // what the operator is asked to connect: "Tilslut masteren (3 systemer)",
                         // "Tilslut slaven for system 2 (MASTER ID NOR, SLAVE ID K02)"
    Setup expected;      // what the unit must show: the master as given, a slave's one pair
    SetupImageBytes image{}; // what programming it sends; bytes 0..117 reach the unit
    bool IsMaster() const { return system == 0; }
};

// A check of one unit against what the plan says it must hold.
struct UnitCheck {
    // The unit's expected setup (side A: "vinduet" for the master, "system N" for a slave) against
    // what it holds (side B, "enheden"), bytes 0..117.
    ComparisonTable table;
    // The planned image against the unit, bytes 0..117.
    std::vector<Difference> differences;
    // The unit shows every field the plan shows and holds exactly the planned bytes 0..117.
    bool equal = false;
};

// The installation of one master setup, for everything that commissions it: the window's system
// dialog and the command line's commission, identify and pairs. Its units are the master and each
// system's slave, in that order; each knows what it must hold, and the plan judges a check of it
// and says what the journal keeps of it.
class CommissioningPlan {
public:
    // The installation of a master setup as the window shows it (incomplete rows included): the
    // master is programmed with what the window collects from it.
    static CommissioningPlan ForShown(const Setup& master);
    // The installation of a master image (a setup file, or what the window would send of one) as
    // a fresh window shows it: the master is programmed with image itself.
    static CommissioningPlan ForImage(const SetupImageBytes& master);

    // The master setup the systems come from.
    const Setup& Master() const { return master_; }
    const std::vector<System>& Systems() const { return systems_; }
    // The master first, then the slave of each system in order: Units()[n] is system n's.
    const std::vector<PlannedUnit>& Units() const { return units_; }
    // The journal's installation text: every system's pair, "NOR/K01 NOR/K02".
    QString InstallationText() const;
    // What the journal keeps with a conversation that programs or checks unit: the installation,
    // the unit's role and the bytes 0..117 it is programmed or checked against.
    JournalDetails DetailsFor(const PlannedUnit& unit, const QString& note) const;
    // What the journal keeps with a read that asks which unit of the installation is connected.
    JournalDetails IdentifyDetails(const QString& note) const;

    // Judges what a unit holds against what unit must hold.
    UnitCheck Check(const PlannedUnit& unit, const SetupImageBytes& held) const;
    // Which unit of the installation an image comes from.
    Identification Identify(const SetupImageBytes& held) const;
    // What programming the master would do that the operator may not expect.
    std::vector<ProgramWarning> Warnings() const;
    // Systems whose slaves could not be told apart: those that hold the same pair, or the same
    // SLAVE ID under different pairs. Each group names its systems (not the window's rows) and
    // the pair or SLAVE ID they share.
    struct Duplicate {
        WarningKind kind = WarningKind::DuplicatePair; // or DuplicateSlaveId
        std::vector<int> systems;
        IdPair pair; // the pair held twice; of a SLAVE ID held twice, the first system's pair
    };
    std::vector<Duplicate> Duplicates() const;

private:
    CommissioningPlan(const Setup& master, const SetupImageBytes& masterImage);

    Setup master_;
    std::vector<System> systems_;
    std::vector<PlannedUnit> units_;
};

// A setup file and the name the operator gave it.
struct NamedImage {
    QString name;
    SetupImageBytes image{};
};

// One slave file of a PairsReport.
struct SlaveFile {
    QString name;
    Identification identification; // of the file's image against the master
};

// One system of the master and the slave files that hold its pair, their bytes exact or not.
struct SystemFiles {
    System system;
    std::vector<QString> files;
};

struct PairsResult {
    bool masterIsMaster = true;       // whether the master file holds a master setup at all
    std::vector<SlaveFile> files;     // in the order given
    std::vector<SystemFiles> systems; // every system of the master
    std::vector<int> missing;         // systems no file fits
    std::vector<int> duplicated;      // systems more than one file fits
    // The master file holds a master, every slave file fits exactly one system and holds exactly
    // its slave image, and no two fit the same system. Systems without a file do not count.
    bool ok = false;
    QString text; // the whole report in Danish, a line each
};

// Checks the slave files of an installation against its master file: the installation is
// CommissioningPlan::ForImage of the master file.
PairsResult PairsReport(const NamedImage& masterFile, const std::vector<NamedImage>& slaves);

} // namespace setup
