#pragma once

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

// Why a row the window shows will not be stored, as one Danish line naming its row and field
// ("Række 2 sendes ikke: SLAVE ID "K0" har 2 tegn (der skal være 3)."); nothing for a complete
// row.
std::optional<QString> UnsentRowText(const IdPair& row, int rowNumber);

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

// Checks the slave files of an installation against its master file. The master's systems are
// those the window shows for the file: ShowImage(masterFile, WindowStartSetup()).
PairsResult PairsReport(const NamedImage& masterFile, const std::vector<NamedImage>& slaves);

} // namespace setup
