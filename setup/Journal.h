#pragma once

#include "SetupImage.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace setup {

enum class JournalAction { Read, Program, Check };
enum class JournalEnding { Complete, Aborted, Failed };

// What the journal keeps of a conversation beside its bytes, for a commissioning record.
struct JournalDetails {
    bool simulated = false;         // the simulated unit answered, not a real one
    std::optional<bool> checkEqual; // a check: whether the unit held exactly what it was checked
                                    // against
    int system = 0;                 // programmed or checked as this system's slave; 0: none
    bool master = false;            // programmed or checked as the installation's master
    QString installation;           // the master's systems ("NOR/K01 NOR/K02") where one applies
    QString note;                   // the operator's own note (site, panel)
    // What a commissioning programmed or checked the unit against: the planned image's bytes
    // 0..117. A check's image is what the unit held, so that a check that found differences is
    // known by this. Empty where no plan applies, and in records made before it was kept.
    QByteArray planned;
    // What the unit held when it was read just before this programming, bytes 0..117: the setup
    // the programming overwrote. Empty where the unit was not read first.
    QByteArray held;
    // The unit's label, as scanned or typed (its QR code's text), where a conversation was about
    // it: a check against the label, a replacement of the unit it names. Empty otherwise.
    QString label;
    // A programming that did not complete: how many blocks the unit took (each answered with its
    // prompt), and whether the end byte went out after the last. A unit that took some blocks
    // and not the end holds a mix of its old and its new setup; one that took the end holds the
    // new setup whole, whatever stopped the conversation after it. None for every other record
    // and for records made before it was kept.
    std::optional<int> blocks;
    bool endSent = false;
    bool operator==(const JournalDetails&) const = default;
};

// One conversation that reached the unit.
struct JournalRecord {
    QDateTime time; // UTC, to the millisecond
    QString portName;
    QString devicePath;
    QString unitLine; // the unit's text line as shown
    JournalAction action = JournalAction::Read;
    JournalEnding ending = JournalEnding::Complete;
    QString message; // what went wrong, for a failed conversation
    // The 128 bytes read or sent; an aborted read may have none.
    std::optional<SetupImageBytes> image;
    // The .eep file in the journal's folder that holds the image as well; set by the writer.
    QString imageFile;
    JournalDetails details;
    bool operator==(const JournalRecord&) const = default;
};

// What a failed append leaves for the caller to say once, after the conversation.
struct JournalWriteResult {
    bool written = false;
    QString message; // Danish, for the operator
};

struct JournalContent {
    std::vector<JournalRecord> records; // newest first
    int skipped = 0;                    // lines cut short or damaged
    QString error;                      // Danish: the journal file is there but cannot be read
};

// The journal file and the image files live in one folder:
//   journal.jsonl   one JSON object per line, appended, each with a CRC-32 of the line before its
//                   "sum" field, so that a line cut short by a crash or a full disk is known
//   <time>-<action>.eep   each record's image as an ordinary setup file
// A record is appended by one write() on a descriptor opened with O_APPEND, after its image file
// is complete on disk: a record is either whole or absent, and the image it names exists.
class Journal {
public:
    explicit Journal(QString folder);

    const QString& Folder() const { return folder_; }
    QString FilePath() const;
    QString ImagePath(const JournalRecord& record) const;

    // Writes record's image file (naming it in record.imageFile) and appends the record; a record
    // without a valid time is given the current one. Never throws: a failure returns its message
    // and leaves the journal's earlier records readable.
    JournalWriteResult Append(JournalRecord& record) const;

    // The records in the journal file, newest first. A missing file is an empty journal; one that
    // cannot be read says so in error.
    JournalContent Read() const;

private:
    QString folder_;
};

// A record's action and ending in the operator's words ("Læs", "Prog.", "Kontrol"; "fuldført",
// "afbrudt", "fejlet"), as the journal viewer and a commissioning record show them.
QString JournalActionText(JournalAction action);
QString JournalEndingText(JournalEnding ending);

// The journal file's line for a record, ending in a line feed.
QByteArray JournalLine(const JournalRecord& record);
// The record of one line (without its line feed), or nothing when the line is not a whole,
// undamaged record.
std::optional<JournalRecord> ParseJournalLine(const QByteArray& line);
// All records of a journal file's content, newest first.
JournalContent ParseJournal(const QByteArray& content);

// The checksum of a journal line: CRC-32 (as zlib's) of the line up to its "sum" field.
std::uint32_t JournalChecksum(const QByteArray& bytes);

} // namespace setup
