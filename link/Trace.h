#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace comlink {

// A record of a conversation's bytes for support, written as it happens:
//
//   # dinsetup trace 1
//   # seconds direction bytes |text|
//      0.000 NOTE Porten COM1 (/dev/ttyUSB0) åbnet
//      0.000 DTR 1
//      2.000 DTR 0
//      2.153 RX 53 4B 41  |SKA|
//      2.700 TX 31  |1|
//
// After the two header lines every line is one event: the time in seconds since the trace began,
// with milliseconds, right-aligned in eight columns; then TX (sent), RX (received), DTR (the line
// raised: 1, dropped: 0) or NOTE (free text to the end of the line). TX and RX are followed by up
// to 16 bytes in hexadecimal, one blank between them, two blanks and the same bytes as text
// between bars, a byte outside 20..7E shown as a full stop. The bytes of one receive event share
// lines; more than 16 continue on further lines with the same time. A script takes the first two
// fields, then the hexadecimal fields up to the one that starts with a bar.
//
// A trace of several ports at once (the bench) is one file whose lines name their port after the
// time, the header saying so:
//
//   # dinsetup trace 1 ports
//   # seconds port direction bytes |text|
//      0.000 /dev/ttyUSB0 DTR 1
//      0.000 /dev/ttyUSB1 DTR 1
class Trace {
public:
    // Milliseconds of a steady clock; the trace's times count from its first reading.
    using Clock = std::function<qint64()>;

    // Writes the header to out, which the trace does not own and which must stay open.
    Trace(QIODevice* out, Clock clock);
    // A trace in a new file at path; nullptr and the reason in error when it cannot be made.
    static std::unique_ptr<Trace> ToFile(const QString& path, Clock clock, QString* error);
    // One trace for each of ports, all in one new file at path, each line naming its port and
    // the times counting from one start; empty and the reason in error when it cannot be made.
    static std::vector<std::unique_ptr<Trace>>
    ToFileByPort(const QString& path, Clock clock, const QStringList& ports, QString* error);
    ~Trace();
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    void Sent(std::uint8_t byte);
    void Sent(QByteArrayView bytes);
    void Received(QByteArrayView bytes);
    void Dtr(bool raised);
    // Opening and closing the port, errors: one line, line breaks turned into blanks.
    void Note(const QString& text);

    // False once a write has failed; the trace then writes nothing more and the conversation goes
    // on without it.
    bool Ok() const { return ok_; }

private:
    void Bytes(const char* direction, QByteArrayView bytes);
    void Line(const QByteArray& text);
    // The line's time, and its port in a trace of several ports.
    QByteArray Time() const;

    Trace(std::shared_ptr<QIODevice> shared, Clock clock, qint64 start, const QString& port);

    std::unique_ptr<QIODevice> owned_;
    std::shared_ptr<QIODevice> shared_; // the file the ports' traces write together
    QByteArray port_;                   // the port each line names; empty for a one-port trace
    QIODevice* out_;
    Clock clock_;
    qint64 start_;
    bool ok_ = true;
};

} // namespace comlink
