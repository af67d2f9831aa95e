// The program users start runs a command with Qt Core alone and hands any other start to the
// window program in its own process.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestFront : public QObject {
    Q_OBJECT

    // program, with no display at all (no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).
    static std::unique_ptr<QProcess> Run(const QString& program, const QStringList& arguments,
                                         const QString& workDir = QString()) {
        auto tool = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        tool->setProcessEnvironment(environment);
        if (!workDir.isEmpty())
            tool->setWorkingDirectory(workDir);
        tool->start(program, arguments);
        tool->waitForFinished();
        return tool;
    }

    static QStringList Needed(const QString& binary) {
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), binary});
        if (!readelf.waitForFinished() || readelf.exitCode() != 0)
            return {};
        QStringList needed;
        static const QRegularExpression entry(QStringLiteral(R"(\(NEEDED\).*\[(.+)\])"));
        for (const QByteArray& line : readelf.readAllStandardOutput().split('\n')) {
            const QRegularExpressionMatch m = entry.match(QString::fromLocal8Bit(line));
            if (m.hasMatch())
                needed << m.captured(1);
        }
        return needed;
    }

    // A copy of the front alone in dir, without the window program beside it.
    static QString LoneFront(const QTemporaryDir& dir) {
        const QString copy = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/front");
        return QFile::copy(QStringLiteral(DINSETUP_EXE), copy) ? copy : QString();
    }

private slots:
    // The loader maps only what the command line needs: no window system library.
    void frontLinksNoWindowLibraries() {
        const QStringList front = Needed(QStringLiteral(DINSETUP_EXE));
        const QStringList window = Needed(QStringLiteral(DINSETUP_WINDOW_EXE));
        QVERIFY2(front.contains(QStringLiteral("libQt6Core.so.6")), qPrintable(front.join(' ')));
        QVERIFY2(window.contains(QStringLiteral("libQt6Widgets.so.6")),
                 qPrintable(window.join(' ')));
        for (const QString& library : front)
            QVERIFY2(!library.startsWith(QStringLiteral("libQt6Gui")) &&
                         !library.startsWith(QStringLiteral("libQt6Widgets")),
                     qPrintable(library));
    }

    // The window program gets the arguments as given: its usage error names the program by
    // the name it was started under, also through a link whose folder holds no window program.
    void windowGetsTheArguments_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown option")
            << "dinsetup" << QStringList{"--frobnicate"} << 2
            << "dinsetup: Unknown option 'frobnicate'.\nUsage: dinsetup [options]\n";
        QTest::newRow("through a link of another name")
            << "modem-setup" << QStringList{"--port", "COM9=/dev/ttyUSB0"} << 2
            << "modem-setup: --port takes COMn=DEVICE with n from 1 to 4 and a device path, "
               "e.g. COM1=/dev/ttyUSB0; got \"COM9=/dev/ttyUSB0\"\nUsage: modem-setup [options]\n";
        QTest::newRow("trace file that cannot be made")
            << "dinsetup" << QStringList{"--simulate", "--trace", "/nonexistent/trace.txt"} << 4
            << "dinsetup: the trace file /nonexistent/trace.txt cannot be written: ";
    }
    void windowGetsTheArguments() {
        QFETCH(QString, name);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(name);
        QVERIFY(QFile::link(QStringLiteral(DINSETUP_EXE), link));

        const auto tool = Run(link, arguments);
        QCOMPARE(tool->exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromLocal8Bit(tool->readAllStandardError());
        QVERIFY2(err.startsWith(error), qPrintable(err));
        QCOMPARE(tool->exitCode(), exitCode);
        QCOMPARE(tool->readAllStandardOutput(), QByteArray());
    }

    // Without the window program beside it or where it is installed, the front says where it
    // looked last and why; its commands still run.
    void missingWindowProgram() {
        QTemporaryDir dir;
        const QString front = LoneFront(dir);
        QVERIFY(!front.isEmpty());

        const auto tool = Run(front, {QStringLiteral("--simulate")});
        QCOMPARE(tool->exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool->exitCode(), 1);
        const QString installed =
            QDir::cleanPath(QFileInfo(front).absolutePath() + QLatin1Char('/') +
                            QStringLiteral(DINSETUP_WINDOW_FROM_BINDIR));
        QCOMPARE(QString::fromLocal8Bit(tool->readAllStandardError()),
                 QStringLiteral("dinsetup: the window program %1 cannot be started: No such "
                                "file or directory\n")
                     .arg(installed));

        QFile setup(dir.filePath(QStringLiteral("zero.eep")));
        QVERIFY(setup.open(QIODevice::WriteOnly));
        QCOMPARE(setup.write(QByteArray(128, '\0')), 128);
        setup.close();
        const auto shown = Run(front, {QStringLiteral("show"), setup.fileName()});
        QCOMPARE(shown->exitCode(), 0);
        QVERIFY(shown->readAllStandardOutput().contains("Mode: Slave"));
    }

    // A window program that is there but cannot run is the fault told, not passed over.
    void windowProgramThatCannotRun() {
        QTemporaryDir dir;
        const QString front = LoneFront(dir);
        QVERIFY(!front.isEmpty());
        const QString window = QFileInfo(front).absolutePath() + QStringLiteral("/dinsetup-window");
        QFile file(window);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a program\n");
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

        const auto tool = Run(front, {});
        QCOMPARE(tool->exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(tool->readAllStandardError()),
                 QStringLiteral("dinsetup: the window program %1 cannot be started: Permission "
                                "denied\n")
                     .arg(window));
    }
};

QTEST_GUILESS_MAIN(TestFront)
#include "tst_front.moc"
