// The yardstick of the start-up benchmark (dinstart): a plain Qt Widgets program that builds the
// main window's controls as the program does (the same widgets at the same places with the same
// fonts and texts, the menu bar with the same menus and items, the same fixed size, centred) and
// shows it, and nothing else: no link, no settings, no translations, no icon, no progress window.
// What dinsetup takes beyond this is what the program does on top of a window.

#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace {

// The hint picks the fallback when no family of this name is installed. The size is in pixels, not
// points, so that the texts keep fitting the fixed pixel positions below whatever the screen's
// resolution.
QFont WindowFont() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont BoldFont() {
    QFont font = WindowFont();
    font.setBold(true);
    return font;
}

QLabel* NewLabel(QWidget* parent, const QString& text, int left, int top, const QFont& font) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->move(left, top);
    // Comes after text and font, from which the size is worked out; without a layout nothing else
    // sizes the label.
    label->adjustSize();
    return label;
}

void NewButton(QWidget* parent, const QString& text, int top) {
    auto* button = new QPushButton(text, parent);
    button->setGeometry(5, top, 75, 25);
}

// Fills the list with the numbers from 0 to items - 1, so that an entry's index equals its number:
// 60 items give 0 to 59, and current 5 selects "5".
void NewList(QWidget* parent, int left, int items, int current) {
    auto* list = new QComboBox(parent);
    list->setEditable(false);
    list->setFont(BoldFont());
    list->setGeometry(left, 80, 45, 21);
    for (int i = 0; i < items; ++i)
        list->addItem(QString::number(i));
    list->setCurrentIndex(current);
}

void NewIdEdit(QWidget* parent, int left) {
    auto* edit = new QLineEdit(parent);
    // Starts from the edit's own font and changes only the weight, unlike BoldFont, which names
    // family and size.
    QFont bold = edit->font();
    bold.setBold(true);
    edit->setFont(bold);
    edit->setMaxLength(3);
    // The height is asked for after the font is set, because the size hint follows the font.
    edit->setGeometry(left, 50, 40, edit->sizeHint().height());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);

    QMainWindow window;
    // With the customize hint the title bar gets just what is listed; the maximise button is left
    // out, in line with the fixed size below.
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint);
    window.setWindowTitle(QStringLiteral("SKARNOVA SETUP af radiomodem til DIN moduler  COM1"));
    window.setFont(WindowFont());

    auto* client = new QWidget(&window);
    window.setCentralWidget(client);
    const QFont bold = BoldFont();
    NewLabel(client, QStringLiteral("MASTER ID"), 160, 30, bold);
    NewLabel(client, QStringLiteral("SLAVE ID"), 240, 30, bold);
    NewLabel(client, QStringLiteral("Tid mellem tvangsuds."), 345, 30, bold);
    NewLabel(client, QStringLiteral("Timer"), 345, 60, bold);
    NewLabel(client, QStringLiteral("Min"), 398, 60, bold);
    NewLabel(client, QStringLiteral("Sek"), 449, 60, bold);
    QFont small = WindowFont();
    small.setPixelSize(9);
    QLabel* unitLine = NewLabel(client, QString(), 93, 0, small);
    QPalette blue = unitLine->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    unitLine->setPalette(blue);

    NewButton(client, QStringLiteral("Tilf\u00f8j System"), 86);
    NewButton(client, QStringLiteral("L\u00e6s enhed"), 121);
    NewButton(client, QStringLiteral("Prog. enhed"), 156);
    NewButton(client, QStringLiteral("L\u00e6s fil"), 191);
    NewButton(client, QStringLiteral("Skriv fil"), 226);
    NewList(client, 340, 3, 0);
    NewList(client, 390, 60, 5);
    NewList(client, 440, 60, 0);

    auto* group = new QGroupBox(client);
    group->setGeometry(5, 5, 76, 46);
    // Both radio buttons are children of client, not of the group box, so their positions are in
    // client's coordinates. Sharing a parent is what makes them exclude each other, and being
    // created after the box puts them above it.
    auto* master = new QRadioButton(QStringLiteral("Master"), client);
    master->setGeometry(10, 33, 66, 17);
    auto* slave = new QRadioButton(QStringLiteral("Slave"), client);
    slave->setGeometry(10, 16, 66, 17);
    master->setChecked(true);
    NewIdEdit(client, 170);
    NewIdEdit(client, 250);

    QMenu* ports = window.menuBar()->addMenu(QStringLiteral("COMport"));
    auto* group1 = new QActionGroup(&window);
    group1->setExclusive(true);
    for (int n = 1; n <= 4; ++n) {
        QAction* item = ports->addAction(QStringLiteral("COM%1").arg(n));
        item->setCheckable(true);
        item->setChecked(n == 1);
        // Port numbers start at 1 and device numbers at 0: COM1 gives /dev/ttyS0, COM4 /dev/ttyS3.
        item->setToolTip(QStringLiteral("COM%1: /dev/ttyS%2").arg(n).arg(n - 1));
        group1->addAction(item);
    }
    ports->setToolTipsVisible(true);
    QMenu* functions = window.menuBar()->addMenu(QStringLiteral("Funktioner"));
    functions->addAction(QStringLiteral("Kontroll\u00e9r enhed"));
    functions->addAction(QStringLiteral("Sammenlign med fil\u2026"));
    functions->addAction(QStringLiteral("Anl\u00e6g\u2026"));
    functions->addAction(QStringLiteral("Journal\u2026"));
    functions->addSeparator();
    functions->addAction(QStringLiteral("Spor til fil\u2026"))->setCheckable(true);

    // The layout holds the window at its size hint, which the client's fixed size below determines
    // together with the menu bar.
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    client->setFixedSize(497, 264);
    // Lays the window out now, so that rect() has its final size when the centre is worked out.
    window.layout()->activate();
    if (QScreen* s = QGuiApplication::primaryScreen())
        window.move(s->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
