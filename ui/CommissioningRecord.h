#pragma once

#include "setup/CommissioningRecord.h"
#include "setup/Journal.h"

#include <QString>

#include <vector>

namespace ui {

// The commissioning records as printable PDFs for the customer's folder: the journal's records
// the operator chose, and the report of one installation. Their lines and fields are made in
// setup/CommissioningRecord.h; this lays them out.
//
// Every page of a PDF that holds anything from the simulated unit says so at its top, and each
// simulated line says so in its own row: a page torn from the record is still known for what it
// is.

// The chosen records as a document: a heading with the dates and notes, then a table.
QString CommissioningHtml(const std::vector<setup::JournalRecord>& records);
// Writes the PDF of the chosen records to path; what went wrong, or an empty text.
QString WriteCommissioningPdf(const QString& path,
                              const std::vector<setup::JournalRecord>& records);

// The report of one installation as a document: its fields, a line per unit, the attempts as
// the appendix.
QString InstallationReportHtml(const setup::InstallationReport& report);
// Writes the PDF of the report to path; what went wrong, or an empty text.
QString WriteInstallationReportPdf(const QString& path, const setup::InstallationReport& report);

// What the top of each page of a simulated record says.
QString SimulatedPageText();

} // namespace ui
