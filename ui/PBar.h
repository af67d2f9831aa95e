#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

// The progress window a conversation with the unit shows while it runs, and the abort.
class TBar : public QWidget {
    Q_OBJECT
public:
    explicit TBar(QWidget* parent = nullptr);

    // Set only by the abort (its button, or a close request of the window), cleared only by
    // Prepare.
    bool AbortFlag = false;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QProgressBar* DataProgress = nullptr;
    QPushButton* Panik = nullptr;

    void Prepare();
    void SetStatusText(const QString& text);
    // The bar's range runs from 0 to Max; a step past Max starts again from 0.
    void SetMax(int max);
    void SetPosition(int position);
    void SetStep(int step) { step_ = step; }
    int Step() const { return step_; }
    void StepIt();

    void PanikClick();

signals:
    // "&Afbryd" was pressed: the running conversation is to stop and the port to close.
    void AbortRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int step_ = 10;
    bool shownBefore_ = false;
    // The window that had the keyboard when this one was shown; it gets it back on hiding.
    QPointer<QWidget> returnFocusTo_;
};

} // namespace ui
