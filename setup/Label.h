#pragma once

#include "Installation.h"
#include "Journal.h"
#include "SetupImage.h"
#include "SetupValues.h"

#include <QDate>
#include <QString>

#include <vector>

namespace setup {

// A unit's label: what is printed on it and the text its QR code holds. The code's text is also
// what a handheld scanner types into a field, so it is short, printable and readable by eye:
//
//   DINSETUP1;<installation>;<pairs>;<role>;<fingerprint>
//
//   DINSETUP1       the form's name and version; a later form gets a new number
//   <installation>  the installation's name, with "\" written "\\" and ";" written "\;"
//   <pairs>         a slave's pair "NOR/K02"; a master's pairs in system order, a blank between
//                   them, "NOR/K01 NOR/K02" (each exactly seven characters, so an ID holding "/",
//                   a blank or ";" is still read back right)
//   <role>          "M" for the master, "S2" for the slave of system 2
//   <fingerprint>   the setup's fingerprint without its hyphen, "3F2A91C0"
//
// e.g. "DINSETUP1;Nordhavn P3;NOR/K02;S2;3F2A91C0". The date and the interval are printed on the
// label but not coded: the fingerprint already stands for the whole setup.

inline constexpr char kLabelCodeTag[] = "DINSETUP1";

// One unit's label.
struct UnitLabel {
    QString installation;
    int system = 0;      // 0: the master; n: the slave of system n
    QString pairText;    // as PlannedUnit::pairText
    QString interval;    // the master's interval, "0:05:00"; empty for a slave
    QString fingerprint; // "3F2A-91C0"
    QDate date;          // the day it is printed
    bool operator==(const UnitLabel&) const = default;

    // "Master", "Slave, system 2".
    QString RoleText() const;
    // The QR code's text.
    QString CodeText() const;
};

// The labels of the units of an installation named name, the master first, for the units whose
// systems are given (0 the master); every unit when systems is empty.
std::vector<UnitLabel> InstallationLabels(const QString& name, const CommissioningPlan& plan,
                                          const QDate& date, const std::vector<int>& systems = {});

// What a label's code says, read back from a scanned or typed text.
struct LabelCode {
    QString installation;
    int system = 0;            // 0: the master
    std::vector<IdPair> pairs; // a slave's one pair; the master's pairs in system order
    QString fingerprint;       // "3F2A-91C0", upper case
    bool operator==(const LabelCode&) const = default;

    QString RoleText() const;
    // "Slave, system 2 (NOR/K02) i anlægget Nordhavn P3, fingeraftryk 3F2A-91C0".
    QString Description() const;
};

// Reads a label's code. Blanks and a line end around it (a scanner's Enter) are left out, and the
// fingerprint may be given with its hyphen and in lower case; anything else that is not a code
// this program prints is refused with an English reason that says what was expected.
Parsed<LabelCode> ParseLabelCode(const QString& text);

// A unit's setup held against its label.
struct LabelMatch {
    // The unit holds exactly the setup the label stands for: the fingerprint of its bytes
    // 0..117, its role (master or slave) and its pairs are the label's.
    bool equal = false;
    // In Danish, a line each: what the label names, then the verdict and what differs.
    QString text;
};
LabelMatch MatchLabel(const LabelCode& label, const SetupImageBytes& held);

// What the journal keeps with a check of a unit against label, whose text (as scanned) was text:
// the label's text, its role and system, and for a master its systems' pairs as the installation
// (a slave's label does not name its master's other systems). The verdict is the check's to add.
JournalDetails LabelCheckDetails(const LabelCode& label, const QString& text, const QString& note);

} // namespace setup
