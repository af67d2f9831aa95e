/*
 * Builds one journal record from a conversation's signals. The port's opening starts a pending
 * record, unit text fills in its unit line, and the conversation's end turns it into the finished
 * record that write() appends. An outcome given by the owner is read when the end is handled, so
 * it has to be set before that, while the details are copied in only by write().
 */
#include "JournalRecorder.h"

#include <QDateTime>

namespace comlink {

QString ClosedDuringTalkText() {
    return QStringLiteral("Programmet blev lukket under samtalen");
}

setup::JournalEnding JournalEndingOf(Ending ending) {
    switch (ending) {
    case Ending::Complete:
        return setup::JournalEnding::Complete;
    case Ending::Aborted:
    case Ending::Terminated:
        return setup::JournalEnding::Aborted;
    case Ending::LineLost:
    case Ending::Failed:
        return setup::JournalEnding::Failed;
    }
    // Reached only by a value outside the enumeration, which then counts as a failure.
    return setup::JournalEnding::Failed;
}

JournalRecorder::JournalRecorder(Conversation& conversation, const setup::Journal& journal,
                                 setup::JournalAction action, std::function<QDateTime()> clock,
                                 QObject* parent)
    : QObject(parent), conversation_(conversation), journal_(journal), action_(action),
      clock_(std::move(clock)) {
    connect(&conversation, &Conversation::portOpened, this, &JournalRecorder::opened);
    // Text that comes before the port has opened is dropped; of several texts the last one stays.
    connect(&conversation, &Conversation::unitText, this, [this](const QString& text) {
        if (pending_)
            pending_->unitLine = text;
    });
    connect(&conversation, &Conversation::ended, this,
            [this](Ending ending, const QString& message) { ended(ending, message); });
}

void JournalRecorder::setOutcome(setup::JournalEnding ending, const QString& message) {
    outcome_.emplace(ending, message);
}

void JournalRecorder::opened(const QString& portName, const QString& devicePath) {
    setup::JournalRecord record;
    record.time = clock_ ? clock_().toUTC() : QDateTime::currentDateTimeUtc();
    record.portName = portName;
    record.devicePath = devicePath;
    record.action = action_;
    pending_ = std::move(record);
}

void JournalRecorder::ended(Ending ending, const QString& message) {
    // An end without an opening, or a second end, leaves record_ as it was.
    if (!pending_)
        return;
    setup::JournalRecord record = std::move(*pending_);
    // Moving the record out leaves the optional engaged, so it is emptied explicitly.
    pending_.reset();
    // The operator's abort of a programming surfaces as the failed write that met the closed port.
    if (ending == Ending::Failed && conversation_.abortRequested())
        ending = Ending::Aborted;
    record.ending = JournalEndingOf(ending);
    switch (ending) {
    case Ending::Complete:
        break;
    case Ending::Aborted:
        record.message = QStringLiteral("Afbrudt af operatøren");
        break;
    case Ending::Terminated:
        record.message = ClosedDuringTalkText();
        break;
    case Ending::LineLost:
    case Ending::Failed:
        record.message = message;
        break;
    }
    if (outcome_) {
        record.ending = outcome_->first;
        record.message = outcome_->second;
    }
    record.image = conversation_.recordImage();
    // How far a programming that did not complete got: whether the unit now holds a mix of two
    // setups, or the new one whole.
    if (action_ == setup::JournalAction::Program && ending != Ending::Complete) {
        // Kept in details_, so a setDetails() call after the end would replace these two values.
        details_.blocks = conversation_.stepsDone();
        details_.endSent = conversation_.endSent();
    }
    record_ = std::move(record);
}

void JournalRecorder::write() {
    // result_ is set by a failed append too, so a failure is not tried again.
    if (!record_ || result_)
        return;
    record_->details = details_;
    result_ = journal_.Append(*record_);
}

} // namespace comlink
