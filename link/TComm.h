#pragma once

#include "SerialDevice.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace comlink {

// A failure of the serial component. The message is the text followed by " (Error: n) ", where n
// is the system's errno, or -1 where no system call failed. A failed open also carries the path of
// the device it tried, so the operator can be told what to do about it (OpenFailureHint).
class ECommError : public std::runtime_error {
public:
    ECommError(const QString& text, int code, const QString& devicePath = QString());
    int Code() const { return code_; }
    QString Message() const { return QString::fromUtf8(what()); }
    // The device a failed open tried; empty for every other failure.
    QString DevicePath() const { return devicePath_; }

private:
    int code_;
    QString devicePath_;
};

// The serial-port component: settings, open and close, byte transfer, DTR and the
// characters-received event, over a SerialDevice.
class TComm : public QObject {
    Q_OBJECT
public:
    explicit TComm(std::unique_ptr<SerialDevice> device, QObject* parent = nullptr);
    ~TComm() override;

    // Port names ("COM1") map to device paths; a name without an entry is used as the path.
    // A new map takes effect at the next open: an open port keeps its device.
    void SetPortMap(const QMap<QString, QString>& map) { portMap_ = map; }
    const QMap<QString, QString>& PortMap() const { return portMap_; }
    QString DevicePath(const QString& name) const;
    // The device the port was last opened on: while it is open, the one it talks to.
    QString OpenDevicePath() const { return openPath_; }

    QString DeviceName() const { return deviceName_; }
    void SetDeviceName(const QString& name); // refused while open
    const LineSettings& Line() const { return line_; }
    // Reaches the device at once while the port is open, at the next open otherwise.
    void SetLine(const LineSettings& line);
    int WriteTimeout() const { return writeTimeout_; }
    void SetWriteTimeout(int ms) { writeTimeout_ = ms; }

    void Open();
    bool Enabled() const; // the port is open
    void Close();
    // A receive or a write has failed since the port was last opened: the line is dead (an
    // adapter pulled out gives a hang-up), and the port was closed at once, so that the system
    // can give the adapter its name back when it is plugged in again. Cleared by the next Open
    // and by Close.
    bool LineFailed() const { return lineFailed_; }
    // Returns the number of bytes written, or -1 when WriteTimeout ran out. A write the system
    // refuses fails the line: the port is closed before the error is raised.
    int Write(const char* buffer, int n);
    // Returns the number of bytes read; the bytes already received, at once.
    int Read(char* buffer, int n);
    void SetDTR(bool raised);

    SerialDevice& Device() { return *device_; }

    // The characters-received event, delivered on the main thread by the event loop with the
    // number of bytes waiting.
    std::function<void(QObject* sender, int count)> OnRxChar;
    // A receive failure closes the port at once; this reports it once.
    std::function<void(const ECommError& error)> OnRxError;

private:
    void DeviceReadable();
    void StopReceiving(const ECommError& error);
    void LetLineGo();
    void ApplyIfOpen();

    std::unique_ptr<SerialDevice> device_;
    QMap<QString, QString> portMap_;
    QString deviceName_ = QStringLiteral("Com1");
    QString openPath_;
    LineSettings line_;
    int writeTimeout_ = 1000;
    int readBufSize_ = 4096;
    int writeBufSize_ = 2048;
    bool receiving_ = false;
    bool lineFailed_ = false;
};

} // namespace comlink
