#pragma once

#include "Conversation.h"

#include "setup/Journal.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace comlink {

// Keeps the journal's record of one conversation as it goes and completes it when the conversation
// ends, whatever the ending, once the conversation has reached the unit (its port opened). A
// conversation that never got that far has nothing to record.
//
// Writing the record never disturbs the conversation: the record is appended only when its owner
// calls write(), once everything that answers the conversation's end (the progress window, the
// operator's boxes) has run, since the disk may be slow; the append never throws, and a failure
// is only kept in result() for the caller to say once, after the conversation's own messages.
class JournalRecorder : public QObject {
    Q_OBJECT
public:
    // clock: the time the record is stamped with as the port opens; the system's clock when empty.
    JournalRecorder(Conversation& conversation, const setup::Journal& journal,
                    setup::JournalAction action, std::function<QDateTime()> clock = {},
                    QObject* parent = nullptr);

    // The owner knows better why the conversation stopped (a unit that stopped answering, say):
    // the record takes this ending and message instead of the conversation's own.
    void setOutcome(setup::JournalEnding ending, const QString& message);

    // Notes to keep with the record: the device was the simulated unit, what a check found, the
    // system it was programmed for, the operator's note. Set before the conversation ends.
    void setDetails(const setup::JournalDetails& details) { details_ = details; }
    setup::JournalDetails& details() { return details_; }

    // Appends the record of a conversation that has ended after reaching the unit; nothing
    // otherwise, or when it has been written already.
    void write();

    // The record of the ended conversation (appended, or tried, once write() has run).
    const std::optional<setup::JournalRecord>& record() const { return record_; }
    // How the append went, with the record.
    const std::optional<setup::JournalWriteResult>& result() const { return result_; }

private:
    void opened(const QString& portName, const QString& devicePath);
    void ended(Ending ending, const QString& message);

    const Conversation& conversation_;
    const setup::Journal& journal_;
    setup::JournalAction action_;
    std::function<QDateTime()> clock_;
    std::optional<setup::JournalRecord> pending_;
    std::optional<std::pair<setup::JournalEnding, QString>> outcome_;
    setup::JournalDetails details_;
    std::optional<setup::JournalRecord> record_;
    std::optional<setup::JournalWriteResult> result_;
};

// The journal's ending for a conversation's ending: a program closed mid-way counts as aborted.
// What the journal says of a conversation the program's close stopped.
QString ClosedDuringTalkText();

setup::JournalEnding JournalEndingOf(Ending ending);

} // namespace comlink
