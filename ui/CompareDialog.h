#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QDialogButtonBox;
class QPlainTextEdit;
class QPushButton;

namespace ui {

// The outcome of a comparison for the operator: the text in a read-only view that scrolls and can
// be copied, and, where the two sides differ, a button that takes the other side's setup into the
// window. "Luk" is the default, so Enter never replaces the window's setup by accident.
class CompareDialog : public QDialog {
    Q_OBJECT
public:
    // offer: the text of the button that takes the other side into the window; empty for none.
    CompareDialog(QWidget* parent, const QString& caption, const QString& text,
                  const QString& offer);

    QString text() const;
    // The offer's button, or null when there is none.
    QPushButton* offerButton() const { return offer_; }

    // Shows the dialog modally; true when the operator took the offer.
    static bool Ask(QWidget* parent, const QString& caption, const QString& text,
                    const QString& offer);

    // Tests get the dialog instead of its modal run, as the operator would see it; the offer is
    // taken when the hook leaves the dialog accepted (a click on the offer's button does).
    using Hook = std::function<void(CompareDialog& dialog)>;
    static void SetTestHook(Hook hook);

private:
    QPlainTextEdit* text_ = nullptr;
    QPushButton* offer_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;

    static Hook hook_;
};

} // namespace ui
