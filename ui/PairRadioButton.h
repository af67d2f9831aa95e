#pragma once

#include <QRadioButton>

namespace ui {

// A radio button of an exclusive pair whose rules the window keeps itself: the operator's click on
// the selected button changes nothing, and the program may deselect a button so that neither is
// selected. Selecting a button that was not selected, by click or by program, emits Selected.
class PairRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit PairRadioButton(const QString& text, QWidget* parent = nullptr);

    // Links the two buttons of the pair.
    static void Pair(PairRadioButton* a, PairRadioButton* b);

signals:
    void Selected();

protected:
    void nextCheckState() override;

private:
    PairRadioButton* other_ = nullptr;
};

} // namespace ui
