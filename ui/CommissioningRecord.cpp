/*
 * Turns journal records or an installation report into HTML and paints that HTML page by page into
 * a PDF. Both writers build their HTML with the matching public function, then hand it to
 * WritePagedPdf with a title and a flag for simulated content. Both documents share RecordsTable
 * for journal records and SimulatedCell for the mark at the end of a row. Text from the records is
 * escaped as it enters the HTML, and a failure comes back as a Danish message, with an empty
 * string for success.
 */
#include "ui/CommissioningRecord.h"

#include "setup/SetupText.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>

namespace ui {

namespace {

QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// A simulated line's own mark in a table.
QString SimulatedCell(bool simulated) {
    // An unsimulated row still gets an empty cell, so that each row has as many cells as the
    // heading.
    return simulated ? QStringLiteral("<td><b><font color=\"#b00000\">SIMULERET</font></b></td>")
                     : QStringLiteral("<td></td>");
}

// The table of journal records: what changes from line to line (the date where asked).
QString RecordsTable(const std::vector<setup::JournalRecord>& records, bool withDate) {
    // Headings and fields are picked by the same index, so CommissioningColumns() and
    // CommissioningFields() must keep the same order.
    const QStringList columns = setup::CommissioningColumns();
    // Column 2 is moved behind column 10, and column 0, the date, comes first only when asked for:
    // 0, 1, 3 to 10, 2.
    QList<int> shown{1, 3, 4, 5, 6, 7, 8, 9, 10, 2};
    if (withDate)
        shown.prepend(0);
    QString html = QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">"
                                  "<thead><tr>");
    for (const int c : shown)
        html += QStringLiteral("<th>%1</th>").arg(Escaped(columns[c]));
    // The last heading stands over the simulated mark, whose cell is made by SimulatedCell and not
    // taken from the fields.
    html += QStringLiteral("<th>%1</th></tr></thead>").arg(Escaped(columns.last()));
    for (const setup::JournalRecord& record : records) {
        const setup::CommissioningLine line = setup::LineOf(record);
        const QStringList fields = setup::CommissioningFields(line);
        html += QStringLiteral("<tr>");
        for (const int c : shown)
            html += QStringLiteral("<td>%1</td>").arg(Escaped(fields[c]));
        html += SimulatedCell(line.simulated) + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

bool AnySimulated(const std::vector<setup::JournalRecord>& records) {
    return std::any_of(records.begin(), records.end(),
                       [](const setup::JournalRecord& r) { return r.details.simulated; });
}

// Writes html as a PDF to path, A4 landscape for the tables' width, with title and the page's
// number at the top of every page and, for a simulated record, SimulatedPageText() below them.
// The document is laid out page by page here: QTextDocument::print has no header of its own.
QString WritePagedPdf(const QString& path, const QString& title, const QString& html,
                      bool simulated) {
    // The two-argument arg fills both places in one pass, so a path that itself contains %2 stays
    // as it is.
    const auto failed = [&](const QString& reason) {
        return QStringLiteral("%1 kan ikke skrives: %2")
            .arg(QDir::toNativeSeparators(path), reason);
    };
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failed(file.errorString());
    {
        // The inner block ends the painter and the writer before the file is closed, since both
        // still write to it. On an early return the painter, declared last, is destroyed first.
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("dinsetup"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.setPageMargins(QMarginsF(15, 12, 15, 12), QPageLayout::Millimeter);
        writer.setResolution(300);

        QPainter painter;
        if (!painter.begin(&writer))
            return failed(QStringLiteral("PDF-filen kan ikke laves"));
        // Read only after page size, orientation, margins and resolution are set, as each of them
        // changes it. A4 landscape less 15 mm at either side is 267 mm, about 3150 units at 300
        // per inch.
        const qreal width = writer.width();
        QFont headerFont(QStringLiteral("DejaVu Sans"));
        headerFont.setStyleHint(QFont::SansSerif);
        headerFont.setPointSizeF(9);
        QFont markFont = headerFont;
        markFont.setPointSizeF(12);
        markFont.setBold(true);
        // Measured against the writer, so that 9 points count as 37.5 units at 300 per inch and
        // not as screen pixels.
        const QFontMetricsF headerMetrics(headerFont, &writer);
        const QFontMetricsF markMetrics(markFont, &writer);
        // One line for the title and page number and one as a gap; a simulated record adds 1.2
        // lines of the larger mark font, so the mark never runs into the text.
        const qreal headerHeight =
            headerMetrics.lineSpacing() * 2 + (simulated ? markMetrics.lineSpacing() * 1.2 : 0);

        QTextDocument document;
        // Laid out in the writer's own units, as QTextDocument::print lays out its copy.
        document.documentLayout()->setPaintDevice(&writer);
        QFont body = headerFont;
        document.setDefaultFont(body);
        document.setDocumentMargin(0);
        document.setHtml(html);
        // The text gets what the header leaves of the page. Giving the document this height makes
        // it break into pages by itself, and pageCount() follows from that.
        const qreal pageHeight = writer.height() - headerHeight;
        document.setPageSize(QSizeF(width, pageHeight));
        const int pages = std::max(1, document.pageCount());

        for (int page = 0; page < pages; ++page) {
            // The writer starts on its first page, so a new one is asked for only from the second
            // on.
            if (page > 0 && !writer.newPage())
                return failed(QStringLiteral("PDF-filen kan ikke laves"));
            // Font and pen are set anew on each page, because the simulated mark of the page
            // before leaves its own behind.
            painter.setFont(headerFont);
            painter.setPen(Qt::black);
            const QRectF line(0, 0, width, headerMetrics.lineSpacing());
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, title);
            painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter,
                             QStringLiteral("Side %1 af %2").arg(page + 1).arg(pages));
            if (simulated) {
                painter.setFont(markFont);
                painter.setPen(QColor(0xb0, 0, 0));
                painter.drawText(QRectF(0, line.bottom(), width, markMetrics.lineSpacing()),
                                 Qt::AlignLeft | Qt::AlignVCenter, SimulatedPageText());
            }
            painter.save();
            // Moves this page's slice of the long document to just below the header. With a header
            // of 100 and a page height of 2000, page index 2 shifts by -3900, so its text from
            // 4000 on lands at 100. The save and restore around it keep the shift from adding up
            // over the pages.
            painter.translate(0, headerHeight - page * pageHeight);
            document.drawContents(&painter, QRectF(0, page * pageHeight, width, pageHeight));
            painter.restore();
        }
        painter.end();
    }
    // Closing flushes what is still buffered, so a full disk may show only here; hence the check
    // comes after it.
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failed(file.errorString());
    return QString();
}

} // namespace

QString SimulatedPageText() {
    return QStringLiteral("SIMULERET – ikke en rigtig enhed: poster fra den simulerede enhed er "
                          "med");
}

QString CommissioningHtml(const std::vector<setup::JournalRecord>& records) {
    QStringList dates;
    QStringList notes;
    QStringList installations;
    // Gathers each date, note and installation once, in order of first appearance: records dated
    // A, A, B give "A, B". Empty notes and installations are left out. Installations are compared
    // in their printable form, so two that print alike count as one.
    for (const setup::JournalRecord& record : records) {
        const setup::CommissioningLine line = setup::LineOf(record);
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
    html += QStringLiteral("<p>Dato: %1<br>").arg(Escaped(dates.join(QStringLiteral(", "))));
    html += QStringLiteral("Note: %1<br>").arg(Escaped(notes.join(QStringLiteral(", "))));
    html += QStringLiteral("Anlæg: %1</p>").arg(Escaped(installations.join(QStringLiteral(", "))));
    // The date is in the heading; the table keeps what changes from line to line.
    html += RecordsTable(records, false);
    html += QStringLiteral("</body></html>");
    return html;
}

QString WriteCommissioningPdf(const QString& path,
                              const std::vector<setup::JournalRecord>& records) {
    return WritePagedPdf(path, QStringLiteral("Idriftsættelse"), CommissioningHtml(records),
                         AnySimulated(records));
}

QString InstallationReportHtml(const setup::InstallationReport& report) {
    QString html = QStringLiteral("<html><body style=\"font-family: sans-serif\">");
    html += QStringLiteral("<h2>Idriftsættelsesrapport</h2>");
    html += QStringLiteral("<p>Anlæg: %1<br>").arg(Escaped(report.installation));
    // Each system is escaped before its line break is added, as the break must stay markup.
    for (const QString& system : report.systems)
        html += Escaped(system) + QStringLiteral("<br>");
    html += QStringLiteral("Interval: %1<br>").arg(Escaped(report.interval));
    html += QStringLiteral("Note: %1<br>").arg(Escaped(report.note));
    html += QStringLiteral("Tekniker: %1<br>").arg(Escaped(report.technician));
    html += QStringLiteral("Poster: %1</p>").arg(Escaped(report.since));

    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><thead><tr>");
    // Seven headings match the seven fields listed for a unit below, in the same order; the eighth
    // belongs to SimulatedCell.
    for (const char* heading :
         {"Enhed", "Par", "Fingeraftryk", "Status", "Tid", "Port", "Enhedens linje", "Simuleret"})
        html += QStringLiteral("<th>%1</th>").arg(Escaped(QString::fromUtf8(heading)));
    html += QStringLiteral("</tr></thead>");
    for (const setup::ReportUnit& unit : report.units) {
        html += QStringLiteral("<tr>");
        for (const QString& field : {unit.label, unit.pair, unit.fingerprint, unit.stateText,
                                     unit.time, unit.port, unit.unitLine})
            html += QStringLiteral("<td>%1</td>").arg(Escaped(field));
        html += SimulatedCell(unit.simulated) + QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h3>Bilag: forsøg</h3>");
    // Without attempts a sentence takes the table's place, so the appendix is not just a row of
    // headings.
    if (report.attempts.empty())
        html += QStringLiteral("<p>Journalen har ingen poster om anlægget.</p>");
    else
        html += RecordsTable(report.attempts, true);
    html += QStringLiteral("<p><br><br>Underskrift: ______________________________</p>");
    html += QStringLiteral("</body></html>");
    return html;
}

QString WriteInstallationReportPdf(const QString& path, const setup::InstallationReport& report) {
    // The title is drawn by the painter and is not part of the HTML, so the installation's name
    // goes in unescaped. Here the mark follows the report's own flag, where the other writer looks
    // through its records.
    return WritePagedPdf(path,
                         QStringLiteral("Idriftsættelsesrapport – %1").arg(report.installation),
                         InstallationReportHtml(report), report.simulated);
}

} // namespace ui
