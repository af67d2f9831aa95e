#pragma once

#include "SerialDevice.h"

#include <windows.h>

class QWinEventNotifier;

namespace comlink {

// A real COM port over the Win32 communications calls. The port is opened for overlapped I/O:
// a pending WaitCommEvent tells the event loop (through QWinEventNotifier) that bytes have come
// or the line has failed, and neither reads nor writes ever wait in a loop. Error numbers are the
// system's own (GetLastError), so a port that another program holds gives 5.
class Win32SerialDevice : public SerialDevice {
    Q_OBJECT
public:
    explicit Win32SerialDevice(QObject* parent = nullptr);
    ~Win32SerialDevice() override;

    // path is a COM name ("COM3") or a name in the device namespace ("\\.\COM3").
    int Open(const QString& path) override;
    bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }
    void Close() override;
    int SetTimeouts() override;
    int ApplyLine(const LineSettings& line) override;
    int SetQueueSizes(int input, int output) override;
    int SetDtr(bool raised) override;
    int BytesWaiting() override;
    int Read(char* buffer, int n) override;
    WriteResult Write(const char* buffer, int n, int timeoutMs) override;

    // The device namespace's name for path: "COM12" becomes "\\.\COM12", which is the only form
    // that reaches ports above COM9.
    static QString DeviceName(const QString& path);
    // Fills the line's part of dcb: the given settings, binary, without any flow control, DTR
    // kept as it is (a new line must not cut a DTR pulse short) and RTS raised; 0, or
    // ERROR_INVALID_PARAMETER for a setting the system cannot express.
    static int LineToDcb(const LineSettings& line, bool dtrRaised, DCB& dcb);

private:
    // Starts waiting for the next comm event; a wait that cannot start fails the device.
    void StartWait();
    void WaitEnded();
    // A failed device stops waiting, so a line that stays failed does not keep the event loop
    // busy. Returns -error.
    int Fail(DWORD error);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE readEvent_ = nullptr;
    HANDLE writeEvent_ = nullptr;
    OVERLAPPED waitOverlapped_{};
    DWORD eventMask_ = 0;
    bool waiting_ = false;
    DWORD failure_ = 0; // the error that failed the line; 0 while it is well
    bool dtrRaised_ = true;
    QWinEventNotifier* notifier_ = nullptr;
};

} // namespace comlink
