#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ui {

// The progress window of several units talked to at once: one shared line that asks for every
// unit to be switched off and on when the DTR pulses start, a bar and a state for each unit, and
// one "Afbryd" (Alt+A, or a close request of the window) that stops them all. It is a dialog of
// the window that talks, so that the window manager keeps it in front of that modal dialog and
// it takes the operator's clicks and keys past the dialog's modality.
class BenchBar : public QWidget {
    Q_OBJECT
public:
    // units: each unit's name as the operator knows it, with its port ("System 2 (NOR/K02) –
    // /dev/ttyUSB1"), in the order the units are numbered below.
    BenchBar(QWidget* owner, const QStringList& units);

    void setStatusText(const QString& text);
    QString statusText() const;
    // A unit's state beside its bar: what it does, or how it ended.
    void setUnitText(int unit, const QString& text);
    QString unitText(int unit) const;
    void setUnitProgress(int unit, int done, int total);

    // Set by the abort (its button, or a close request of the window); the conversations are to
    // stop and their ports to close.
    bool AbortFlag() const { return abortFlag_; }
    void PanikClick();

signals:
    void abortRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Row {
        QLabel* name = nullptr;
        QProgressBar* bar = nullptr;
        QLabel* state = nullptr;
    };

    bool abortFlag_ = false;
    QLabel* status_ = nullptr;
    std::vector<Row> rows_;
    QPushButton* abort_ = nullptr;
    // The window that had the keyboard when this one was shown; it gets it back on hiding.
    QPointer<QWidget> returnFocusTo_;
};

} // namespace ui
