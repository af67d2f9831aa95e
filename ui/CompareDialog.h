#pragma once

#include "setup/SetupCompare.h"

#include <QDialog>
#include <QString>

#include <functional>

class QDialogButtonBox;
class QLabel;
class QPushButton;

namespace ui {

class ComparisonView;

// The outcome of a comparison for the operator: the summary, the table of fields with the
// differing cells marked (select all and copy gives the whole result as text), the notes below,
// and, where the two sides differ, a button that takes the other side's setup into the window.
// "Luk" is the default, so Enter never replaces the window's setup by accident.
class CompareDialog : public QDialog {
    Q_OBJECT
public:
    // heading: a line above the summary (the file compared with); empty for none. offer: the text
    // of the button that takes the other side into the window; empty for none.
    CompareDialog(QWidget* parent, const QString& caption, const QString& heading,
                  const setup::ComparisonTable& table, const QString& offer);

    // The whole result as plain text: the heading, an empty line, and the table's text.
    QString text() const;
    ComparisonView* view() const { return view_; }
    // The offer's button, or null when there is none.
    QPushButton* offerButton() const { return offer_; }

    // Shows the dialog modally; true when the operator took the offer.
    static bool Ask(QWidget* parent, const QString& caption, const QString& heading,
                    const setup::ComparisonTable& table, const QString& offer);

    // Tests get the dialog instead of its modal run, as the operator would see it; the offer is
    // taken when the hook leaves the dialog accepted (a click on the offer's button does).
    using Hook = std::function<void(CompareDialog& dialog)>;
    static void SetTestHook(Hook hook);

private:
    QString heading_;
    ComparisonView* view_ = nullptr;
    QPushButton* offer_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;

    static Hook hook_;
};

} // namespace ui
