#pragma once

#include "setup/Installation.h"

#include <QDate>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ui {

// What the labels are printed with, besides the installation.
struct LabelRequest {
    QString name;    // the installation's name on the labels and in their codes
    QString sheet;   // a setup::LabelSheet's name
    bool all = true; // every unit; else the selected line's unit alone
};

// Asks for the installation's name, the sheet and which units get a label, before the labels are
// saved as a PDF.
class LabelDialog : public QDialog {
    Q_OBJECT
public:
    // name: proposed; selected: the selected line's unit ("Slave, system 2"), empty when no line
    // is selected.
    LabelDialog(QWidget* parent, const QString& name, const QString& selected);

    LabelRequest request() const;

    // Shows the dialog modally, or hands it to the test hook; what the operator asked for, or
    // nothing when the dialog was cancelled.
    static std::optional<LabelRequest> Ask(QWidget* parent, const QString& name,
                                           const QString& selected);

    // Tests get the dialog instead of its modal run, fill it in and press its buttons.
    using Hook = std::function<void(LabelDialog& dialog)>;
    static void SetTestHook(Hook hook);

private:
    QLineEdit* name_ = nullptr;
    QComboBox* sheet_ = nullptr;
    QRadioButton* all_ = nullptr;
    QRadioButton* selected_ = nullptr;
    QPushButton* save_ = nullptr;

    static Hook hook_;
};

// "Udskriv etiketter…" of the system dialog: asks for the name, the sheet and the units, then for
// the PDF's file in the save dialog, and writes the labels of plan's units dated today; says
// itself what went wrong. selectedLine: the plan's unit selected (0 the master), -1 for none.
void PrintLabels(QWidget* parent, const setup::CommissioningPlan& plan, const QString& name,
                 int selectedLine, const QString& startDir, const QDate& today);

} // namespace ui
