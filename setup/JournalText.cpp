/*
 * Turns journal records into list text and into JSON. The text functions build on one another: the
 * outcome asks for the verdict, and the list line joins the time, the outcome, the port and the
 * unit's line. The JSON writer takes that same line and sets the record's fields beside it. No
 * state is kept between calls.
 */
#include "JournalText.h"

#include "SetupText.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace setup {

namespace {

// The parts of a list line stand apart by three blanks, so that an eye finds the columns.
const QString kGap = QStringLiteral("   ");

// The JSON's word for an action, in English whatever the list shows. A value outside the enum
// falls past the switch and gives a null string.
QString ActionName(JournalAction action) {
    switch (action) {
    case JournalAction::Read:
        return QStringLiteral("read");
    case JournalAction::Program:
        return QStringLiteral("program");
    case JournalAction::Check:
        return QStringLiteral("check");
    }
    return QString();
}

QString EndingName(JournalEnding ending) {
    switch (ending) {
    case JournalEnding::Complete:
        return QStringLiteral("complete");
    case JournalEnding::Aborted:
        return QStringLiteral("aborted");
    case JournalEnding::Failed:
        return QStringLiteral("failed");
    }
    return QString();
}

} // namespace

// The PC's own time zone decides what is shown: 09:00 UTC reads 10:00:00 at UTC+1.
// JournalRecordsJson therefore gives the UTC time too.
QString JournalTimeText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString JournalPortText(const JournalRecord& record) {
    if (record.devicePath.isEmpty())
        return PrintableLine(record.portName);
    // Both values go into one arg call, so that a "%2" within a port name stays text.
    return QStringLiteral("%1 (%2)").arg(PrintableLine(record.portName),
                                         PrintableLine(record.devicePath));
}

// checkEqual has three states: unset is no verdict, which must not read as the false of "forskel
// ✗".
QString JournalVerdictText(const JournalRecord& record) {
    if (!record.details.checkEqual)
        return QString();
    return *record.details.checkEqual ? QStringLiteral("ens ✓") : QStringLiteral("forskel ✗");
}

// The verdict takes the ending's place only for a complete record. An aborted or failed check
// shows its ending even where it has a verdict.
QString JournalOutcomeText(const JournalRecord& record) {
    const QString verdict = JournalVerdictText(record);
    if (record.ending == JournalEnding::Complete && !verdict.isEmpty())
        return QStringLiteral("%1: %2").arg(JournalActionText(record.action), verdict);
    return JournalActionText(record.action) + kGap + JournalEndingText(record.ending);
}

QString JournalListLine(const JournalRecord& record) {
    QStringList parts{JournalTimeText(record.time), JournalOutcomeText(record),
                      JournalPortText(record)};
    // Tested after PrintableLine, so that a line with nothing left to show adds no trailing gap.
    const QString unit = PrintableLine(record.unitLine);
    if (!unit.isEmpty())
        parts << unit;
    return parts.join(kGap);
}

QByteArray JournalRecordsJson(const std::vector<JournalRecord>& records, const QString& folder) {
    // Needed only to turn a record into its image's path within folder.
    const Journal journal(folder);
    QJsonArray array;
    for (const JournalRecord& record : records) {
        const JournalDetails& details = record.details;
        QJsonObject object;
        object.insert(QStringLiteral("line"), JournalListLine(record));
        object.insert(QStringLiteral("time"), record.time.toUTC().toString(Qt::ISODateWithMs));
        object.insert(QStringLiteral("localTime"), JournalTimeText(record.time));
        object.insert(QStringLiteral("action"), ActionName(record.action));
        object.insert(QStringLiteral("ending"), EndingName(record.ending));
        object.insert(QStringLiteral("outcome"), JournalOutcomeText(record));
        // Null for a record without a verdict, so that a reader can tell it from false.
        object.insert(QStringLiteral("checkEqual"),
                      details.checkEqual ? QJsonValue(*details.checkEqual) : QJsonValue());
        object.insert(QStringLiteral("port"), record.portName);
        object.insert(QStringLiteral("device"), record.devicePath);
        object.insert(QStringLiteral("unitLine"), PrintableLine(record.unitLine));
        object.insert(QStringLiteral("message"), record.message);
        object.insert(QStringLiteral("simulated"), details.simulated);
        object.insert(QStringLiteral("master"), details.master);
        object.insert(QStringLiteral("system"), details.system);
        object.insert(QStringLiteral("installation"), details.installation);
        object.insert(QStringLiteral("note"), details.note);
        object.insert(QStringLiteral("label"), details.label);
        // The path is asked for only where the record has an image; an empty path also ends up as
        // null.
        const QString image = record.image ? journal.ImagePath(record) : QString();
        object.insert(QStringLiteral("image"),
                      image.isEmpty() ? QJsonValue() : QJsonValue(QDir::toNativeSeparators(image)));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace setup
