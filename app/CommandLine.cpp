/*
 * Turns the program's arguments into one CommandLine value, without printing, exiting or creating
 * an application object; the caller acts on what comes back. The options are declared first, Qt's
 * own and the hidden ones included, and the list is then parsed in one go. After that the cases
 * are tested in a fixed order, each returning at once: mistakes, help, version, report job, labels
 * job, and last the options for the window. Refusals share one path, which sets the error text and
 * the exit code together. The port mapping starts from the caller's map, and the --port arguments
 * are laid over it one by one.
 */
#include "app/CommandLine.h"

#include "link/SimUnit.h"
#include "setup/CommissioningRecord.h"
#include "setup/LabelSheets.h"
#include "setup/SetupValues.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

namespace app {

namespace {

// What the help and a bad --port say of ports, in the platform's own names: on Linux the menu's
// names stand for devices by path, on Windows COM1 to COM4 are the system's own ports and an
// adapter is a COMn of its own.
#ifdef Q_OS_WIN
QString PortsHelp() {
    return QStringLiteral(
        "The port menu offers COM1 to COM4, the system's own ports of those names. A USB serial "
        "adapter appears as a COM port of its own (COM5, COM7, ...) in the port menu's list of "
        "serial devices: choose it there (the choice is kept), or give it to a menu name for one "
        "run, e.g. --port COM1=COM7.");
}

QString PortOptionHelp() {
    return QStringLiteral("Use the port DEVICE for the menu's port COMn (n from 1 to 4), e.g. "
                          "COM1=COM7 for a USB serial adapter that Windows calls COM7. May be "
                          "given several times.");
}

// The argument is quoted as it was given, so that a word the shell has split or changed can be
// recognised in the message.
QString PortArgumentError(const QString& argument) {
    return QStringLiteral("--port takes COMn=DEVICE with n from 1 to 4 and a port, e.g. "
                          "COM1=COM7; got \"%1\"")
        .arg(argument);
}
#else
// These three functions have the same names and signatures as in the Windows branch, so the code
// below needs no platform test. One added to either branch has to be added to the other.
QString PortsHelp() {
    return QStringLiteral("The port menu offers COM1 to COM4. Linux has no COM1: these names stand "
                          "for /dev/ttyS0 to /dev/ttyS3 unless mapped elsewhere. With a USB serial "
                          "adapter, choose it from the port menu's list of serial devices (the "
                          "choice is kept), or map a name to it for one run, e.g. --port "
                          "COM1=/dev/ttyUSB0 (or /dev/ttyACM0).");
}

QString PortOptionHelp() {
    return QStringLiteral("Use DEVICE for the menu's port COMn (n from 1 to 4), e.g. "
                          "COM1=/dev/ttyUSB0 for a USB serial adapter. May be given several "
                          "times.");
}

QString PortArgumentError(const QString& argument) {
    return QStringLiteral("--port takes COMn=DEVICE with n from 1 to 4 and a device path, "
                          "e.g. COM1=/dev/ttyUSB0; got \"%1\"")
        .arg(argument);
}
#endif

} // namespace

bool ApplyPortArgument(const QString& argument, QMap<QString, QString>& map, QString& error) {
    // Static, so the pattern is built once. It is case-sensitive and wants at least one character
    // after the sign: "com1=X", "COM5=X" and "COM1=" all fail. In "COM1=/dev/a=b" the device is
    // "/dev/a=b", since only the sign straight after the digit divides the two.
    static const QRegularExpression form(QStringLiteral("^(COM[1-4])=(.+)$"));
    const QRegularExpressionMatch match = form.match(argument);
    if (!match.hasMatch()) {
        // The map has not been touched at this point, so a refused argument leaves the earlier
        // mappings as they were.
        error = PortArgumentError(argument);
        return false;
    }
    // Replaces what the map holds for that name, be it the start mapping or an earlier argument.
    map.insert(match.captured(1), match.captured(2));
    return true;
}

namespace {

// The options that QGuiApplication, QApplication and Qt's X11 back end take out of the command
// line themselves. The parser has to know them to tell them from mistakes before QApplication
// exists: creating it needs a display, and without one it aborts before any check could speak.
const char* const kQtOptionsWithValue[] = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "geometry",
    "qwindowtitle",    "title",
    "qwindowicon",     "icon",
    "style",           "stylesheet",
    "session",         "qmljsdebugger",
    "display",         "name",
    "visual",
};
const char* const kQtFlags[] = {"reverse", "testability", "widgetcount", "nograb",
                                "dograb",  "sync",        "qdevel",      "qdebug"};

void AddQtOptions(QCommandLineParser& parser) {
    // The value name is what makes the parser take a value. Without it, "-platform offscreen"
    // would leave "offscreen" as a loose word, and ParseCommandLine refuses those.
    for (const char* name : kQtOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    // No value name here: a flag declared with one would swallow the argument after it.
    for (const char* name : kQtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments, const QMap<QString, QString>& startMap) {
    CommandLine line;
    // Without the folder: "/usr/bin/dinsetup" gives "dinsetup". The default stands in when the
    // list is empty.
    const QString program = QFileInfo(arguments.value(0, QStringLiteral("dinsetup"))).fileName();

    QCommandLineParser parser;
    // Qt's options are single-dash words (-platform offscreen, -style=fusion); Qt takes them with
    // two dashes as well.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Reads and programs the setup of a SKARNOVA radio modem for DIN modules "
                       "over a serial port, and saves and loads it as .eep files.\n\n") +
        PortsHelp());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"), PortOptionHelp(),
                                  QStringLiteral("COMn=DEVICE"));
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Try the tool without hardware: every port "
                                                     "talks to a simulated unit."));
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Write every byte sent to and received from the unit, with times, and "
                       "every DTR change to FILE, for support. The file is replaced."),
        QStringLiteral("FILE"));
    const QCommandLineOption wrongBlock(
        QStringLiteral("simulate-wrong-block"),
        QStringLiteral("With --simulate: the simulated unit acknowledges the block at ADDRESS (0, "
                       "4, 10, 16, ... 112) but stores its first byte with bit 5 flipped, so "
                       "that \"Kontrollér enhed\" finds the difference."),
        QStringLiteral("ADDRESS"));
    // The help lists options in the order they are added, which puts the wrong-block option right
    // after --simulate, the one it depends on.
    parser.addOption(port);
    parser.addOption(simulate);
    parser.addOption(wrongBlock);
    parser.addOption(trace);
    AddQtOptions(parser);
    // The report the command line hands over: not for the operator, so not in the help.
    const auto hidden = [&](const char* name, const char* value) {
        // Each of these takes a value, because the value name is never empty. The option is also
        // returned, so that the code below can ask for it by object and not by a repeated name.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QString::fromLatin1(value));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
        return option;
    };
    const QCommandLineOption writeReport = hidden("write-report", "FILE");
    const QCommandLineOption reportMaster = hidden("report-master", "FILE");
    const QCommandLineOption reportJournal = hidden("report-journal", "DIR");
    const QCommandLineOption reportSince = hidden("report-since", "DATE");
    const QCommandLineOption reportTechnician = hidden("report-technician", "NAME");
    const QCommandLineOption writeLabels = hidden("write-labels", "FILE");
    const QCommandLineOption labelsSheet = hidden("labels-sheet", "SHEET");
    const QCommandLineOption labelsDate = hidden("labels-date", "DATE");
    const QCommandLineOption labelsMaster = hidden("labels-master", "FILE");
    const QCommandLineOption labelsName = hidden("labels-name", "NAME");
    const QCommandLineOption labelsSystem = hidden("labels-system", "N");

    // Without an application object the parser cannot name the program itself.
    const QString usage = parser.helpText()
                              .section(QLatin1Char('\n'), 0, 0)
                              .replace(QStringLiteral("<executable_name>"), program);
    // Fills in the shared line and returns a copy, so a caller can write "return refuse(...)". The
    // text is the program's name and the error, then the usage line, which is the first line of
    // the help.
    const auto refuse = [&](const QString& error) {
        line.err = QStringLiteral("%1: %2\n%3\n").arg(program, error, usage);
        line.exitCode = kUsage;
        return line;
    };

    // parse() only reports a mistake, where process() would print it and end the program itself.
    // Unknown options and missing values are caught here.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    const QStringList extra = parser.positionalArguments();
    // Tested before the help, so "dinsetup foo --help" is refused and prints no full help.
    if (!extra.isEmpty())
        return refuse(QStringLiteral("Unexpected argument '%1': the program takes options only.")
                          .arg(extra.first()));

    if (parser.isSet(QStringLiteral("help"))) {
        line.out = parser.helpText().replace(QStringLiteral("<executable_name>"), program);
        line.exitCode = 0;
        return line;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        // Static properties, readable without an application object; they must have been set
        // before this call to appear here.
        line.out = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                 QCoreApplication::applicationVersion());
        line.exitCode = 0;
        return line;
    }

    // Returns before --port, --simulate and --trace are looked at, so line.options keeps its
    // defaults for a report. If --write-labels is given too, the report wins.
    if (parser.isSet(writeReport)) {
        ReportJob job;
        job.output = parser.value(writeReport);
        job.master = parser.value(reportMaster);
        job.journalFolder = parser.value(reportJournal);
        job.technician = parser.value(reportTechnician);
        if (job.output.isEmpty() || job.master.isEmpty())
            return refuse(QStringLiteral("--write-report needs a file and --report-master"));
        // Left out, the date stays invalid, which ReportJob reads as every record. A date that is
        // given but unreadable is refused, or it would silently mean the same.
        if (parser.isSet(reportSince)) {
            job.since = setup::ParseReportDate(parser.value(reportSince));
            if (!job.since.isValid())
                return refuse(QStringLiteral("--report-since takes yyyy-mm-dd; got \"%1\"")
                                  .arg(parser.value(reportSince)));
        }
        line.report = job;
        return line;
    }
    if (parser.isSet(writeLabels)) {
        LabelsJob job;
        job.output = parser.value(writeLabels);
        job.sheet = parser.value(labelsSheet);
        job.date = QDate::fromString(parser.value(labelsDate), QStringLiteral("yyyy-MM-dd"));
        // values() keeps the order of the command line, and the two lists are paired by position:
        // masters a.eep and b.eep with names X and Y give a.eep X and b.eep Y. Hence the test for
        // equal counts, which also keeps names[i] within range below.
        const QStringList masters = parser.values(labelsMaster);
        const QStringList names = parser.values(labelsName);
        if (job.output.isEmpty() || masters.isEmpty() || masters.size() != names.size() ||
            !job.date.isValid() || !setup::FindLabelSheet(job.sheet))
            return refuse(QStringLiteral("--write-labels needs a file, --labels-sheet, "
                                         "--labels-date yyyy-mm-dd and a --labels-name for each "
                                         "--labels-master"));
        for (qsizetype i = 0; i < masters.size(); ++i)
            job.installations.push_back({masters[i], names[i]});
        // With no --labels-system the loop does not run, and the empty list stands for every unit.
        // Numbers are kept in the order given, duplicates included.
        for (const QString& value : parser.values(labelsSystem)) {
            bool ok = false;
            const int n = value.toInt(&ok);
            // toInt gives 0 for text that is no number, and 0 is the master, so ok has to be
            // tested as well as the range.
            if (!ok || n < 0 || n > setup::kMaxSystems)
                return refuse(QStringLiteral("--labels-system takes 0 to %1; got \"%2\"")
                                  .arg(setup::kMaxSystems)
                                  .arg(value));
            job.systems.push_back(n);
        }
        line.labels = job;
        return line;
    }

    line.options.portMap = startMap;
    // values() gives every --port in order, so the last one for a name holds: COM1=/dev/ttyUSB0
    // followed by COM1=/dev/ttyACM0 leaves /dev/ttyACM0. After a refusal the map may be half
    // changed, but the exit code is then set and Run returns before using it.
    for (const QString& value : parser.values(port)) {
        QString error;
        if (!ApplyPortArgument(value, line.options.portMap, error))
            return refuse(error);
    }
    line.options.simulate = parser.isSet(simulate);
    // Empty when --trace is not given, which means no trace. The file is not opened here; Run does
    // that.
    line.options.tracePath = parser.value(trace);
    if (parser.isSet(wrongBlock)) {
        QString error;
        // SimUnit decides which addresses are blocks and words the error, so that knowledge is not
        // repeated here.
        const auto address =
            comlink::SimUnit::BlockAddressArgument(parser.value(wrongBlock), error);
        if (!address)
            return refuse(error);
        line.options.simulateWrongBlock = *address;
    }
    // With exitCode, report and labels all unset, Run goes on to open the window. The journal
    // folder is not set here; Run fills it in.
    return line;
}

} // namespace app
