/*
 * Tests how the COM names are mapped to Linux device paths: the defaults, the stored choices over
 * them, and --port arguments on top for one run. Most tests that need a window build a Run, which
 * starts the whole program over a fake device, and judge the mapping by the path the link tries to
 * open. The settings go to a temporary folder, and init removes the settings file before each
 * test, so anything stored must be stored in the test itself, before its Run is made. Error boxes
 * are recorded in a list instead of being judged on screen.
 */
#include "app/Program.h"
#include "link/PortSettings.h"
#include "support/FakeDevice.h"
#include "support/PortListings.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace portlistings;

namespace {

using PortMap = QMap<QString, QString>;

// The two spaces at the end belong to the caption; the ticked COM name follows straight after
// them.
const QString kCaption = QStringLiteral("SKARNOVA SETUP af radiomodem til DIN moduler  ");

// The whole program over a scripted device, started with the mapping a run starts from plus
// the given --port arguments, and listing the given serial devices.
struct Run {
    // The program takes ownership of the device in the constructor. This plain pointer is for
    // scripting it and reading it back, and must not be deleted here.
    FakeDevice* device = new FakeDevice;
    std::unique_ptr<app::Program> program;

    explicit Run(const QStringList& portArguments = {},
                 const QList<comlink::SerialPortEntry>& listing = TwoAdaptersAndTtyS()) {
        app::Options options;
        // The stored choices are read here, once, before the arguments are laid over them.
        options.portMap = comlink::StartPortMap();
        for (const QString& argument : portArguments) {
            QString error;
            // A bad argument is a mistake in the test itself, so it ends the whole run at once.
            if (!app::ApplyPortArgument(argument, options.portMap, error))
                qFatal("%s", qPrintable(error));
        }
        program =
            std::make_unique<app::Program>(options, std::unique_ptr<comlink::SerialDevice>(device));
        // A fixed listing keeps the serial devices of the machine that runs the tests out of the
        // results.
        program->DinCrtl().setPortLister([listing] { return listing; });
    }

    QWidget* Window() { return &program->DinCrtl(); }
    QAction* Item(const QString& name) { return Action(Window(), name); }
    QMenu* Menu() { return Window()->findChild<QMenu*>(QStringLiteral("COMport1")); }

    // Ticks name, then chooses the listed entry from the menu.
    void Choose(const QString& name, const QString& entry) {
        // The order matters: the device is chosen for the name that is ticked, and the entry is
        // looked up only after the menu has been opened.
        Item(name)->trigger();
        OpenAndClose(Menu());
        Item(entry)->trigger();
    }

    // The path the link opens for the ticked name through "Læs enhed" (the open is refused, so the
    // conversation ends at once).
    QString OpenedOnRead() {
        device->openError = ENOENT;
        // Cleared first, so that the path returned comes from this click; an empty one means that
        // nothing was opened.
        device->openedPath.clear();
        QTest::mouseClick(Window()->findChild<QPushButton*>(QStringLiteral("ReadUnit")),
                          Qt::LeftButton);
        program->Bar().hide();
        return device->openedPath;
    }
};

} // namespace

class TestPortSettings : public QObject {
    Q_OBJECT

    QTemporaryDir config;
    // Holds the texts of error boxes only; other kinds of message are dropped by the recorder in
    // init.
    QStringList errors;

    QString SettingsFile() const {
        return config.filePath(QStringLiteral("dinsetup/dinsetup.conf"));
    }

    // A failed QCOMPARE returns from this helper only, so the calling test goes on after it. An
    // empty string from StorePortDevice means that the device was stored.
    static void Store(const QMap<QString, QString>& stored) {
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            QCOMPARE(comlink::StorePortDevice(it.key(), it.value()), QString());
    }

private slots:
    // The path must be set before the first QSettings is made, since setPath does not affect
    // objects that already exist.
    void initTestCase() {
        QVERIFY(config.isValid());
        // The user's settings live in a folder of the test's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
    }

    void init() {
        errors.clear();
        ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
            if (kind == ui::MessageBox::Kind::Error)
                errors.append(text);
        });
        QFile::remove(SettingsFile());
    }

    void cleanup() {
        ui::MessageBox::SetRecorder(nullptr);
        // Puts back the folder that choiceThatCannotBeStoredHoldsForTheRun moves. It is done here
        // because a failed check leaves a test early, and the tests after it would otherwise have
        // nowhere to store.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config.path());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left visible"));
    }

    void settingsFileIsTheUsersOwn() {
        Store({{"COM3", kFtdiById}});
        QVERIFY2(QFile::exists(SettingsFile()), qPrintable(SettingsFile()));
        // Opened by its path rather than through the program's own functions, so the place, the
        // key and the value are checked independently. The list of keys shows that storing one
        // name writes no other.
        QSettings file(SettingsFile(), QSettings::IniFormat);
        QCOMPARE(file.value("ports/COM3").toString(), kFtdiById);
        QCOMPARE(file.allKeys(), QStringList{"ports/COM3"});
    }

    void startMapLayers_data() {
        QTest::addColumn<PortMap>("stored");
        QTest::addColumn<QStringList>("portArguments");
        QTest::addColumn<PortMap>("expected"); // the entries that differ from ttySn

        QTest::newRow("nothing stored")
            << QMap<QString, QString>{} << QStringList{} << QMap<QString, QString>{};
        QTest::newRow("stored") << QMap<QString, QString>{{"COM1", kFtdiById},
                                                          {"COM4", "/dev/ttyACM0"}}
                                << QStringList{}
                                << QMap<QString, QString>{{"COM1", kFtdiById},
                                                          {"COM4", "/dev/ttyACM0"}};
        // All the layers at once: COM1 is stored but the argument wins, COM2 keeps its stored
        // device, COM3 comes from the argument alone, and names not given keep their default.
        QTest::newRow("--port over stored")
            << QMap<QString, QString>{{"COM1", kFtdiById}, {"COM2", kArduinoById}}
            << QStringList{"COM1=/dev/ttyUSB5", "COM3=/dev/ttyACM1"}
            << QMap<QString, QString>{
                   {"COM1", "/dev/ttyUSB5"}, {"COM2", kArduinoById}, {"COM3", "/dev/ttyACM1"}};
    }

    void startMapLayers() {
        // The alias is needed here: the comma in QMap<QString, QString> would split the macro's
        // arguments.
        QFETCH(PortMap, stored);
        QFETCH(QStringList, portArguments);
        QFETCH(PortMap, expected);

        Store(stored);
        QMap<QString, QString> map = comlink::StartPortMap();
        for (const QString& argument : portArguments) {
            QString error;
            QVERIFY(app::ApplyPortArgument(argument, map, error));
        }
        // The expected entries replace those of the same name in the default map, so the
        // comparison covers every name, including those that should not have changed.
        QMap<QString, QString> full = comlink::DefaultPortMap();
        full.insert(expected);
        QCOMPARE(map, full);
        // --port is for the one run: what is stored stays.
        QCOMPARE(comlink::StoredPortMap(), stored);
    }

    void strayStoredValuesAreLeftOut() {
        {
            // The inner block destroys the QSettings, which writes the values out before
            // StoredPortMap reads them. Of the four only COM2 is kept: COM3 has an empty path, and
            // COM5 and the lower-case com1 are not accepted as names.
            QSettings file(SettingsFile(), QSettings::IniFormat);
            file.setValue("ports/COM2", "/dev/ttyUSB2");
            file.setValue("ports/COM3", "");
            file.setValue("ports/COM5", "/dev/ttyUSB5");
            file.setValue("ports/com1", "/dev/ttyUSB1");
        }
        QCOMPARE(comlink::StoredPortMap(), (QMap<QString, QString>{{"COM2", "/dev/ttyUSB2"}}));
    }

    void choiceIsRestoredInANewWindowWithCom1Ticked() {
        {
            // The block closes the first program before the next start, so the second can know the
            // choice only from the settings.
            Run first;
            first.Choose("COM3", "PortDevice2"); // the FTDI adapter
            QCOMPARE(first.OpenedOnRead(), kFtdiById);
        }
        QCOMPARE(comlink::StoredPortMap(), (QMap<QString, QString>{{"COM3", kFtdiById}}));

        // The next start, with the adapter pulled out.
        Run second({}, {OnBoard()});
        // COM3 was ticked when the first program closed, yet COM1 is ticked now: the device of a
        // name is stored, the tick is not. COM1 has nothing stored and so opens its default,
        // /dev/ttyS0.
        QVERIFY(second.Item("COM1")->isChecked());
        QCOMPARE(second.Window()->windowTitle(), kCaption + "COM1");
        QCOMPARE(second.OpenedOnRead(), QStringLiteral("/dev/ttyS0"));
        // The tooltip says that the device is missing only once the menu has been opened.
        QCOMPARE(second.Item("COM3")->toolTip(), "COM3: " + kFtdiById);
        OpenAndClose(second.Menu());
        QCOMPARE(second.Item("COM3")->toolTip(), "COM3: " + kFtdiById + " \u2013 ikke fundet");
        // The stored device is used although it is not there: the open tells what is wrong.
        second.Item("COM3")->trigger();
        // The refused open of COM1 above may have left an error, so the list is emptied to count
        // COM3's alone.
        errors.clear();
        QCOMPARE(second.OpenedOnRead(), kFtdiById);
        QCOMPARE(errors.size(), 1);
    }

    void portArgumentOverridesWithoutStoring() {
        Store({{"COM1", kArduinoById}});
        // The file's raw bytes are kept, so that any change to it shows, not just a change to
        // COM1.
        const QByteArray before = [this] {
            QFile file(SettingsFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        {
            Run run({"COM1=/dev/ttyUSB5"});
            QCOMPARE(run.Item("COM1")->toolTip(), QStringLiteral("COM1: /dev/ttyUSB5"));
            QCOMPARE(run.OpenedOnRead(), QStringLiteral("/dev/ttyUSB5"));
        }
        QFile file(SettingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);

        // A choice from the menu during such a run is the operator's own: it is kept.
        {
            // Only the name chosen from the menu is stored: COM1's choice replaces the stored
            // Arduino, while COM2's argument stays out of the settings.
            Run run({"COM1=/dev/ttyUSB5", "COM2=/dev/ttyUSB6"});
            run.Choose("COM1", "PortDevice2");
            QCOMPARE(run.OpenedOnRead(), kFtdiById);
        }
        QCOMPARE(comlink::StoredPortMap(), (QMap<QString, QString>{{"COM1", kFtdiById}}));
    }

    void choiceThatCannotBeStoredHoldsForTheRun() {
        // The settings folder cannot be made: a file stands where it would be.
        QFile blocker(config.filePath(QStringLiteral("blocker")));
        // A folder cannot be made beneath a plain file, whatever rights the tests run with.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker.fileName());

        Run run;
        run.Choose("COM2", "PortDevice1"); // the Arduino
        // Counted before OpenedOnRead, whose refused open gives an error of its own.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("COM2 bruger nu " + kArduinoById +
                                      ", men valget kunne ikke gemmes i " + blocker.fileName()),
                 qPrintable(errors[0]));
        QVERIFY2(errors[0].endsWith(QStringLiteral(" og g\u00e6lder kun, til programmet lukkes.")),
                 qPrintable(errors[0]));
        // The choice holds in the running program although it was not stored.
        QCOMPARE(run.OpenedOnRead(), kArduinoById);
    }
};

// QTEST_MAIN makes the QApplication that the real windows need. The moc file is included because
// the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestPortSettings)
#include "tst_portsettings.moc"
