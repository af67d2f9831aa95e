#pragma once

#include "setup/Journal.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace ui {

// The commissioning record of an installation: the journal's records the operator chose, one
// line each, as a CSV file for a spreadsheet and as a printable PDF for the customer's folder.

// One record as the commissioning record shows it.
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
    bool simulated = false;
};

CommissioningLine LineOf(const setup::JournalRecord& record);

// The header and one line per record, separated by ";" and quoted where a field needs it, as a
// Danish spreadsheet reads it; the records in the order given.
QString CommissioningCsv(const std::vector<setup::JournalRecord>& records);
// The record as a document: a heading with the dates and notes, then a table.
QString CommissioningHtml(const std::vector<setup::JournalRecord>& records);
// Writes the PDF of the document to path; what went wrong, or an empty text.
QString WriteCommissioningPdf(const QString& path,
                              const std::vector<setup::JournalRecord>& records);

} // namespace ui
