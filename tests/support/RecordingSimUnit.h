#pragma once

#include "link/SimUnit.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

// The simulated unit with a record of the wire as the program drove it: the paths opened, the
// bytes written and the DTR changes ("+" raised, "-" dropped). The hooks let a test act at a given
// point of a conversation.
class RecordingSimUnit : public comlink::SimUnit {
public:
    using SimUnit::SimUnit;

    QStringList opened;
    QByteArray written;
    QString dtr;

    // Runs for each written byte before the unit hears it.
    std::function<void(char byte)> beforeByte;
    std::function<void()> afterWrite;
    std::function<void(bool raised)> afterDtr;

    int Open(const QString& path) override {
        const int error = SimUnit::Open(path);
        if (error == 0)
            opened.append(path);
        return error;
    }
    WriteResult Write(const char* buffer, int n, int timeoutMs) override {
        if (beforeByte) {
            for (int i = 0; i < n; ++i)
                beforeByte(buffer[i]);
        }
        const WriteResult result = SimUnit::Write(buffer, n, timeoutMs);
        if (result.error == 0)
            written.append(buffer, n);
        if (afterWrite)
            afterWrite();
        return result;
    }
    int SetDtr(bool raised) override {
        const int error = SimUnit::SetDtr(raised);
        if (error == 0)
            dtr.append(raised ? QLatin1Char('+') : QLatin1Char('-'));
        if (afterDtr)
            afterDtr(raised);
        return error;
    }
};

// Runs action from the event loop, at the next time the program handles its events: inside the
// wait that a conversation enters next.
inline void Soon(std::function<void()> action) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(action),
                              Qt::QueuedConnection);
}
