/*
 * Asks for a name and an optional first day, and returns both as one ReportRequest. Ask builds the
 * dialog, runs it or gives it to the hook, and reads the fields through request only when the
 * result is Accepted. The dialog saves nothing itself, and an empty name is accepted.
 */
#include "ui/ReportDialog.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

ReportDialog::Hook ReportDialog::hook_;

ReportDialog::ReportDialog(QWidget* parent, const QString& technician, const QDate& today)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ReportDialog"));
    setWindowTitle(QStringLiteral("Udskriv rapport"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("ReportLayout"));

    auto* heading = new QLabel(QStringLiteral("Rapporten viser hver enheds status efter journalen, "
                                              "og alle forsøg som bilag."),
                               this);
    heading->setObjectName(QStringLiteral("ReportHeading"));
    heading->setWordWrap(true);
    layout->addWidget(heading);

    auto* form = new QFormLayout();
    form->setObjectName(QStringLiteral("ReportForm"));
    technician_ = new QLineEdit(technician, this);
    technician_->setObjectName(QStringLiteral("ReportTechnician"));
    // The label becomes the field's buddy, so its underlined letter moves the focus there.
    form->addRow(QStringLiteral("&Tekniker:"), technician_);
    sinceOn_ = new QCheckBox(QStringLiteral("&Kun poster fra"), this);
    sinceOn_->setObjectName(QStringLiteral("ReportSinceOn"));
    since_ = new QDateEdit(today, this);
    since_->setObjectName(QStringLiteral("ReportSince"));
    since_->setDisplayFormat(QStringLiteral("dd-MM-yyyy"));
    since_->setCalendarPopup(true);
    // Matches the unchecked box: toggled comes only on a change, so the starting state has to be
    // set by hand.
    since_->setEnabled(false);
    connect(sinceOn_, &QCheckBox::toggled, since_, &QWidget::setEnabled);
    form->addRow(sinceOn_, since_);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("ReportButtons"));
    QPushButton* save = buttons->addButton(QStringLiteral("Gem…"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("ReportSave"));
    // Return presses this button, so a proposed name can be confirmed without the mouse.
    save->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Annullér"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ReportCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    technician_->setFocus();
}

ReportRequest ReportDialog::request() const {
    // An unchecked box gives an invalid date whatever the day field shows, and a name of spaces
    // alone comes back empty.
    return ReportRequest{technician_->text().trimmed(),
                         sinceOn_->isChecked() ? since_->date() : QDate()};
}

std::optional<ReportRequest> ReportDialog::Ask(QWidget* parent, const QString& technician,
                                               const QDate& today) {
    ReportDialog dialog(parent, technician, today);
    if (hook_)
        hook_(dialog);
    else
        dialog.exec();
    // Holds for the hook's path too: a new dialog's result is Rejected until something accepts it.
    if (dialog.result() != QDialog::Accepted)
        return std::nullopt;
    return dialog.request();
}

void ReportDialog::SetTestHook(Hook hook) {
    // An empty hook brings back the modal run.
    hook_ = std::move(hook);
}

} // namespace ui
