/*
 * Turns records of conversations with a unit into checksummed JSON lines, appends them to one file
 * in a folder, and reads them back. On the way out, Append settles the record's time, writes its
 * image file and only then appends the text JournalLine makes. On the way in, Read hands the
 * file's bytes to ParseJournal, and ParseJournalLine drops a line at its first fault. Writer and
 * reader mirror each other, so a key, word or range changed on one side needs the same change on
 * the other. A Journal object holds just the folder's path.
 */
#include "Journal.h"

#include "JournalFile.h"
#include "SetupCompare.h"
#include "SetupFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace setup {

namespace {

// Goes into each line as "v". ParseJournalLine takes this number alone, so raising it turns the
// lines already on disk into skipped ones unless the reader learns to take both.
constexpr int kVersion = 1;
constexpr int kAccessDenied = 5;
constexpr int kDiskFull = 101;
const char* const kFileName = "journal.jsonl";
// What stands between a line's body and its checksum; the checksum covers the body.
const QByteArray kSumField = QByteArrayLiteral(",\"sum\":\"");
const QByteArray kLineEnd = QByteArrayLiteral("\"}");
// A 32-bit checksum needs at most eight hex digits. The writer pads to this width, and the reader
// relies on it to know exactly how long a line's tail is.
constexpr int kSumDigits = 8;

// These words are stored in the journal and form part of image file names. Changing one makes
// existing lines unreadable, because ActionNamed looks for exactly this spelling.
const char* ActionName(JournalAction action) {
    switch (action) {
    case JournalAction::Read:
        return "read";
    case JournalAction::Program:
        return "program";
    case JournalAction::Check:
        return "check";
    }
    return "";
}

const char* EndingName(JournalEnding ending) {
    switch (ending) {
    case JournalEnding::Complete:
        return "complete";
    case JournalEnding::Aborted:
        return "aborted";
    case JournalEnding::Failed:
        return "failed";
    }
    return "";
}

// Searches through ActionName, so both directions share one spelling. A new action must be added
// to this list too, or its lines would be written and then refused on reading.
std::optional<JournalAction> ActionNamed(const QString& name) {
    for (const auto a : {JournalAction::Read, JournalAction::Program, JournalAction::Check}) {
        if (name == QLatin1String(ActionName(a))) {
            return a;
        }
    }
    return std::nullopt;
}

// Works as ActionNamed does, over the endings: an ending left out of this list can be written but
// not read back.
std::optional<JournalEnding> EndingNamed(const QString& name) {
    for (const auto e : {JournalEnding::Complete, JournalEnding::Aborted, JournalEnding::Failed}) {
        if (name == QLatin1String(EndingName(e))) {
            return e;
        }
    }
    return std::nullopt;
}

// The conversion to UTC comes first, since the "Z" is put on as plain text whatever the time's
// zone. 14:05:09.007 at two hours ahead of UTC becomes "12:05:09.007Z" after the date.
QString TimeText(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// Only the form the writer writes: a time is one instant, read back as it was written.
std::optional<QDateTime> ParseTime(const QString& text) {
    // Qt's ISO parser also takes other forms, such as a zone offset or a time without
    // milliseconds, so the form is checked before it is called.
    static const QRegularExpression form(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
    if (!form.match(text).hasMatch()) {
        return std::nullopt;
    }
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Writing the time again catches text that has the right form but is read as something else:
    // "24:00:00.000" is taken as midnight of the next day and would come back as "00:00:00.000".
    if (!time.isValid() || TimeText(time) != text) {
        return std::nullopt;
    }
    return time.toUTC();
}

// A name inside the journal's folder: a damaged or edited line must not point elsewhere.
bool IsImageFileName(const QString& name) {
    return name.endsWith(QLatin1String(".eep")) && !name.startsWith(QLatin1Char('.')) &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// An absent optional field gives an empty string, while a field of another type, JSON null
// included, gives nothing and costs the whole line. A caller that must tell absent from empty has
// to ask the object itself.
std::optional<QString> StringField(const QJsonObject& object, const char* key, bool required) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() && !required) {
        return QString();
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    // A lone surrogate would not come back as it went in.
    const QString text = value.toString();
    if (!text.isValidUtf16()) {
        return std::nullopt;
    }
    return text;
}

QString Reason(const InOutError& error) {
    if (error.Code() == kDiskFull) {
        return QStringLiteral("disken er fuld; frigør plads");
    }
    // Code 5 is also EIO's number, which keeps the message "I/O error 5".
    if (error.Message() == InOutError::MessageFor(kAccessDenied)) {
        return QStringLiteral("ingen skriveadgang til mappen");
    }
    return QStringLiteral("skrivefejl: %1").arg(error.Message());
}

JournalWriteResult Failure(const QString& folder, const QString& reason) {
    // Both texts go in through one arg call, so a "%2" in the folder's own name is not replaced by
    // the reason.
    return {false,
            QStringLiteral("Journalen kunne ikke skrives i %1: %2. Samtalen med enheden er ikke "
                           "berørt af det.")
                .arg(QDir::toNativeSeparators(folder), reason)};
}

// A free name for the image of a record made at time.
QString ImageFileName(const QString& folder, const JournalRecord& record) {
    // The quoted parts of the format are literal text. A read at 12:05:09.007 UTC gives a stem
    // ending in "T120509007Z-read".
    const QString stem = record.time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z-'")) +
                         QLatin1String(ActionName(record.action));
    QString name = stem + QStringLiteral(".eep");
    // Two records of the same action in the same millisecond would share a name; the second gets
    // "-2" before the extension, the next "-3".
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n) {
        name = stem + QStringLiteral("-%1.eep").arg(n);
    }
    return name;
}

// The details a record may carry; false when one of them is there but not of its kind.
bool ParseDetails(const QJsonObject& object, JournalDetails& details) {
    // An absent flag leaves the default alone. One that is not a boolean returns false, and the
    // caller then discards the record, so the value stored just before does not matter.
    const auto flag = [&](const char* key, bool& value) {
        const QJsonValue field = object.value(QLatin1String(key));
        if (field.isUndefined())
            return true;
        value = field.toBool();
        return field.isBool();
    };
    if (!flag("simulated", details.simulated) || !flag("master", details.master))
        return false;
    // Three outcomes are kept apart: "equal", "different", and no key at all, which leaves
    // checkEqual unset because no comparison was recorded.
    const QJsonValue check = object.value(QStringLiteral("check"));
    if (!check.isUndefined()) {
        if (check == QJsonValue(QStringLiteral("equal")))
            details.checkEqual = true;
        else if (check == QJsonValue(QStringLiteral("different")))
            details.checkEqual = false;
        else
            return false;
    }
    const QJsonValue system = object.value(QStringLiteral("system"));
    if (!system.isUndefined()) {
        const double number = system.toDouble(-1);
        // The range is tested before the conversion to int, which is undefined for a double that
        // does not fit. The last test refuses fractions: 2.5 becomes 2 and differs.
        if (!system.isDouble() || number < 1 || number > kSlotCount || number != int(number))
            return false;
        details.system = int(number);
    }
    const auto installation = StringField(object, "installation", false);
    const auto note = StringField(object, "note", false);
    const auto label = StringField(object, "label", false);
    if (!installation || !note || !label)
        return false;
    details.installation = *installation;
    details.note = *note;
    details.label = *label;
    // Bytes 0..117 as lower-case hex, exactly as written: anything else is no record of ours.
    static const QRegularExpression programmed(
        QStringLiteral("^[0-9a-f]{%1}$").arg(2 * (kProgrammedBytes.last + 1)));
    // The pattern asks for 236 digits, two for each of 118 bytes. It has to run before fromHex,
    // which passes over characters that are not hex digits instead of failing. A key that is
    // present but empty is refused, while an absent key leaves the value empty.
    const auto bytes = [&](const char* key, QByteArray& value) {
        const auto text = StringField(object, key, false);
        if (!text)
            return false;
        if (!object.contains(QLatin1String(key)))
            return true;
        if (!programmed.match(*text).hasMatch())
            return false;
        value = QByteArray::fromHex(text->toLatin1());
        return true;
    };
    const QJsonValue blocks = object.value(QStringLiteral("blocks"));
    if (!blocks.isUndefined()) {
        const double number = blocks.toDouble(-1);
        // Zero is accepted here, unlike for the system number: a programming that stopped before
        // the unit took a block differs from one with no count kept.
        if (!blocks.isDouble() || number < 0 || number > 255 || number != int(number))
            return false;
        details.blocks = int(number);
    }
    if (!flag("end", details.endSent))
        return false;
    return bytes("planned", details.planned) && bytes("held", details.held);
}

} // namespace

// For display: the file holds ActionName's words instead, so rewording these leaves stored lines
// readable.
QString JournalActionText(JournalAction action) {
    switch (action) {
    case JournalAction::Read:
        return QStringLiteral("Læs");
    case JournalAction::Program:
        return QStringLiteral("Prog.");
    case JournalAction::Check:
        return QStringLiteral("Kontrol");
    }
    return QString();
}

QString JournalEndingText(JournalEnding ending) {
    switch (ending) {
    case JournalEnding::Complete:
        return QStringLiteral("fuldført");
    case JournalEnding::Aborted:
        return QStringLiteral("afbrudt");
    case JournalEnding::Failed:
        return QStringLiteral("fejlet");
    }
    return QString();
}

// Works through the input a byte at a time with a table of 256 remainders. The starting value and
// the final inversion cancel for empty input, which gives 0; the bytes "123456789" give cbf43926.
std::uint32_t JournalChecksum(const QByteArray& bytes) {
    // Built on the first call and kept for later ones.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                // Each turn handles one bit, lowest first. For i = 128, seven turns halve it to 1,
                // and the eighth finds the low bit set and leaves 0xEDB88320.
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        crc = table[(crc ^ static_cast<std::uint8_t>(ch)) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// The order of the inserts does not show in the line, as QJsonObject sorts its keys. The checksum
// is not inserted as a field, because it has to cover the finished text; it is joined on at the
// end.
QByteArray JournalLine(const JournalRecord& record) {
    QJsonObject object;
    object.insert(QStringLiteral("v"), kVersion);
    object.insert(QStringLiteral("time"), TimeText(record.time));
    object.insert(QStringLiteral("port"), record.portName);
    object.insert(QStringLiteral("device"), record.devicePath);
    object.insert(QStringLiteral("unit"), record.unitLine);
    object.insert(QStringLiteral("action"), QLatin1String(ActionName(record.action)));
    object.insert(QStringLiteral("ending"), QLatin1String(EndingName(record.ending)));
    object.insert(QStringLiteral("message"), record.message);
    if (record.image) {
        // The image's 128 bytes become 256 lower-case digits, the one form ParseJournalLine
        // accepts. With the bytes in the line, a record can be read back without its image file.
        const QByteArray bytes(reinterpret_cast<const char*>(record.image->data()), kImageSize);
        object.insert(QStringLiteral("image"), QString::fromLatin1(bytes.toHex()));
    }
    if (!record.imageFile.isEmpty()) {
        object.insert(QStringLiteral("file"), record.imageFile);
    }
    // The details are written only where they say something, so a plain record reads as before.
    const JournalDetails& details = record.details;
    if (details.simulated)
        object.insert(QStringLiteral("simulated"), true);
    if (details.checkEqual)
        object.insert(QStringLiteral("check"),
                      *details.checkEqual ? QStringLiteral("equal") : QStringLiteral("different"));
    // Zero has to stay out: ParseDetails accepts numbers from 1 and would refuse the whole line.
    if (details.system > 0)
        object.insert(QStringLiteral("system"), details.system);
    if (details.master)
        object.insert(QStringLiteral("master"), true);
    if (!details.installation.isEmpty())
        object.insert(QStringLiteral("installation"), details.installation);
    if (!details.note.isEmpty())
        object.insert(QStringLiteral("note"), details.note);
    // A key an older reader passes over, as it passes over every key it does not know.
    if (!details.label.isEmpty())
        object.insert(QStringLiteral("label"), details.label);
    // Only bytes 0..117 of an image, which is all the reader takes for them.
    const auto programmed = [&](const char* key, const QByteArray& bytes) {
        if (bytes.size() == kProgrammedBytes.last + 1)
            object.insert(QLatin1String(key), QString::fromLatin1(bytes.toHex()));
    };
    programmed("planned", details.planned);
    programmed("held", details.held);
    // Tests whether a count is there, not whether it is above zero, so a count of 0 is written.
    if (details.blocks)
        object.insert(QStringLiteral("blocks"), *details.blocks);
    if (details.endSent)
        object.insert(QStringLiteral("end"), true);
    // Compact output has no line breaks, and a line feed inside a message is escaped, so a record
    // is always one line and ParseJournal can split on line feeds.
    QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    body.chop(1); // the closing brace; the checksum field goes before it
    // The digits come out in lower case, padded on the left: 0x1a2b is written as "00001a2b".
    const QByteArray sum =
        QByteArray::number(JournalChecksum(body), 16).rightJustified(kSumDigits, '0');
    return body + kSumField + sum + kLineEnd + '\n';
}

std::optional<JournalRecord> ParseJournalLine(const QByteArray& line) {
    if (!line.endsWith(kLineEnd)) {
        return std::nullopt;
    }
    // The last match is the one that counts, and the tail from there must be exactly 18 bytes: 8
    // for the field's opening, 8 digits, 2 for the closing. Anything longer or shorter is refused
    // before the digits are read.
    const qsizetype at = line.lastIndexOf(kSumField);
    if (at < 0 || line.size() - at != kSumField.size() + kSumDigits + kLineEnd.size()) {
        return std::nullopt;
    }
    const QByteArray body = line.left(at);
    const QByteArray sumText = line.mid(at + kSumField.size(), kSumDigits);
    bool ok = false;
    const std::uint32_t sum = sumText.toUInt(&ok, 16);
    // toUInt would take upper-case digits as well; comparing with the lower-case text keeps to the
    // form the writer uses.
    if (!ok || sumText != sumText.toLower() || sum != JournalChecksum(body)) {
        return std::nullopt;
    }

    QJsonParseError error{};
    // Puts back the brace the writer took off, so the parser sees the object as it was before the
    // checksum was joined on.
    const QJsonDocument document = QJsonDocument::fromJson(body + '}', &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("v"));
    if (!version.isDouble() || version.toDouble() != kVersion) {
        return std::nullopt;
    }

    JournalRecord record;
    const auto timeText = StringField(object, "time", true);
    const auto port = StringField(object, "port", true);
    const auto device = StringField(object, "device", true);
    const auto unit = StringField(object, "unit", true);
    const auto action = StringField(object, "action", true);
    const auto ending = StringField(object, "ending", true);
    const auto message = StringField(object, "message", false);
    const auto image = StringField(object, "image", false);
    const auto file = StringField(object, "file", false);
    // Required means present and a string; an empty port or unit text passes. A single bad field
    // drops the line, so a record is never returned half filled.
    if (!timeText || !port || !device || !unit || !action || !ending || !message || !image ||
        !file) {
        return std::nullopt;
    }
    const auto time = ParseTime(*timeText);
    const auto actionValue = ActionNamed(*action);
    const auto endingValue = EndingNamed(*ending);
    if (!time || !actionValue || !endingValue) {
        return std::nullopt;
    }
    record.time = *time;
    record.portName = *port;
    record.devicePath = *device;
    record.unitLine = *unit;
    record.action = *actionValue;
    record.ending = *endingValue;
    record.message = *message;

    // Asks for the key itself, because StringField gives the same empty string for an absent image
    // as for an empty one, and an empty one must be refused.
    if (object.contains(QStringLiteral("image"))) {
        // Exactly 256 digits make the 128 bytes that restored holds; the copy below has no bound
        // of its own and depends on this.
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{256}$"));
        if (!hex.match(*image).hasMatch()) {
            return std::nullopt;
        }
        const QByteArray bytes = QByteArray::fromHex(image->toLatin1());
        SetupImageBytes restored{};
        std::copy(bytes.begin(), bytes.end(), restored.begin());
        record.image = restored;
    }
    if (object.contains(QStringLiteral("file"))) {
        if (!IsImageFileName(*file)) {
            return std::nullopt;
        }
        record.imageFile = *file;
    }
    if (!ParseDetails(object, record.details)) {
        return std::nullopt;
    }
    return record;
}

JournalContent ParseJournal(const QByteArray& content) {
    JournalContent result;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A file ending in a line feed splits into its lines and one empty piece, which is passed
        // over without being counted. For "A\nB", A is parsed and B counts as skipped, even if its
        // text is whole.
        const QByteArray& line = lines[i];
        if (line.isEmpty()) {
            continue;
        }
        // The last piece has no line feed: the write that made it did not finish.
        auto record = i + 1 < lines.size() ? ParseJournalLine(line) : std::nullopt;
        if (record) {
            result.records.push_back(std::move(*record));
        } else {
            ++result.skipped;
        }
    }
    // Lines are appended as records are made, so reversing them puts the latest first. The order
    // is that of the file; the records' times are not compared.
    std::reverse(result.records.begin(), result.records.end());
    return result;
}

Journal::Journal(QString folder) : folder_(std::move(folder)) {}

QString Journal::FilePath() const {
    return folder_ + QLatin1Char('/') + QLatin1String(kFileName);
}

QString Journal::ImagePath(const JournalRecord& record) const {
    // The name is tested here as well as in ParseJournalLine, since a record can also be filled in
    // by a caller. A record without an image file has an empty name, fails the test and gets an
    // empty path.
    if (!IsImageFileName(record.imageFile)) {
        return QString();
    }
    return folder_ + QLatin1Char('/') + record.imageFile;
}

// Changes the caller's record as it goes: the time is set if it was invalid, and imageFile names
// the file once that is written. Each step returns on failure, so a line is appended only after
// its image file has been written.
JournalWriteResult Journal::Append(JournalRecord& record) const {
    try {
        if (!QDir().mkpath(folder_)) {
            return Failure(folder_, QStringLiteral("mappen kan ikke oprettes"));
        }
        // A record the reader would refuse is no record.
        if (!record.time.isValid()) {
            record.time = QDateTime::currentDateTimeUtc();
        }
        // A record passed in again may still carry an earlier name; without this, one that has no
        // image now would be written as naming that old file.
        record.imageFile.clear();
        if (record.image) {
            const QString name = ImageFileName(folder_, record);
            try {
                WriteSetupFile(folder_ + QLatin1Char('/') + name, *record.image);
            } catch (const InOutError& e) {
                return Failure(folder_, Reason(e));
            }
            record.imageFile = name;
        }
        // This step reports failure by a returned error, where WriteSetupFile throws; Reason puts
        // both into the same words for the operator.
        if (const auto error = AppendJournalLine(FilePath(), JournalLine(record))) {
            return Failure(folder_, Reason(*error));
        }
        SyncJournalFolder(folder_);
        return {true, QString()};
    } catch (const std::exception& e) {
        // Memory, most likely; the conversation it records goes on regardless.
        return Failure(folder_, QString::fromLocal8Bit(e.what()));
    }
}

// Damaged lines are no error here: they raise skipped, and the other records are still returned.
// The error text is set only when an existing file cannot be opened, and then there are no
// records.
JournalContent Journal::Read() const {
    QFile file(FilePath());
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        JournalContent content;
        content.error = QStringLiteral("Journalen %1 kan ikke læses: %2.")
                            .arg(QDir::toNativeSeparators(FilePath()), file.errorString());
        return content;
    }
    return ParseJournal(file.readAll());
}

} // namespace setup
