#include "app/Program.h"
#include "link/PosixSerialDevice.h"
#include "link/SimUnit.h"
#include "support/FakeDevice.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cerrno>

class TestProgram : public QObject {
    Q_OBJECT

    QStringList errors;

    static QProcess* RunTool(const QStringList& arguments) {
        auto* tool = new QProcess;
        tool->start(QStringLiteral(DINSETUP_EXE), arguments);
        return tool;
    }

private slots:
    void init() {
        errors.clear();
        ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
            if (kind == ui::MessageBox::Kind::Error)
                errors.append(text);
        });
    }

    void cleanup() {
        ui::MessageBox::SetRecorder(nullptr);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left visible"));
    }

    void defaultPortMap() {
        const QMap<QString, QString> expected = {{"COM1", "/dev/ttyS0"},
                                                 {"COM2", "/dev/ttyS1"},
                                                 {"COM3", "/dev/ttyS2"},
                                                 {"COM4", "/dev/ttyS3"}};
        QCOMPARE(app::DefaultPortMap(), expected);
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
        QTest::newRow("device path with =") << "COM2=/dev/odd=name"
                                            << "COM2"
                                            << "/dev/odd=name";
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

        QMap<QString, QString> map = app::DefaultPortMap();
        QMap<QString, QString> expected = map;
        if (!port.isEmpty())
            expected[port] = device;
        QString error;

        QCOMPARE(app::ApplyPortArgument(argument, map, error), !port.isEmpty());
        QCOMPARE(map, expected);
        QCOMPARE(error.isEmpty(), !port.isEmpty());
        if (!error.isEmpty())
            QVERIFY2(error.contains(argument), qPrintable(error));
    }

    void wiring() {
        app::Options options;
        options.portMap = app::DefaultPortMap();
        options.portMap[QStringLiteral("COM2")] = QStringLiteral("/dev/ttyUSB7");
        auto* device = new FakeDevice;
        app::Program program(options, std::unique_ptr<comlink::SerialDevice>(device));

        QVERIFY(!program.DinCrtl().isVisible());
        QVERIFY(!program.Bar().isVisible());
        QVERIFY(program.Bar().parentWidget() == nullptr);
        QCOMPARE(program.DinCrtl().PortName, QStringLiteral("COM1"));
        QVERIFY(&program.ComUnit().Comm1.Device() == device);

        // The menu's names reach the device through the map.
        program.DinCrtl().COM2->trigger();
        program.ComUnit().OpenPort(program.DinCrtl().PortName, 9600, 1, 8, 'N');
        QCOMPARE(device->openedPath, QStringLiteral("/dev/ttyUSB7"));

        // The abort button closes the program's port.
        program.Bar().Prepare();
        program.Bar().show();
        QTest::mouseClick(program.Bar().Panik, Qt::LeftButton);
        QVERIFY(!program.ComUnit().PortOpen());
        QVERIFY(program.Bar().AbortFlag);
        QVERIFY(errors.isEmpty());
    }

    void receiveFailureIsShownOnce() {
        auto* device = new FakeDevice;
        app::Program program(app::Options{}, std::unique_ptr<comlink::SerialDevice>(device));
        program.ComUnit().OpenPort(QStringLiteral("COM1"), 9600, 1, 8, 'N');
        device->failure = EIO;
        device->Receive("x");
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
        QCOMPARE(qobject_cast<comlink::SimUnit*>(device) != nullptr, simulate);
        QCOMPARE(qobject_cast<comlink::PosixSerialDevice*>(device) != nullptr, !simulate);
    }

    void closingTheWindowEndsTheRun() {
        app::Program program(app::Options{}, std::make_unique<FakeDevice>());
        int ended = 0;
        program.Pump().SetOnTerminate([&ended] { ++ended; });
        program.DinCrtl().show();
        QVERIFY(QTest::qWaitForWindowExposed(&program.DinCrtl()));
        program.DinCrtl().close();
        QVERIFY(program.Pump().Terminated());
        QCOMPARE(ended, 1);
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("output");  // each must appear in stdout
        QTest::addColumn<QString>("errorOutput"); // must appear in stderr

        QTest::newRow("version") << QStringList{"--version"} << 0
                                 << QStringList{"dinsetup " DINSETUP_VERSION "\n"} << "";
        QTest::newRow("help") << QStringList{"--help"} << 0
                              << QStringList{"--port",
                                             "COMn=DEVICE",
                                             "Linux has no COM1",
                                             "--port COM1=/dev/ttyUSB0",
                                             "--simulate",
                                             "without hardware",
                                             "--version"}
                              << "";
        QTest::newRow("port out of range")
            << QStringList{"--port", "COM9=/dev/ttyUSB0"} << 1 << QStringList{} << "COM9";
        QTest::newRow("unknown option")
            << QStringList{"--frobnicate"} << 1 << QStringList{} << "frobnicate";
    }

    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QStringList, output);
        QFETCH(QString, errorOutput);

        std::unique_ptr<QProcess> tool(RunTool(arguments));
        QVERIFY(tool->waitForFinished());
        QCOMPARE(tool->exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool->exitCode(), exitCode);
        const QString out = QString::fromLocal8Bit(tool->readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(tool->readAllStandardError());
        for (const QString& part : output)
            QVERIFY2(out.contains(part), qPrintable(part + " not in:\n" + out));
        QVERIFY2(err.contains(errorOutput), qPrintable(err));
    }
};

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
