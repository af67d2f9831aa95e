/*
 * Drives a serial device as one port: it opens and configures it, moves bytes, and turns the
 * device's error numbers into ECommError. Open applies the stored settings and starts reception
 * last; after that the device's Readable signal leads through DeviceReadable to OnRxChar, whose
 * handler can fetch the bytes with Read. A failed write, or an exception during reception, closes
 * the device and sets lineFailed_, which stays set until the next Open or Close. The receiving_
 * flag decides whether a Readable signal is acted on at all.
 */
#include "TComm.h"

#include <cerrno>

namespace comlink {

namespace {

QString WithCode(const QString& text, int code) {
    return text + QStringLiteral(" (Error: %1) ").arg(code);
}

} // namespace

ECommError::ECommError(const QString& text, int code, const QString& devicePath)
    : std::runtime_error(WithCode(text, code).toStdString()), code_(code), devicePath_(devicePath) {
}

TComm::TComm(std::unique_ptr<SerialDevice> device, QObject* parent)
    : QObject(parent), device_(std::move(device)) {
    // Connected once for the device's whole life, so reopening the port adds no second delivery;
    // receiving_ does the gating instead.
    connect(device_.get(), &SerialDevice::Readable, this, &TComm::DeviceReadable);
}

TComm::~TComm() {
    Close();
}

QString TComm::DevicePath(const QString& name) const {
    return portMap_.value(name, name);
}

void TComm::SetDeviceName(const QString& name) {
    // Assigning the name already in use is accepted while open, since it changes nothing.
    if (Enabled() && name != deviceName_)
        throw ECommError(QStringLiteral("Port already assigned (open)"), -1);
    deviceName_ = name;
}

void TComm::SetLine(const LineSettings& line) {
    // Stored before it is applied, so settings the device refuses stay in line_ and the next Open
    // tries them again.
    line_ = line;
    ApplyIfOpen();
}

void TComm::ApplyIfOpen() {
    if (!Enabled())
        return;
    if (const int error = device_->ApplyLine(line_); error != 0)
        throw ECommError(QStringLiteral("Error updating DataControlBlock"), error);
}

void TComm::Open() {
    if (Enabled())
        throw ECommError(QStringLiteral("Port already assigned (open)"), -1);

    lineFailed_ = false;
    const QString path = DevicePath(deviceName_);
    const int opened = device_->Open(path);
    // Tested before the general case because kNotCharDevice is the device's own marker, not a
    // system error number to show the operator.
    if (opened == SerialDevice::kNotCharDevice)
        throw ECommError(QStringLiteral("Invalid device handle, access denied"), -1, path);
    if (opened != 0)
        throw ECommError(QStringLiteral("Error accessing specified device"), opened, path);

    // A port whose set-up was refused is closed again: left open, it would report itself open
    // and the next talk would use it with whatever line the last program left.
    auto failed = [this](const char* text, int error) {
        device_->Close();
        return ECommError(QString::fromLatin1(text), error);
    };
    if (const int error = device_->SetTimeouts(); error != 0)
        throw failed("Error updating CommTimeouts", error);
    if (const int error = device_->ApplyLine(line_); error != 0)
        throw failed("Error updating DataControlBlock", error);
    if (const int error = device_->SetQueueSizes(readBufSize_, writeBufSize_); error != 0)
        throw failed("Error initializing Read/Write Buffers", error);

    // Set only after the whole set-up has succeeded; a Readable signal that arrives earlier is
    // dropped by DeviceReadable.
    receiving_ = true;
    lineFailed_ = false;
    // A failed open leaves the path of the last successful one here.
    openPath_ = path;
}

bool TComm::Enabled() const {
    return device_->IsOpen();
}

void TComm::Close() {
    // Stops reception first: a readable signal already queued for delivery finds it stopped.
    receiving_ = false;
    lineFailed_ = false;
    if (device_->IsOpen())
        device_->Close();
}

int TComm::Write(const char* buffer, int n) {
    if (!Enabled())
        throw ECommError(QStringLiteral("Write error"), EBADF);
    const SerialDevice::WriteResult result = device_->Write(buffer, n, writeTimeout_);
    // A time-out arrives as written -1 with error 0, so it is returned to the caller and the port
    // stays open.
    if (result.error != 0) {
        LetLineGo();
        throw ECommError(QStringLiteral("Write error"), result.error);
    }
    return result.written;
}

int TComm::Read(char* buffer, int n) {
    if (!Enabled())
        throw ECommError(QStringLiteral("Read error"), EBADF);
    const int read = device_->Read(buffer, n);
    // The device returns errors negated: -5 becomes code 5. The port is not closed here, but when
    // Read runs inside OnRxChar the exception reaches DeviceReadable, which closes it.
    if (read < 0)
        throw ECommError(QStringLiteral("Read error"), -read);
    return read;
}

void TComm::SetDTR(bool raised) {
    if (!Enabled())
        throw ECommError(QStringLiteral("Port not open, unable to complete operation"), -1);
    if (const int error = device_->SetDtr(raised); error != 0)
        throw ECommError(QStringLiteral("EscapeCommFunction failure"), error);
}

void TComm::DeviceReadable() {
    if (!receiving_ || !device_->IsOpen())
        return;
    // This runs straight from the event loop: nothing may leave it as an exception. A failure
    // stops reception until the port is closed, so it is reported once and nothing repeats it.
    try {
        const int waiting = device_->BytesWaiting();
        if (waiting < 0)
            throw ECommError(QStringLiteral("Read error"), -waiting);
        if (waiting > 0 && OnRxChar)
            OnRxChar(this, waiting);
    } catch (const ECommError& error) {
        StopReceiving(error);
    } catch (const std::exception& error) {
        StopReceiving(ECommError(QString::fromLocal8Bit(error.what()), -1));
    }
}

void TComm::LetLineGo() {
    receiving_ = false;
    if (device_->IsOpen())
        device_->Close();
    lineFailed_ = true;
}

void TComm::StopReceiving(const ECommError& error) {
    // The port is closed before the handler runs, so OnRxError sees Enabled() false and
    // LineFailed() true, and a port it reopens is not closed again afterwards.
    LetLineGo();
    if (!OnRxError)
        return;
    try {
        OnRxError(error);
    } catch (const std::exception& failure) {
        qWarning("Receive failure not reported: %s", failure.what());
    }
}

} // namespace comlink
