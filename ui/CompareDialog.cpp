#include "ui/CompareDialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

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
    // A line wider than the screen has room for wraps rather than hiding behind a scroll bar.
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setPlainText(text);
    // As wide as the longest line within what the screen has room for; tall enough for a handful of
    // differences. A longer list scrolls.
    const QFontMetrics metrics(text_->font());
    int width = metrics.horizontalAdvance(QLatin1Char('x')) * 60;
    for (const QString& line : text.split(QLatin1Char('\n')))
        width = std::max(width, metrics.horizontalAdvance(line));
    width += 2 * text_->frameWidth() + int(text_->document()->documentMargin() * 2) +
             metrics.averageCharWidth() * 2;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width() * 4 / 5);
    text_->setMinimumSize(width, metrics.lineSpacing() * 10);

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
