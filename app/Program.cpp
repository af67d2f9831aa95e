#include "app/Program.h"

#include "app/Cli.h"
#include "app/CommandLine.h"
#include "app/PortSettings.h"
#include "app/QtTranslations.h"

#include "link/PosixSerialDevice.h"
#include "link/SimUnit.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>

#ifndef DINSETUP_VERSION
#define DINSETUP_VERSION "0.0.0"
#endif

namespace app {

bool ApplyPortArgument(const QString& argument, QMap<QString, QString>& map, QString& error) {
    static const QRegularExpression form(QStringLiteral("^(COM[1-4])=(.+)$"));
    const QRegularExpressionMatch match = form.match(argument);
    if (!match.hasMatch()) {
        error = QStringLiteral("--port takes COMn=DEVICE with n from 1 to 4 and a device path, "
                               "e.g. COM1=/dev/ttyUSB0; got \"%1\"")
                    .arg(argument);
        return false;
    }
    map.insert(match.captured(1), match.captured(2));
    return true;
}

Program::Program(const Options& options, std::unique_ptr<comlink::SerialDevice> device,
                 double clockSpeed)
    : clock_(clockSpeed) {
    if (!device) {
        // The simulated unit stands behind every port name, so the tool can be tried without
        // hardware.
        if (options.simulate) {
            auto unit = std::make_unique<comlink::SimUnit>(clock_);
            unit->options.wrongBlockAddress = options.simulateWrongBlock;
            device = std::move(unit);
        } else {
            device = std::make_unique<comlink::PosixSerialDevice>();
        }
    }
    comUnit_ = std::make_unique<comlink::TComUnit>(std::move(device), pump_, clock_);
    comUnit_->Comm1.SetPortMap(options.portMap);
    bar_ = std::make_unique<ui::TBar>();
    dinCrtl_ = std::make_unique<ui::TDinCrtl>(*comUnit_, *bar_);

    ui::TDinCrtl* window = dinCrtl_.get();
    window->onPortDeviceChosen = StorePortDevice;
    window->onTraceRequested = [this](const QString& path) { return StartTrace(path); };
    window->setJournalFolder(options.journalFolder);
    ui::TBar* bar = bar_.get();
    // A failed line ends the conversation as an abort does, without the abort's errors: the
    // progress window goes before the one box.
    QObject::connect(comUnit_.get(), &comlink::TComUnit::lineFailed, window,
                     [window, bar](const QString& message) {
                         bar->hide();
                         ui::MessageBox::Error(window, message);
                     });
}

Program::~Program() = default;

QString Program::StartTrace(const QString& path) {
    const QString error = comUnit_->startTrace(path);
    if (error.isEmpty())
        dinCrtl_->setTraceFile(path);
    return error;
}

void Program::UseTrace(std::unique_ptr<comlink::Trace> trace, const QString& path) {
    if (!trace)
        return;
    comUnit_->setTrace(std::move(trace));
    dinCrtl_->setTraceFile(path);
}

comlink::Trace::Clock RealClock() {
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    return [since] { return since->elapsed(); };
}

int Run(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("dinsetup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DINSETUP_VERSION));

    // A command runs without a window, before anything of the window system is made.
    if (argc > 1 && cli::IsCommand(QString::fromLocal8Bit(argv[1])))
        return cli::Run(argc, argv, cli::Environment{StartPortMap});

    // The whole command line is checked before any window system is needed.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CommandLine line = ParseCommandLine(arguments, StartPortMap());
    if (line.exitCode == 0 &&
        (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h")) ||
         arguments.contains(QStringLiteral("-?")) ||
         arguments.contains(QStringLiteral("--help-all"))))
        line.out += cli::OverviewHelp(QFileInfo(arguments.value(0)).fileName());
    std::fputs(qPrintable(line.out), stdout);
    std::fputs(qPrintable(line.err), stderr);
    if (line.exitCode)
        return *line.exitCode;
    Options options = line.options;
    // The journal lives with the user's data: ~/.local/share/dinsetup/journal.
    options.journalFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                            QStringLiteral("/journal");

    // The trace file is made before any window system, so a mistake in its name is told the
    // same way with or without a display.
    std::unique_ptr<comlink::Trace> trace;
    if (!options.tracePath.isEmpty()) {
        QString error;
        trace = comlink::Trace::ToFile(options.tracePath, RealClock(), &error);
        if (!trace) {
            std::fprintf(stderr, "dinsetup: the trace file %s cannot be written: %s\n",
                         qPrintable(options.tracePath), qPrintable(error));
            return kFileError;
        }
    }

    QApplication app(argc, argv);
    // No application display name: Qt would append it to every caption the window system shows.
    // The desktop knows the program by its desktop entry (the Wayland app id) and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("dinsetup"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/dinsetup/dinsetup.png")));
    // The program ends through the main window's close handler and nowhere else.
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's own dialogs and buttons speak Danish like the rest of the program.
    InstallQtTranslations(app);

    Program program(options);
    program.UseTrace(std::move(trace), options.tracePath);
    program.Pump().SetOnTerminate([] { QCoreApplication::exit(0); });
    program.DinCrtl().show();
    return app.exec();
}

} // namespace app
