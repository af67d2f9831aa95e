#pragma once

#include "SetupImage.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace setup {

// How the operator reads a setup image: the texts the comparison, the journal and the command
// line share, so that one image reads the same wherever it is shown.

// The systems the window shows of an image: a master image the rows its count names, a slave
// image its one row whenever the count names a system. A slot past them is not in use.
int SystemsInUse(const SetupImageBytes& image);

// Where an ID field stands in its slot: a master image holds the MASTER ID first, a slave image
// the SLAVE ID first. Returns the offset within the slot.
int IdFieldPosition(bool master, bool masterId);

// The bytes of one ID field of slot 1..14, read by the image's own mode.
QByteArray IdBytes(const SetupImageBytes& image, int slot, bool masterId);

// The ID as its field shows it: a zero byte ends it.
QString IdText(const QByteArray& bytes);

// The interval between forced transmissions as h:mm:ss with its raw 0.2 s units, and a note where
// the window cannot show it (a part second, three hours or more).
QString IntervalText(const SetupImageBytes& image);

// A text from the unit or a file as one line that is safe to show anywhere: its line end goes, and
// each control character becomes "·", so nothing moves a terminal's cursor or changes its colours.
QString PrintableLine(const QString& text);

// text between double quotes as one printable line: how an ID is named in a message.
QString QuotedLine(const QString& text);

// The bytes in hexadecimal, upper case, one blank between them.
QString HexText(const QByteArray& bytes);

// Why a row the window shows will not be stored, as one Danish line naming its row and field
// ("Række 2 sendes ikke: SLAVE ID "K0" har 2 tegn (der skal være 3)."); nothing for a complete
// row.
std::optional<QString> UnsentRowText(const IdPair& row, int rowNumber);
// Why one ID field's text is not stored, in Danish ("MASTER ID \"NO\" har 2 tegn (der skal være
// 3)"), or nothing when it is; field names it.
std::optional<QString> IdFieldProblem(const QString& text, const QString& field);

// The whole setup in a few lines of Danish: mode, interval and the systems in use with their IDs
// and raw bytes. Control characters in an ID are shown as "·", so the text is safe on a terminal.
QString DescribeImage(const SetupImageBytes& image);

// The setup's fingerprint, "3F2A-91C0": the first eight hex digits of the SHA-256 of the bytes a
// unit is programmed with (0..117), in two groups. Equal setups have equal fingerprints, so two
// people can tell over the phone whether they look at the same setup; it is no seal, and proves
// nothing against a setup made to match one on purpose.
QString Fingerprint(const SetupImageBytes& image);

} // namespace setup
