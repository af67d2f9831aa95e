#include "ui/CommissioningRecord.h"

#include "setup/Installation.h"
#include "setup/SetupImage.h"
#include "setup/SetupText.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSet>
#include <QTextDocument>

namespace ui {

namespace {

QString CsvField(const QString& text) {
    if (!text.contains(QLatin1Char(';')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

const QStringList kColumns{
    QStringLiteral("Dato"),     QStringLiteral("Tid"),      QStringLiteral("Note"),
    QStringLiteral("Rolle"),    QStringLiteral("Par"),      QStringLiteral("Interval"),
    QStringLiteral("Handling"), QStringLiteral("Udfald"),   QStringLiteral("Port"),
    QStringLiteral("Kontrol"),  QStringLiteral("Simuleret")};

QStringList Fields(const CommissioningLine& line) {
    return {line.date,
            line.time,
            line.note,
            line.role,
            line.pair,
            line.interval,
            line.action,
            line.ending,
            line.port,
            line.check,
            line.simulated ? QStringLiteral("ja") : QStringLiteral("nej")};
}

} // namespace

CommissioningLine LineOf(const setup::JournalRecord& record) {
    CommissioningLine line;
    const QDateTime local = record.time.toLocalTime();
    line.date = local.toString(QStringLiteral("yyyy-MM-dd"));
    line.time = local.toString(QStringLiteral("HH:mm:ss"));
    line.note = setup::PrintableLine(record.details.note);
    line.action = setup::JournalActionText(record.action);
    line.ending = setup::JournalEndingText(record.ending);
    line.port = record.devicePath.isEmpty()
                    ? setup::PrintableLine(record.portName)
                    : QStringLiteral("%1 (%2)").arg(setup::PrintableLine(record.portName),
                                                    setup::PrintableLine(record.devicePath));
    line.simulated = record.details.simulated;
    if (record.details.checkEqual)
        line.check =
            *record.details.checkEqual ? QStringLiteral("ens ✓") : QStringLiteral("forskel ✗");

    // The role the unit was programmed or checked for; without one, what its image says.
    const bool masterImage = record.image && setup::MasterImage(*record.image);
    if (record.details.master)
        line.role = QStringLiteral("Master");
    else if (record.details.system > 0)
        line.role = QStringLiteral("Slave, system %1").arg(record.details.system);
    else if (record.image)
        line.role = masterImage ? QStringLiteral("Master") : QStringLiteral("Slave");

    if (record.image) {
        const setup::Setup shown = setup::ShowImage(*record.image, setup::WindowStartSetup());
        QStringList pairs;
        for (const setup::IdPair& pair : shown.rows)
            pairs << setup::PrintableLine(setup::PairText(pair));
        line.pair = pairs.join(QLatin1Char(' '));
        if (masterImage)
            line.interval = setup::IntervalText(*record.image);
    }
    return line;
}

QString CommissioningCsv(const std::vector<setup::JournalRecord>& records) {
    QStringList lines{kColumns.join(QLatin1Char(';'))};
    for (const setup::JournalRecord& record : records) {
        QStringList fields;
        for (const QString& field : Fields(LineOf(record)))
            fields << CsvField(field);
        lines << fields.join(QLatin1Char(';'));
    }
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString CommissioningHtml(const std::vector<setup::JournalRecord>& records) {
    QStringList dates;
    QStringList notes;
    QStringList installations;
    for (const setup::JournalRecord& record : records) {
        const CommissioningLine line = LineOf(record);
        if (!dates.contains(line.date))
            dates << line.date;
        if (!line.note.isEmpty() && !notes.contains(line.note))
            notes << line.note;
        const QString installation = setup::PrintableLine(record.details.installation);
        if (!installation.isEmpty() && !installations.contains(installation))
            installations << installation;
    }
    QString html = QStringLiteral("<html><body style=\"font-family: sans-serif\">");
    html += QStringLiteral("<h2>Idriftsættelse af radiomodemer</h2>");
    html += QStringLiteral("<p>Dato: %1<br>").arg(dates.join(QStringLiteral(", ")).toHtmlEscaped());
    html += QStringLiteral("Note: %1<br>").arg(notes.join(QStringLiteral(", ")).toHtmlEscaped());
    html += QStringLiteral("Anlæg: %1</p>")
                .arg(installations.join(QStringLiteral(", ")).toHtmlEscaped());
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr>");
    // The date is in the heading; the table keeps what changes from line to line.
    const QList<int> shown{1, 3, 4, 5, 6, 7, 8, 9, 2};
    for (const int c : shown)
        html += QStringLiteral("<th>%1</th>").arg(kColumns[c].toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (const setup::JournalRecord& record : records) {
        const QStringList fields = Fields(LineOf(record));
        html += QStringLiteral("<tr>");
        for (const int c : shown)
            html += QStringLiteral("<td>%1</td>").arg(fields[c].toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    if (std::any_of(records.begin(), records.end(),
                    [](const setup::JournalRecord& r) { return r.details.simulated; }))
        html += QStringLiteral("<p>Poster fra den simulerede enhed er med.</p>");
    html += QStringLiteral("</body></html>");
    return html;
}

QString WriteCommissioningPdf(const QString& path,
                              const std::vector<setup::JournalRecord>& records) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("%1 kan ikke skrives: %2").arg(path, file.errorString());
    {
        QPdfWriter writer(&file);
        writer.setTitle(QStringLiteral("Idriftsættelse"));
        writer.setCreator(QStringLiteral("dinsetup"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setResolution(300);
        QTextDocument document;
        document.setHtml(CommissioningHtml(records));
        document.print(&writer);
    }
    file.close();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("%1 kan ikke skrives: %2").arg(path, file.errorString());
    return QString();
}

} // namespace ui
