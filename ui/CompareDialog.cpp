/*
 * Builds a modal dialog around a comparison and reports whether the operator took the offered
 * action. The constructor stacks the labels, the table and the buttons from top to bottom, and Ask
 * runs the dialog and turns its result into a bool. A static hook, shared by all dialogs, can
 * stand in for the modal run.
 */
#include "ui/CompareDialog.h"

#include "ui/ComparisonView.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

CompareDialog::Hook CompareDialog::hook_;

CompareDialog::CompareDialog(QWidget* parent, const QString& caption, const QString& heading,
                             const setup::ComparisonTable& table, const QString& offer)
    : QDialog(parent), heading_(heading) {
    setObjectName(QStringLiteral("CompareDialog"));
    setWindowTitle(caption);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("CompareLayout"));

    // Adds each label to the layout at once, so the order of the calls is the order on screen.
    // Plain text format shows a name with angle brackets as written.
    const auto label = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(l);
        return l;
    };
    if (!heading.isEmpty())
        label("CompareHeading", heading);
    label("CompareSummary", table.Summary());

    view_ = new ComparisonView(this);
    view_->setObjectName(QStringLiteral("CompareTable"));
    // Must come before the width is added up, as setComparison fits the columns to their contents.
    view_->setComparison(table);
    layout->addWidget(view_);
    // Wide enough for the columns within what the screen has room for; a long table scrolls.
    int width = view_->frameWidth() * 2 + view_->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < view_->columnCount(); ++c)
        width += view_->columnWidth(c);
    // At most four fifths of the screen: 1536 on one with 1920 available.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width() * 4 / 5);
    // Tall enough for the heading and ten rows of default height.
    view_->setMinimumSize(width, view_->horizontalHeader()->height() +
                                     view_->verticalHeader()->defaultSectionSize() * 10);

    if (!table.notes.isEmpty())
        label("CompareNotes", table.notes.join(QLatin1Char('\n')));

    buttons_ = new QDialogButtonBox(this);
    buttons_->setObjectName(QStringLiteral("CompareButtons"));
    if (!offer.isEmpty()) {
        offer_ = buttons_->addButton(offer, QDialogButtonBox::AcceptRole);
        offer_->setObjectName(QStringLiteral("TakeOver"));
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
        // this one whenever it had the focus.
        offer_->setAutoDefault(false);
    }
    QPushButton* close = buttons_->addButton(QStringLiteral("Luk"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseCompare"));
    close->setDefault(true);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons_);
    // The table has the focus, so that select all and copy work at once; Enter still closes.
    view_->setFocus();
}

// The table's text comes from the view's stored copy, so it does not depend on the selection.
QString CompareDialog::text() const {
    const QString table = view_->comparison().Text();
    return heading_.isEmpty() ? table : heading_ + QStringLiteral("\n\n") + table;
}

bool CompareDialog::Ask(QWidget* parent, const QString& caption, const QString& heading,
                        const setup::ComparisonTable& table, const QString& offer) {
    CompareDialog dialog(parent, caption, heading, table, offer);
    if (hook_) {
        // The dialog is built but not shown here. A hook that leaves it alone gives false, as a
        // new dialog's result is Rejected.
        hook_(dialog);
        return dialog.result() == QDialog::Accepted;
    }
    return dialog.exec() == QDialog::Accepted;
}

// An empty hook brings the modal run back.
void CompareDialog::SetTestHook(Hook hook) {
    hook_ = std::move(hook);
}

} // namespace ui
