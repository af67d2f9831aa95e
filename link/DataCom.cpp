#include "DataCom.h"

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
    Comm1.OnRxError = [this](const ECommError& error) { emit LineFailed(error.Message()); };
}

void TComUnit::StoreByte(std::uint8_t byte) {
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

std::optional<std::uint8_t> TComUnit::TakeByte() {
    if (RxCount == 0)
        return std::nullopt;
    return GetByte();
}

void TComUnit::HandleEvents(bool block) {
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
        const std::optional<std::uint8_t> next = TakeByte();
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
        Comm1.Write(&c, 1); // a write that times out is not an error
    } catch (const ECommError& error) {
        // A write to a closed port is the caller's error; one the system refused on an open port
        // has let the line go, and is reported as the receive failures are.
        if (!Comm1.LineFailed())
            throw;
        emit LineFailed(error.Message());
    }
}

void TComUnit::OpenPort(const QString& portName, int baudRate, std::uint8_t stopBits,
                        std::uint8_t dataBits, char parity) {
    Comm1.SetDeviceName(portName);

    switch (baudRate) {
    case 110:
        Comm1.SetBaudRate(BaudRate::br110);
        break;
    case 300:
        Comm1.SetBaudRate(BaudRate::br300);
        break;
    case 600:
        Comm1.SetBaudRate(BaudRate::br600);
        break;
    case 1200:
        Comm1.SetBaudRate(BaudRate::br1200);
        break;
    case 2400:
        Comm1.SetBaudRate(BaudRate::br2400);
        break;
    case 4800:
        Comm1.SetBaudRate(BaudRate::br4800);
        break;
    case 9600:
        Comm1.SetBaudRate(BaudRate::br9600);
        break;
    case 14400:
        Comm1.SetBaudRate(BaudRate::br14400);
        break;
    case 19200:
        Comm1.SetBaudRate(BaudRate::br19200);
        break;
    case 38400:
        Comm1.SetBaudRate(BaudRate::br38400);
        break;
    case 56000:
        Comm1.SetBaudRate(BaudRate::br56000);
        break;
    case 57600:
        Comm1.SetBaudRate(BaudRate::br57600);
        break;
    case 115200:
        Comm1.SetBaudRate(BaudRate::br115200);
        break;
    default:
        break;
    }

    if (stopBits == 1)
        Comm1.SetStopbits(StopBits::sb10);
    else if (stopBits == 2)
        Comm1.SetStopbits(StopBits::sb20);

    if (dataBits == 7)
        Comm1.SetDatabits(DataBits::da7);
    else if (dataBits == 8)
        Comm1.SetDatabits(DataBits::da8);

    switch (parity) {
    case 'E':
        Comm1.SetParity(Parity::paEven);
        break;
    case 'M':
        Comm1.SetParity(Parity::paMark);
        break;
    case 'N':
        Comm1.SetParity(Parity::paNone);
        break;
    case 'O':
        Comm1.SetParity(Parity::paOdd);
        break;
    case 'S':
        Comm1.SetParity(Parity::paSpace);
        break;
    default:
        break;
    }

    Comm1.Open();
}

bool TComUnit::PortOpen() const {
    return Comm1.Enabled();
}

void TComUnit::ClosePort() {
    if (PortOpen())
        Comm1.Close();
}

void TComUnit::SetDTR(bool raised) {
    Comm1.SetDTR(raised);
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
        for (int i = 0; i < got; ++i)
            StoreByte(std::uint8_t(buffer[i]));
        remaining -= k;
    }
}

} // namespace comlink
