#pragma once

#include "link/SerialPorts.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace cli {

// What a conversation tells the operator on standard error: the status ("Sluk og tænd enheden",
// then what is being done), the unit's text line and how far it has come. On a terminal it is one
// line with a bar that redraws itself in place; written to a file or a pipe, "Sluk og tænd
// enheden" as the pulse starts and the final line, so that a log holds two lines a conversation
// and no control characters.
class Progress {
public:
    enum class Mode {
        Quiet,    // nothing at all
        Terminal, // a line that redraws itself
        Log,      // the call to switch the unit off and on, and the final line
    };
    using Writer = std::function<void(const QByteArray&)>;

    Progress(Mode mode, Writer write);

    // A new conversation with total steps of unitName ("byte", "blokke").
    void Begin(int total, const QString& unitName);
    void Status(const QString& text);
    // The port is open and the DTR pulse begins: the operator switches the unit off and on now.
    // Written to a log as a line of its own, so that a log or a tee shows it when it matters.
    void PowerCycle();
    // The unit's text line, as the unit sent it.
    void UnitLine(const QString& text);
    void Step();
    // Ends the conversation's line: draws it a last time (Terminal) or writes it (Log).
    void Finish();

    // The unit's text line made safe to print: without its line end, and every other control
    // character shown as "·", so that nothing the unit sends can move a terminal's cursor.
    static QString Printable(const QString& text);

private:
    QByteArray Line() const;
    void Draw();

    Mode mode_;
    Writer write_;
    QString status_;
    QString unitLine_;
    QString unitName_;
    int total_ = 0;
    int done_ = 0;
    bool open_ = false; // a conversation's line has begun and not been finished
};

// The serial devices present, one a line: the path to give --port (its /dev/serial/by-id link
// where it has one), a tab, and what the port menu shows of it.
QByteArray PortsText(const QList<comlink::SerialPortEntry>& ports);
// The same as a JSON array of objects: path, device, byId, description, manufacturer,
// serialNumber, vendorId and productId (four hex digits, or null).
QByteArray PortsJson(const QList<comlink::SerialPortEntry>& ports);

} // namespace cli
