// The program users start loads the command line, which runs a command with Qt Core alone, or the
// window into its own process, and links no Qt library itself.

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

    // A copy of the front in dir, with the command line beside it when withCommandLine says so,
    // and never the window.
    static QString FrontWithoutWindow(const QTemporaryDir& dir, bool withCommandLine = true) {
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        const QString copy = folder + QStringLiteral("/front");
        if (!QFile::copy(QStringLiteral(DINSETUP_EXE), copy))
            return QString();
        if (withCommandLine && !QFile::copy(QStringLiteral(DINSETUP_CLI_LOADED),
                                            folder + QStringLiteral("/dinsetup-cli.so")))
            return QString();
        return copy;
    }

    // Where the front looks for what it loads last: where it is installed relative to the front.
    static QString Installed(const QString& front, const QString& name) {
        return QDir::cleanPath(QFileInfo(front).absolutePath() + QLatin1Char('/') +
                               QStringLiteral(DINSETUP_LOADED_FROM_BINDIR) + QLatin1Char('/') +
                               name);
    }

private slots:
    // The loader maps only what is needed: for the front no Qt library at all, for a command Qt
    // Core and no window system library, for the window Qt Widgets.
    void frontLinksNoWindowLibraries() {
        const QStringList front = Needed(QStringLiteral(DINSETUP_EXE));
        const QStringList commandLine = Needed(QStringLiteral(DINSETUP_CLI_LOADED));
        QVERIFY2(front.contains(QStringLiteral("libc.so.6")), qPrintable(front.join(' ')));
        for (const QString& library : front)
            QVERIFY2(!library.startsWith(QStringLiteral("libQt")), qPrintable(library));
        QVERIFY2(commandLine.contains(QStringLiteral("libQt6Core.so.6")),
                 qPrintable(commandLine.join(' ')));
        for (const char* window : {DINSETUP_WINDOW_LOADED, DINSETUP_WINDOW_EXE})
            QVERIFY2(Needed(QLatin1String(window)).contains(QStringLiteral("libQt6Widgets.so.6")),
                     window);
        for (const QString& library : commandLine)
            QVERIFY2(!library.startsWith(QStringLiteral("libQt6Gui")) &&
                         !library.startsWith(QStringLiteral("libQt6Widgets")),
                     qPrintable(library));
    }

    // A first argument that is not an option, and any request for help (its text names the
    // commands), go to the command line's program; everything else to the window program. With
    // neither installed, the front names the one it looked for.
    void frontChoosesTheProgram_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("program");
        const QString commandLine = QStringLiteral("dinsetup-cli.so");
        const QString window = QStringLiteral("dinsetup-window.so");
        QTest::newRow("command") << QStringList{"show", "x.eep"} << commandLine;
        QTest::newRow("mistyped command") << QStringList{"frobnicate", "--json"} << commandLine;
        QTest::newRow("empty first argument") << QStringList{""} << commandLine;
        QTest::newRow("nothing") << QStringList{} << window;
        QTest::newRow("window's option") << QStringList{"--port", "COM1=/dev/null"} << window;
        QTest::newRow("version") << QStringList{"--version"} << window;
        QTest::newRow("word after an option") << QStringList{"--simulate", "show"} << window;
        QTest::newRow("help") << QStringList{"--help"} << commandLine;
        QTest::newRow("help after options") << QStringList{"--simulate", "-h"} << commandLine;
        QTest::newRow("help, all") << QStringList{"--help-all"} << commandLine;
        QTest::newRow("help, question mark") << QStringList{"-?"} << commandLine;
        QTest::newRow("help's look-alike") << QStringList{"--helpful"} << window;
    }
    void frontChoosesTheProgram() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, program);
        QTemporaryDir dir;
        const QString front = FrontWithoutWindow(dir, false);
        QVERIFY(!front.isEmpty());

        const auto tool = Run(front, arguments);
        QCOMPARE(tool->exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool->exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(tool->readAllStandardError()),
                 QStringLiteral("dinsetup: the %1 program %2 cannot be started: No such file or "
                                "directory\n")
                     .arg(program == QStringLiteral("dinsetup-cli.so") ? "command-line" : "window",
                          Installed(front, program)));
        QCOMPARE(tool->readAllStandardOutput(), QByteArray());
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
        const QString front = FrontWithoutWindow(dir);
        QVERIFY(!front.isEmpty());

        const auto tool = Run(front, {QStringLiteral("--simulate")});
        QCOMPARE(tool->exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool->exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(tool->readAllStandardError()),
                 QStringLiteral("dinsetup: the window program %1 cannot be started: No such "
                                "file or directory\n")
                     .arg(Installed(front, QStringLiteral("dinsetup-window.so"))));

        QFile setup(dir.filePath(QStringLiteral("zero.eep")));
        QVERIFY(setup.open(QIODevice::WriteOnly));
        QCOMPARE(setup.write(QByteArray(128, '\0')), 128);
        setup.close();
        const auto shown = Run(front, {QStringLiteral("show"), setup.fileName()});
        QCOMPARE(shown->exitCode(), 0);
        QVERIFY(shown->readAllStandardOutput().contains("Mode: Slave"));
    }

    // A window that is there but cannot be loaded is the fault told, not passed over for the
    // one installed.
    void windowProgramThatCannotRun() {
        QTemporaryDir dir;
        const QString front = FrontWithoutWindow(dir);
        QVERIFY(!front.isEmpty());
        const QString window =
            QFileInfo(front).absolutePath() + QStringLiteral("/dinsetup-window.so");
        QFile file(window);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("not a program\n").repeated(16));
        file.close();

        const auto tool = Run(front, {});
        QCOMPARE(tool->exitCode(), 1);
        QCOMPARE(QString::fromLocal8Bit(tool->readAllStandardError()),
                 QStringLiteral("dinsetup: the window program %1 cannot be started: invalid ELF "
                                "header\n")
                     .arg(window));
    }
};

QTEST_GUILESS_MAIN(TestFront)
#include "tst_front.moc"
