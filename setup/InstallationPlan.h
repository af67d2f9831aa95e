#pragma once

#include "Installation.h"
#include "SetupImage.h"
#include "SetupValues.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace setup {

// An installation plan: the installations of a site as a spreadsheet lists them, one line a
// system (installation, note, MASTER ID, SLAVE ID, interval), saved as CSV the way a Danish
// spreadsheet saves it. The plan is taken whole or not at all: a plan with one fault makes no
// installation, so that no unit is programmed from half a plan.

// One fault of a plan: where it is (1-based; the column is the spreadsheet's, the field's number
// on its line) and, in Danish, what is wrong and what to do.
struct PlanFault {
    int line = 0;
    int column = 0;
    QString text;
    bool operator==(const PlanFault&) const = default;
};

// One system of a planned installation and the line that gives it.
struct PlannedSystem {
    IdPair pair;  // as typed into the window: upper-cased
    QString note; // the line's own note
    int line = 0;
};

// One installation of a plan: its master as the window would show it.
struct PlannedInstallation {
    QString name;
    // Its lines' notes, each once, in the order of the file, "; " between them.
    QString note;
    std::vector<PlannedSystem> systems; // in file order: system n at n - 1
    Interval interval;
    Setup master; // master mode, the systems' pairs as its rows, the interval in its lists

    // The image the master is programmed with: exactly what `dinsetup new master` makes of the
    // same pairs and interval.
    SetupImageBytes MasterImage() const { return CollectImage(master); }
    // The installation's commissioning plan, the same as that of its master's setup file, so that
    // the journal's records of either are the same installation's.
    CommissioningPlan Plan() const { return CommissioningPlan::ForImage(MasterImage()); }
};

struct InstallationPlanContent {
    std::vector<PlannedInstallation> installations; // in the order of their first lines
    std::vector<PlanFault> faults; // by line, then column; installations is empty when any
    bool Ok() const { return faults.empty(); }
};

// Reads a plan from a file's bytes: UTF-8 with or without a byte-order mark, or else
// Windows-1252; ";" or "," between fields, whichever the first line uses; CRLF or LF; fields in
// double quotes where needed. The first line names the columns, in Danish or English, in any
// order and case ("Anlæg" or "Installation", "Note", "MASTER ID", "SLAVE ID", "Interval"); the
// installation and both IDs are needed, the note and the interval not (an installation without an
// interval gets the window's 0:05:00). Other columns are left alone.
InstallationPlanContent ReadInstallationPlan(const QByteArray& bytes);

// A name made safe as a file name on Windows and Linux: the characters either keeps for itself,
// control characters and a trailing dot or blank become "_", and a device name Windows keeps
// ("CON", "COM1") gets a "_" after it.
QString SafeFileName(const QString& name);

} // namespace setup
