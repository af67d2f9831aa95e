#include "app/Program.h"

#include "app/PortSettings.h"
#include "link/PosixSerialDevice.h"
#include "link/SimUnit.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QRegularExpression>

#include <cstdio>

#ifndef DINSETUP_VERSION
#define DINSETUP_VERSION "0.0.0"
#endif

namespace app {

QMap<QString, QString> DefaultPortMap() {
    QMap<QString, QString> map;
    for (int n = 1; n <= 4; ++n)
        map.insert(QStringLiteral("COM%1").arg(n), QStringLiteral("/dev/ttyS%1").arg(n - 1));
    return map;
}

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
        if (options.simulate)
            device = std::make_unique<comlink::SimUnit>(clock_);
        else
            device = std::make_unique<comlink::PosixSerialDevice>();
    }
    comUnit_ = std::make_unique<comlink::TComUnit>(std::move(device), pump_, clock_);
    comUnit_->Comm1.SetPortMap(options.portMap);
    bar_ = std::make_unique<ui::TBar>(*comUnit_);
    dinCrtl_ = std::make_unique<ui::TDinCrtl>(*comUnit_, *bar_);

    ui::TDinCrtl* window = dinCrtl_.get();
    window->OnPortDeviceChosen = StorePortDevice;
    ui::TBar* bar = bar_.get();
    // A failed line ends the conversation as an abort does, without the abort's errors: the
    // progress window goes before the one box.
    QObject::connect(comUnit_.get(), &comlink::TComUnit::LineFailed, window,
                     [window, bar](const QString& message) {
                         bar->hide();
                         ui::MessageBox::Error(window, message);
                     });
}

Program::~Program() = default;

namespace {

void Configure(QCommandLineParser& parser, QCommandLineOption& port, QCommandLineOption& simulate) {
    parser.setApplicationDescription(QStringLiteral(
        "Reads and programs the setup of a SKARNOVA radio modem for DIN modules over "
        "a serial port, and saves and loads it as .eep files.\n\n"
        "The port menu offers COM1 to COM4. Linux has no COM1: these names stand "
        "for /dev/ttyS0 to /dev/ttyS3 unless mapped elsewhere. With a USB serial "
        "adapter, choose it from the port menu's list of serial devices (the choice "
        "is kept), or map a name to it for one run, e.g. --port COM1=/dev/ttyUSB0 (or "
        "/dev/ttyACM0)."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(port);
    parser.addOption(simulate);
}

} // namespace

int Run(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("dinsetup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DINSETUP_VERSION));

    QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Use DEVICE for the menu's port COMn (n from 1 to 4), e.g. "
                       "COM1=/dev/ttyUSB0 for a USB serial adapter. May be given several times."),
        QStringLiteral("COMn=DEVICE"));
    QCommandLineOption simulate(QStringLiteral("simulate"),
                                QStringLiteral("Try the tool without hardware: every port talks "
                                               "to a simulated unit."));
    QCommandLineParser parser;
    Configure(parser, port, simulate);

    // --help and --version are answered before any window system is needed. Qt's own options
    // (-platform and the like) are not known yet, so errors wait for the full check below.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    parser.parse(arguments);
    if (parser.isSet(QStringLiteral("help"))) {
        // Without an application object the parser cannot name the program itself.
        QString help = parser.helpText();
        help.replace(QStringLiteral("<executable_name>"),
                     QFileInfo(arguments.value(0, QStringLiteral("dinsetup"))).fileName());
        std::fputs(qPrintable(help), stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }

    // A wrong port mapping is told before any window system is needed, too.
    Options options;
    options.portMap = StartPortMap();
    for (const QString& value : parser.values(port)) {
        QString error;
        if (!ApplyPortArgument(value, options.portMap, error)) {
            std::fprintf(stderr, "dinsetup: %s\n", qPrintable(error));
            return 1;
        }
    }

    QApplication app(argc, argv);
    // No application display name: Qt would append it to every caption the window system shows.
    // The desktop knows the program by its desktop entry (the Wayland app id) and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("dinsetup"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/dinsetup/dinsetup.png")));
    // The program ends through the main window's close handler and nowhere else.
    QApplication::setQuitOnLastWindowClosed(false);
    parser.process(app);

    options.simulate = parser.isSet(simulate);

    Program program(options);
    program.Pump().SetOnTerminate([] { QCoreApplication::exit(0); });
    program.DinCrtl().show();
    return app.exec();
}

} // namespace app
