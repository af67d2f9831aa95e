#include "ui/IdEdit.h"

#include "setup/Win1252.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

namespace ui {

QString IdValidator::UpperCased(QString text) {
    return setup::UpperCasedAsTyped(std::move(text));
}

QValidator::State IdValidator::validate(QString& input, int& pos) const {
    // The validator sees the whole text at every change. Only what the operator put in now is
    // upper-cased: a lower-case ID from a file or the unit keeps its letters when the operator
    // deletes or adds a character elsewhere.
    if (typedFrom_) {
        const qsizetype from = std::clamp<qsizetype>(*typedFrom_, 0, input.size());
        const qsizetype to = std::clamp<qsizetype>(pos, from, input.size());
        input.replace(from, to - from, UpperCased(input.mid(from, to - from)));
    }
    for (const QChar ch : input) {
        if (!setup::CharToWin1252(ch))
            return Invalid;
    }
    return Acceptable;
}

IdEdit::IdEdit(QWidget* parent) : QLineEdit(parent), validator_(new IdValidator(this)) {
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setMaxLength(3);
    setValidator(validator_);
}

void IdEdit::SetTextAsIs(const QString& text) {
    // Text from a setup image or the unit is shown as it came, whatever it holds.
    setValidator(nullptr);
    setText(text);
    setValidator(validator_);
}

int IdEdit::InsertPosition() const {
    return hasSelectedText() ? selectionStart() : cursorPosition();
}

template <typename Change> void IdEdit::AsTyped(int start, Change&& change) {
    validator_->SetTypedFrom(start);
    change();
    validator_->SetTypedFrom(std::nullopt);
}

void IdEdit::keyPressEvent(QKeyEvent* event) {
    // A key that types a character, or the paste keys. Every other key (Backspace, Delete, undo,
    // the cursor keys) only removes or restores text and leaves its case alone.
    const QString text = event->text();
    const bool shortcut = (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
    if ((!text.isEmpty() && text.front().isPrint() && !shortcut) ||
        event->matches(QKeySequence::Paste))
        AsTyped(InsertPosition(), [&] { QLineEdit::keyPressEvent(event); });
    else
        QLineEdit::keyPressEvent(event);
}

void IdEdit::inputMethodEvent(QInputMethodEvent* event) {
    // An input method's committed text is typed text: upper-cased before it reaches the field.
    if (event->commitString().isEmpty()) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent upper(event->preeditString(), event->attributes());
    upper.setCommitString(IdValidator::UpperCased(event->commitString()), event->replacementStart(),
                          event->replacementLength());
    QLineEdit::inputMethodEvent(&upper);
    event->setAccepted(upper.isAccepted());
}

void IdEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the selection at the cursor that its press has placed.
    if (event->button() == Qt::MiddleButton)
        AsTyped(cursorPosition(), [&] { QLineEdit::mouseReleaseEvent(event); });
    else
        QLineEdit::mouseReleaseEvent(event);
}

void IdEdit::dropEvent(QDropEvent* event) {
    AsTyped(cursorPositionAt(event->position().toPoint()), [&] { QLineEdit::dropEvent(event); });
}

void IdEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (menu == nullptr)
        return;
    // The menu's "Paste" (its text as QLineEdit makes it, with the shortcut after a tab) pastes as
    // the paste keys do.
    for (QAction* item : menu->actions()) {
        if (item->text().section(QLatin1Char('\t'), 0, 0) != QLineEdit::tr("&Paste"))
            continue;
        disconnect(item, nullptr, this, nullptr);
        connect(item, &QAction::triggered, this,
                [this] { AsTyped(InsertPosition(), [this] { paste(); }); });
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace ui
