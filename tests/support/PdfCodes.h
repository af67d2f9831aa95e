#pragma once

// The QR codes of a PDF's pages as a scanner reads them: poppler's pdftoppm renders each page at
// 300 dpi, as a printer would print it, and zbar's zbarimg decodes every code on it (poppler-utils
// and zbar-tools, installed by scripts/install-deps test).

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

// What is missing of the programs the codes are read with, for the test's skip; empty when none.
inline QString MissingCodeReaders() {
    QStringList missing;
    for (const char* program : {"pdftoppm", "zbarimg", "pdfinfo"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            missing << QString::fromLatin1(program);
    }
    return missing.isEmpty() ? QString()
                             : QStringLiteral("%1 not installed (scripts/install-deps test)")
                                   .arg(missing.join(QStringLiteral(", ")));
}

// Runs program; its standard output, or nothing after saying why it failed. zbarimg ends with 4
// when a page holds no code, which is an answer.
inline std::optional<QByteArray> Output(const QString& program, const QStringList& arguments,
                                        const QList<int>& okCodes = {0}) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        !okCodes.contains(process.exitCode())) {
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(arguments.join(' ')),
                 process.readAllStandardError().constData());
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

// The page count and the first page's size in points, as pdfinfo says them.
struct PdfInfo {
    int pages = 0;
    double width = 0;
    double height = 0;
};
inline std::optional<PdfInfo> ReadPdfInfo(const QString& pdf) {
    const std::optional<QByteArray> out = Output(QStringLiteral("pdfinfo"), {pdf});
    if (!out)
        return std::nullopt;
    const QString text = QString::fromUtf8(*out);
    PdfInfo info;
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                                             QRegularExpression::MultilineOption)
                                              .match(text);
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                           QRegularExpression::MultilineOption)
            .match(text);
    if (!pages.hasMatch() || !size.hasMatch())
        return std::nullopt;
    info.pages = pages.captured(1).toInt();
    info.width = size.captured(1).toDouble();
    info.height = size.captured(2).toDouble();
    return info;
}

// Every code's text on every page, sorted; nothing after saying why when a program fails.
inline std::optional<QStringList> PdfCodes(const QString& pdf) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return std::nullopt;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    if (!Output(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-png"), pdf, prefix}))
        return std::nullopt;
    QStringList codes;
    const QStringList pages =
        QDir(dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    for (const QString& page : pages) {
        const std::optional<QByteArray> out =
            Output(QStringLiteral("zbarimg"),
                   {QStringLiteral("--raw"), QStringLiteral("-q"), dir.filePath(page)}, {0, 4});
        if (!out)
            return std::nullopt;
        for (const QByteArray& line : out->split('\n')) {
            if (!line.isEmpty())
                codes << QString::fromUtf8(line);
        }
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}
