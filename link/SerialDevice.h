#pragma once

#include <QObject>
#include <QString>

namespace comlink {

enum class Parity { None, Odd, Even, Mark, Space };
// With five data bits, two stop bits are sent as one and a half.
enum class StopBits { One, OneAndHalf, Two };

// The line's settings, from the link's OpenPort to the device, which turns them into the
// system's own settings.
struct LineSettings {
    int baudRate = 9600;
    int dataBits = 8; // 5..8
    StopBits stopBits = StopBits::One;
    Parity parity = Parity::None;
    bool operator==(const LineSettings&) const = default;
};

// The device under the serial component: a real tty, or something that behaves like one for
// tests and for the simulated unit. Every call returns 0 or a positive errno; nothing throws.
class SerialDevice : public QObject {
    Q_OBJECT
public:
    static constexpr int kNotCharDevice = -1;

    using QObject::QObject;
    ~SerialDevice() override = default;

    // Opens the device at path exclusively. 0, an errno, or kNotCharDevice (the device is then
    // closed again).
    virtual int Open(const QString& path) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    // Reads return at once with whatever has arrived.
    virtual int SetTimeouts() = 0;
    virtual int ApplyLine(const LineSettings& line) = 0;
    virtual int SetQueueSizes(int input, int output) = 0;
    virtual int SetDtr(bool raised) = 0;
    // Bytes waiting to be read, or -errno when the device has failed (a hang-up reads as -EIO).
    virtual int BytesWaiting() = 0;
    // Up to n bytes; the count read, or -errno.
    virtual int Read(char* buffer, int n) = 0;
    // Writes n bytes, waiting at most timeoutMs for them to be taken.
    struct WriteResult {
        int written = 0; // bytes written, or -1 when the time ran out
        int error = 0;   // errno when the system refused the write at once
    };
    virtual WriteResult Write(const char* buffer, int n, int timeoutMs) = 0;

signals:
    // Something can be read, or the device has failed; BytesWaiting() tells which.
    void Readable();
};

} // namespace comlink
