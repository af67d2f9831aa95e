#include "ui/IdEdit.h"

#include "setup/Win1252.h"

namespace ui {

QValidator::State IdValidator::validate(QString& input, int& pos) const {
    Q_UNUSED(pos);
    // One character for one: QString::toUpper would turn "ß" into "SS" and shift everything
    // behind it.
    for (QChar& ch : input) {
        const QChar upper = ch.toUpper();
        if (upper != ch && setup::CharToWin1252(upper))
            ch = upper;
        else if (!setup::CharToWin1252(ch))
            return Invalid;
    }
    return Acceptable;
}

IdEdit::IdEdit(QWidget* parent) : QLineEdit(parent) {
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    setMaxLength(3);
    setValidator(new IdValidator(this));
}

void IdEdit::SetTextAsIs(const QString& text) {
    // Text from a setup image or the unit is shown as it came: only what the operator types is
    // turned into upper case.
    const QValidator* v = validator();
    setValidator(nullptr);
    setText(text);
    setValidator(v);
}

} // namespace ui
