#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

// Writes bytes as the whole content of path.
inline void PutFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The content of path, or a marker that no setup file holds when it cannot be opened.
inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray("<cannot open>");
    }
    return file.readAll();
}
