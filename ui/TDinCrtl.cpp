#include "ui/TDinCrtl.h"

#include "link/Runner.h"
#include "link/TComUnit.h"
#include "setup/Installation.h"
#include "ui/IdEdit.h"
#include "ui/MessageBox.h"
#include "ui/PairRadioButton.h"
#include "ui/TBar.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace ui {

namespace {

const QString kDesignedCaption = QStringLiteral("SKARNOVA SETUP af radiomodem til DIN moduler  ");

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

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                 const QFont& font) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Shown exactly as given: Label9 gets the line the unit sends, which may look like markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QPushButton* NewButton(QWidget* parent, const char* name, const QString& text, int top) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(5, top, 75, 25);
    return button;
}

QComboBox* NewList(QWidget* parent, const char* name, int left) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setEditable(false);
    list->setFont(BoldFont());
    list->setGeometry(left, 80, 45, 21);
    return list;
}

void SetListIndex(QComboBox* list, int index) {
    // An index without an item clears the selection.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

} // namespace

TDinCrtl::TDinCrtl(comlink::Runner& runner, TBar& bar, QWidget* parent)
    : QMainWindow(parent), runner_(runner), com_(runner.com()), bar_(bar),
      talk_(runner, bar, *this) {
    setObjectName(QStringLiteral("DinCrtl"));
    // Fixed border with system menu, minimise and close; no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(kDesignedCaption);
    setFont(WindowFont());
    connect(&talk_, &UnitTalk::unitText, this, &TDinCrtl::setUnitText);

    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(Client);

    const QFont bold = BoldFont();
    Label1 = NewLabel(Client, "Label1", QStringLiteral("MASTER ID"), 160, 30, bold);
    Label2 = NewLabel(Client, "Label2", QStringLiteral("SLAVE ID"), 240, 30, bold);
    TVlbl = NewLabel(Client, "TVlbl", QStringLiteral("Tid mellem tvangsuds."), 345, 30, bold);
    Hlbl = NewLabel(Client, "Hlbl", QStringLiteral("Timer"), 345, 60, bold);
    MLbl = NewLabel(Client, "MLbl", QStringLiteral("Min"), 398, 60, bold);
    SLbl = NewLabel(Client, "SLbl", QStringLiteral("Sek"), 449, 60, bold);
    QFont small = WindowFont();
    small.setPixelSize(9);
    Label9 = NewLabel(Client, "Label9", QString(), 93, 0, small);
    QPalette blue = Label9->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label9->setPalette(blue);

    AddSys = NewButton(Client, "AddSys", QStringLiteral("Tilf\u00f8j System"), 86);
    ReadUnit = NewButton(Client, "ReadUnit", QStringLiteral("L\u00e6s enhed"), 121);
    WriteUnit = NewButton(Client, "WriteUnit", QStringLiteral("Prog. enhed"), 156);
    ReadFile = NewButton(Client, "ReadFile", QStringLiteral("L\u00e6s fil"), 191);
    WriteFile = NewButton(Client, "WriteFile", QStringLiteral("Skriv fil"), 226);

    HourB = NewList(Client, "HourB", 340);
    MinB = NewList(Client, "MinB", 390);
    SekB = NewList(Client, "SekB", 440);
    // A screen reader finds no label of their own beside the lists: they are named after the
    // labels above them, as a name and, where drop-down lists are named by the label that labels
    // them (Linux), as that label.
    const std::pair<QLabel*, QComboBox*> labelled[] = {{Hlbl, HourB}, {MLbl, MinB}, {SLbl, SekB}};
    for (const auto& [label, list] : labelled) {
        list->setAccessibleName(label->text());
        label->setBuddy(list);
    }

    RadioGroup1 = new QGroupBox(Client);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setGeometry(5, 5, 76, 46);

    // The radio buttons are children of the client area and lie on top of the frame, which only
    // draws the border around them.
    Master = new PairRadioButton(QStringLiteral("Master"), Client);
    Master->setObjectName(QStringLiteral("Master"));
    Master->setGeometry(10, 33, 66, 17);
    Slave = new PairRadioButton(QStringLiteral("Slave"), Client);
    Slave->setObjectName(QStringLiteral("Slave"));
    Slave->setGeometry(10, 16, 66, 17);
    PairRadioButton::Pair(Master, Slave);
    Master->setChecked(true);

    // Master-only controls stay hidden until FormCreate has chosen the mode.
    for (QWidget* w :
         {static_cast<QWidget*>(TVlbl), static_cast<QWidget*>(Hlbl), static_cast<QWidget*>(MLbl),
          static_cast<QWidget*>(SLbl), static_cast<QWidget*>(AddSys), static_cast<QWidget*>(HourB),
          static_cast<QWidget*>(MinB), static_cast<QWidget*>(SekB)})
        w->hide();

    const QList<QWidget*> tabOrder = {AddSys, ReadUnit, WriteUnit,   ReadFile, WriteFile, HourB,
                                      MinB,   SekB,     RadioGroup1, Master,   Slave};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    COMport1 = menuBar()->addMenu(QStringLiteral("COMport"));
    COMport1->setObjectName(QStringLiteral("COMport1"));
    auto* ports = new QActionGroup(this);
    ports->setObjectName(QStringLiteral("COMGroup"));
    ports->setExclusive(true);
    QAction** items[] = {&COM1, &COM2, &COM3, &COM4};
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("COM%1").arg(i + 1);
        QAction* item = COMport1->addAction(name);
        item->setObjectName(name);
        item->setCheckable(true);
        ports->addAction(item);
        *items[i] = item;
    }
    COM1->setChecked(true);
    // Below the port names, the devices present when the menu opens; the names' tips tell which
    // device each stands for.
    COMport1->setToolTipsVisible(true);
    portLister_ = comlink::SystemSerialPorts;
    connect(COMport1, &QMenu::aboutToShow, this, &TDinCrtl::listPortDevices);
    createFunctionsMenu();

    // The window takes exactly the size of its menu bar and client area.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setOuterHeight(kClientHeight + kOuterExtra);

    connect(ports, &QActionGroup::triggered, this, &TDinCrtl::COMClick);
    connect(Master, &PairRadioButton::Selected, this, [this] { MasterClick(Master); });
    connect(Slave, &PairRadioButton::Selected, this, [this] { MasterClick(Slave); });
    connect(AddSys, &QPushButton::clicked, this, [this] { AddSysClick(); });
    connect(ReadUnit, &QPushButton::clicked, this,
            [this] { guarded([this] { ReadUnitClick(); }); });
    connect(WriteUnit, &QPushButton::clicked, this,
            [this] { guarded([this] { WriteUnitClick(); }); });
    connect(ReadFile, &QPushButton::clicked, this,
            [this] { guarded([this] { ReadFileClick(); }); });
    connect(WriteFile, &QPushButton::clicked, this,
            [this] { guarded([this] { WriteFileClick(); }); });

    FormCreate();
    showPortDevices();

    // Centred on the screen when first shown.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TDinCrtl::~TDinCrtl() = default;

void TDinCrtl::FormCreate() {
    startDir_ = QDir::currentPath();

    SekB->clear();
    MinB->clear();
    HourB->clear();
    for (int i = 0; i < setup::kSecondItems; ++i)
        SekB->addItem(QString::number(i));
    for (int i = 0; i < setup::kMinuteItems; ++i)
        MinB->addItem(QString::number(i));
    for (int i = 0; i < setup::kHourItems; ++i)
        HourB->addItem(QString::number(i));
    const setup::Setup start = setup::WindowStartSetup();
    SekB->setCurrentIndex(start.sek);
    MinB->setCurrentIndex(start.min);
    HourB->setCurrentIndex(start.hour);

    portName_ = QStringLiteral("COM1");
    baseCaption_ = windowTitle();
    setWindowTitle(baseCaption_ + portName_);

    truncateRows(0);
    AddIdRow(1);

    MasterClick(Master);
}

void TDinCrtl::AddIdRow(int n) {
    if (n < 1)
        return;
    if (RowCount() < n)
        idRows_.resize(size_t(n));
    // A position holds one row: a row left there is freed rather than orphaned on the window.
    freeRow(n);

    const auto newEdit = [this, n](const QString& name, const QLabel* heading, int left) {
        auto* edit = new IdEdit(Client);
        edit->setObjectName(name.arg(n));
        // The column headings name the fields for a screen reader, with the row's number.
        edit->setAccessibleName(QStringLiteral("%1 %2").arg(heading->text()).arg(n));
        // The edit takes the natural height of its bold font.
        edit->setGeometry(left, 30 * n + 20, 40, edit->sizeHint().height());
        edit->show();
        return edit;
    };
    idRows_[size_t(n - 1)].Master = newEdit(QStringLiteral("MasterId%1"), Label1, 170);
    idRows_[size_t(n - 1)].Slave = newEdit(QStringLiteral("SlaveId%1"), Label2, 250);

    // Rows 1 to 7 fit in the designed window; every row below them makes it taller.
    if (n > 7)
        setOuterHeight(outerHeight() + 30);
}

void TDinCrtl::freeRow(int r) {
    if (r < 1 || r > RowCount())
        return;
    IdRow& row = idRows_[size_t(r - 1)];
    delete row.Master;
    delete row.Slave;
    row = IdRow{};
}

void TDinCrtl::truncateRows(int count) {
    for (int r = count + 1; r <= RowCount(); ++r)
        freeRow(r);
    if (RowCount() > count)
        idRows_.resize(size_t(std::max(count, 0)));
}

void TDinCrtl::ClearIdRows() {
    truncateRows(0);
    setOuterHeight(310);
}

void TDinCrtl::MasterClick(QObject* sender) {
    Q_UNUSED(sender);
    const bool m = Master->isChecked();
    for (QWidget* w :
         {static_cast<QWidget*>(AddSys), static_cast<QWidget*>(SekB), static_cast<QWidget*>(SLbl),
          static_cast<QWidget*>(MLbl), static_cast<QWidget*>(Hlbl), static_cast<QWidget*>(MinB),
          static_cast<QWidget*>(HourB), static_cast<QWidget*>(TVlbl)})
        w->setVisible(m);
    // Selecting Slave runs this handler once more inside; it leaves the same state.
    Slave->setChecked(!m);
    if (!m && RowCount() >= 2)
        truncateRows(1);
}

void TDinCrtl::AddSysClick() {
    // Refused at exactly ten rows, as designed: a window that shows 11 to 13 rows after loading
    // a unit adds one more. Only the image's fourteen slots limit it further.
    if (RowCount() == setup::kMaxSystems || RowCount() >= setup::kSlotCount) {
        MessageBox::Plain(this, QStringLiteral("Ikke plads til flere enheder"));
        return;
    }
    AddIdRow(RowCount() + 1);
    // The new row is where the operator types next.
    idRows_.back().Master->setFocus();
}

void TDinCrtl::COMClick(QAction* item) {
    item->setChecked(true);
    portName_ = item->text();
    setWindowTitle(baseCaption_ + portName_);
}

void TDinCrtl::FormClose() {
    // Several units talked to at once are stopped too: nothing is left talking behind the window.
    talk_.stopBench();
    guarded([this] {
        if (com_.PortOpen())
            com_.ClosePort();
    });
    truncateRows(0);
    // The program ends even while a conversation runs and its progress window is shown.
    bar_.hide();
    com_.pump().Terminate();
}

void TDinCrtl::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

int TDinCrtl::outerHeight() const {
    return Client->height() + kOuterExtra;
}

void TDinCrtl::setOuterHeight(int height) {
    Client->setFixedSize(kClientWidth, height - kOuterExtra);
    // Apply the window's new fixed size now rather than at the next layout pass.
    layout()->invalidate();
    layout()->activate();
}

void TDinCrtl::guarded(const std::function<void()>& body) {
    talk_.guarded(body);
}

setup::Setup TDinCrtl::shownSetup() const {
    setup::Setup shown;
    shown.mode = Master->isChecked() ? setup::Mode::Master : setup::Mode::Slave;
    for (const IdRow& ids : idRows_) {
        setup::IdPair row;
        row.master = ids.Master != nullptr ? ids.Master->text() : QString();
        row.slave = ids.Slave != nullptr ? ids.Slave->text() : QString();
        shown.rows.push_back(row);
    }
    shown.hour = HourB->currentIndex();
    shown.min = MinB->currentIndex();
    shown.sek = SekB->currentIndex();
    return shown;
}

void TDinCrtl::showSetup(const setup::Setup& setup) {
    rebuild(setup, int(setup.rows.size()));
}

void TDinCrtl::rebuild(const setup::Setup& setup, int rowsCreated) {
    ClearIdRows();
    // The pair's rules apply: selecting Master runs MasterClick, deselecting it runs nothing.
    Master->setChecked(setup.mode == setup::Mode::Master);
    // One by one, so that every row below the seventh makes the window taller.
    for (int r = 1; r <= rowsCreated; ++r)
        AddIdRow(r);
    // Selects Slave in slave mode and removes the rows past the first.
    MasterClick(nullptr);
    for (int r = 1; r <= RowCount() && r <= int(setup.rows.size()); ++r) {
        idRows_[size_t(r - 1)].Master->SetTextAsIs(setup.rows[size_t(r - 1)].master);
        idRows_[size_t(r - 1)].Slave->SetTextAsIs(setup.rows[size_t(r - 1)].slave);
    }
    SetListIndex(HourB, setup.hour);
    SetListIndex(MinB, setup.min);
    SetListIndex(SekB, setup.sek);
}

void TDinCrtl::setUnitText(const QString& text) {
    Label9->setText(text);
    Label9->adjustSize();
}

void TDinCrtl::CollectImage() {
    setupImage_ = setup::CollectImage(shownSetup());
}

void TDinCrtl::ShowImage() {
    rebuild(setup::ShowImage(setupImage_, shownSetup()), setup::RowsCreated(setupImage_));
}

void TDinCrtl::clearAndShowImage(const setup::SetupImageBytes& image) {
    setupImage_ = image;
    ClearIdRows();
    ShowImage();
}

void TDinCrtl::setStatusClock(SystemStatusBook::Clock clock) {
    // This run starts by the same clock as its records are stamped.
    if (clock)
        runStart_ = clock().toUTC();
    runner_.setRecordClock(clock);
    systemStatus_.setClock(std::move(clock));
}

} // namespace ui
