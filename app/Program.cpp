#include "app/Program.h"

#include "app/CommandLine.h"
#include "app/QtTranslations.h"

#include "link/Bootstrap.h"
#include "link/PortSettings.h"
#include "setup/CommissioningRecord.h"
#include "setup/Label.h"
#include "setup/LabelSheets.h"
#include "setup/SetupFile.h"
#include "ui/CommissioningRecord.h"
#include "ui/LabelSheet.h"
#include "ui/MessageBox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QIcon>

#include <cstdio>

namespace app {

namespace {

comlink::RunnerOptions RunnerOptionsFor(const Options& options, double clockSpeed) {
    comlink::RunnerOptions runner = options;
    runner.testClockSpeed = clockSpeed;
    return runner;
}

} // namespace

Program::Program(const Options& options, std::unique_ptr<comlink::SerialDevice> device,
                 double clockSpeed)
    : runner_(RunnerOptionsFor(options, clockSpeed), std::move(device)) {
    bar_ = std::make_unique<ui::TBar>();
    dinCrtl_ = std::make_unique<ui::TDinCrtl>(runner_, *bar_);

    ui::TDinCrtl* window = dinCrtl_.get();
    window->setPortDeviceKeeper(comlink::StorePortDevice);
    window->setTraceStarter([this](const QString& path) { return StartTrace(path); });
    window->setJournalFolder(options.journalFolder);
    ui::TBar* bar = bar_.get();
    // A failed line ends the conversation as an abort does, without the abort's errors: the
    // progress window goes before the one box.
    QObject::connect(&runner_.com(), &comlink::TComUnit::lineFailed, window,
                     [window, bar](const QString& message) {
                         bar->hide();
                         ui::MessageBox::Error(window, message);
                     });
}

Program::~Program() = default;

QString Program::StartTrace(const QString& path) {
    const QString error = runner_.startTrace(path);
    if (error.isEmpty())
        dinCrtl_->setTraceFile(path);
    return error;
}

void Program::UseTrace(std::unique_ptr<comlink::Trace> trace, const QString& path) {
    if (!trace)
        return;
    runner_.useTrace(std::move(trace));
    dinCrtl_->setTraceFile(path);
}

comlink::Trace::Clock RealClock() {
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    return [since] { return since->elapsed(); };
}

int WriteReport(int argc, char** argv, const ReportJob& job) {
    const auto failed = [](const QString& text) {
        std::fprintf(stderr, "dinsetup: %s\n", text.toLocal8Bit().constData());
        return kFileError;
    };
    setup::SetupImageBytes image{};
    try {
        setup::ReadSetupFile(job.master, image);
    } catch (const setup::InOutError& e) {
        return failed(
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(job.master), e.Message()));
    }
    if (!setup::MasterImage(image))
        return failed(QStringLiteral("%1: filen er ikke en master, men en slave.")
                          .arg(QDir::toNativeSeparators(job.master)));
    const QString folder =
        job.journalFolder.isEmpty() ? comlink::JournalFolder() : job.journalFolder;
    const setup::JournalContent journal = setup::Journal(folder).Read();
    if (!journal.error.isEmpty())
        return failed(journal.error);
    const setup::InstallationReport report = setup::MakeInstallationReport(
        setup::CommissioningPlan::ForImage(image), journal, job.since, job.technician);
    // Fonts and the PDF writer need a GUI application, and nothing more: no window is shown.
    QGuiApplication app(argc, argv);
    const QString error = ui::WriteInstallationReportPdf(job.output, report);
    if (!error.isEmpty())
        return failed(error);
    return comlink::kDone;
}

int WriteLabels(int argc, char** argv, const LabelsJob& job) {
    const auto failed = [](const QString& text) {
        std::fprintf(stderr, "dinsetup: %s\n", text.toLocal8Bit().constData());
        return kFileError;
    };
    std::vector<setup::UnitLabel> labels;
    for (const LabelsJob::Installation& installation : job.installations) {
        setup::SetupImageBytes image{};
        try {
            setup::ReadSetupFile(installation.master, image);
        } catch (const setup::InOutError& e) {
            return failed(QStringLiteral("%1: %2").arg(
                QDir::toNativeSeparators(installation.master), e.Message()));
        }
        if (!setup::MasterImage(image))
            return failed(QStringLiteral("%1: filen er ikke en master, men en slave.")
                              .arg(QDir::toNativeSeparators(installation.master)));
        const std::vector<setup::UnitLabel> its = setup::InstallationLabels(
            installation.name, setup::CommissioningPlan::ForImage(image), job.date, job.systems);
        labels.insert(labels.end(), its.begin(), its.end());
    }
    const setup::LabelSheet* sheet = setup::FindLabelSheet(job.sheet);
    if (sheet == nullptr)
        return failed(QStringLiteral("no sheet %1").arg(job.sheet));
    // Fonts and the PDF writer need a GUI application, and nothing more: no window is shown.
    QGuiApplication app(argc, argv);
    const QString error = ui::WriteLabelsPdf(job.output, labels, *sheet);
    if (!error.isEmpty())
        return failed(error);
    return comlink::kDone;
}

int Run(int argc, char** argv) {
    comlink::Bootstrap();

    // The whole command line is checked before any window system is needed.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = ParseCommandLine(arguments, comlink::StartPortMap());
    std::fputs(qPrintable(line.out), stdout);
    std::fputs(qPrintable(line.err), stderr);
    if (line.exitCode)
        return *line.exitCode;
    if (line.report)
        return WriteReport(argc, argv, *line.report);
    if (line.labels)
        return WriteLabels(argc, argv, *line.labels);
    Options options = line.options;
    // The journal lives with the user's data: ~/.local/share/dinsetup/journal.
    options.journalFolder = comlink::JournalFolder();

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
