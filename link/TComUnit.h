#pragma once

#include "MessagePump.h"
#include "TComm.h"
#include "TickClock.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace comlink {

class Trace;

// The link to the unit: owns the serial component, keeps the receive ring and offers the
// conversations their waits. Every wait keeps the event loop running, so the windows stay live
// and received bytes reach the ring while a conversation waits.
class TComUnit : public QObject {
    Q_OBJECT
public:
    static constexpr int kRxBufSize = 32770;
    static constexpr std::uint16_t kRxCapacity = 32768;
    static constexpr int kRxChunk = 1028;

    TComUnit(std::unique_ptr<SerialDevice> device, MessagePump& pump, const TickClock& clock,
             QObject* parent = nullptr);
    ~TComUnit() override;

    TComm Comm1;
    std::array<std::uint8_t, kRxBufSize> RxBuf{};
    std::uint16_t RxHead = 0;
    std::uint16_t RxTail = 0;
    std::uint16_t RxCount = 0;

    void Delay(double seconds);
    void ReadUntil(QByteArray& text, std::uint8_t terminator);
    std::uint8_t GetByte();
    // The oldest received byte, taken from the ring; none while the ring is empty.
    std::optional<std::uint8_t> takeByte();
    // Handles the events that are pending; with block, first sleeps in the event loop until at
    // least one comes. Received bytes reach the ring only here and in the other waits.
    void handleEvents(bool block);
    // The line has failed since the port was last opened (see LineFailed): the port is closed.
    bool lineHasFailed() const { return Comm1.LineFailed(); }
    // Sends nothing once the application is terminating or the line has failed; a write that
    // fails the line is reported by LineFailed, not raised.
    void SendByte(std::uint8_t byte);
    void ClearBuffer();
    void OpenPort(const QString& portName, int baudRate, std::uint8_t stopBits,
                  std::uint8_t dataBits, char parity);
    bool PortOpen() const;
    void ClosePort();
    void SetDTR(bool raised);
    void Comm1RxChar(QObject* sender, int count);

    // Stores one received byte by the ring's rule; a byte that finds the ring full is dropped.
    void storeByte(std::uint8_t byte);

    // Every byte sent and received, each DTR change, the port's opening and closing and the line's
    // failures go to trace from now on, in place of any trace before; nullptr stops it.
    void setTrace(std::unique_ptr<Trace> trace);
    // Starts a trace in a new file at path, timed by the link's clock, in place of any before;
    // returns the reason when the file cannot be made (the trace before then goes on).
    QString startTrace(const QString& path);
    Trace* trace() const { return trace_.get(); }

    MessagePump& pump() { return pump_; }
    const TickClock& clock() const { return clock_; }

signals:
    // The line failed: a receive ("Read error (Error: n) ") or a write ("Write error (Error: n) ")
    // the system refused, reported once. The port has been closed at once; nothing more is sent
    // until a conversation opens it afresh.
    void lineFailed(const QString& message);

private:
    void lineHasGone(const QString& message);

    MessagePump& pump_;
    const TickClock& clock_;
    std::unique_ptr<Trace> trace_;
};

} // namespace comlink
