/*
 * Shows a conversation's progress on standard error and formats the list of serial ports as text
 * or JSON. Progress keeps the status, the counts and the unit's line between calls, and its mode
 * decides what reaches the writer. Begin opens a line, Status, UnitLine and Step change it, and
 * Finish closes it. In Quiet mode the state is still kept, but no branch writes it.
 */
#include "cli/CliOutput.h"

#include "setup/SetupJson.h"
#include "setup/SetupText.h"

namespace cli {

namespace {

constexpr int kBarWidth = 30;

} // namespace

Progress::Progress(Mode mode, Writer write) : mode_(mode), write_(std::move(write)) {}

QString Progress::Printable(const QString& text) {
    return setup::PrintableLine(text);
}

void Progress::Begin(int total, const QString& unitName) {
    // A line still open is finished first, so the new conversation doesn't draw over it.
    if (open_)
        Finish();
    total_ = total;
    done_ = 0;
    unitName_ = unitName;
    // Finish tests and prints this text, so one left from the last conversation would be taken for
    // this one's.
    unitLine_.clear();
    status_ = QStringLiteral("Sluk og tænd enheden");
    open_ = true;
    Draw();
}

void Progress::Status(const QString& text) {
    status_ = text;
    Draw();
}

void Progress::PowerCycle() {
    status_ = QStringLiteral("Sluk og tænd enheden");
    if (mode_ == Mode::Log)
        write_(status_.toUtf8() + "\n");
    else
        Draw();
}

void Progress::UnitLine(const QString& text) {
    unitLine_ = Printable(text);
    // In a log the text waits in unitLine_ until Finish appends it to the final line.
    if (mode_ == Mode::Terminal) {
        // Above the bar, where it stays.
        write_("\r\x1b[K" + QStringLiteral("Enheden: %1\n").arg(unitLine_).toUtf8());
        Draw();
    }
}

void Progress::Step() {
    ++done_;
    Draw();
}

void Progress::Finish() {
    if (!open_)
        return;
    // From here Draw writes nothing until the next Begin, and a second Finish returns at once.
    open_ = false;
    if (mode_ == Mode::Terminal) {
        // The carriage return and the erase to end of line keep a shorter line from leaving the
        // tail of a longer one.
        write_("\r\x1b[K" + Line() + "\n");
    } else if (mode_ == Mode::Log) {
        // A conversation that never heard the unit (the port could not be opened) has nothing
        // to add to the error that follows.
        if (unitLine_.isEmpty() && done_ == 0)
            return;
        QByteArray line = Line();
        if (!unitLine_.isEmpty())
            line += QStringLiteral(" (enheden: %1)").arg(unitLine_).toUtf8();
        write_(line + "\n");
    }
}

QByteArray Progress::Line() const {
    if (mode_ == Mode::Log)
        return QStringLiteral("%1: %2 af %3 %4")
            .arg(status_)
            .arg(done_)
            .arg(total_)
            .arg(unitName_)
            .toUtf8();
    // Clamped, so that steps beyond the total can't make the count of dashes negative; a total of
    // 0 gives an empty bar. With 5 of 12 done, 5 * 30 / 12 gives 12 marks and 18 dashes.
    const int filled = total_ > 0 ? std::min(done_, total_) * kBarWidth / total_ : 0;
    return QStringLiteral("%1 [%2%3] %4/%5 %6")
        .arg(status_, QString(filled, QLatin1Char('#')),
             QString(kBarWidth - filled, QLatin1Char('-')))
        .arg(done_)
        .arg(total_)
        .arg(unitName_)
        .toUtf8();
}

void Progress::Draw() {
    if (mode_ == Mode::Terminal && open_)
        write_("\r\x1b[K" + Line());
}

namespace {

// Brings its own quotes, since the caller inserts it as it is: 0x403 becomes "0403" in quotes, a
// missing id a bare null.
QByteArray Id(const std::optional<quint16>& id) {
    if (!id)
        return "null";
    return '"' + QByteArray::number(*id, 16).rightJustified(4, '0') + '"';
}

} // namespace

QByteArray PortsText(const QList<comlink::SerialPortEntry>& ports) {
    QByteArray out;
    for (const comlink::SerialPortEntry& port : ports)
        out += (port.PreferredPath() + QLatin1Char('\t') + comlink::PortEntryText(port)).toUtf8() +
               '\n';
    return out;
}

QByteArray PortsJson(const QList<comlink::SerialPortEntry>& ports) {
    if (ports.isEmpty())
        return "[]\n";
    QByteArray out = "[\n";
    for (qsizetype i = 0; i < ports.size(); ++i) {
        const comlink::SerialPortEntry& port = ports[i];
        using setup::JsonString;
        out += "  {\n";
        out += "    \"path\": " + JsonString(port.PreferredPath()) + ",\n";
        out += "    \"device\": " + JsonString(port.devicePath) + ",\n";
        out += "    \"byId\": " + JsonString(port.byIdPath) + ",\n";
        out += "    \"description\": " + JsonString(port.description) + ",\n";
        out += "    \"manufacturer\": " + JsonString(port.manufacturer) + ",\n";
        out += "    \"serialNumber\": " + JsonString(port.serialNumber) + ",\n";
        out += "    \"vendorId\": " + Id(port.vendorId) + ",\n";
        out += "    \"productId\": " + Id(port.productId) + "\n";
        // JSON allows no comma after the last object.
        out += i + 1 < ports.size() ? "  },\n" : "  }\n";
    }
    return out + "]\n";
}

} // namespace cli
