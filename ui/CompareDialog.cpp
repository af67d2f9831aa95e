#include "ui/CompareDialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

CompareDialog::Hook CompareDialog::hook_;

CompareDialog::CompareDialog(QWidget* parent, const QString& caption, const QString& text,
                             const QString& offer)
    : QDialog(parent) {
    setObjectName(QStringLiteral("CompareDialog"));
    setWindowTitle(caption);

    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("CompareText"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setPlainText(text);
    // Wide enough for a line about one ID field, tall enough for a handful of differences; a
    // longer list scrolls.
    const QFontMetrics metrics(text_->font());
    text_->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('x')) * 84,
                          metrics.lineSpacing() * 10);

    buttons_ = new QDialogButtonBox(this);
    buttons_->setObjectName(QStringLiteral("CompareButtons"));
    if (!offer.isEmpty()) {
        offer_ = buttons_->addButton(offer, QDialogButtonBox::AcceptRole);
        offer_->setObjectName(QStringLiteral("TakeOver"));
        offer_->setAutoDefault(false);
    }
    QPushButton* close = buttons_->addButton(QStringLiteral("Luk"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseCompare"));
    close->setDefault(true);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("CompareLayout"));
    layout->addWidget(text_);
    layout->addWidget(buttons_);
    close->setFocus();
}

QString CompareDialog::text() const {
    return text_->toPlainText();
}

bool CompareDialog::Ask(QWidget* parent, const QString& caption, const QString& text,
                        const QString& offer) {
    CompareDialog dialog(parent, caption, text, offer);
    if (hook_) {
        hook_(dialog);
        return dialog.result() == QDialog::Accepted;
    }
    return dialog.exec() == QDialog::Accepted;
}

void CompareDialog::SetTestHook(Hook hook) {
    hook_ = std::move(hook);
}

} // namespace ui
