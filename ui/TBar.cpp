#include "ui/TBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace ui {

namespace {

// The client area of the designed 409 x 143 window without its sizeable tool frame and caption.
constexpr int kClientWidth = 401;
constexpr int kClientHeight = 119;
// The designed window keeps 2 pixels between its frame and the controls.
constexpr int kInnerBorder = 2;

QFont WindowFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

// An ordinary top-level window owned by nobody, with a caption but no close, minimise or maximise
// box, resizable: a click on the main window brings that in front of it. Not a Qt::Tool window:
// Qt makes a tool window a utility window transient for the application, and window managers of
// the GNOME kind keep such a window above the main window.
constexpr Qt::WindowFlags kOwnWindow = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
// Over a modal dialog the same window is a dialog of the dialog's: only a window transient for
// the modal one takes input past its modality, and window managers keep it above that one.
constexpr Qt::WindowFlags kDialogsWindow =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

} // namespace

TBar::TBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Bar"));
    setWindowFlags(kOwnWindow);
    setWindowTitle(QStringLiteral("               Kommunikerer med m\u00e5lestationen"));
    setFont(WindowFont());
    resize(kClientWidth, kClientHeight);

    const auto place = [](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(left + kInnerBorder, top + kInnerBorder, width, height);
    };

    Label1 = new QLabel(QStringLiteral("0%"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    place(Label1, 5, 55, 19, 16);

    Label2 = new QLabel(QStringLiteral("100%"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    place(Label2, 355, 55, 35, 16);

    Label3 = new QLabel(QStringLiteral("Komunikerer med enheden"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    QFont bold = WindowFont();
    bold.setBold(true);
    Label3->setFont(bold);
    QPalette red = Label3->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label3->setPalette(red);
    place(Label3, 125, 20, 151, 13);
    Label3->adjustSize();

    DataProgress = new QProgressBar(this);
    DataProgress->setObjectName(QStringLiteral("DataProgress"));
    DataProgress->setRange(0, 511);
    DataProgress->setValue(0);
    DataProgress->setTextVisible(false);
    place(DataProgress, 30, 55, 321, 16);

    Panik = new QPushButton(QStringLiteral("&Afbryd"), this);
    Panik->setObjectName(QStringLiteral("Panik"));
    place(Panik, 285, 85, 75, 25);
    connect(Panik, &QPushButton::clicked, this, &TBar::PanikClick);

    setTabOrder(DataProgress, Panik);
}

void TBar::Prepare() {
    setStatusText(QStringLiteral("Sluk og t\u00e6nd enheden"));
    abortFlag_ = false;
    setMax(127);
}

void TBar::setStatusText(const QString& text) {
    // The label grows and shrinks with its text; its left edge stays where it is.
    Label3->setText(text);
    Label3->adjustSize();
}

void TBar::setMax(int max) {
    // Like the platform's progress bar, the position is kept inside the new range.
    const int position = DataProgress->value();
    DataProgress->setRange(DataProgress->minimum(), max);
    setPosition(position);
}

void TBar::setPosition(int position) {
    DataProgress->setValue(qBound(DataProgress->minimum(), position, DataProgress->maximum()));
}

void TBar::StepIt() {
    const int next = DataProgress->value() + step_;
    setPosition(next > DataProgress->maximum() ? DataProgress->minimum() : next);
}

void TBar::PanikClick() {
    hide();
    abortFlag_ = true;
    emit abortRequested();
}

void TBar::setOwnerWindow(QWidget* owner) {
    if (owner == parentWidget())
        return;
    // A new parent makes a new native window; the place the operator may have moved it to stays.
    const QPoint at = pos();
    setParent(owner, owner != nullptr ? kDialogsWindow : kOwnWindow);
    if (shownBefore_)
        move(at);
}

void TBar::closeEvent(QCloseEvent* event) {
    // A close request that reaches the window anyway (Alt+F4, a window menu, a taskbar, a window
    // manager that draws a close box regardless) is the abort button: closing the window must
    // not leave a conversation waiting behind it with the button out of reach.
    if (isVisible()) {
        event->ignore();
        PanikClick();
        return;
    }
    QWidget::closeEvent(event);
}

void TBar::showEvent(QShowEvent* event) {
    // Centred on the desktop the first time only; later showings keep the place the operator
    // may have moved the window to.
    if (!shownBefore_) {
        shownBefore_ = true;
        if (QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
            // The frame counts where the platform already knows it.
            const QMargins frame =
                windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
            QRect outer(QPoint(), size().grownBy(frame));
            outer.moveCenter(s->availableGeometry().center());
            move(outer.topLeft());
        }
    }
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && active != this)
        returnFocusTo_ = active;
    QWidget::showEvent(event);
}

void TBar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Without this the keyboard would go nowhere after a conversation or an abort until the
    // operator clicks a window.
    if (returnFocusTo_ != nullptr && returnFocusTo_->isVisible())
        returnFocusTo_->activateWindow();
    returnFocusTo_ = nullptr;
}

} // namespace ui
