#include "link/Runner.h"
#include "link/TComUnit.h"
#include "support/FakeDevice.h"
#include "support/PortListings.h"
#include "ui/MessageBox.h"
#include "ui/TBar.h"
#include "ui/TDinCrtl.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace portlistings;
using ui::MessageBox;
using ui::TDinCrtl;

namespace {

const QString kCaption = QStringLiteral("SKARNOVA SETUP af radiomodem til DIN moduler  ");

// The main window over a scripted device, its port names mapped as at a plain start.
struct Fixture {
    FakeDevice* device = new FakeDevice;
    comlink::Runner runner{[] {
                               comlink::RunnerOptions options;
                               options.testClockSpeed = 1000.0;
                               return options;
                           }(),
                           std::unique_ptr<comlink::SerialDevice>(device)};
    comlink::MessagePump& pump = runner.pump();
    comlink::TickClock& clock = runner.clock();
    comlink::TComUnit& com = runner.com();
    ui::TBar bar;
    std::unique_ptr<TDinCrtl> win;
    QList<comlink::SerialPortEntry> listing = TwoAdaptersAndTtyS();
    int listings = 0;

    Fixture() {
        com.Comm1.SetPortMap({{"COM1", "/dev/ttyS0"},
                              {"COM2", "/dev/ttyS1"},
                              {"COM3", "/dev/ttyS2"},
                              {"COM4", "/dev/ttyS3"}});
        win = std::make_unique<TDinCrtl>(runner, bar);
        win->setPortLister([this] {
            ++listings;
            return listing;
        });
    }
};

} // namespace

class TestPortMenu : public QObject {
    Q_OBJECT

    std::unique_ptr<Fixture> f;
    QStringList errors;

    QMenu* Menu() { return f->win->findChild<QMenu*>(QStringLiteral("COMport1")); }
    QAction* Item(const QString& name) { return Action(f->win.get(), name); }

    // The texts of the menu's items in order; a separator is "-".
    QStringList Texts() {
        QStringList texts;
        for (QAction* a : Menu()->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }

    QString Tip(const QString& name) {
        QAction* item = Item(name);
        // The status tip and the tool tip tell the same.
        if (item->toolTip() != item->statusTip())
            return QStringLiteral("tool tip \"%1\" differs from status tip \"%2\"")
                .arg(item->toolTip(), item->statusTip());
        return item->toolTip();
    }

    // The path the link opens for the ticked port name, through the "Læs enhed" button; the
    // scripted device refuses the open, so the conversation ends at once.
    QString OpenedOnRead() {
        f->device->openError = ENOENT;
        f->device->openedPath.clear();
        errors.clear();
        QTest::mouseClick(f->win->findChild<QPushButton*>(QStringLiteral("ReadUnit")),
                          Qt::LeftButton);
        f->device->openError = 0;
        // A failed open leaves the progress window as it was.
        f->bar.hide();
        if (errors.size() != 1)
            return QStringLiteral("expected one error box, got: ") + errors.join(QLatin1Char('|'));
        return f->device->openedPath;
    }

private slots:
    void init() {
        errors.clear();
        MessageBox::SetRecorder([this](MessageBox::Kind kind, const QString& text) {
            if (kind == MessageBox::Kind::Error)
                errors.append(text);
        });
        f = std::make_unique<Fixture>();
        f->win->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->win.get()));
    }

    void cleanup() {
        f.reset();
        MessageBox::SetRecorder(nullptr);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left visible"));
    }

    void menuListsThePortsPresentBelowTheNames() {
        // Nothing is listed until the menu opens.
        QCOMPARE(f->listings, 0);
        QCOMPARE(Texts(), (QStringList{"COM1", "COM2", "COM3", "COM4"}));

        OpenAndClose(Menu());
        QCOMPARE(f->listings, 1);
        // USB adapters first; an adapter shows its description, maker, serial number and path.
        QCOMPARE(Texts(),
                 (QStringList{"COM1", "COM2", "COM3", "COM4", "-",
                              "Arduino Uno (Arduino SA), serienr. 7563331303735171D0C1 \u2013 "
                              "/dev/ttyACM0",
                              "FT232R USB UART (FTDI), serienr. A10K3XYZ \u2013 /dev/ttyUSB0",
                              "/dev/ttyS0"}));
        QCOMPARE(Menu()->actions().at(4)->objectName(), QStringLiteral("PortDeviceSeparator"));
        QCOMPARE(Item("PortDevice1")->text(), Menu()->actions().at(5)->text());
        QCOMPARE(Item("PortDevice3")->text(), QStringLiteral("/dev/ttyS0"));
        QVERIFY(Menu()->toolTipsVisible());
        QCOMPARE(Item("PortDevice2")->toolTip(), kFtdiById + " (USB 0403:6001)");
        QCOMPARE(Item("PortDevice3")->toolTip(), QStringLiteral("/dev/ttyS0"));

        // The port names stay as they were: four radio items, COM1 ticked, the caption.
        QActionGroup* group = Item("COM1")->actionGroup();
        QVERIFY(group != nullptr && group->isExclusive());
        for (int i = 0; i < 4; ++i) {
            QAction* item = Menu()->actions().at(i);
            QCOMPARE(item->objectName(), QStringLiteral("COM%1").arg(i + 1));
            QCOMPARE(item->actionGroup(), group);
            QCOMPARE(item->isChecked(), i == 0);
        }
        QCOMPARE(group->actions().size(), 4);
        for (const char* entry : {"PortDevice1", "PortDevice2", "PortDevice3"})
            QVERIFY(Item(entry)->actionGroup() == nullptr);
        // The device COM1 stands for is ticked in the list.
        QVERIFY(Item("PortDevice3")->isChecked());
        QVERIFY(!Item("PortDevice1")->isChecked() && !Item("PortDevice2")->isChecked());
        QCOMPARE(f->win->windowTitle(), kCaption + "COM1");
    }

    void tipsTellTheDeviceOfEachName() {
        // Before any listing, the path alone.
        QCOMPARE(Tip("COM1"), QStringLiteral("COM1: /dev/ttyS0"));
        QCOMPARE(Tip("COM4"), QStringLiteral("COM4: /dev/ttyS3"));

        OpenAndClose(Menu());
        QCOMPARE(Tip("COM1"), QStringLiteral("COM1: /dev/ttyS0"));
        QCOMPARE(Tip("COM2"), QStringLiteral("COM2: /dev/ttyS1 \u2013 ikke fundet"));

        Item("COM2")->trigger();
        Item("PortDevice2")->trigger(); // the FTDI adapter
        QCOMPARE(Tip("COM2"),
                 "COM2: " + kFtdiById + " \u2013 FT232R USB UART (FTDI), serienr. A10K3XYZ");
        QCOMPARE(Tip("COM1"), QStringLiteral("COM1: /dev/ttyS0"));
    }

    void choosingMapsTheTickedName_data() {
        QTest::addColumn<QString>("ticked");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("device");

        QTest::newRow("USB adapter by its by-id link") << "COM2"
                                                       << "PortDevice2" << kFtdiById;
        QTest::newRow("another adapter on COM4") << "COM4"
                                                 << "PortDevice1" << kArduinoById;
        QTest::newRow("port without by-id link") << "COM3"
                                                 << "PortDevice3"
                                                 << "/dev/ttyS0";
    }

    void choosingMapsTheTickedName() {
        QFETCH(QString, ticked);
        QFETCH(QString, entry);
        QFETCH(QString, device);

        QList<QPair<QString, QString>> kept;
        f->win->setPortDeviceKeeper([&kept](const QString& name, const QString& path) {
            kept.append({name, path});
            return QString();
        });
        Item(ticked)->trigger();
        OpenAndClose(Menu());
        Item(entry)->trigger();

        // The ticked name and the caption stay; the name now stands for the chosen device.
        QVERIFY(Item(ticked)->isChecked());
        QCOMPARE(f->win->windowTitle(), kCaption + ticked);
        QCOMPARE(OpenedOnRead(), device);
        QCOMPARE(kept, (QList<QPair<QString, QString>>{{ticked, device}}));
        // The other names keep theirs.
        Item("COM1")->trigger();
        if (ticked != "COM1")
            QCOMPARE(OpenedOnRead(), QStringLiteral("/dev/ttyS0"));

        // Opened again, the list ticks the chosen device while its name is ticked.
        Item(ticked)->trigger();
        OpenAndClose(Menu());
        QVERIFY(Item(entry)->isChecked());
    }

    void anOpenPortKeepsItsDeviceUntilClosed() {
        f->com.OpenPort(QStringLiteral("COM1"), 9600, 1, 8, 'N');
        QCOMPARE(f->device->openedPath, QStringLiteral("/dev/ttyS0"));
        OpenAndClose(Menu());
        Item("PortDevice2")->trigger();
        QVERIFY(f->com.PortOpen());
        QCOMPARE(f->device->opens, 1);

        f->com.ClosePort();
        QCOMPARE(OpenedOnRead(), kFtdiById);
    }

    void listedAfreshEachTimeTheMenuOpens() {
        Item("COM2")->trigger();
        OpenAndClose(Menu());
        Item("PortDevice2")->trigger(); // the FTDI adapter on COM2

        // The FTDI adapter is pulled out; another is plugged in.
        f->listing = {OnBoard(), Arduino(), Ch340()};
        OpenAndClose(Menu());
        QCOMPARE(f->listings, 2);
        QCOMPARE(Texts().mid(4),
                 (QStringList{"-",
                              "Arduino Uno (Arduino SA), serienr. 7563331303735171D0C1 "
                              "\u2013 /dev/ttyACM0",
                              "USB2.0-Serial (QinHeng && Co) \u2013 /dev/ttyUSB1", "/dev/ttyS0"}));
        QVERIFY(Item("PortDevice4") == nullptr);
        // COM2 keeps the adapter that is gone: its tip says so, and it is what the link opens.
        QCOMPARE(Tip("COM2"), "COM2: " + kFtdiById + " \u2013 ikke fundet");
        QCOMPARE(OpenedOnRead(), kFtdiById);

        // Plugged back in under another kernel name, it is the same adapter to COM2.
        f->listing = {Ftdi(QStringLiteral("/dev/ttyUSB3")), OnBoard()};
        OpenAndClose(Menu());
        QCOMPARE(Item("PortDevice1")->text(),
                 QStringLiteral("FT232R USB UART (FTDI), serienr. A10K3XYZ \u2013 /dev/ttyUSB3"));
        QVERIFY(Item("PortDevice1")->isChecked());
        QCOMPARE(Tip("COM2"),
                 "COM2: " + kFtdiById + " \u2013 FT232R USB UART (FTDI), serienr. A10K3XYZ");

        // Nothing present: one entry says so and cannot be chosen.
        f->listing.clear();
        OpenAndClose(Menu());
        QCOMPARE(Texts(),
                 (QStringList{"COM1", "COM2", "COM3", "COM4", "-", "Ingen serielle porte fundet"}));
        QVERIFY(!Item("NoPortDevice")->isEnabled());
        QVERIFY(Item("PortDevice1") == nullptr);
        QCOMPARE(Tip("COM2"), "COM2: " + kFtdiById + " \u2013 ikke fundet");

        // And back: the list follows, with one separator only.
        f->listing = TwoAdaptersAndTtyS();
        OpenAndClose(Menu());
        QCOMPARE(Texts().size(), 8);
        QCOMPARE(Texts().count(QStringLiteral("-")), 1);
        QVERIFY(Item("NoPortDevice") == nullptr);
    }

    void aChoiceThatCannotBeKeptIsToldAndHoldsForTheRun() {
        f->win->setPortDeviceKeeper(
            [](const QString&, const QString&) { return QStringLiteral("could not keep it."); });
        OpenAndClose(Menu());
        Item("PortDevice1")->trigger();
        QCOMPARE(errors, QStringList{QStringLiteral("could not keep it.")});
        QCOMPARE(OpenedOnRead(), kArduinoById);
    }
};

QTEST_MAIN(TestPortMenu)
#include "tst_portmenu.moc"
