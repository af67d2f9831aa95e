#pragma once

// The text of each page of a PDF, as poppler's pdftotext reads it (poppler-utils, installed by
// scripts/install-deps test).

#include <QProcess>
#include <QString>
#include <QStringList>

// One text a page, laid out as on the page; empty after saying why when pdftotext fails.
inline QStringList PdfPages(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                   QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("pdftotext failed on %s: %s", qPrintable(path),
                 process.readAllStandardError().constData());
        return {};
    }
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\f'));
    // pdftotext ends the last page with a form feed too.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}
