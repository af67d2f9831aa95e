#include "ui/PairRadioButton.h"

namespace ui {

PairRadioButton::PairRadioButton(const QString& text, QWidget* parent)
    : QRadioButton(text, parent) {
    // Qt's exclusive handling never lets the program deselect the selected button; the pair
    // keeps its own rules instead.
    setAutoExclusive(false);
    // The text stands to the left of the button.
    setLayoutDirection(Qt::RightToLeft);
    connect(this, &QAbstractButton::toggled, this, [this](bool checked) {
        if (!checked)
            return;
        if (other_ != nullptr)
            other_->setChecked(false);
        emit Selected();
    });
}

void PairRadioButton::Pair(PairRadioButton* a, PairRadioButton* b) {
    a->other_ = b;
    b->other_ = a;
}

void PairRadioButton::nextCheckState() {
    // A click on the selected button leaves it selected and runs nothing.
    if (!isChecked())
        setChecked(true);
}

} // namespace ui
