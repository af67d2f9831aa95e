#pragma once

#include "link/SerialDevice.h"

#include <QByteArray>
#include <QList>

#include <cerrno>

// A serial device for tests: records what the link does to it and delivers bytes on demand.
class FakeDevice : public comlink::SerialDevice {
    Q_OBJECT
public:
    using SerialDevice::SerialDevice;

    // What the device does.
    int openError = 0;
    int dtrError = 0;
    int failure = 0;       // a device failure (errno) that BytesWaiting reports
    int readError = 0;     // errno of a read that fails although BytesWaiting succeeded
    int timeoutsError = 0; // errno of a refused SetTimeouts
    int lineError = 0;     // errno of a refused ApplyLine
    int queueError = 0;    // errno of a refused SetQueueSizes
    int writeError = 0;    // errno of a write the system refuses on the open device

    // What the link did.
    QString openedPath;
    int opens = 0;
    QList<bool> dtr;
    QByteArray written;
    QList<int> readSizes;
    comlink::LineSettings line;

    QByteArray pending; // received bytes not yet read

    // Bytes arrive from the unit; the readable signal goes out through the event loop.
    void Receive(const QByteArray& bytes) {
        pending += bytes;
        QMetaObject::invokeMethod(this, &FakeDevice::Readable, Qt::QueuedConnection);
    }

    int Open(const QString& path) override {
        openedPath = path;
        ++opens;
        if (openError != 0)
            return openError;
        open_ = true;
        return 0;
    }
    bool IsOpen() const override { return open_; }
    void Close() override { open_ = false; }
    int SetTimeouts() override { return timeoutsError; }
    int ApplyLine(const comlink::LineSettings& settings) override {
        if (lineError != 0)
            return lineError;
        line = settings;
        return 0;
    }
    int SetQueueSizes(int, int) override { return queueError; }
    int SetDtr(bool raised) override {
        if (dtrError != 0)
            return dtrError;
        dtr.append(raised);
        return 0;
    }
    int BytesWaiting() override { return failure != 0 ? -failure : int(pending.size()); }
    int Read(char* buffer, int n) override {
        if (failure != 0)
            return -failure;
        if (readError != 0)
            return -readError;
        const int k = qMin(n, int(pending.size()));
        memcpy(buffer, pending.constData(), size_t(k));
        pending.remove(0, k);
        readSizes.append(n);
        return k;
    }
    WriteResult Write(const char* buffer, int n, int) override {
        if (!open_)
            return {0, EBADF};
        if (writeError != 0)
            return {0, writeError};
        written.append(buffer, n);
        return {n, 0};
    }

private:
    bool open_ = false;
};
