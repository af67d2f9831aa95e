#include "Win32SerialDevice.h"

#include <QDir>
#include <QTimer>
#include <QWinEventNotifier>

namespace comlink {

namespace {

HANDLE NewEvent() {
    // Manual reset: overlapped calls require it.
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void CloseEvent(HANDLE& event) {
    if (event != nullptr)
        ::CloseHandle(event);
    event = nullptr;
}

} // namespace

Win32SerialDevice::Win32SerialDevice(QObject* parent) : SerialDevice(parent) {}

Win32SerialDevice::~Win32SerialDevice() {
    Close();
}

QString Win32SerialDevice::DeviceName(const QString& path) {
    const QString native = QDir::toNativeSeparators(path);
    if (native.startsWith(QLatin1String("\\\\")) || native.contains(QLatin1Char('\\')) ||
        native.contains(QLatin1Char(':')))
        return native;
    return QStringLiteral("\\\\.\\") + native;
}

int Win32SerialDevice::Open(const QString& path) {
    if (IsOpen())
        return ERROR_BUSY;
    // No sharing: the port is this program's until it closes it, as a COM port always is.
    const HANDLE handle = ::CreateFileW(reinterpret_cast<const wchar_t*>(DeviceName(path).utf16()),
                                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return int(::GetLastError());
    if (::GetFileType(handle) != FILE_TYPE_CHAR) {
        ::CloseHandle(handle);
        return kNotCharDevice;
    }
    // Bytes and line errors end a wait; a character device that takes no comm mask (NUL, a
    // console) is no serial port.
    if (!::SetCommMask(handle, EV_RXCHAR | EV_ERR)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        return int(error);
    }
    readEvent_ = NewEvent();
    writeEvent_ = NewEvent();
    waitOverlapped_ = OVERLAPPED{};
    waitOverlapped_.hEvent = NewEvent();
    if (readEvent_ == nullptr || writeEvent_ == nullptr || waitOverlapped_.hEvent == nullptr) {
        const DWORD error = ::GetLastError();
        CloseEvent(readEvent_);
        CloseEvent(writeEvent_);
        CloseEvent(waitOverlapped_.hEvent);
        ::CloseHandle(handle);
        return int(error);
    }
    DWORD errors = 0;
    ::ClearCommError(handle, &errors, nullptr); // what the last program left

    handle_ = handle;
    failure_ = 0;
    waiting_ = false;
    // Opening raises DTR, as the Linux driver does, until the link says otherwise.
    dtrRaised_ = true;
    notifier_ = new QWinEventNotifier(waitOverlapped_.hEvent, this);
    connect(notifier_, &QWinEventNotifier::activated, this, &Win32SerialDevice::WaitEnded);
    StartWait();
    return 0;
}

void Win32SerialDevice::Close() {
    if (!IsOpen())
        return;
    if (notifier_ != nullptr) {
        // Close may run inside a handler that the notifier's own signal started.
        notifier_->setEnabled(false);
        notifier_->disconnect(this);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    if (waiting_) {
        // A cleared mask ends the pending wait; the system writes to the OVERLAPPED until it has.
        ::SetCommMask(handle_, 0);
        ::CancelIoEx(handle_, &waitOverlapped_);
        DWORD ignored = 0;
        ::GetOverlappedResult(handle_, &waitOverlapped_, &ignored, TRUE);
        waiting_ = false;
    }
    ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    CloseEvent(readEvent_);
    CloseEvent(writeEvent_);
    CloseEvent(waitOverlapped_.hEvent);
    failure_ = 0;
}

void Win32SerialDevice::StartWait() {
    ::ResetEvent(waitOverlapped_.hEvent);
    eventMask_ = 0;
    if (::WaitCommEvent(handle_, &eventMask_, &waitOverlapped_)) {
        // Over already: the event is set, and the notifier reports it from the event loop.
        waiting_ = true;
        ::SetEvent(waitOverlapped_.hEvent);
        return;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_IO_PENDING) {
        waiting_ = true;
        return;
    }
    // No wait, no notice: the link learns of the failure from BytesWaiting, from the event loop,
    // since this may run inside one of its own calls.
    Fail(error);
    QTimer::singleShot(0, this, [this] {
        if (IsOpen())
            emit Readable();
    });
}

void Win32SerialDevice::WaitEnded() {
    if (!IsOpen() || !waiting_)
        return;
    DWORD ignored = 0;
    if (!::GetOverlappedResult(handle_, &waitOverlapped_, &ignored, FALSE)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_IO_INCOMPLETE)
            return;
        // The adapter was pulled out (access denied, a bad command, the wait aborted by the
        // driver): the line is gone for good.
        waiting_ = false;
        Fail(error);
        emit Readable();
        return;
    }
    waiting_ = false;
    // A wait that ends without an event: the mask was changed, or the driver gave up on the port,
    // as some report a pulled adapter. A port whose modem lines cannot be read is gone.
    if (eventMask_ == 0) {
        DWORD modem = 0;
        if (!::GetCommModemStatus(handle_, &modem)) {
            Fail(::GetLastError());
            emit Readable();
            return;
        }
    }
    emit Readable();
    // The handler may have closed the port, or found it failed.
    if (IsOpen() && failure_ == 0 && !waiting_)
        StartWait();
}

int Win32SerialDevice::Fail(DWORD error) {
    failure_ = error != 0 ? error : ERROR_GEN_FAILURE;
    if (notifier_ != nullptr)
        notifier_->setEnabled(false);
    return -int(failure_);
}

int Win32SerialDevice::SetTimeouts() {
    // Reads return at once with what has come; writes are bounded by Write's own wait.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!::SetCommTimeouts(handle_, &timeouts))
        return int(::GetLastError());
    return 0;
}

int Win32SerialDevice::LineToDcb(const LineSettings& line, bool dtrRaised, DCB& dcb) {
    if (line.baudRate <= 0)
        return ERROR_INVALID_PARAMETER;
    if (line.dataBits < 5 || line.dataBits > 8)
        return ERROR_INVALID_PARAMETER;
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = DWORD(line.baudRate);
    dcb.ByteSize = BYTE(line.dataBits);
    switch (line.parity) {
    case Parity::None:
        dcb.Parity = NOPARITY;
        break;
    case Parity::Odd:
        dcb.Parity = ODDPARITY;
        break;
    case Parity::Even:
        dcb.Parity = EVENPARITY;
        break;
    case Parity::Mark:
        dcb.Parity = MARKPARITY;
        break;
    case Parity::Space:
        dcb.Parity = SPACEPARITY;
        break;
    }
    switch (line.stopBits) {
    case StopBits::One:
        dcb.StopBits = ONESTOPBIT;
        break;
    case StopBits::OneAndHalf:
        dcb.StopBits = ONE5STOPBITS;
        break;
    case StopBits::Two:
        // Windows refuses two stop bits with five data bits; the line sends one and a half.
        dcb.StopBits = line.dataBits == 5 ? ONE5STOPBITS : TWOSTOPBITS;
        break;
    }
    // A port keeps whatever the last program left in it, so every flag that matters is set: no
    // flow control of either kind, no byte replaced or dropped, and no error that stops the line
    // until it is cleared.
    dcb.fBinary = TRUE;
    dcb.fParity = line.parity != Parity::None ? TRUE : FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = dtrRaised ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    // Raised, as the Linux driver leaves it at open; the unit draws no meaning from it.
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    return 0;
}

int Win32SerialDevice::ApplyLine(const LineSettings& line) {
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!::GetCommState(handle_, &dcb))
        return int(::GetLastError());
    if (const int error = LineToDcb(line, dtrRaised_, dcb); error != 0)
        return error;
    if (!::SetCommState(handle_, &dcb))
        return int(::GetLastError());
    return 0;
}

int Win32SerialDevice::SetQueueSizes(int input, int output) {
    if (!::SetupComm(handle_, DWORD(input), DWORD(output)))
        return int(::GetLastError());
    return 0;
}

int Win32SerialDevice::SetDtr(bool raised) {
    if (!IsOpen())
        return ERROR_INVALID_HANDLE;
    if (!::EscapeCommFunction(handle_, raised ? SETDTR : CLRDTR))
        return int(::GetLastError());
    dtrRaised_ = raised;
    return 0;
}

int Win32SerialDevice::BytesWaiting() {
    if (!IsOpen())
        return -ERROR_INVALID_HANDLE;
    if (failure_ != 0)
        return -int(failure_);
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(handle_, &errors, &status))
        return Fail(::GetLastError());
    return int(status.cbInQue);
}

int Win32SerialDevice::Read(char* buffer, int n) {
    if (!IsOpen())
        return -ERROR_INVALID_HANDLE;
    if (failure_ != 0)
        return -int(failure_);
    if (n <= 0)
        return 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = readEvent_;
    ::ResetEvent(readEvent_);
    DWORD got = 0;
    if (!::ReadFile(handle_, buffer, DWORD(n), &got, &overlapped)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING)
            return Fail(error);
        // The time-outs make the read end at once with what has come; this only collects it.
        if (!::GetOverlappedResult(handle_, &overlapped, &got, TRUE))
            return Fail(::GetLastError());
    }
    return int(got);
}

SerialDevice::WriteResult Win32SerialDevice::Write(const char* buffer, int n, int timeoutMs) {
    if (!IsOpen())
        return {0, ERROR_INVALID_HANDLE};
    if (failure_ != 0)
        return {0, int(failure_)};
    OVERLAPPED overlapped{};
    overlapped.hEvent = writeEvent_;
    ::ResetEvent(writeEvent_);
    DWORD put = 0;
    if (::WriteFile(handle_, buffer, DWORD(n), &put, &overlapped))
        return {int(put), 0};
    const DWORD error = ::GetLastError();
    if (error != ERROR_IO_PENDING)
        return {0, int(error)};
    // The driver takes the bytes as the line sends them: wait for that, no longer than allowed.
    const DWORD waited =
        ::WaitForSingleObject(writeEvent_, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
    if (waited == WAIT_TIMEOUT) {
        ::CancelIoEx(handle_, &overlapped);
        ::GetOverlappedResult(handle_, &overlapped, &put, TRUE);
        return {-1, 0};
    }
    if (!::GetOverlappedResult(handle_, &overlapped, &put, FALSE))
        return {0, int(::GetLastError())};
    return {int(put), 0};
}

} // namespace comlink
