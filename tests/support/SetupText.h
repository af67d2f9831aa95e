#pragma once

#include "setup/SetupImage.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace setup {

// A setup as one line of text, for messages: "master 2 rows [ABC/DEF,GHI/JKL] 1:2:3".
inline QString SetupText(const Setup& s) {
    QStringList rows;
    for (const IdPair& row : s.rows)
        rows << row.master + QLatin1Char('/') + row.slave;
    return QStringLiteral("%1 %2 rows [%3] %4:%5:%6")
        .arg(s.mode == Mode::Master ? QStringLiteral("master") : QStringLiteral("slave"))
        .arg(s.rows.size())
        .arg(rows.join(QLatin1Char(',')))
        .arg(s.hour)
        .arg(s.min)
        .arg(s.sek);
}

// Let QCOMPARE show a setup or a row that differs.
inline char* toString(const IdPair& row) {
    return qstrdup((row.master + QLatin1Char('/') + row.slave).toUtf8().constData());
}

inline char* toString(const Setup& s) {
    return qstrdup(SetupText(s).toUtf8().constData());
}

} // namespace setup

namespace support {

// What a comparison's text says beyond the rows that agree: the summary, the rows marked "*" as
// differing, and the notes below the table.
inline QString ComparisonGist(const QString& text) {
    QStringList kept;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("  ")))
            kept << line;
    }
    return kept.join(QLatin1Char('\n'));
}

} // namespace support
