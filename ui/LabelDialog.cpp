/*
 * Asks how an installation's labels are to be printed, then carries the printing through to a
 * saved PDF. PrintLabels drives it: Ask runs the dialog and returns a LabelRequest, from which the
 * sheet is looked up, the labels are built, a file is chosen and WriteLabelsPdf fills it. An empty
 * result from the dialog or the file choice ends the run before anything is written. The static
 * hook is shared by all dialogs and replaces the modal run for as long as it is set.
 */
#include "ui/LabelDialog.h"

#include "setup/InstallationPlan.h"
#include "setup/Label.h"
#include "setup/LabelSheets.h"
#include "ui/FileDialog.h"
#include "ui/LabelSheet.h"
#include "ui/MessageBox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ui {

LabelDialog::Hook LabelDialog::hook_;

LabelDialog::LabelDialog(QWidget* parent, const QString& name, const QString& selected)
    : QDialog(parent) {
    setObjectName(QStringLiteral("LabelDialog"));
    setWindowTitle(QStringLiteral("Udskriv etiketter"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("LabelLayout"));

    auto* heading = new QLabel(QStringLiteral("Hver etiket viser anlæggets navn, enhedens rolle, "
                                              "par og fingeraftryk, og en QR-kode med det samme."),
                               this);
    heading->setObjectName(QStringLiteral("LabelHeading"));
    heading->setWordWrap(true);
    layout->addWidget(heading);

    auto* form = new QFormLayout();
    form->setObjectName(QStringLiteral("LabelForm"));
    name_ = new QLineEdit(name, this);
    name_->setObjectName(QStringLiteral("LabelName"));
    form->addRow(QStringLiteral("&Anlæggets navn:"), name_);
    sheet_ = new QComboBox(this);
    sheet_->setObjectName(QStringLiteral("LabelSheet"));
    // The operator sees the title, while the name travels along as item data, which request()
    // hands back and PrintLabels uses to find the sheet again.
    for (const setup::LabelSheet& sheet : setup::LabelSheets())
        sheet_->addItem(sheet.title, sheet.name);
    form->addRow(QStringLiteral("&Ark:"), sheet_);
    all_ = new QRadioButton(QStringLiteral("A&lle enheder"), this);
    all_->setObjectName(QStringLiteral("LabelAllUnits"));
    all_->setChecked(true);
    // Both radio buttons have the dialog as parent, so Qt makes them exclusive: checking this one
    // unchecks all_. With no unit selected it is disabled, and the choice stays on all units.
    selected_ = new QRadioButton(selected.isEmpty()
                                     ? QStringLiteral("&Kun den valgte linje (ingen er valgt)")
                                     : QStringLiteral("&Kun den valgte linje: %1").arg(selected),
                                 this);
    selected_->setObjectName(QStringLiteral("LabelSelectedUnit"));
    selected_->setEnabled(!selected.isEmpty());
    form->addRow(QStringLiteral("Enheder:"), all_);
    form->addRow(QString(), selected_);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("LabelButtons"));
    save_ = buttons->addButton(QStringLiteral("Gem…"), QDialogButtonBox::AcceptRole);
    save_->setObjectName(QStringLiteral("LabelSave"));
    save_->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Annullér"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("LabelCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // A label's code names its installation: no labels without a name.
    const auto named = [this] { save_->setEnabled(!name_->text().trimmed().isEmpty()); };
    connect(name_, &QLineEdit::textChanged, this, named);
    // Setting the text in the constructor came before the connection, so the button's first state
    // is set by hand. A proposed name of blanks only starts with it disabled.
    named();
    name_->setFocus();
}

LabelRequest LabelDialog::request() const {
    return LabelRequest{name_->text().trimmed(), sheet_->currentData().toString(),
                        !selected_->isChecked()};
}

std::optional<LabelRequest> LabelDialog::Ask(QWidget* parent, const QString& name,
                                             const QString& selected) {
    LabelDialog dialog(parent, name, selected);
    if (hook_)
        hook_(dialog);
    else
        dialog.exec();
    // A dialog nobody accepted has the result Rejected, so a hook that presses nothing counts as a
    // cancel. The name is checked again because accept() can be called without the save button.
    if (dialog.result() != QDialog::Accepted || dialog.request().name.isEmpty())
        return std::nullopt;
    return dialog.request();
}

void LabelDialog::SetTestHook(Hook hook) {
    hook_ = std::move(hook);
}

void PrintLabels(QWidget* parent, const setup::CommissioningPlan& plan, const QString& name,
                 int selectedLine, const QString& startDir, const QDate& today) {
    // Guards both uses of the index below: with 3 units, 0 to 2 pass, while -1 and 3 count as no
    // selection.
    const bool selectable = selectedLine >= 0 && selectedLine < int(plan.Units().size());
    const std::optional<LabelRequest> request =
        LabelDialog::Ask(parent, name.simplified(),
                         selectable ? plan.Units()[std::size_t(selectedLine)].label : QString());
    if (!request)
        return;
    const setup::LabelSheet* sheet = setup::FindLabelSheet(request->sheet);
    if (sheet == nullptr)
        return;
    // Stays empty when all units are wanted; otherwise it holds the selected unit's system number,
    // not its line.
    std::vector<int> systems;
    if (!request->all && selectable)
        systems.push_back(plan.Units()[std::size_t(selectedLine)].system);
    const std::vector<setup::UnitLabel> labels =
        setup::InstallationLabels(request->name, plan, today, systems);

    // Both values go into one arg call, so a "%2" typed in the name stays as text and is not
    // replaced by the date.
    const QString proposed =
        setup::SafeFileName(QStringLiteral("etiketter-%1-%2.pdf")
                                .arg(request->name, today.toString(QStringLiteral("yyyy-MM-dd"))));
    const QString path = FileDialog::GetSaveFileName(
        parent, startDir.isEmpty() ? QDir::homePath() : startDir, proposed,
        QStringLiteral("PDF-filer (*.pdf)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    const QString error = WriteLabelsPdf(path, labels, *sheet);
    if (!error.isEmpty()) {
        MessageBox::Error(parent, error);
        return;
    }
    // The path is filled in last, so a percent sign in it is not taken for a placeholder.
    MessageBox::Plain(
        parent, labels.size() == 1
                    ? QStringLiteral("Etiketten er gemt i %1.").arg(QDir::toNativeSeparators(path))
                    : QStringLiteral("%1 etiketter er gemt i %2.")
                          .arg(labels.size())
                          .arg(QDir::toNativeSeparators(path)));
}

} // namespace ui
