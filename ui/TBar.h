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
    bool AbortFlag() const { return abortFlag_; }

    void Prepare();
    void setStatusText(const QString& text);
    // The bar's range runs from 0 to Max; a step past Max starts again from 0.
    void setMax(int max);
    void setPosition(int position);
    void setStep(int step) { step_ = step; }
    int step() const { return step_; }
    void StepIt();

    void PanikClick();

    // The window the progress window belongs to while it shows a conversation from there: none,
    // as designed, for the main window; a dialog's own for a modal dialog, so that the window
    // manager keeps it in front of the dialog and the dialog's modality lets it take the
    // operator's clicks and keys. Changed only while the window is hidden.
    void setOwnerWindow(QWidget* owner);

signals:
    // "&Afbryd" was pressed: the running conversation is to stop and the port to close.
    void abortRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool abortFlag_ = false;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QProgressBar* DataProgress = nullptr;
    QPushButton* Panik = nullptr;
    int step_ = 10;
    bool shownBefore_ = false;
    // The window that had the keyboard when this one was shown; it gets it back on hiding.
    QPointer<QWidget> returnFocusTo_;
};

} // namespace ui
