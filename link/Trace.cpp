/*
 * Turns the events of a serial conversation into timestamped text lines and writes them to a
 * QIODevice. Sent and Received pass through Bytes, which cuts the data into rows, while Dtr and
 * Note build their single line themselves; all of them end in Line, which stops writing after the
 * first failure. The device is borrowed, owned by one trace, or shared by the traces of several
 * ports, and out_ points to it in each case.
 */
#include "Trace.h"

#include <QFile>

#include <algorithm>

namespace comlink {

namespace {

constexpr qsizetype kBytesPerLine = 16;

} // namespace

// start_ reads the member clock_, not the moved-from parameter, so clock_ must stay declared
// before start_ in the class.
Trace::Trace(QIODevice* out, Clock clock) : out_(out), clock_(std::move(clock)), start_(clock_()) {
    Line(QByteArrayLiteral("# dinsetup trace 1"));
    Line(QByteArrayLiteral("# seconds direction bytes |text|"));
}

std::unique_ptr<Trace> Trace::ToFile(const QString& path, Clock clock, QString* error) {
    // Unbuffered: each line is in the file as soon as it is written, so a trace of a program
    // that crashed still shows the last bytes.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error != nullptr) {
            *error = file->errorString();
        }
        return nullptr;
    }
    // The trace gets the raw pointer first and the ownership on the next line; moving the
    // unique_ptr leaves the file object where it is, so out_ stays valid.
    auto trace = std::make_unique<Trace>(file.get(), std::move(clock));
    trace->owned_ = std::move(file);
    if (!trace->Ok() && error != nullptr) {
        *error = trace->owned_->errorString();
        return nullptr;
    }
    return trace;
}

// Writes no header, because ToFileByPort has already written the one the file needs. out_ is taken
// from the member shared_, which must therefore stay declared before it.
Trace::Trace(std::shared_ptr<QIODevice> shared, Clock clock, qint64 start, const QString& port)
    : shared_(std::move(shared)), port_(port.toUtf8()), out_(shared_.get()),
      clock_(std::move(clock)), start_(start) {
    port_.replace(' ', '_'); // one field, whatever the name
}

std::vector<std::unique_ptr<Trace>> Trace::ToFileByPort(const QString& path, Clock clock,
                                                        const QStringList& ports, QString* error) {
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error != nullptr)
            *error = file->errorString();
        return {};
    }
    const QByteArray header("# dinsetup trace 1 ports\n# seconds port direction bytes |text|\n");
    if (file->write(header) != header.size()) {
        if (error != nullptr)
            *error = file->errorString();
        return {};
    }
    // Read once for all ports, so that equal times on different ports mean the same moment.
    const qint64 start = clock();
    std::vector<std::unique_ptr<Trace>> traces;
    // The constructor is private, so make_unique cannot reach it. Each trace holds a share of the
    // file, which closes when the last one is destroyed.
    for (const QString& port : ports)
        traces.push_back(std::unique_ptr<Trace>(new Trace(file, clock, start, port)));
    return traces;
}

Trace::~Trace() = default;

void Trace::Sent(std::uint8_t byte) {
    const char c = static_cast<char>(byte);
    Bytes("TX", QByteArrayView(&c, 1));
}

void Trace::Sent(QByteArrayView bytes) {
    Bytes("TX", bytes);
}

void Trace::Received(QByteArrayView bytes) {
    Bytes("RX", bytes);
}

void Trace::Dtr(bool raised) {
    Line(Time() + (raised ? " DTR 1" : " DTR 0"));
}

void Trace::Note(const QString& text) {
    QString oneLine = text;
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    Line(Time() + " NOTE " + oneLine.toUtf8());
}

void Trace::Bytes(const char* direction, QByteArrayView bytes) {
    const QByteArray time = Time();
    // 40 bytes give rows of 16, 16 and 8; an empty view writes no line.
    for (qsizetype at = 0; at < bytes.size(); at += kBytesPerLine) {
        const QByteArrayView part = bytes.sliced(at, std::min(kBytesPerLine, bytes.size() - at));
        QByteArray text;
        for (const char c : part) {
            // Bytes from 80 up become a full stop whether char is signed (negative, below 0x20) or
            // unsigned (above 0x7E).
            text += (c >= 0x20 && c <= 0x7E) ? c : '.';
        }
        Line(time + ' ' + direction + ' ' + part.toByteArray().toHex(' ').toUpper() + "  |" + text +
             '|');
    }
}

void Trace::Line(const QByteArray& text) {
    if (!ok_) {
        return;
    }
    const QByteArray line = text + '\n';
    // A short write counts as a failure too, since the line would be incomplete.
    ok_ = out_->write(line) == line.size();
}

QByteArray Trace::Time() const {
    // A clock reading before start_ counts as 0. For example, 2153 ms gives "   2.153"; from 10000
    // seconds on the column grows wider instead of being cut.
    const qint64 ms = std::max<qint64>(0, clock_() - start_);
    QByteArray time = QByteArray::number(ms / 1000).rightJustified(4, ' ') + '.' +
                      QByteArray::number(ms % 1000).rightJustified(3, '0');
    if (!port_.isEmpty())
        time += ' ' + port_;
    return time;
}

} // namespace comlink
