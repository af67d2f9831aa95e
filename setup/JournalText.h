#pragma once

#include "Journal.h"

#include <QByteArray>
#include <QString>

namespace setup {

// How the journal's records read wherever they are listed: the window's "Journal…" and the
// command line's journal show the same line for a record.

// The record's local time as the list shows it: "2026-01-05 10:00:00".
QString JournalTimeText(const QDateTime& time);
// The port as the list shows it: "COM1 (/dev/ttyUSB0)", or the name alone without a device.
QString JournalPortText(const JournalRecord& record);
// What the record did and how it ended: "Læs   fuldført", "Prog.   afbrudt". A check that ended
// with a verdict says the verdict instead ("Kontrol: ens ✓", "Kontrol: forskel ✗"): "fuldført"
// alone would read as a pass for a check that found differences.
QString JournalOutcomeText(const JournalRecord& record);
// A check's verdict ("ens ✓", "forskel ✗"); empty for a record without one.
QString JournalVerdictText(const JournalRecord& record);
// The fingerprint of the record's image (what was read, or sent): "3F2A-91C0"; empty for a
// record without one.
QString JournalFingerprintText(const JournalRecord& record);
// A record's line in a list: local time, outcome, the image's fingerprint where it has one, port
// and device, the unit's line.
QString JournalListLine(const JournalRecord& record);

// The records as a JSON array, one object a record in the order given, with the list's line and
// the record's fields; image is the path of its image file in folder, or null, and fingerprint
// that image's fingerprint, or null. Ends with a line feed.
QByteArray JournalRecordsJson(const std::vector<JournalRecord>& records, const QString& folder);

} // namespace setup
