/*
 * Turns journal records into display lines, CSV text and the report of one installation. LineOf
 * reduces a record to strings, CommissioningFields puts them in column order, and CsvLine quotes
 * and joins them; the plain export and the report's appendix share this path.
 * MakeInstallationReport filters the journal by date, lets JournalStatuses judge the planned units
 * and gathers the attempts, and InstallationReportCsv lays the finished report out without judging
 * anything again.
 */
#include "CommissioningRecord.h"

#include "JournalText.h"
#include "SetupImage.h"
#include "SetupText.h"

#include <QRegularExpression>

#include <algorithm>

namespace setup {

namespace {

// The line end goes between the lines and once more after the last, so the file's final line is
// terminated too. An empty string in the list becomes a blank line.
QString Joined(const QStringList& lines) {
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Fields are quoted before they are joined, so a ";" inside a field is not taken for a separator:
// the fields a;b and c give "a;b";c.
QString CsvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << CsvField(field);
    return quoted.join(QLatin1Char(';'));
}

} // namespace

CommissioningLine LineOf(const JournalRecord& record) {
    CommissioningLine line;
    // Date and time come from one conversion, so they agree around midnight: 23:30 UTC reads as
    // 00:30 on the next day where local time is an hour ahead.
    const QDateTime local = record.time.toLocalTime();
    line.date = local.toString(QStringLiteral("yyyy-MM-dd"));
    line.time = local.toString(QStringLiteral("HH:mm:ss"));
    line.note = PrintableLine(record.details.note);
    line.action = JournalActionText(record.action);
    line.ending = JournalEndingText(record.ending);
    line.port = JournalPortText(record);
    line.simulated = record.details.simulated;
    line.check = JournalVerdictText(record);
    line.fingerprint = JournalFingerprintText(record);

    // The role the unit was programmed or checked for; without one, what its image says.
    const bool masterImage = record.image && MasterImage(*record.image);
    // The master flag wins over a system number, and both win over the image. A system of 0 counts
    // as none, and a record with neither details nor image keeps an empty role.
    if (record.details.master)
        line.role = QStringLiteral("Master");
    else if (record.details.system > 0)
        line.role = QStringLiteral("Slave, system %1").arg(record.details.system);
    else if (record.image)
        line.role = masterImage ? QStringLiteral("Master") : QStringLiteral("Slave");

    // Without an image, pair and interval stay empty. The interval depends on what the image is,
    // not on the role above: a record marked as master whose image is a slave's shows no interval.
    if (record.image) {
        const Setup shown = ShowImage(*record.image, WindowStartSetup());
        QStringList pairs;
        for (const IdPair& pair : shown.rows)
            pairs << PrintableLine(PairText(pair));
        line.pair = pairs.join(QLatin1Char(' '));
        if (masterImage)
            line.interval = IntervalText(*record.image);
    }
    return line;
}

// The order is shared with CommissioningFields, and nothing checks that they agree: a new column
// must be put at the same place in both, or the values end up under the wrong headings.
QStringList CommissioningColumns() {
    return {
        QStringLiteral("Dato"),     QStringLiteral("Tid"),          QStringLiteral("Note"),
        QStringLiteral("Rolle"),    QStringLiteral("Par"),          QStringLiteral("Interval"),
        QStringLiteral("Handling"), QStringLiteral("Udfald"),       QStringLiteral("Port"),
        QStringLiteral("Kontrol"),  QStringLiteral("Fingeraftryk"), QStringLiteral("Simuleret")};
}

QString SimulatedText(bool simulated) {
    return simulated ? QStringLiteral("ja") : QStringLiteral("nej");
}

QStringList CommissioningFields(const CommissioningLine& line) {
    return {line.date, line.time,     line.note,        line.role,
            line.pair, line.interval, line.action,      line.ending,
            line.port, line.check,    line.fingerprint, SimulatedText(line.simulated)};
}

QString CsvField(const QString& text) {
    // Text without any of the four special characters, an empty field included, is returned
    // unchanged.
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer ones are added; the other way round, the outer
    // ones would be doubled too. The text 5" rør becomes "5"" rør".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString CommissioningCsv(const std::vector<JournalRecord>& records) {
    // The header is joined without quoting, which holds only while no column name contains a ";",
    // a quote or a line end.
    QStringList lines{CommissioningColumns().join(QLatin1Char(';'))};
    for (const JournalRecord& record : records)
        lines << CsvLine(CommissioningFields(LineOf(record)));
    return Joined(lines);
}

InstallationReport MakeInstallationReport(const CommissioningPlan& plan,
                                          const JournalContent& journal, const QDate& since,
                                          const QString& technician) {
    InstallationReport report;
    report.installation = PrintableLine(plan.InstallationText());
    // The first unit is the master, which the plan's constructor adds even when there are no
    // systems, so front() has something to return.
    report.interval = IntervalText(plan.Units().front().image);
    for (const System& system : plan.Systems())
        report.systems << QStringLiteral("System %1: %2")
                              .arg(system.number)
                              .arg(PrintableLine(PairText(system.pair)));
    report.technician = PrintableLine(technician).trimmed();
    report.since = since.isValid()
                       ? QStringLiteral("fra %1").arg(since.toString(QStringLiteral("yyyy-MM-dd")))
                       : QStringLiteral("alle poster");

    // The records the report is made of: those of the days asked for. The statuses are the
    // journal's rule applied to them, so that a unit done before the day reads as not done.
    JournalContent taken;
    // The day of since itself is included, by local date: with 2026-01-05, a record from 00:10
    // that day is taken and one from 23:59 the day before is not. The journal's order is kept,
    // which the reverse walk further down relies on.
    for (const JournalRecord& record : journal.records) {
        if (!since.isValid() || record.time.toLocalTime().date() >= since)
            taken.records.push_back(record);
    }
    std::vector<const JournalRecord*> deciding;
    const std::vector<UnitStatus> statuses =
        JournalStatuses(taken, plan, SimulatedRecords::Count, &deciding);
    // Plan units, statuses and deciding records are matched by index alone, so all three must be
    // in the plan's order.
    for (std::size_t i = 0; i < plan.Units().size(); ++i) {
        const PlannedUnit& unit = plan.Units()[i];
        ReportUnit line;
        line.label = unit.label;
        line.pair = PrintableLine(unit.pairText);
        line.fingerprint = Fingerprint(unit.image);
        line.state = statuses[i].state;
        line.stateText = ReportStateText(line.state);
        // A null entry means that no record decides the unit's state; time, port and unit line
        // then stay empty, and the line does not count as simulated.
        if (const JournalRecord* record = deciding[i]) {
            line.time = JournalTimeText(record->time);
            line.port = JournalPortText(*record);
            line.unitLine = PrintableLine(record->unitLine);
            line.simulated = record->details.simulated;
        }
        report.simulated = report.simulated || line.simulated;
        report.units.push_back(line);
    }

    // Every attempt at the installation's units, the reads that asked which unit was connected
    // among them; oldest first, as the work was done.
    const QString installation = plan.InstallationText();
    QStringList notes;
    // Walking backwards gives the oldest first. A record belongs here only if its stored
    // installation text equals the plan's exactly.
    for (auto record = taken.records.rbegin(); record != taken.records.rend(); ++record) {
        if (record->details.installation != installation)
            continue;
        report.attempts.push_back(*record);
        report.simulated = report.simulated || record->details.simulated;
        // Notes are compared after trimming and kept in order of first use, so A, B, A becomes "A;
        // B".
        const QString note = PrintableLine(record->details.note).trimmed();
        if (!note.isEmpty() && !notes.contains(note))
            notes << note;
    }
    report.note = notes.join(QStringLiteral("; "));
    return report;
}

QByteArray InstallationReportCsv(const InstallationReport& report) {
    QStringList lines;
    lines << CsvLine({QStringLiteral("Idriftsættelsesrapport")});
    // The warning stands right under the title, before any result, and is left out when nothing in
    // the report is simulated.
    if (report.simulated)
        lines << CsvLine({QStringLiteral("SIMULERET"),
                          QStringLiteral("poster fra den simulerede enhed, ikke en rigtig enhed")});
    lines << CsvLine({QStringLiteral("Anlæg"), report.installation});
    for (const QString& system : report.systems)
        lines << CsvLine({QStringLiteral("System"), system});
    lines << CsvLine({QStringLiteral("Interval"), report.interval});
    lines << CsvLine({QStringLiteral("Note"), report.note});
    lines << CsvLine({QStringLiteral("Tekniker"), report.technician});
    lines << CsvLine({QStringLiteral("Poster"), report.since});
    lines << QString();
    lines << CsvLine({QStringLiteral("Enhed"), QStringLiteral("Par"),
                      QStringLiteral("Fingeraftryk"), QStringLiteral("Status"),
                      QStringLiteral("Tid"), QStringLiteral("Port"),
                      QStringLiteral("Enhedens linje"), QStringLiteral("Simuleret")});
    // The fields follow the heading line just above, and the two must be changed together.
    for (const ReportUnit& unit : report.units)
        lines << CsvLine({unit.label, unit.pair, unit.fingerprint, unit.stateText, unit.time,
                          unit.port, unit.unitLine, SimulatedText(unit.simulated)});
    lines << QString();
    lines << CsvLine({QStringLiteral("Bilag: forsøg")});
    lines << CsvLine(CommissioningColumns());
    for (const JournalRecord& record : report.attempts)
        lines << CsvLine(CommissioningFields(LineOf(record)));
    // The mark is put in front as raw bytes because toUtf8 does not write one.
    return QByteArrayLiteral("\xEF\xBB\xBF") + Joined(lines).toUtf8();
}

QDate ParseReportDate(const QString& text) {
    // The patterns demand full digit counts, and the place of the year tells them apart:
    // 05-01-2026 is 5 January. A text of the right form that names no real day, such as
    // 2026-02-30, still gives an invalid date from fromString.
    static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression danish(QStringLiteral("^\\d{2}-\\d{2}-\\d{4}$"));
    const QString trimmed = text.trimmed();
    if (iso.match(trimmed).hasMatch())
        return QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
    if (danish.match(trimmed).hasMatch())
        return QDate::fromString(trimmed, QStringLiteral("dd-MM-yyyy"));
    return QDate();
}

} // namespace setup
