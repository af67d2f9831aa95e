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

int BaudValue(BaudRate rate) {
    switch (rate) {
    case BaudRate::br110:
        return 110;
    case BaudRate::br300:
        return 300;
    case BaudRate::br600:
        return 600;
    case BaudRate::br1200:
        return 1200;
    case BaudRate::br2400:
        return 2400;
    case BaudRate::br4800:
        return 4800;
    case BaudRate::br9600:
        return 9600;
    case BaudRate::br14400:
        return 14400;
    case BaudRate::br19200:
        return 19200;
    case BaudRate::br38400:
        return 38400;
    case BaudRate::br56000:
        return 56000;
    case BaudRate::br57600:
        return 57600;
    case BaudRate::br115200:
        return 115200;
    case BaudRate::br128000:
        return 128000;
    case BaudRate::br256000:
        return 256000;
    }
    return 9600;
}

TComm::TComm(std::unique_ptr<SerialDevice> device, QObject* parent)
    : QObject(parent), device_(std::move(device)) {
    connect(device_.get(), &SerialDevice::Readable, this, &TComm::DeviceReadable);
}

TComm::~TComm() {
    Close();
}

QString TComm::DevicePath(const QString& name) const {
    return portMap_.value(name, name);
}

void TComm::SetDeviceName(const QString& name) {
    if (Enabled() && name != deviceName_)
        throw ECommError(QStringLiteral("Port already assigned (open)"), -1);
    deviceName_ = name;
}

// A line setting given while the port is open reaches the device at once; one given while it is
// closed waits for the next open.
void TComm::SetBaudRate(BaudRate rate) {
    baudRate_ = rate;
    ApplyIfOpen();
}

void TComm::SetParity(Parity parity) {
    parity_ = parity;
    ApplyIfOpen();
}

void TComm::SetStopbits(StopBits bits) {
    stopBits_ = bits;
    ApplyIfOpen();
}

void TComm::SetDatabits(DataBits bits) {
    dataBits_ = bits;
    ApplyIfOpen();
}

void TComm::ApplyIfOpen() {
    if (!Enabled())
        return;
    if (const int error = device_->ApplyLine(Line()); error != 0)
        throw ECommError(QStringLiteral("Error updating DataControlBlock"), error);
}

LineSettings TComm::Line() const {
    LineSettings line;
    line.baudRate = BaudValue(baudRate_);
    switch (dataBits_) {
    case DataBits::da5:
        line.dataBits = 5;
        break;
    case DataBits::da6:
        line.dataBits = 6;
        break;
    case DataBits::da7:
        line.dataBits = 7;
        break;
    case DataBits::da8:
        line.dataBits = 8;
        break;
    }
    switch (stopBits_) {
    case StopBits::sb10:
        line.stopBits = 1;
        break;
    case StopBits::sb15:
        line.stopBits = 15;
        break;
    case StopBits::sb20:
        line.stopBits = 2;
        break;
    }
    switch (parity_) {
    case Parity::paNone:
        line.parity = 'N';
        break;
    case Parity::paOdd:
        line.parity = 'O';
        break;
    case Parity::paEven:
        line.parity = 'E';
        break;
    case Parity::paMark:
        line.parity = 'M';
        break;
    case Parity::paSpace:
        line.parity = 'S';
        break;
    }
    return line;
}

void TComm::Open() {
    if (Enabled())
        throw ECommError(QStringLiteral("Port already assigned (open)"), -1);

    lineFailed_ = false;
    const QString path = DevicePath(deviceName_);
    const int opened = device_->Open(path);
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
    if (const int error = device_->ApplyLine(Line()); error != 0)
        throw failed("Error updating DataControlBlock", error);
    if (const int error = device_->SetQueueSizes(readBufSize_, writeBufSize_); error != 0)
        throw failed("Error initializing Read/Write Buffers", error);

    receiving_ = true;
    lineFailed_ = false;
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
