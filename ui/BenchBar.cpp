/*
 * Shows the progress of several units in one window and turns a click on the button or a close
 * request into an abort. The constructor builds one row per unit, and the setters then reach a row
 * by the unit's index, ignoring an index that has no row. An abort sets a flag, which nothing here
 * clears, and emits abortRequested; it neither stops the work nor hides the window itself.
 */
#include "ui/BenchBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

namespace {

// A dialog of the window that talks, with a caption but no close, minimise or maximise box, as
// the one-unit progress window is over a modal dialog.
constexpr Qt::WindowFlags kDialogsWindow =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

} // namespace

BenchBar::BenchBar(QWidget* owner, const QStringList& units) : QWidget(owner, kDialogsWindow) {
    setObjectName(QStringLiteral("BenchBar"));
    setWindowTitle(QStringLiteral("Kommunikerer med enhederne"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("BenchBarLayout"));

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("BenchStatus"));
    QFont bold = status_->font();
    bold.setBold(true);
    status_->setFont(bold);
    // Red as the one-unit progress window's: the operator's cue to switch the units.
    QPalette red = status_->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    status_->setPalette(red);
    layout->addWidget(status_);

    auto* grid = new QGridLayout();
    grid->setObjectName(QStringLiteral("BenchUnits"));
    // The index i is the unit's number throughout: its place in rows_, its grid row and the end of
    // its object names, so the second unit's bar is BenchProgress1.
    for (int i = 0; i < units.size(); ++i) {
        Row row;
        row.name = new QLabel(units[i], this);
        row.name->setObjectName(QStringLiteral("BenchUnit%1").arg(i));
        row.bar = new QProgressBar(this);
        row.bar->setObjectName(QStringLiteral("BenchProgress%1").arg(i));
        row.bar->setRange(0, 1);
        row.bar->setValue(0);
        row.bar->setTextVisible(false);
        row.bar->setMinimumWidth(160);
        // A screen reader names the bar by its unit.
        row.bar->setAccessibleName(units[i]);
        row.state = new QLabel(this);
        row.state->setObjectName(QStringLiteral("BenchState%1").arg(i));
        row.state->setTextFormat(Qt::PlainText);
        // Room for about 28 characters keeps the columns still while shorter state texts come and
        // go.
        row.state->setMinimumWidth(row.state->fontMetrics().averageCharWidth() * 28);
        grid->addWidget(row.name, i, 0);
        grid->addWidget(row.bar, i, 1);
        grid->addWidget(row.state, i, 2);
        rows_.push_back(row);
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    abort_ = new QPushButton(QStringLiteral("&Afbryd"), this);
    abort_->setObjectName(QStringLiteral("BenchAbort"));
    abort_->setAutoDefault(false);
    connect(abort_, &QPushButton::clicked, this, &BenchBar::PanikClick);
    buttons->addWidget(abort_);
    layout->addLayout(buttons);
}

void BenchBar::setStatusText(const QString& text) {
    status_->setText(text);
}

QString BenchBar::statusText() const {
    return status_->text();
}

void BenchBar::setUnitText(int unit, const QString& text) {
    if (unit >= 0 && std::size_t(unit) < rows_.size())
        rows_[std::size_t(unit)].state->setText(text);
}

QString BenchBar::unitText(int unit) const {
    return unit >= 0 && std::size_t(unit) < rows_.size() ? rows_[std::size_t(unit)].state->text()
                                                         : QString();
}

void BenchBar::setUnitProgress(int unit, int done, int total) {
    // A total of zero or less leaves the bar as it was, since a range of 0 to 0 would turn it into
    // Qt's busy indicator.
    if (unit < 0 || std::size_t(unit) >= rows_.size() || total <= 0)
        return;
    QProgressBar* bar = rows_[std::size_t(unit)].bar;
    // The range goes first because QProgressBar ignores a value outside its current range. The
    // clamp turns 45 of 40 into 40, a full bar, and a negative count into 0.
    bar->setRange(0, total);
    bar->setValue(qBound(0, done, total));
}

void BenchBar::PanikClick() {
    // The flag is set before the signal, so a directly connected slot already sees AbortFlag()
    // true.
    abortFlag_ = true;
    abort_->setEnabled(false);
    setStatusText(QStringLiteral("Afbryder …"));
    emit abortRequested();
}

void BenchBar::closeEvent(QCloseEvent* event) {
    // A close request is the abort: no conversation is left talking behind a window gone.
    if (isVisible()) {
        // Ignoring the event keeps the window up while the work winds down, and a repeated close
        // request emits nothing more. Once the window is hidden, a close goes on to QWidget.
        event->ignore();
        if (!abortFlag_)
            PanikClick();
        return;
    }
    QWidget::closeEvent(event);
}

void BenchBar::showEvent(QShowEvent* event) {
    // With no active window, or this one already active, returnFocusTo_ keeps its value, which is
    // null after a hide.
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && active != this)
        returnFocusTo_ = active;
    QWidget::showEvent(event);
}

void BenchBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The keyboard goes back to the window that talked, not nowhere.
    if (returnFocusTo_ != nullptr && returnFocusTo_->isVisible())
        returnFocusTo_->activateWindow();
    returnFocusTo_ = nullptr;
}

} // namespace ui
