/*
 * Tests the program from two sides: in this process, by building `app::Program` around a fake
 * serial device, and from outside, by starting the built executable and reading its exit code and
 * both output streams. The in-process tests cover the port map, the wiring between menu, port and
 * abort bar, the choice of device and the end of the run. The process tests cover the command
 * line, the trace file and a start with Qt's own options. Error boxes are caught by a recorder
 * that is installed before a test function or data row and removed after it, so tests compare a
 * list of texts instead of facing a box.
 */
#include "app/CommandLine.h"
#include "app/Program.h"
#include "app/QtTranslations.h"
#include "link/PosixSerialDevice.h"
#include "link/SimUnit.h"
#include "link/Version.h"
#include "support/Controls.h"
#include "support/FakeDevice.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <cerrno>

class TestProgram : public QObject {
    Q_OBJECT

    QStringList errors;

    // The data rows stream this into the `exitCode` column, which is declared as int. Qt Test
    // checks the type of a streamed value against its column, so the constant has to stay an int
    // here.
    static constexpr int kUsage = app::kUsage;

    // The built program, with a display (the offscreen platform) or with none at all.
    static QProcess* Start(const QStringList& arguments, bool display) {
        // The caller owns the process, and the tests put it in a `unique_ptr` at once. Destroying
        // a QProcess that still runs kills it, so a test that returns early on a failed check
        // leaves no program behind.
        auto* tool = new QProcess;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child starts from this process's environment, so a platform set for the test run
        // itself would otherwise leak in. All three names go first, and the offscreen platform is
        // put back only for runs that ask for a display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        if (display)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        tool->setProcessEnvironment(environment);
        // `start` returns before the program is up. A program that cannot be started shows as a
        // failed `waitForStarted` or `waitForFinished` in the calling test.
        tool->start(QStringLiteral(DINSETUP_EXE), arguments);
        return tool;
    }

private slots:
    // Qt Test runs this before every test function and again before every data row, so `errors`
    // holds texts from the current row alone. Boxes of other kinds reach the recorder too but are
    // dropped.
    void init() {
        errors.clear();
        ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
            if (kind == ui::MessageBox::Kind::Error)
                errors.append(text);
        });
    }

    void cleanup() {
        // The recorder captures this test object, so it is taken out before anything else is
        // checked. The tests keep their windows in local variables, which are gone by now, so a
        // window still visible here has outlived its test.
        ui::MessageBox::SetRecorder(nullptr);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left visible"));
    }

    void defaultPortMap() {
        const QMap<QString, QString> expected = {{"COM1", "/dev/ttyS0"},
                                                 {"COM2", "/dev/ttyS1"},
                                                 {"COM3", "/dev/ttyS2"},
                                                 {"COM4", "/dev/ttyS3"}};
        QCOMPARE(comlink::DefaultPortMap(), expected);
    }

    void portArgument_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("port"); // empty: refused
        QTest::addColumn<QString>("device");

        QTest::newRow("USB adapter on COM1") << "COM1=/dev/ttyUSB0"
                                             << "COM1"
                                             << "/dev/ttyUSB0";
        QTest::newRow("ACM device on COM4") << "COM4=/dev/ttyACM0"
                                            << "COM4"
                                            << "/dev/ttyACM0";
        // The name ends at the first equals sign and the rest belongs to the path:
        // "COM2=/dev/odd=name" gives COM2 and "/dev/odd=name", not a path cut off at "odd".
        QTest::newRow("device path with =") << "COM2=/dev/odd=name"
                                            << "COM2"
                                            << "/dev/odd=name";
        // The default map has entries for COM1 to COM4, and an argument may replace one of these
        // but not add a fifth.
        QTest::newRow("no such menu item") << "COM5=/dev/ttyUSB0"
                                           << ""
                                           << "";
        QTest::newRow("COM0") << "COM0=/dev/ttyUSB0"
                              << ""
                              << "";
        QTest::newRow("no device") << "COM1="
                                   << ""
                                   << "";
        QTest::newRow("no =") << "COM1"
                              << ""
                              << "";
        QTest::newRow("no port") << "=/dev/ttyUSB0"
                                 << ""
                                 << "";
        QTest::newRow("lower-case name") << "com1=/dev/ttyUSB0"
                                         << ""
                                         << "";
        QTest::newRow("device only") << "/dev/ttyUSB0"
                                     << ""
                                     << "";
    }

    void portArgument() {
        QFETCH(QString, argument);
        QFETCH(QString, port);
        QFETCH(QString, device);

        QMap<QString, QString> map = comlink::DefaultPortMap();
        // Both maps start as the same defaults. An accepted argument changes one entry:
        // "COM1=/dev/ttyUSB0" moves COM1 from /dev/ttyS0 and leaves the other three. A refused one
        // must leave the map exactly as it was, which the comparison of whole maps below also
        // proves.
        QMap<QString, QString> expected = map;
        if (!port.isEmpty())
            expected[port] = device;
        QString error;

        QCOMPARE(app::ApplyPortArgument(argument, map, error), !port.isEmpty());
        QCOMPARE(map, expected);
        QCOMPARE(error.isEmpty(), !port.isEmpty());
        // A refusal has to quote the argument as it was typed, so the user can see which one is
        // meant.
        if (!error.isEmpty())
            QVERIFY2(error.contains(argument), qPrintable(error));
    }

    void wiring() {
        app::Options options;
        options.portMap = comlink::DefaultPortMap();
        // The path differs from COM2's default, /dev/ttyS1, so the path checked after opening can
        // only have come from this map.
        options.portMap[QStringLiteral("COM2")] = QStringLiteral("/dev/ttyUSB7");
        // The program takes ownership through the `unique_ptr`. The plain pointer is kept to look
        // into the fake, and is valid as long as `program` lives.
        auto* device = new FakeDevice;
        app::Program program(options, std::unique_ptr<comlink::SerialDevice>(device));

        QVERIFY(!program.DinCrtl().isVisible());
        QVERIFY(!program.Bar().isVisible());
        // Without a parent the bar is a top-level window of its own, not a part drawn inside the
        // main window.
        QVERIFY(program.Bar().parentWidget() == nullptr);
        QCOMPARE(program.DinCrtl().PortName(), QStringLiteral("COM1"));
        QVERIFY(&program.ComUnit().Comm1.Device() == device);

        // The menu's names reach the device through the map.
        support::Child<QAction>(program.DinCrtl(), "COM2")->trigger();
        program.ComUnit().OpenPort(program.DinCrtl().PortName(), 9600, 1, 8, 'N');
        QCOMPARE(device->openedPath, QStringLiteral("/dev/ttyUSB7"));

        // The abort button closes the program's port.
        program.Bar().Prepare();
        program.Bar().show();
        // The click has to do two things: close the port opened above and leave the abort flag set
        // for whoever asks later. No transfer is under way, so no error box may appear either.
        QTest::mouseClick(support::Child<QPushButton>(program.Bar(), "Panik"), Qt::LeftButton);
        QVERIFY(!program.ComUnit().PortOpen());
        QVERIFY(program.Bar().AbortFlag());
        QVERIFY(errors.isEmpty());
    }

    void receiveFailureIsShownOnce() {
        auto* device = new FakeDevice;
        app::Program program(app::Options{}, std::unique_ptr<comlink::SerialDevice>(device));
        program.ComUnit().OpenPort(QStringLiteral("COM1"), 9600, 1, 8, 'N');
        // EIO is 5 on Linux, the number in the expected text. The trailing space belongs to the
        // message and must match as well.
        device->failure = EIO;
        device->Receive("x");
        // The comparison is retried while events are processed, so the message may also arrive
        // through the event loop. It covers the whole list, so any other error text beside this
        // one makes it fail.
        QTRY_COMPARE(errors, QStringList{QStringLiteral("Read error (Error: 5) ")});
    }

    void deviceChoice_data() {
        QTest::addColumn<bool>("simulate");
        QTest::newRow("serial port") << false;
        QTest::newRow("simulated unit") << true;
    }

    void deviceChoice() {
        QFETCH(bool, simulate);
        app::Options options;
        options.simulate = simulate;
        app::Program program(options);
        comlink::SerialDevice* device = &program.ComUnit().Comm1.Device();
        // `qobject_cast` gives null for an object of another class. Testing for both classes shows
        // that the right device was made, not merely that the wrong one was avoided.
        QCOMPARE(qobject_cast<comlink::SimUnit*>(device) != nullptr, simulate);
        QCOMPARE(qobject_cast<comlink::PosixSerialDevice*>(device) != nullptr, !simulate);
    }

    void closingTheWindowEndsTheRun() {
        app::Program program(app::Options{}, std::make_unique<FakeDevice>());
        int ended = 0;
        program.Pump().SetOnTerminate([&ended] { ++ended; });
        program.DinCrtl().show();
        // Waiting for the window to be exposed makes the close act on a window that is really up,
        // not on one still being shown.
        QVERIFY(QTest::qWaitForWindowExposed(&program.DinCrtl()));
        program.DinCrtl().close();
        QVERIFY(program.Pump().Terminated());
        // The handler counts its calls, so a close that ended the run twice would be caught as
        // well as one that did not end it.
        QCOMPARE(ended, 1);
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display"); // offscreen platform, or no display at all
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("output"); // each must appear in stdout
        QTest::addColumn<QString>("error");      // the first line of stderr, "" for none

        const QString usage = QStringLiteral("Usage: dinsetup [options]");
        // Neither this row nor the help row has a display, so both answers must come before the
        // program needs a window system.
        QTest::newRow("version") << QStringList{"--version"} << false << 0
                                 << QStringList{"dinsetup " DINSETUP_VERSION "\n"} << "";
        QTest::newRow("help") << QStringList{"--help"} << false << 0
                              << QStringList{usage,
                                             "--port",
                                             "COMn=DEVICE",
                                             "Linux has no COM1",
                                             "--port COM1=/dev/ttyUSB0",
                                             "--simulate",
                                             "without hardware",
                                             "--version"}
                              << "";
        // Qt's own options pass the check, in each of the forms Qt takes.
        QTest::newRow("Qt's options with --version")
            << QStringList{"-platform",     "offscreen", "-style=fusion", "--reverse",
                           "-qwindowtitle", "x",         "--version"}
            << false << 0 << QStringList{"dinsetup " DINSETUP_VERSION "\n"} << "";

        // The labels the command line hands over are refused whole when a master has no name.
        const QString labelsNeed = QStringLiteral(
            "dinsetup: --write-labels needs a file, --labels-sheet, --labels-date yyyy-mm-dd and a "
            "--labels-name for each --labels-master");
        // Two masters come with one name, A, so the second master, b.eep, has none. The command
        // line is refused instead of printing a label for the first alone.
        QTest::newRow("labels without a master's name")
            << QStringList{"--write-labels",  "x.pdf",      "--labels-sheet",  "62x29",
                           "--labels-date",   "2026-12-18", "--labels-master", "a.eep",
                           "--labels-master", "b.eep",      "--labels-name",   "A"}
            << false << kUsage << QStringList{} << labelsNeed;
        // Master and name match here and the date is valid, which leaves the sheet "a5" as the
        // reason for the refusal. The text is the same as for an incomplete set.
        QTest::newRow("labels on an unknown sheet")
            << QStringList{"--write-labels", "x.pdf",      "--labels-sheet",  "a5",
                           "--labels-date",  "2026-12-18", "--labels-master", "a.eep",
                           "--labels-name",  "A"}
            << false << kUsage << QStringList{} << labelsNeed;

        // The six refusals below run once without a display and once offscreen, twelve rows in
        // all, with the same expected text. A wrong option is thus reported the same way whether
        // or not a window system is there.
        for (const bool display : {false, true}) {
            const char* where = display ? "offscreen" : "no display";
            // `addRow` formats the name like printf, so the two passes get different row names and
            // a failure tells which one it was.
            QTest::addRow("unknown option, %s", where)
                << QStringList{"--frobnicate"} << display << kUsage << QStringList{}
                << "dinsetup: Unknown option 'frobnicate'.";
            QTest::addRow("missing value of --port, %s", where)
                << QStringList{"--simulate", "--port"} << display << kUsage << QStringList{}
                << "dinsetup: Missing value after '--port'.";
            QTest::addRow("extra argument, %s", where)
                << QStringList{"--simulate", "setup.eep"} << display << kUsage << QStringList{}
                << "dinsetup: Unexpected argument 'setup.eep': the program takes options only.";
            QTest::addRow("port out of range, %s", where)
                << QStringList{"--port", "COM9=/dev/ttyUSB0"} << display << kUsage << QStringList{}
                << "dinsetup: --port takes COMn=DEVICE with n from 1 to 4 and a device path, "
                   "e.g. COM1=/dev/ttyUSB0; got \"COM9=/dev/ttyUSB0\"";
            // "-platform" and "-style" each take the word after them as their value, so
            // "offscreen" and "fusion" do not count as extra arguments and the first thing to be
            // refused is "x".
            QTest::addRow("unknown option after Qt's, %s", where)
                << QStringList{"-platform", "offscreen", "-style", "fusion", "-x"} << display
                << kUsage << QStringList{} << "dinsetup: Unknown option 'x'.";
            QTest::addRow("missing value of Qt's -platform, %s", where)
                << QStringList{"--simulate", "-platform"} << display << kUsage << QStringList{}
                << "dinsetup: Missing value after '-platform'.";
        }
    }

    // The built program, started without a display (no DISPLAY, WAYLAND_DISPLAY or
    // QT_QPA_PLATFORM) or on the offscreen platform.
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(int, exitCode);
        QFETCH(QStringList, output);
        QFETCH(QString, error);

        std::unique_ptr<QProcess> tool(Start(arguments, display));
        QVERIFY(tool->waitForFinished());
        // The exit code of a process that crashed has no meaning, so a normal exit is established
        // first.
        QCOMPARE(tool->exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool->exitCode(), exitCode);
        const QString out = QString::fromLocal8Bit(tool->readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(tool->readAllStandardError());
        // The refusal rows give an empty list, so this loop does nothing for them; they are held
        // to an empty standard output further down.
        for (const QString& part : output)
            QVERIFY2(out.contains(part), qPrintable(part + " not in:\n" + out));
        if (error.isEmpty()) {
            QCOMPARE(err, QString());
        } else {
            // The error, then the usage line, and nothing on standard output.
            QCOMPARE(err, error + QStringLiteral("\nUsage: dinsetup [options]\n"));
            QCOMPARE(out, QString());
        }
    }

    // --trace makes its file before the window comes up; a file that cannot be made ends the
    // run at once with a file error, before any window system is needed.
    void traceFile() {
        QTemporaryDir dir;
        // The folder "missing" is not created inside the fresh temporary folder, so opening the
        // file fails whatever rights the user running the test has.
        const QString unwritable = dir.filePath(QStringLiteral("missing/trace.txt"));
        std::unique_ptr<QProcess> refused(Start({"--simulate", "--trace", unwritable}, false));
        QVERIFY(refused->waitForFinished());
        QCOMPARE(refused->exitCode(), app::kFileError);
        const QString err = QString::fromLocal8Bit(refused->readAllStandardError());
        // Only the beginning is compared, because the reason that follows the colon comes from
        // outside this test and may differ between systems.
        QVERIFY2(err.startsWith(QStringLiteral("dinsetup: the trace file ") + unwritable +
                                QStringLiteral(" cannot be written: ")),
                 qPrintable(err));

        const QString path = dir.filePath(QStringLiteral("trace.txt"));
        std::unique_ptr<QProcess> tool(Start({"--simulate", "--trace", path}, true));
        QVERIFY(tool->waitForStarted());
        QTRY_VERIFY(QFile::exists(path));
        // The program would wait for its operator, so the test ends it. A killed process writes
        // nothing on its way out, so the header line read below was written while it ran.
        tool->kill();
        QVERIFY(tool->waitForFinished());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readLine(), QByteArray("# dinsetup trace 1\n"));
    }

    // With valid options, Qt's among them, the program comes up and stays until it is ended.
    void qtOptionsStartTheProgram() {
        // The environment names no platform here, since the display argument is false; "-platform
        // offscreen" on the command line has to supply it, which shows that Qt's options get
        // through to Qt.
        std::unique_ptr<QProcess> tool(Start({"-platform", "offscreen", "-style", "fusion",
                                              "--simulate", "--port", "COM2=/dev/null"},
                                             false));
        QVERIFY(tool->waitForStarted());
        // A refused command line ends the program at once; a running one waits for its operator.
        QVERIFY2(!tool->waitForFinished(2000),
                 qPrintable(QStringLiteral("exit %1: %2")
                                .arg(tool->exitCode())
                                .arg(QString::fromLocal8Bit(tool->readAllStandardError()))));
        tool->kill();
        QVERIFY(tool->waitForFinished());
        // Qt may warn about the offscreen platform; the program itself has said nothing.
        const QString err = QString::fromLocal8Bit(tool->readAllStandardError());
        // The program's own refusals begin with "dinsetup:" and are followed by the usage line, so
        // looking for these two tells them from warnings by Qt.
        QVERIFY2(!err.contains(QLatin1String("dinsetup:")) && !err.contains(QLatin1String("Usage")),
                 qPrintable(err));
    }

    // Qt's dialogs and buttons read in Danish once the program has started; its own texts stay.
    void qtTextsInDanish() {
        QVERIFY2(
            app::InstallQtTranslations(*QCoreApplication::instance()),
            "qtbase_da.qm not installed (package qt6-translations-l10n, scripts/install-deps)");
        // The translators are children of the application and would keep later tests in Danish.
        // Deleting one also takes it out of the application. The guard runs on a failed check too,
        // and being declared before the box, the dialog and the program, it runs after they are
        // destroyed.
        const auto uninstall = qScopeGuard([] {
            for (auto* t : QCoreApplication::instance()->findChildren<QTranslator*>())
                delete t;
        });

        QMessageBox box(QMessageBox::Warning, QString(), QStringLiteral("x"),
                        QMessageBox::Save | QMessageBox::Cancel | QMessageBox::Yes |
                            QMessageBox::No | QMessageBox::Ok);
        QStringList buttons;
        for (auto b : {QMessageBox::Save, QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No,
                       QMessageBox::Ok})
            buttons << box.button(b)->text();
        // The ampersand marks the shortcut letter and is part of the button text. The extra
        // parentheses around the list keep the macro from splitting it at its commas.
        QCOMPARE(buttons, (QStringList{"Gem", "Annuller", "&Ja", "&Nej", "OK"}));

        // Qt's own save dialog, as the program shows it where the platform has none of its own.
        QFileDialog dialog;
        // A native dialog has no Qt widgets to find. With Qt's own dialog the labels and the
        // button box exist as children and can be looked up by the object names Qt gives them.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        QStringList labels;
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            labels << dialog.findChild<QLabel*>(QLatin1String(name))->text();
        QCOMPARE(labels, (QStringList{"Kig i:", "&Filnavn:", "Filer af type:"}));
        auto* dialogButtons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(dialogButtons != nullptr);
        QStringList dialogButtonTexts;
        for (QAbstractButton* b : dialogButtons->buttons())
            dialogButtonTexts << b->text();
        // The order of the buttons depends on the platform's layout, so the texts are sorted
        // first. The ampersand sorts before letters, which puts "&Gem" ahead of "Annuller".
        dialogButtonTexts.sort();
        QCOMPARE(dialogButtonTexts, (QStringList{"&Gem", "Annuller"}));

        // The program's own texts are not Qt's to translate.
        app::Program program(app::Options{}, std::make_unique<FakeDevice>());
        // The Danish translators are still installed at this point, so the button must show the
        // program's own wording even while Qt's texts are being translated.
        QCOMPARE(program.DinCrtl().findChild<QPushButton*>(QStringLiteral("ReadUnit"))->text(),
                 QStringLiteral("L\u00e6s enhed"));
        QCOMPARE(program.DinCrtl().windowTitle(),
                 QStringLiteral("SKARNOVA SETUP af radiomodem til DIN moduler  COM1"));
    }
};

// The class is declared in a source file, so the output of moc has to be included below it for its
// slots to be found and run.
QTEST_MAIN(TestProgram)
#include "tst_program.moc"
