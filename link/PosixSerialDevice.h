#pragma once

#include "SerialDevice.h"

class QSocketNotifier;
struct termios;

namespace comlink {

// A real serial port over POSIX termios.
class PosixSerialDevice : public SerialDevice {
    Q_OBJECT
public:
    explicit PosixSerialDevice(QObject* parent = nullptr);
    ~PosixSerialDevice() override;

    int Open(const QString& path) override;
    bool IsOpen() const override { return fd_ >= 0; }
    void Close() override;
    int SetTimeouts() override;
    int ApplyLine(const LineSettings& line) override;
    int SetQueueSizes(int input, int output) override;
    int SetDtr(bool raised) override;
    int BytesWaiting() override;
    int Read(char* buffer, int n) override;
    WriteResult Write(const char* buffer, int n, int timeoutMs) override;

    int Fd() const { return fd_; }
    // The UUCP lock file written for the open port; empty when closed or when none could be.
    QString LockFile() const { return lockFile_; }

    // Turns t into a raw line with the given settings and no flow control; 0, or EINVAL for a
    // setting the system cannot express.
    static int LineToTermios(const LineSettings& line, termios& t);

private:
    // A failed device stops notifying, so a descriptor that stays readable after a hang-up does
    // not keep the event loop busy. Returns -error.
    int Fail(int error);

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QString lockFile_;
    int held_ = -1; // a byte read while looking for a hang-up, handed out first by Read
};

} // namespace comlink
