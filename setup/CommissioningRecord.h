#pragma once

#include "Installation.h"
#include "Journal.h"
#include "UnitStatus.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace setup {

// What a commissioning record holds, for the window and the command line alike: the lines, the
// header's fields and the appendix are made here once, and each front only lays them out (CSV
// here, the PDF in the window's code).

// One journal record as a commissioning record shows it.
struct CommissioningLine {
    QString date;     // local, yyyy-MM-dd
    QString time;     // local, HH:mm:ss
    QString note;     // the operator's note
    QString role;     // "Master", "Slave, system 2", "Slave", "Master?" ...
    QString pair;     // a slave's MASTER ID/SLAVE ID, a master's pairs
    QString interval; // "Tid mellem tvangsuds." as the unit holds it; empty for a slave
    QString action;   // "Læs", "Prog.", "Kontrol"
    QString ending;   // "fuldført", "afbrudt", "fejlet"
    QString port;     // port name and device
    QString check;    // "ens ✓", "forskel ✗", or empty for no check
    // The fingerprint of the record's image: what was read, or sent; empty without an image.
    QString fingerprint;
    bool simulated = false;
};

CommissioningLine LineOf(const JournalRecord& record);

// The columns of a record's line, and its fields in their order.
QStringList CommissioningColumns();
QStringList CommissioningFields(const CommissioningLine& line);
// What a simulated line says in its own column, in a table and a CSV file alike.
QString SimulatedText(bool simulated);

// One field of a CSV line: quoted where it holds ";", a quote or a line end.
QString CsvField(const QString& text);

// The header and one line per record, separated by ";" and quoted where a field needs it, as a
// Danish spreadsheet reads it; the records in the order given.
QString CommissioningCsv(const std::vector<JournalRecord>& records);

// One unit of an installation in its report: how far the journal says it has got.
struct ReportUnit {
    QString label; // "Master", "System 2"
    QString pair;  // "NOR/K02"; the master's: every system's pair
    // The fingerprint of the setup the unit is programmed with, which a unit checked "ens" holds.
    QString fingerprint;
    UnitState state = UnitState::NotYet;
    QString stateText; // "kontrolleret ✓", "forskel ✗", "ikke gjort" ...
    // Of the record that leaves the unit in its state; empty where nothing is on record.
    QString time;     // local, yyyy-MM-dd HH:mm:ss
    QString port;     // port name and device
    QString unitLine; // the unit's text line
    bool simulated = false;
};

// The record of one installation, to hand over: a line per unit with its final state, the
// installation's own fields, and every attempt on record as the appendix.
struct InstallationReport {
    QString installation; // every system's pair, "NOR/K01 NOR/K02"
    QString interval;     // the master's, as IntervalText says it
    QStringList systems;  // "System 1: NOR/K01", one a system
    QString note;         // the operators' notes on the attempts, "; " between them
    QString technician;
    QString since;                       // "fra 2026-01-05", or "alle poster"
    std::vector<ReportUnit> units;       // the master first, then each system's slave
    std::vector<JournalRecord> attempts; // the installation's records, oldest first
    bool simulated = false; // a unit's line or an attempt comes from the simulated unit
};

// The report of plan's installation from the journal's records made on or after since (local
// date; an invalid date takes every record). Each unit's state is what setup::JournalStatuses
// makes of those records; the attempts are every record of the installation among them.
InstallationReport MakeInstallationReport(const CommissioningPlan& plan,
                                          const JournalContent& journal, const QDate& since,
                                          const QString& technician);

// The report as a CSV file for a Danish spreadsheet: UTF-8 with a byte-order mark (without it
// the spreadsheet reads "✓" and "æøå" as another code page), ";" between fields, CRLF line ends.
// The header's fields a line each, then the table of units, then the attempts.
QByteArray InstallationReportCsv(const InstallationReport& report);

// The date --since and the report's dialog take: yyyy-mm-dd or dd-mm-yyyy; invalid when text
// is neither or names no date.
QDate ParseReportDate(const QString& text);

} // namespace setup
