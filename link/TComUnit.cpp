#include "TComUnit.h"

#include "Trace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace comlink {

namespace {

// Positions run 0, 1, ..., 32768, 1, 2, ...: position 0 only serves the first byte after the ring
// was emptied.
std::uint16_t Advance(std::uint16_t position) {
    return position >= TComUnit::kRxCapacity ? std::uint16_t(1) : std::uint16_t(position + 1);
}

} // namespace

TComUnit::TComUnit(std::unique_ptr<SerialDevice> device, MessagePump& pump, const TickClock& clock,
                   QObject* parent)
    : QObject(parent), Comm1(std::move(device)), pump_(pump), clock_(clock) {
    Comm1.SetWriteTimeout(100);
    Comm1.OnRxChar = [this](QObject* sender, int count) { Comm1RxChar(sender, count); };
    Comm1.OnRxError = [this](const ECommError& error) { lineHasGone(error.Message()); };
}

TComUnit::~TComUnit() = default;

void TComUnit::setTrace(std::unique_ptr<Trace> trace) {
    trace_ = std::move(trace);
}

QString TComUnit::startTrace(const QString& path) {
    QString error;
    auto trace = Trace::ToFile(
        path, [this] { return clock_.ElapsedMs(); }, &error);
    if (!trace)
        return error;
    setTrace(std::move(trace));
    return {};
}

void TComUnit::lineHasGone(const QString& message) {
    if (trace_ != nullptr)
        trace_->Note(QStringLiteral("Linjen svigtede: ") + message);
    emit lineFailed(message);
}

void TComUnit::storeByte(std::uint8_t byte) {
    if (RxCount >= kRxCapacity)
        return;
    RxBuf[RxHead] = byte;
    RxHead = Advance(RxHead);
    ++RxCount;
}

std::uint8_t TComUnit::GetByte() {
    // Callers test RxCount first.
    const std::uint8_t byte = RxBuf[RxTail];
    RxTail = Advance(RxTail);
    --RxCount;
    return byte;
}

std::optional<std::uint8_t> TComUnit::takeByte() {
    if (RxCount == 0)
        return std::nullopt;
    return GetByte();
}

void TComUnit::handleEvents(bool block) {
    if (block)
        pump_.WaitForMessages();
    else
        pump_.ProcessMessages();
}

void TComUnit::ClearBuffer() {
    RxHead = 0;
    RxTail = 0;
    RxCount = 0;
}

void TComUnit::Delay(double seconds) {
    const double ms = std::nearbyint(seconds * 1000.0); // a half goes to the even neighbour
    const qint64 n = ms >= double(std::numeric_limits<qint64>::max())
                         ? std::numeric_limits<qint64>::max()
                         : qint64(ms);
    const quint32 start = clock_.GetTickCount();
    qint64 elapsed = 0;
    for (bool first = true;; first = false) {
        // The first pass only handles what is pending; later ones sleep in the event loop until
        // an event comes or the rest of the time has passed.
        if (first)
            pump_.ProcessMessages();
        else
            pump_.WaitForMessages(clock_.RealMsFor(n - elapsed));
        elapsed = quint32(clock_.GetTickCount() - start);
        if (elapsed >= n)
            return;
        if (pump_.Terminated())
            return;
    }
}

void TComUnit::ReadUntil(QByteArray& text, std::uint8_t terminator) {
    text.clear();
    for (;;) {
        const std::optional<std::uint8_t> next = takeByte();
        const bool took = next.has_value();
        const std::uint8_t b = next.value_or(0);
        if (b != 0)
            text.append(char(b));
        // A pass that found the ring empty sleeps until something happens that could fill it;
        // with the port closed nothing will, so it only handles what is pending.
        if (took || !PortOpen())
            pump_.ProcessMessages();
        else
            pump_.WaitForMessages();
        if (b == terminator)
            return;
        if (pump_.Terminated())
            return;
        // An abort closes the port: once the ring holds nothing more, no terminator can come.
        if (!PortOpen() && RxCount == 0)
            return;
    }
}

void TComUnit::SendByte(std::uint8_t byte) {
    pump_.ProcessMessages();
    if (pump_.Terminated() || Comm1.LineFailed())
        return;
    const char c = char(byte);
    try {
        // A write that times out is not an error; the trace says the byte did not go.
        const int written = Comm1.Write(&c, 1);
        if (trace_ != nullptr) {
            if (written == 1)
                trace_->Sent(byte);
            else
                trace_->Note(QStringLiteral("Skrivning af %1 udløb; byten blev ikke sendt")
                                 .arg(QString::number(byte, 16)
                                          .rightJustified(2, QLatin1Char('0'))
                                          .toUpper()));
        }
    } catch (const ECommError& error) {
        // A write to a closed port is the caller's error; one the system refused on an open port
        // has let the line go, and is reported as the receive failures are.
        if (!Comm1.LineFailed()) {
            if (trace_ != nullptr)
                trace_->Note(error.Message());
            throw;
        }
        lineHasGone(error.Message());
    }
}

void TComUnit::OpenPort(const QString& portName, int baudRate, std::uint8_t stopBits,
                        std::uint8_t dataBits, char parity) {
    Comm1.SetDeviceName(portName);

    // A value outside these tables leaves that setting as it was.
    LineSettings line = Comm1.Line();
    switch (baudRate) {
    case 110:
    case 300:
    case 600:
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 14400:
    case 19200:
    case 38400:
    case 56000:
    case 57600:
    case 115200:
        line.baudRate = baudRate;
        break;
    default:
        break;
    }

    if (stopBits == 1)
        line.stopBits = StopBits::One;
    else if (stopBits == 2)
        line.stopBits = StopBits::Two;

    if (dataBits == 7 || dataBits == 8)
        line.dataBits = dataBits;

    switch (parity) {
    case 'E':
        line.parity = Parity::Even;
        break;
    case 'M':
        line.parity = Parity::Mark;
        break;
    case 'N':
        line.parity = Parity::None;
        break;
    case 'O':
        line.parity = Parity::Odd;
        break;
    case 'S':
        line.parity = Parity::Space;
        break;
    default:
        break;
    }

    Comm1.SetLine(line);
    try {
        Comm1.Open();
    } catch (const ECommError& error) {
        if (trace_ != nullptr)
            trace_->Note(QStringLiteral("Porten %1 (%2) kunne ikke åbnes: %3")
                             .arg(portName, Comm1.DevicePath(portName), error.Message()));
        throw;
    }
    if (trace_ != nullptr)
        trace_->Note(QStringLiteral("Porten %1 (%2) åbnet, %3 baud")
                         .arg(portName, Comm1.OpenDevicePath())
                         .arg(line.baudRate));
}

bool TComUnit::PortOpen() const {
    return Comm1.Enabled();
}

void TComUnit::ClosePort() {
    if (PortOpen()) {
        Comm1.Close();
        if (trace_ != nullptr)
            trace_->Note(QStringLiteral("Porten lukket"));
    }
}

void TComUnit::SetDTR(bool raised) {
    Comm1.SetDTR(raised);
    if (trace_ != nullptr)
        trace_->Dtr(raised);
}

void TComUnit::Comm1RxChar(QObject*, int count) {
    char buffer[kRxChunk];
    int remaining = count;
    while (remaining > 0) {
        const int k = std::min(remaining, kRxChunk);
        // A failed read throws; the component reports it and stops reception.
        const int got = Comm1.Read(buffer, k);
        // The bytes are waiting, so the read delivers all k; should it deliver fewer, only those
        // are real.
        if (trace_ != nullptr && got > 0)
            trace_->Received(QByteArrayView(buffer, got));
        for (int i = 0; i < got; ++i)
            storeByte(std::uint8_t(buffer[i]));
        remaining -= k;
    }
}

} // namespace comlink
