/*
 * Drives the main window with clicks, keys, setup images and whole setups, and checks what it then
 * shows: controls, ID rows, heights, mode and port. A fresh window over a scripted device is built
 * before each test and destroyed after it, so no window state passes from one test to the next.
 * Messages to the operator go to a recorder that fills one list, which tests read to see what was
 * said or that nothing was. In the conversation tests the click on the read button returns only
 * when the conversation is over, so a zero timer queued beforehand looks and acts in the middle of
 * it.
 */
#include "link/Runner.h"
#include "link/TComUnit.h"
#include "setup/SetupImage.h"
#include "support/Controls.h"
#include "support/FakeDevice.h"
#include "support/SetupText.h"
#include "ui/FileDialog.h"
#include "ui/IdEdit.h"
#include "ui/MessageBox.h"
#include "ui/PairRadioButton.h"
#include "ui/TBar.h"
#include "ui/TDinCrtl.h"

#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using setup::IdPair;
using setup::Mode;
using setup::Setup;
using ui::MessageBox;
using ui::TDinCrtl;

namespace {

// The two trailing spaces are part of the caption: the port name is appended directly, so the
// title ends in "moduler  COM1".
const QString kCaption = QStringLiteral("SKARNOVA SETUP af radiomodem til DIN moduler  ");
const QString kNoRoom = QStringLiteral("Ikke plads til flere enheder");

// The main window with its progress window over a link whose device is scripted.
struct Fixture {
    // The runner's unique_ptr owns the device; this raw pointer is kept so that tests can read
    // what the device recorded. It must be declared before the runner, whose initialiser uses it.
    FakeDevice* device = new FakeDevice;
    // The lambda is called on the spot because a member initialiser has no room for the statement
    // that sets the clock speed.
    comlink::Runner runner{[] {
                               comlink::RunnerOptions options;
                               options.testClockSpeed = 1000.0;
                               return options;
                           }(),
                           std::unique_ptr<comlink::SerialDevice>(device)};
    // These three refer to objects the runner hands out, so they have to come after it in the
    // struct and are valid only as long as it lives.
    comlink::MessagePump& pump = runner.pump();
    comlink::TickClock& clock = runner.clock();
    comlink::TComUnit& com = runner.com();
    ui::TBar bar;
    // Declared last, so it is destroyed first, while the progress window and the runner it was
    // given still exist. Moving it up would break both its construction and its teardown.
    TDinCrtl win{runner, bar};
};

// One message as the recorder received it, kept with its kind so that a test can tell a plain
// notice from an error.
struct Shown {
    MessageBox::Kind kind;
    QString text;
};

// The controls that are visible in master mode and hidden in slave mode. They are looked up by
// name on each call, so the list holds no pointers from an earlier test's window.
QList<QWidget*> MasterOnly(TDinCrtl& w) {
    return {support::Child<QPushButton>(w, "AddSys"), support::Child<QLabel>(w, "TVlbl"),
            support::Child<QLabel>(w, "Hlbl"),        support::Child<QLabel>(w, "MLbl"),
            support::Child<QLabel>(w, "SLbl"),        support::Child<QComboBox>(w, "HourB"),
            support::Child<QComboBox>(w, "MinB"),     support::Child<QComboBox>(w, "SekB")};
}

// A master image with the given count whose fourteen slots hold "Mnn"/"Snn" for slot nn.
setup::SetupImageBytes NumberedImage(bool master, int count) {
    setup::SetupImageBytes image;
    // Bytes not set below stay 0xFF, so a reader that looks in the wrong place does not find a
    // harmless zero.
    image.fill(0xFF);
    // The count is stored as given, even when it does not fit the fourteen slots: 0, 15 and 255
    // are used on purpose to see how the window treats them.
    image[1] = std::uint8_t(count);
    // Master cases that show rows from these two bytes expect the lists at 0, 5 and 0; slave cases
    // expect zeros in spite of them.
    image[4] = 0x05;
    image[5] = 0xDC;
    image[6] = master ? 0x01 : 0x00;
    // Slot n starts at byte 16 + 8 * (n - 1), so slot 1 fills bytes 16 to 23 and slot 14 bytes 120
    // to 127. All fourteen are filled whatever the count says, so showing too many rows would be
    // noticed.
    for (int slot = 1; slot <= setup::kSlotCount; ++slot) {
        // Padded to two digits so that each ID has exactly three characters: slot 1 gives "M01"
        // and "S01", slot 14 "M14" and "S14".
        const QByteArray n = QByteArray::number(slot).rightJustified(2, '0');
        // The two closing zero bytes need a QByteArray with a length, because a zero inside a
        // plain literal would end the string there.
        const QByteArray bytes = "M" + n + "S" + n + QByteArray(2, '\0');
        std::copy(bytes.begin(), bytes.end(), image.begin() + 16 + 8 * (slot - 1));
    }
    return image;
}

// The row that a master image from NumberedImage shows for a slot: slot 3 gives "M03" and "S03".
// For a slave image the two change places.
IdPair NumberedRow(int slot) {
    const QString n = QStringLiteral("%1").arg(slot, 2, 10, QLatin1Char('0'));
    return {QLatin1Char('M') + n, QLatin1Char('S') + n};
}

} // namespace

// Runs each test against its own Fixture. The fixture is held by pointer so that init can build it
// and cleanup can destroy it at a chosen moment, before looking for windows left open.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<Fixture> f;
    // Messages recorded since the current test began; init empties it. Some data-driven tests have
    // a local of the same name that hides it.
    QList<Shown> shown;

    // Valid only between init and cleanup; outside that span there is no fixture to dereference.
    TDinCrtl& win() { return f->win; }

    // Clicks the button as the operator would, so the limit on rows applies and a refused click
    // leaves a message in the list. From the single starting row, nine clicks give ten rows.
    void ClickAddSys(int times = 1) {
        for (int i = 0; i < times; ++i)
            QTest::mouseClick(support::Child<QPushButton>(win(), "AddSys"), Qt::LeftButton);
    }

    // Builds the window an image with more rows than the operator can add would leave.
    void SetRows(int count) {
        // Starts from what is shown, so mode and interval stay as they are and only the rows
        // change.
        Setup setup = win().shownSetup();
        // Replaces the rows with empty pairs, so IDs entered earlier are lost and callers fill
        // fields afterwards. The count must not be negative, since the cast would turn it into a
        // huge size.
        setup.rows.assign(size_t(count), IdPair{});
        win().showSetup(setup);
    }

    // Counts the ID fields that exist in the window, hidden ones too. Two per row are expected, so
    // a removed row that was merely hidden, or whose deletion was put off, shows up here.
    int EditCount() { return win().findChildren<ui::IdEdit*>().size(); }

    // Puts text into the ID field of that name, as a paste would.
    void SetField(const QString& name, const QString& text) {
        auto* field = win().findChild<ui::IdEdit*>(name);
        // A failed check returns from this helper only: the test is marked as failed, but its next
        // lines still run.
        QVERIFY2(field != nullptr, qPrintable(name));
        field->setText(text);
    }

private slots:
    void init() {
        shown.clear();
        // Installed before the window is built, so a message raised during construction is
        // recorded too. It captures this object, which is why cleanup takes it out again.
        MessageBox::SetRecorder([this](MessageBox::Kind kind, const QString& text) {
            shown.append({kind, text});
        });
        f = std::make_unique<Fixture>();
        win().show();
        // Clicks and visibility checks depend on the window being on the screen, so no test starts
        // before that.
        QVERIFY(QTest::qWaitForWindowExposed(&win()));
    }

    // Runs after a failed test as well, so one failure does not leave windows, a recorder or a
    // file name behind for the next.
    void cleanup() {
        // The windows go first, while the recorder is still in place to catch a message from their
        // teardown.
        f.reset();
        MessageBox::SetRecorder(nullptr);
        // A test that stopped before its file dialog was reached would otherwise hand its file
        // name to a later test.
        ui::FileDialog::ClearNextFileName();
        // With the fixture gone, a top-level widget still visible here has outlived the test that
        // opened it.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left visible"));
    }

    // Pins the state right after construction, which the other tests take as their starting point:
    // master mode, one empty row, interval 0:05:00 and COM1.
    void startUpState() {
        TDinCrtl& w = win();
        QVERIFY(support::Child<ui::PairRadioButton>(w, "Master")->isChecked());
        QVERIFY(!support::Child<ui::PairRadioButton>(w, "Slave")->isChecked());
        for (QWidget* c : MasterOnly(w))
            QVERIFY2(c->isVisible(), qPrintable(c->objectName()));

        // Hours go from 0 to 2, minutes and seconds from 0 to 59.
        QCOMPARE(support::Child<QComboBox>(w, "HourB")->count(), 3);
        QCOMPARE(support::Child<QComboBox>(w, "MinB")->count(), 60);
        QCOMPARE(support::Child<QComboBox>(w, "SekB")->count(), 60);
        for (QComboBox* list :
             {support::Child<QComboBox>(w, "HourB"), support::Child<QComboBox>(w, "MinB"),
              support::Child<QComboBox>(w, "SekB")}) {
            QVERIFY(!list->isEditable());
            // Each item's text equals its index, which is why tests may select by index and read
            // the result as a number: index 30 is "30".
            for (int i = 0; i < list->count(); ++i)
                QCOMPARE(list->itemText(i), QString::number(i));
        }
        QCOMPARE(support::Child<QComboBox>(w, "HourB")->currentText(), QStringLiteral("0"));
        QCOMPARE(support::Child<QComboBox>(w, "MinB")->currentText(), QStringLiteral("5"));
        QCOMPARE(support::Child<QComboBox>(w, "SekB")->currentText(), QStringLiteral("0"));
        QCOMPARE(w.shownSetup(), (Setup{Mode::Master, {IdPair{}}, 0, 5, 0}));

        QCOMPARE(w.RowCount(), 1);
        QCOMPARE(EditCount(), 2);
        // Rows are numbered from 1, so asking for row 0 gives null and not the first row.
        QVERIFY(support::MasterId(w, 0) == nullptr && support::SlaveId(w, 0) == nullptr);
        QCOMPARE(support::MasterId(w, 1)->objectName(), QStringLiteral("MasterId1"));
        QCOMPARE(support::SlaveId(w, 1)->objectName(), QStringLiteral("SlaveId1"));
        // Row r stands at y = 30 * r + 20, which puts row 1 at 50.
        QCOMPARE(support::MasterId(w, 1)->pos(), QPoint(170, 50));

        QVERIFY(support::Child<QAction>(w, "COM1")->isChecked());
        QVERIFY(!support::Child<QAction>(w, "COM2")->isChecked() &&
                !support::Child<QAction>(w, "COM3")->isChecked() &&
                !support::Child<QAction>(w, "COM4")->isChecked());
        QCOMPARE(w.PortName(), QStringLiteral("COM1"));
        QCOMPARE(w.BaseCaption(), kCaption);
        QCOMPARE(w.windowTitle(), kCaption + "COM1");
        QVERIFY(support::Child<QLabel>(w, "Label9")->text().isEmpty());
        QCOMPARE(w.StartDir(), QDir::currentPath());
        QVERIFY(!w.talking());
        QVERIFY(!f->bar.isVisible());
    }

    void windowFrame() {
        TDinCrtl& w = win();
        QCOMPARE(w.centralWidget(), support::Child<QWidget>(w, "Client"));
        QCOMPARE(support::Child<QWidget>(w, "Client")->size(), QSize(497, 264));
        // The outer height is compared with a fixed number, while height() further down is
        // measured against the menu bar, whose height depends on the style in use.
        QCOMPARE(w.outerHeight(), 310);
        // The client area lies directly below the menu bar and fills the window.
        QCOMPARE(support::Child<QWidget>(w, "Client")->y(), w.menuBar()->geometry().bottom() + 1);
        QCOMPARE(w.height(), w.menuBar()->height() + 264);
        QCOMPARE(w.width(), 497);
        // Equal limits mean the operator cannot resize the window; its height changes only from
        // code, as rows come and go.
        QCOMPARE(w.minimumSize(), w.maximumSize());

        const Qt::WindowFlags flags = w.windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

        QCOMPARE(w.menuBar()->objectName(), QStringLiteral("MainMenu1"));
        QCOMPARE(support::Child<QMenu>(w, "COMport1")->objectName(), QStringLiteral("COMport1"));
        QCOMPARE(support::Child<QMenu>(w, "COMport1")->title(), QStringLiteral("COMport"));
        const QList<QAction*> items = support::Child<QMenu>(w, "COMport1")->actions();
        QCOMPARE(items.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QString name = QStringLiteral("COM%1").arg(i + 1);
            QCOMPARE(items[i]->text(), name);
            QCOMPARE(items[i]->objectName(), name);
            QVERIFY(items[i]->isCheckable());
            // The exclusive group is what clears the old tick when another port is chosen.
            QVERIFY(items[i]->actionGroup() != nullptr && items[i]->actionGroup()->isExclusive());
        }
    }

    // One row per control, with its position inside the client area, its size, font and starting
    // text. A change of layout or wording in the window has to be matched here.
    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("geometry"); // width -1: sized to the text
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("bold");

        auto row = [](const char* name, const char* kind, const QString& text, QRect g, int px,
                      bool bold) {
            QTest::newRow(name) << name << kind << text << g << px << bold;
        };
        row("Label1", "QLabel", "MASTER ID", {160, 30, -1, -1}, 11, true);
        row("Label2", "QLabel", "SLAVE ID", {240, 30, -1, -1}, 11, true);
        row("TVlbl", "QLabel", "Tid mellem tvangsuds.", {345, 30, -1, -1}, 11, true);
        row("Hlbl", "QLabel", "Timer", {345, 60, -1, -1}, 11, true);
        row("MLbl", "QLabel", "Min", {398, 60, -1, -1}, 11, true);
        row("SLbl", "QLabel", "Sek", {449, 60, -1, -1}, 11, true);
        row("Label9", "QLabel", "", {93, 0, -1, -1}, 9, false);
        row("AddSys", "QPushButton", "Tilf\u00f8j System", {5, 86, 75, 25}, 11, false);
        row("ReadUnit", "QPushButton", "L\u00e6s enhed", {5, 121, 75, 25}, 11, false);
        row("WriteUnit", "QPushButton", "Prog. enhed", {5, 156, 75, 25}, 11, false);
        row("ReadFile", "QPushButton", "L\u00e6s fil", {5, 191, 75, 25}, 11, false);
        row("WriteFile", "QPushButton", "Skriv fil", {5, 226, 75, 25}, 11, false);
        row("HourB", "QComboBox", "0", {340, 80, 45, 21}, 11, true);
        row("MinB", "QComboBox", "5", {390, 80, 45, 21}, 11, true);
        row("SekB", "QComboBox", "0", {440, 80, 45, 21}, 11, true);
        row("RadioGroup1", "QGroupBox", "", {5, 5, 76, 46}, 11, false);
        // Master stands below Slave, at y 33 against 16. Both are children of the client area and
        // not of the group box, so their positions do not count from the box.
        row("Master", "ui::PairRadioButton", "Master", {10, 33, 66, 17}, 11, false);
        row("Slave", "ui::PairRadioButton", "Slave", {10, 16, 66, 17}, 11, false);
        // ID fields have a fixed width of 40 but a height of -1, which the test reads as the
        // height the field itself asks for.
        row("MasterId1", "ui::IdEdit", "", {170, 50, 40, -1}, 11, true);
        row("SlaveId1", "ui::IdEdit", "", {250, 50, 40, -1}, 11, true);
    }

    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QRect, geometry);
        QFETCH(int, pixelSize);
        QFETCH(bool, bold);

        auto* c = win().findChild<QWidget*>(name);
        QVERIFY(c != nullptr);
        // Compares the exact class name, namespace included, so a plain QRadioButton in place of
        // the window's own button class fails even if it looks the same.
        QCOMPARE(c->metaObject()->className(), kind);
        QCOMPARE(c->parentWidget(), support::Child<QWidget>(win(), "Client"));
        QCOMPARE(c->pos(), geometry.topLeft());
        // Labels fit their text; edits take the natural height of their font.
        QCOMPARE(c->width(), geometry.width() >= 0 ? geometry.width() : c->sizeHint().width());
        QCOMPARE(c->height(), geometry.height() >= 0 ? geometry.height() : c->sizeHint().height());
        // pixelSize() gives -1 for a font set in points, so this also proves that the size was set
        // in pixels.
        QCOMPARE(c->font().pixelSize(), pixelSize);
        QCOMPARE(c->font().bold(), bold);

        QString shownText;
        // Each kind of control keeps its text under another getter. The button branch serves push
        // buttons and radio buttons alike, and a kind not covered here would compare as empty
        // text.
        if (auto* label = qobject_cast<QLabel*>(c))
            shownText = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(c))
            shownText = button->text();
        else if (auto* list = qobject_cast<QComboBox*>(c))
            shownText = list->currentText();
        else if (auto* edit = qobject_cast<QLineEdit*>(c))
            shownText = edit->text();
        else if (auto* frame = qobject_cast<QGroupBox*>(c))
            shownText = frame->title();
        QCOMPARE(shownText, text);
    }

    void label9IsSmallAndBlue() {
        QCOMPARE(support::Child<QLabel>(win(), "Label9")->palette().color(QPalette::WindowText),
                 QColor(Qt::blue));
        win().setUnitText(QStringLiteral("DIN radiomodem v2.1\r\n"));
        QCOMPARE(support::Child<QLabel>(win(), "Label9")->text(),
                 QStringLiteral("DIN radiomodem v2.1\r\n"));
        // The label has to grow with its new text while its top left corner stays put; a label
        // left at its empty size would cut the text off.
        QCOMPARE(support::Child<QLabel>(win(), "Label9")->size(),
                 support::Child<QLabel>(win(), "Label9")->sizeHint());
        QCOMPARE(support::Child<QLabel>(win(), "Label9")->pos(), QPoint(93, 0));
    }

    void radioTextLeftOfButton() {
        // Right-to-left layout places the round button to the right of its text. Automatic
        // exclusion must be off, because Qt would then refuse to clear the checked button, and the
        // cases that deselect a button need both to be clear.
        for (QRadioButton* b :
             {static_cast<QRadioButton*>(support::Child<ui::PairRadioButton>(win(), "Master")),
              static_cast<QRadioButton*>(support::Child<ui::PairRadioButton>(win(), "Slave"))}) {
            QCOMPARE(b->layoutDirection(), Qt::RightToLeft);
            QVERIFY(!b->autoExclusive());
        }
    }

    // Adds a second row so that the order is checked across rows too: MASTER ID and SLAVE ID of
    // row 1, then those of row 2. The fourteen Tabs end on the button they started from, which
    // proves the circle is closed.
    void tabOrder() {
        ClickAddSys();
        // Focus is given only in the active window, so the window is activated and waited for
        // before the first key.
        win().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&win()));
        support::Child<QPushButton>(win(), "AddSys")->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), support::Child<QPushButton>(win(), "AddSys"));

        const QStringList expected = {"ReadUnit", "WriteUnit", "ReadFile", "WriteFile", "HourB",
                                      "MinB",     "SekB",      "Master",   "Slave",     "MasterId1",
                                      "SlaveId1", "MasterId2", "SlaveId2", "AddSys"};
        for (const QString& name : expected) {
            // Each key goes to the widget that has the focus at that moment, so one wrong step
            // makes the following names wrong as well; the first mismatch is the one to look at.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget()->objectName(), name);
        }
    }

    void rowsGrowTheWindowFromRowEight() {
        TDinCrtl& w = win();
        const int startHeight = w.height();
        for (int n = 2; n <= 10; ++n) {
            ClickAddSys();
            QCOMPARE(w.RowCount(), n);
            QCOMPARE(EditCount(), 2 * n);
            // Seven rows fit the starting height and each further one adds 30 pixels: 0 for n = 7,
            // 30 for n = 8, 90 for n = 10, which makes the outer height 400.
            const int grown = 30 * qMax(0, n - 7);
            QCOMPARE(w.outerHeight(), 310 + grown);
            QCOMPARE(w.height(), startHeight + grown);
            // All rows are checked again after each click, since a change of height must not move
            // or rename the earlier ones.
            for (int r = 1; r <= n; ++r) {
                QCOMPARE(support::MasterId(w, r)->geometry().topLeft(), QPoint(170, 30 * r + 20));
                QCOMPARE(support::SlaveId(w, r)->geometry().topLeft(), QPoint(250, 30 * r + 20));
                QCOMPARE(support::MasterId(w, r)->objectName(),
                         QStringLiteral("MasterId%1").arg(r));
                QVERIFY(support::SlaveId(w, r)->isVisible());
            }
            // Every row lies inside the client area.
            QVERIFY(support::MasterId(w, n)->geometry().bottom() <
                    support::Child<QWidget>(w, "Client")->height());
        }
        // Ten rows are allowed, so none of the nine clicks may have raised a message.
        QVERIFY(shown.isEmpty());
    }

    // Refused at exactly ten rows and when the image's fourteen slots are all used; a window that
    // shows 11 to 13 rows after loading an image adds one more.
    void addSysAtTheLimits_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("refused");
        QTest::newRow("10 added by the operator") << 10 << true;
        // The minus sign marks ten rows put in through a setup, to tell them from ten rows made by
        // clicks; the test takes the absolute value.
        QTest::newRow("10 from an image") << -10 << true;
        QTest::newRow("11 from an image") << 11 << false;
        QTest::newRow("13 from an image") << 13 << false;
        QTest::newRow("14 from an image") << 14 << true;
    }

    void addSysAtTheLimits() {
        QFETCH(int, rows);
        QFETCH(bool, refused);
        TDinCrtl& w = win();
        if (rows == 10)
            ClickAddSys(9);
        else
            SetRows(rows = std::abs(rows));
        // Set after the rows are built, because building them through a setup would wipe it. The
        // last check uses it to show that a click leaves existing rows alone.
        SetField(QStringLiteral("MasterId1"), QStringLiteral("ABC"));
        const int height = w.height();

        ClickAddSys();

        // From 11 rows a click gives 12, so MasterId12 must exist and MasterId13 must not. From 10
        // or 14 rows the number stays and no further field may appear.
        const int now = refused ? rows : rows + 1;
        QCOMPARE(shown.size(), refused ? 1 : 0);
        if (refused) {
            QCOMPARE(shown[0].kind, MessageBox::Kind::Plain);
            QCOMPARE(shown[0].text, kNoRoom);
        }
        QCOMPARE(w.RowCount(), now);
        QCOMPARE(EditCount(), 2 * now);
        QCOMPARE(w.findChild<QWidget*>(QStringLiteral("MasterId%1").arg(rows + 1)) != nullptr,
                 !refused);
        QVERIFY(w.findChild<QWidget*>(QStringLiteral("MasterId%1").arg(now + 1)) == nullptr);
        // A row past the seventh makes the window 30 pixels taller.
        QCOMPARE(w.height(), refused ? height : height + 30);
        QCOMPARE(w.shownSetup().rows.front().master, QStringLiteral("ABC"));
    }

    // Going to slave mode drops the rows after the first for good but leaves the window as tall as
    // it was. Going back brings the controls back, not the rows.
    void slaveKeepsRowOneAndTheHeight() {
        TDinCrtl& w = win();
        ClickAddSys(9);
        SetField(QStringLiteral("MasterId1"), QStringLiteral("ABC"));
        SetField(QStringLiteral("SlaveId1"), QStringLiteral("XYZ"));
        support::Child<QComboBox>(w, "HourB")->setCurrentIndex(2);
        support::Child<QComboBox>(w, "MinB")->setCurrentIndex(30);
        support::Child<QComboBox>(w, "SekB")->setCurrentIndex(15);
        const int height = w.height();

        QTest::mouseClick(support::Child<ui::PairRadioButton>(w, "Slave"), Qt::LeftButton);

        QVERIFY(support::Child<ui::PairRadioButton>(w, "Slave")->isChecked());
        QVERIFY(!support::Child<ui::PairRadioButton>(w, "Master")->isChecked());
        QCOMPARE(w.RowCount(), 1);
        QCOMPARE(EditCount(), 2);
        QVERIFY(w.findChild<QWidget*>(QStringLiteral("MasterId2")) == nullptr);
        // The hidden lists keep their selections.
        QCOMPARE(w.shownSetup(), (Setup{Mode::Slave, {{"ABC", "XYZ"}}, 2, 30, 15}));
        for (QWidget* c : MasterOnly(w))
            QVERIFY2(!c->isVisible(), qPrintable(c->objectName()));
        QCOMPARE(w.height(), height);
        // Ten rows had made it 400, and with one row left it is still 400.
        QCOMPARE(w.outerHeight(), 400);

        QTest::mouseClick(support::Child<ui::PairRadioButton>(w, "Master"), Qt::LeftButton);

        QVERIFY(support::Child<ui::PairRadioButton>(w, "Master")->isChecked());
        QVERIFY(!support::Child<ui::PairRadioButton>(w, "Slave")->isChecked());
        QCOMPARE(w.RowCount(), 1);
        for (QWidget* c : MasterOnly(w))
            QVERIFY2(c->isVisible(), qPrintable(c->objectName()));
        QCOMPARE(w.shownSetup(), (Setup{Mode::Master, {{"ABC", "XYZ"}}, 2, 30, 15}));

        ClickAddSys(9);
        QCOMPARE(w.RowCount(), 10);
        // Growth is added to the present height and not worked out from the number of rows: rows
        // 8, 9 and 10 are created a second time, so 400 becomes 490.
        QCOMPARE(w.outerHeight(), 490);
        QCOMPARE(w.height(), height + 90);
    }

    void clearIdRows_data() {
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("ten") << 10;
    }

    // Clearing the rows also puts the window back to its starting height, unlike the change to
    // slave mode, which leaves it tall. It has to work when there are no rows as well.
    void clearIdRows() {
        QFETCH(int, rows);
        TDinCrtl& w = win();
        SetRows(rows);
        w.ClearIdRows();
        QCOMPARE(w.RowCount(), 0);
        QCOMPARE(EditCount(), 0);
        QCOMPARE(w.outerHeight(), 310);
        QCOMPARE(w.height(), w.menuBar()->height() + 264);
        QVERIFY(w.shownSetup().rows.empty());
    }

    void radioPair_data() {
        QTest::addColumn<bool>("startSlave");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("master");
        QTest::addColumn<bool>("slave");
        // The number of Selected signals expected from both buttons together. One comes only when
        // an unselected button becomes selected, by a click or from code; deselecting or choosing
        // again gives none.
        QTest::addColumn<int>("runs");

        QTest::newRow("click unselected Slave") << false << "click Slave" << false << true << 1;
        QTest::newRow("click unselected Master") << true << "click Master" << true << false << 1;
        QTest::newRow("click selected Master") << false << "click Master" << true << false << 0;
        QTest::newRow("click selected Slave") << true << "click Slave" << false << true << 0;
        QTest::newRow("select unselected Slave") << false << "select Slave" << false << true << 1;
        QTest::newRow("select unselected Master") << true << "select Master" << true << false << 1;
        QTest::newRow("select selected Master") << false << "select Master" << true << false << 0;
        QTest::newRow("select selected Slave") << true << "select Slave" << false << true << 0;
        // Clearing the selected button does not select the other, so the pair can end with neither
        // chosen.
        QTest::newRow("deselect Master") << false << "deselect Master" << false << false << 0;
        QTest::newRow("deselect Slave") << true << "deselect Slave" << false << false << 0;
        QTest::newRow("deselect unselected Slave")
            << false << "deselect Slave" << true << false << 0;
    }

    void radioPair() {
        QFETCH(bool, startSlave);
        QFETCH(QString, action);
        QFETCH(bool, master);
        QFETCH(bool, slave);
        QFETCH(int, runs);

        TDinCrtl& w = win();
        if (startSlave)
            QTest::mouseClick(support::Child<ui::PairRadioButton>(w, "Slave"), Qt::LeftButton);
        QCOMPARE(support::Child<ui::PairRadioButton>(w, "Slave")->isChecked(), startSlave);
        // Put the window in a state that a run of MasterClick would undo: the master-only
        // controls the wrong way round, and a second row in slave mode.
        for (QWidget* c : MasterOnly(w))
            c->setVisible(startSlave);
        if (startSlave) {
            // Added directly, because the button for it belongs to master mode. If the handler
            // runs for slave mode this row disappears; if not, it stays.
            w.AddIdRow(2);
        }
        // The spies are created after the click that sets up the starting mode, so that click is
        // not counted.
        QSignalSpy masterSelected(support::Child<ui::PairRadioButton>(w, "Master"),
                                  &ui::PairRadioButton::Selected);
        QSignalSpy slaveSelected(support::Child<ui::PairRadioButton>(w, "Slave"),
                                 &ui::PairRadioButton::Selected);

        // The first word is the verb and the second the button. Anything but "click" goes through
        // setChecked, where "select" gives true and "deselect" false.
        const QStringList words = action.split(' ');
        ui::PairRadioButton* button = words[1] == "Master"
                                          ? support::Child<ui::PairRadioButton>(w, "Master")
                                          : support::Child<ui::PairRadioButton>(w, "Slave");
        if (words[0] == "click")
            QTest::mouseClick(button, Qt::LeftButton);
        else
            button->setChecked(words[0] == "select");

        QCOMPARE(support::Child<ui::PairRadioButton>(w, "Master")->isChecked(), master);
        QCOMPARE(support::Child<ui::PairRadioButton>(w, "Slave")->isChecked(), slave);
        QCOMPARE(masterSelected.size() + slaveSelected.size(), runs);
        const int rowsBefore = startSlave ? 2 : 1;
        // When the handler ran, the button's visibility follows the new mode. Otherwise the
        // reversed state set up above must survive: clicking the already selected Master leaves
        // the button hidden, since startSlave is false.
        if (runs > 0) {
            QCOMPARE(support::Child<QPushButton>(w, "AddSys")->isVisible(), master);
            // Only a change to slave mode cuts the rows to one; a change to master mode keeps the
            // two that were there.
            QCOMPARE(w.RowCount(), slave ? 1 : rowsBefore);
        } else {
            QCOMPARE(support::Child<QPushButton>(w, "AddSys")->isVisible(), startSlave);
            QCOMPARE(w.RowCount(), rowsBefore);
        }
    }

    // Calls the handler directly with neither button selected, which must settle on slave mode.
    // The second call must change nothing, so the handler has to set a state and not flip the one
    // it finds.
    void masterClickTwiceLeavesTheSameState() {
        TDinCrtl& w = win();
        ClickAddSys(3);
        support::Child<ui::PairRadioButton>(w, "Master")->setChecked(false);
        w.MasterClick(support::Child<ui::PairRadioButton>(w, "Master"));
        const int height = w.height();
        w.MasterClick(support::Child<ui::PairRadioButton>(w, "Master"));
        QVERIFY(support::Child<ui::PairRadioButton>(w, "Slave")->isChecked());
        QVERIFY(!support::Child<ui::PairRadioButton>(w, "Master")->isChecked());
        QCOMPARE(w.RowCount(), 1);
        QCOMPARE(EditCount(), 2);
        QVERIFY(!support::Child<QPushButton>(w, "AddSys")->isVisible());
        QCOMPARE(w.height(), height);
    }

    // Loading an image raises the Selected signal just when the image's mode differs from the one
    // shown, and then from the button of the new mode.
    void showImageMode_data() {
        QTest::addColumn<bool>("startSlave");
        QTest::addColumn<bool>("imageMaster");
        QTest::addColumn<int>("masterSelected");
        QTest::addColumn<int>("slaveSelected");

        QTest::newRow("master image, slave shown") << true << true << 1 << 0;
        QTest::newRow("slave image, master shown") << false << false << 0 << 1;
        QTest::newRow("master image, master shown") << false << true << 0 << 0;
        QTest::newRow("slave image, slave shown") << true << false << 0 << 0;
    }

    void showImageMode() {
        QFETCH(bool, startSlave);
        QFETCH(bool, imageMaster);
        QFETCH(int, masterSelected);
        QFETCH(int, slaveSelected);

        TDinCrtl& w = win();
        if (startSlave)
            QTest::mouseClick(support::Child<ui::PairRadioButton>(w, "Slave"), Qt::LeftButton);
        setup::SetupImageBytes image;
        image.fill(0xFF);
        image[1] = 1;
        image[4] = 0x05;
        image[5] = 0xDC;
        image[6] = imageMaster ? 0x01 : 0x00;
        const char slot[] = "ABCDEF";
        // Copies the six letters without the closing zero of the literal; the last two bytes of
        // the slot keep their 0xFF.
        for (int i = 0; i < 6; ++i)
            image[16 + i] = std::uint8_t(slot[i]);
        QSignalSpy masterSpy(support::Child<ui::PairRadioButton>(w, "Master"),
                             &ui::PairRadioButton::Selected);
        QSignalSpy slaveSpy(support::Child<ui::PairRadioButton>(w, "Slave"),
                            &ui::PairRadioButton::Selected);

        w.clearAndShowImage(image);

        QCOMPARE(masterSpy.size(), masterSelected);
        QCOMPARE(slaveSpy.size(), slaveSelected);
        QCOMPARE(support::Child<ui::PairRadioButton>(w, "Master")->isChecked(), imageMaster);
        QCOMPARE(support::Child<ui::PairRadioButton>(w, "Slave")->isChecked(), !imageMaster);
        for (QWidget* c : MasterOnly(w))
            QCOMPARE(c->isVisible(), imageMaster);
        QCOMPARE(w.RowCount(), 1);
        // A slave image holds the SLAVE ID first, so "ABCDEF" shows as master "DEF" and slave
        // "ABC". Its lists go to zero although they stood at 0, 5 and 0 and the same interval
        // bytes are in the image.
        const Setup expected = imageMaster ? Setup{Mode::Master, {{"ABC", "DEF"}}, 0, 5, 0}
                                           : Setup{Mode::Slave, {{"DEF", "ABC"}}, 0, 0, 0};
        QCOMPARE(w.shownSetup(), expected);
    }

    void imageTextIsShownAsItCame() {
        // Lower-case letters in an image are the unit's content, not the operator's typing.
        TDinCrtl& w = win();
        setup::SetupImageBytes image;
        image.fill(0xFF);
        image[1] = 1;
        image[6] = 0x01;
        // The digit 1 is written as \x31 because a hex escape takes in all hex digits that follow,
        // so "\xff1" would be read as one number too large for a character.
        const char slot[] = "ab\xdf\xff\x31z";
        for (int i = 0; i < 6; ++i)
            image[16 + i] = std::uint8_t(slot[i]);
        w.clearAndShowImage(image);
        const std::vector<IdPair> expected{
            {QStringLiteral("ab\u00df"), QStringLiteral("\u00ff1z")}};
        QCOMPARE(w.shownSetup().rows, expected);

        // Collecting the image from the fields must give back the same six bytes. Turning the text
        // to upper case on the way would not: "ß" and "ÿ" have no single upper-case letter in
        // Latin-1.
        w.CollectImage();
        for (int i = 0; i < 6; ++i)
            QCOMPARE(w.image()[16 + i], std::uint8_t(slot[i]));
    }

    // Rows from an image are created one by one and slave mode then removes all but the first,
    // so the window keeps the height of every row created below the seventh.
    void showImageRowsAndHeight_data() {
        QTest::addColumn<bool>("imageMaster");
        QTest::addColumn<int>("count");
        QTest::addColumn<Setup>("expected");
        QTest::addColumn<int>("outerHeight");

        std::vector<IdPair> ten, fourteen;
        for (int slot = 1; slot <= setup::kSlotCount; ++slot)
            (slot <= 10 ? ten : fourteen).push_back(NumberedRow(slot));
        // Up to here the second list holds only slots 11 to 14; the first ten are put in front to
        // make it complete.
        fourteen.insert(fourteen.begin(), ten.begin(), ten.end());
        const IdPair slot1{"S01", "M01"}; // a slave image holds the SLAVE ID first

        QTest::newRow("master, 2 rows")
            << true << 2 << Setup{Mode::Master, {ten[0], ten[1]}, 0, 5, 0} << 310;
        // Ten rows are three past the seventh, 310 + 3 * 30 = 400; fourteen are seven past it, 310
        // + 7 * 30 = 520.
        QTest::newRow("master, 10 rows") << true << 10 << Setup{Mode::Master, ten, 0, 5, 0} << 400;
        QTest::newRow("master, 14 rows")
            << true << 14 << Setup{Mode::Master, fourteen, 0, 5, 0} << 520;
        // A master image whose count is 0 or above 14 shows no rows and leaves the lists as they
        // were, here at the 1, 2 and 3 the test selects beforehand.
        QTest::newRow("master, count 0 keeps the lists")
            << true << 0 << Setup{Mode::Master, {}, 1, 2, 3} << 310;
        QTest::newRow("master, count 15 keeps the lists")
            << true << 15 << Setup{Mode::Master, {}, 1, 2, 3} << 310;
        // A slave image shows one row whatever its count. With count 0 that row is empty;
        // otherwise it comes from the first slot.
        QTest::newRow("slave, count 0") << false << 0 << Setup{Mode::Slave, {{}}, 0, 0, 0} << 310;
        QTest::newRow("slave, count 1")
            << false << 1 << Setup{Mode::Slave, {slot1}, 0, 0, 0} << 310;
        QTest::newRow("slave, count 10 keeps the height of ten rows")
            << false << 10 << Setup{Mode::Slave, {slot1}, 0, 0, 0} << 400;
        QTest::newRow("slave, count 14")
            << false << 14 << Setup{Mode::Slave, {slot1}, 0, 0, 0} << 520;
        // The extra height stops at the fourteen slots an image has, so counts of 15 and 255 both
        // end at 520.
        QTest::newRow("slave, count 15 grows as 14 rows do")
            << false << 15 << Setup{Mode::Slave, {slot1}, 0, 0, 0} << 520;
        QTest::newRow("slave, count FF grows as 14 rows do")
            << false << 255 << Setup{Mode::Slave, {slot1}, 0, 0, 0} << 520;
    }

    void showImageRowsAndHeight() {
        QFETCH(bool, imageMaster);
        QFETCH(int, count);
        QFETCH(Setup, expected);
        QFETCH(int, outerHeight);

        TDinCrtl& w = win();
        // A tall window in the other mode, with lists that an image without rows leaves alone.
        ClickAddSys(9);
        support::Child<QComboBox>(w, "HourB")->setCurrentIndex(1);
        support::Child<QComboBox>(w, "MinB")->setCurrentIndex(2);
        support::Child<QComboBox>(w, "SekB")->setCurrentIndex(3);
        // Starts in the mode the image does not have, so loading it must switch the mode as well
        // as replace rows and height.
        if (imageMaster)
            QTest::mouseClick(support::Child<ui::PairRadioButton>(w, "Slave"), Qt::LeftButton);
        const setup::SetupImageBytes image = NumberedImage(imageMaster, count);

        w.clearAndShowImage(image);

        QCOMPARE(w.shownSetup(), expected);
        QCOMPARE(support::Child<ui::PairRadioButton>(w, "Master")->isChecked(), imageMaster);
        QCOMPARE(support::Child<ui::PairRadioButton>(w, "Slave")->isChecked(), !imageMaster);
        for (QWidget* c : MasterOnly(w))
            QCOMPARE(c->isVisible(), imageMaster);
        // Rows left over from the earlier window would show here as extra fields even if the shown
        // setup looked right.
        QCOMPARE(EditCount(), 2 * int(expected.rows.size()));
        QCOMPARE(w.outerHeight(), outerHeight);
        // The window shows what the image shows, whatever it showed before.
        QCOMPARE(w.shownSetup(), setup::ShowImage(image, Setup{Mode::Slave, {}, 1, 2, 3}));
    }

    void showSetupShowsIt_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("outerHeight");

        std::vector<IdPair> nine;
        for (int r = 1; r <= 9; ++r)
            nine.push_back(NumberedRow(r));
        QTest::newRow("master, no rows") << Setup{Mode::Master, {}, 2, 59, 59} << 310;
        // Covers what typing would not give: an empty MASTER ID, Danish letters, lower-case
        // letters, and an hour of -1, which stands for a list with nothing selected.
        QTest::newRow("master, three rows")
            << Setup{Mode::Master,
                     {{"ABC", "DEF"}, {"", "X"}, {QStringLiteral("\u00c6\u00d8\u00c5"), "b1z"}},
                     -1,
                     0,
                     7}
            << 310;
        // Two rows past the seventh: 310 + 2 * 30 = 370.
        QTest::newRow("master, nine rows") << Setup{Mode::Master, nine, 0, 5, 0} << 370;
        QTest::newRow("slave") << Setup{Mode::Slave, {{"SYD", "A01"}}, 1, 2, 3} << 310;
    }

    void showSetupShowsIt() {
        QFETCH(Setup, setup);
        QFETCH(int, outerHeight);

        TDinCrtl& w = win();
        // Leaves the window 90 pixels taller than at the start, so the expected heights hold only
        // if showing a setup first takes the old growth back. The click that follows leaves it in
        // the mode opposite to the setup's.
        ClickAddSys(9);
        QTest::mouseClick(setup.mode == Mode::Master
                              ? support::Child<ui::PairRadioButton>(w, "Slave")
                              : support::Child<ui::PairRadioButton>(w, "Master"),
                          Qt::LeftButton);

        w.showSetup(setup);

        QCOMPARE(w.shownSetup(), setup);
        QCOMPARE(support::Child<ui::PairRadioButton>(w, "Slave")->isChecked(),
                 setup.mode == Mode::Slave);
        QCOMPARE(support::Child<QPushButton>(w, "AddSys")->isVisible(), setup.mode == Mode::Master);
        QCOMPARE(EditCount(), 2 * int(setup.rows.size()));
        QCOMPARE(w.outerHeight(), outerHeight);
    }

    // An index with no item, such as hour 3 or minute 60, must come back as -1 with empty text,
    // and must not be moved to the nearest item.
    void listIndex_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("shown");

        QTest::newRow("hour 2") << "HourB" << 2 << 2;
        QTest::newRow("hour 3 has no item") << "HourB" << 3 << -1;
        QTest::newRow("minute 59") << "MinB" << 59 << 59;
        QTest::newRow("minute 60 has no item") << "MinB" << 60 << -1;
        QTest::newRow("second -1") << "SekB" << -1 << -1;
        QTest::newRow("second 0") << "SekB" << 0 << 0;
    }

    void listIndex() {
        QFETCH(QString, list);
        QFETCH(int, index);
        QFETCH(int, shown);

        TDinCrtl& w = win();
        // Returns a reference to the one field that belongs to the named list, so the same helper
        // writes the index before showing and reads it afterwards.
        const auto pick = [&list](Setup& setup) -> int& {
            return list == "HourB" ? setup.hour : list == "MinB" ? setup.min : setup.sek;
        };
        Setup setup = w.shownSetup();
        pick(setup) = index;
        w.showSetup(setup);
        Setup after = w.shownSetup();
        QCOMPARE(pick(after), shown);
        auto* combo = w.findChild<QComboBox*>(list);
        QCOMPARE(combo->currentText(), shown < 0 ? QString() : QString::number(shown));
    }

    void portMenu_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("portOpen");
        for (int item = 1; item <= 4; ++item)
            for (bool open : {false, true})
                QTest::newRow(qPrintable(
                    QStringLiteral("COM%1, port %2").arg(item).arg(open ? "open" : "closed")))
                    << item << open;
    }

    void portMenu() {
        QFETCH(int, item);
        QFETCH(bool, portOpen);

        TDinCrtl& w = win();
        // Opened here by the test itself, which is why the device must have counted exactly one
        // opening at the end: the menu may not add another.
        if (portOpen)
            f->com.OpenPort(QStringLiteral("COM1"), 9600, 1, 8, 'N');
        const QList<QAction*> items = {
            support::Child<QAction>(w, "COM1"), support::Child<QAction>(w, "COM2"),
            support::Child<QAction>(w, "COM3"), support::Child<QAction>(w, "COM4")};
        support::Child<QAction>(w, "COM2")
            ->trigger(); // start away from the chosen one where possible

        items[item - 1]->trigger();

        const QString name = QStringLiteral("COM%1").arg(item);
        // Exactly the chosen item is ticked. For COM2 the item is triggered twice in a row, which
        // must leave it ticked.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(items[i]->isChecked(), i == item - 1);
        QCOMPARE(w.PortName(), name);
        QCOMPARE(w.windowTitle(), kCaption + name);
        // Choosing a port neither opens nor closes one.
        QCOMPARE(f->com.PortOpen(), portOpen);
        QCOMPARE(f->device->opens, portOpen ? 1 : 0);
    }

    void closingEndsTheProgram_data() {
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<bool>("barShown");
        QTest::newRow("port closed") << false << false;
        QTest::newRow("port open") << true << false;
        QTest::newRow("port open, progress window shown") << true << true;
    }

    void closingEndsTheProgram() {
        QFETCH(bool, portOpen);
        QFETCH(bool, barShown);

        TDinCrtl& w = win();
        int ended = 0;
        // Counts the calls, since closing has to end the program once and not once for each thing
        // it shuts down.
        f->pump.SetOnTerminate([&ended] { ++ended; });
        ClickAddSys(2);
        if (portOpen)
            f->com.OpenPort(QStringLiteral("COM1"), 9600, 1, 8, 'N');
        if (barShown)
            f->bar.show();
        QCOMPARE(f->bar.isVisible(), barShown);

        QVERIFY(w.close());

        QVERIFY(!w.isVisible());
        // Checked on the link and on the device below it, so a link that merely forgot an open
        // port would be caught.
        QVERIFY(!f->com.PortOpen());
        QVERIFY(!f->device->IsOpen());
        QVERIFY(!f->bar.isVisible());
        QCOMPARE(EditCount(), 0);
        QCOMPARE(w.RowCount(), 0);
        QVERIFY(f->pump.Terminated());
        QCOMPARE(ended, 1);
        QVERIFY(shown.isEmpty());
    }

    // Closes the window from inside its own button handler. The conversation has to end and the
    // handler return before the click does, with the window, the progress window and the port all
    // closed.
    void closingDuringAConversation() {
        TDinCrtl& w = win();
        int ended = 0;
        f->pump.SetOnTerminate([&ended] { ++ended; });
        bool talking = false;
        // The unit stays silent: the conversation is still waiting when the window closes.
        QTimer::singleShot(0, &w, [&] {
            // The state is copied here because it is gone once the click returns; the check waits
            // until the test is back in its own function.
            talking = w.talking() && f->bar.isVisible() && f->com.PortOpen();
            w.close();
        });

        QTest::mouseClick(support::Child<QPushButton>(w, "ReadUnit"), Qt::LeftButton);

        QVERIFY(talking);
        QVERIFY(!w.talking());
        QVERIFY(!w.isVisible());
        QVERIFY(!f->bar.isVisible());
        QVERIFY(!f->com.PortOpen());
        QVERIFY(f->pump.Terminated());
        QCOMPARE(ended, 1);
        // The window closed before a byte had been sent to the unit.
        QVERIFY(f->device->written.isEmpty());
        QVERIFY(shown.isEmpty());
    }

    void handlerFailureIsShown_data() {
        QTest::addColumn<bool>("closing");
        QTest::newRow("running") << false;
        QTest::newRow("closing") << true;
    }

    // A failure in a button's handler is reported to the operator as an error while the program
    // runs, but kept quiet once it is ending.
    void handlerFailureIsShown() {
        QFETCH(bool, closing);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Answers the coming file dialog with a file that does not exist in a new, empty folder,
        // so the read is bound to fail.
        ui::FileDialog::SetNextFileName(dir.filePath(QStringLiteral("missing.eep")));
        if (closing)
            f->pump.Terminate();

        QTest::mouseClick(support::Child<QPushButton>(win(), "ReadFile"), Qt::LeftButton);

        if (closing) {
            QVERIFY(shown.isEmpty());
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].kind, MessageBox::Kind::Error);
            QCOMPARE(shown[0].text, QStringLiteral("File not found."));
        }
        // A failed read leaves the rows as they were.
        QCOMPARE(win().RowCount(), 1);
    }

    // A conversation prepares and shows the progress window, whatever an earlier abort left in
    // it, and the abort button reaches the running conversation.
    void progressWindowFollowsTheConversation() {
        TDinCrtl& w = win();
        ui::TBar& bar = f->bar;
        // Leaves an abort, an old status text and a half-filled progress bar behind, so the test
        // fails if a conversation starts without resetting any of them.
        bar.PanikClick(); // an earlier abort
        bar.setStatusText(QStringLiteral("Vent"));
        support::Child<QProgressBar>(bar, "DataProgress")->setValue(50);
        bool ready = false;
        QTimer::singleShot(0, &w, [&] {
            // Gathered into one flag while the conversation waits: a check macro in here would
            // return from the lambda alone, before the click that ends the conversation.
            ready = bar.isVisible() && !bar.AbortFlag() &&
                    support::Child<QLabel>(bar, "Label3")->text() ==
                        QStringLiteral("Sluk og t\u00e6nd enheden") &&
                    support::Child<QProgressBar>(bar, "DataProgress")->value() == 0 &&
                    support::Child<QProgressBar>(bar, "DataProgress")->maximum() == 127 &&
                    f->com.PortOpen();
            QTest::mouseClick(support::Child<QPushButton>(bar, "Panik"), Qt::LeftButton);
        });

        QTest::mouseClick(support::Child<QPushButton>(w, "ReadUnit"), Qt::LeftButton);

        QVERIFY(ready);
        QVERIFY(!w.talking());
        // The abort stays set after the conversation has ended; it is the start of the next one
        // that clears it.
        QVERIFY(bar.AbortFlag());
        QVERIFY(!bar.isVisible());
        QVERIFY(!f->com.PortOpen());
        // Stopped in the DTR pulse: DTR was raised and never dropped.
        QCOMPARE(f->device->dtr, QList<bool>{true});
        QVERIFY(shown.isEmpty());
    }
};

// Supplies main with an application object and runs the tests. The generated file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
