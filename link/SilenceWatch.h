#pragma once

#include "Conversation.h"
#include "TComUnit.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace comlink {

// A unit that has sent nothing for this long is given up, so that a silent unit is said and the
// operator is not left waiting: at the bench, in the system dialog and on the command line
// unless --timeout says otherwise. The designed main window's own conversations wait as long as
// it takes.
constexpr double kSilenceSeconds = 10.0;

// Watches one conversation for a unit that has stopped answering: from the conversation's start
// until the unit has sent its last byte or prompt, every byte from the unit starts the wait
// again. The DTR pulse and the pause after the unit's text line are the program's own waits, not
// the unit's silence. The one watch for a unit alone and for each unit at the bench.
class SilenceWatch : public QObject {
    Q_OBJECT
public:
    // note: where the limit comes from, said after the message ("--timeout"); empty: nothing.
    SilenceWatch(Conversation& conversation, TComUnit& com, double seconds,
                 const QString& note = {}, QObject* parent = nullptr);

    // The conversation's start, with the wait before the unit can answer added; the bench starts
    // its conversations itself and says so here.
    void begin(double extraSeconds);
    bool expired() const { return expired_; }
    // What the operator and the record are told.
    QString message() const;

signals:
    // The unit has sent nothing for the time given: the conversation is to end.
    void silent(const QString& message);

private:
    void arm(double extraSeconds);
    void stop();

    TComUnit& com_;
    const double seconds_;
    const QString note_;
    QTimer timer_;
    bool listening_ = false;
    bool expired_ = false;
};

} // namespace comlink
