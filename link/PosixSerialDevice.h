#pragma once

#include "SerialDevice.h"

class QSocketNotifier;

namespace link {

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

private:
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace link
