#include "cli/Cli.h"

#include "link/Commands.h"
#include "link/PortSettings.h"

#include "cli/CliCommands.h"
#include "cli/Terminal.h"
#include "link/SimUnit.h"
#include "setup/Installation.h"
#include "setup/SetupValues.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace cli {

namespace {

using comlink::CommandInfo;
using comlink::FindCommand;

const char* const kTalkOptions =
    "  --port DEV         the unit's port: a device path (/dev/ttyUSB0), a name below\n"
    "                     /dev/serial/by-id (with or without the folder), or COM1..COM4 as\n"
    "                     the window's port menu maps them\n"
    "  --simulate         talk to the simulated unit instead (--port may be left out)\n"
    "  --simulate=FILE    the same, with the simulated unit's 128 bytes kept in FILE from\n"
    "                     one command to the next (made from the built-in unit if missing)\n"
    "  --simulate-wrong-block ADDRESS\n"
    "                     with --simulate: the unit stores the block at ADDRESS (0, 4,\n"
    "                     10, 16, ... 112) with its first byte's bit 5 flipped\n"
    "  --timeout SECONDS  give up when the unit has sent nothing for SECONDS (the DTR pulse\n"
    "                     not counted); without it, wait as the window does\n"
    "  -q, --quiet        write nothing to standard error but errors\n"
    "  --trace FILE       write every byte sent and received, with times, and every DTR\n"
    "                     change to FILE, for support (the file is replaced)\n"
    "  --no-journal       keep no record of the conversations in the journal\n"
    "  --note TEXT        the operator's note (site, panel) in the journal's records\n";

QString CommandHelp(const QString& program, const CommandInfo& info) {
    QString text = QStringLiteral("Usage: %1 %2 %3\n\n%4\n\nOptions:\n")
                       .arg(program, QLatin1String(info.name), QLatin1String(info.arguments),
                            QLatin1String(info.summary));
    if (info.talks) {
        text += QLatin1String(kTalkOptions);
        if (QLatin1String(info.name) == QLatin1String("read"))
            text += QStringLiteral("  -o, --output FILE  save the 128 bytes read to FILE\n");
        if (QLatin1String(info.name) == QLatin1String("program"))
            text += QStringLiteral("  --check            read the unit back and compare\n");
        if (QLatin1String(info.name) == QLatin1String("program") ||
            QLatin1String(info.name) == QLatin1String("commission"))
            text += QStringLiteral(
                "  --as-window        send what the window would send after loading the file,\n"
                "                     where that differs from the file, and check against it\n");
        if (QLatin1String(info.name) == QLatin1String("commission"))
            text += QStringLiteral(
                "  --system N         do only system N's slave (0 or 'master': the master);\n"
                "                     may be repeated, and is needed without a terminal\n");
    }
    if (QLatin1String(info.name) == QLatin1String("new"))
        text += QStringLiteral(
            "  --interval H:MM:SS the master's time between forced transmissions\n"
            "  --json JSON        the setup as 'show --json' prints it, from the file JSON\n");
    if (QLatin1String(info.name) == QLatin1String("new") ||
        QLatin1String(info.name) == QLatin1String("slave-of"))
        text += QStringLiteral("  -o, --output FILE  the setup file to write (needed)\n");
    if (info.json)
        text += QStringLiteral("  --json             the setup as JSON on standard output\n");
    text += QStringLiteral("  -h, --help         this text\n");
    if (info.talks)
        text += QStringLiteral(
            "\nWhen \"Sluk og tænd enheden\" shows, switch the unit off and on. Ctrl+C stops the\n"
            "conversation: nothing more is sent, the port is closed and no file is written.\n");
    return text + QLatin1Char('\n') + comlink::ExitCodesText();
}

QString Help(const QString& program) {
    QString text = QStringLiteral("Usage: %1 COMMAND [options]\n"
                                  "       %1 [--port COMn=DEVICE]... [--simulate]   (the window)\n"
                                  "\nCommands (no display needed):\n")
                       .arg(program);
    for (const CommandInfo& info : comlink::Commands())
        text += QStringLiteral("  %1 %2\n")
                    .arg(QLatin1String(info.name), QLatin1String(info.arguments));
    text +=
        QStringLiteral("  help [COMMAND]\n\n"
                       "Options of read, program, check, identify and commission:\n") +
        QLatin1String(kTalkOptions) +
        QStringLiteral("\n'%1 help COMMAND' or '%1 COMMAND --help' tells more.\n\n").arg(program) +
        comlink::ExitCodesText();
    return text;
}

struct Parsed {
    std::optional<int> exitCode; // set: print and end
    QString out;
    QString err;
    Command command;
};

// The edit distance of a and b: letters inserted, removed or replaced.
int Distance(const QString& a, const QString& b) {
    std::vector<int> row(std::size_t(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j) - 1] + 1,
                                            diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// The command a mistyped word most likely meant; empty when none is near.
QString Nearest(const QString& word) {
    QStringList names{QStringLiteral("help")};
    for (const CommandInfo& info : comlink::Commands())
        names << QLatin1String(info.name);
    QString best;
    int bestDistance = 3; // two letters off at most
    for (const QString& name : names) {
        const int d = Distance(word.toLower(), name);
        if (d < bestDistance && d < name.size()) {
            best = name;
            bestDistance = d;
        }
    }
    return best;
}

Parsed Parse(QStringList arguments, const QString& program) {
    Parsed parsed;
    const QString name = arguments.value(1);
    const auto refuse = [&](const QString& error, const QString& usage) {
        parsed.err = QStringLiteral("%1: %2\n%3\n").arg(program, error, usage);
        parsed.exitCode = kUsage;
        return parsed;
    };

    if (name == QLatin1String("help")) {
        const QString topic = arguments.value(2);
        const CommandInfo* info = FindCommand(topic);
        if (!topic.isEmpty() && info == nullptr)
            return refuse(QStringLiteral("no such command: '%1'").arg(topic),
                          QStringLiteral("Try '%1 help'.").arg(program));
        parsed.out = info ? CommandHelp(program, *info) : Help(program);
        parsed.exitCode = kDone;
        return parsed;
    }
    const CommandInfo* info = FindCommand(name);
    if (info == nullptr) {
        const QString nearest = Nearest(name);
        return refuse(
            nearest.isEmpty()
                ? QStringLiteral("ukendt kommando '%1'").arg(name)
                : QStringLiteral("ukendt kommando '%1'; mente du '%2'?").arg(name, nearest),
            QStringLiteral("Try '%1 help'.").arg(program));
    }
    const QString usage =
        QStringLiteral("Usage: %1 %2 %3 (see '%1 help %2')")
            .arg(program, QLatin1String(info->name), QLatin1String(info->arguments));

    // --simulate=FILE is --simulate with a file; QCommandLineParser takes an option either with a
    // value or without one, so the file is taken off here.
    QString simulateFile;
    bool simulateFileGiven = false;
    if (info->talks) {
        for (QString& argument : arguments) {
            if (argument == QLatin1String("--"))
                break;
            if (argument.startsWith(QLatin1String("--simulate="))) {
                simulateFile = argument.mid(int(qstrlen("--simulate=")));
                simulateFileGiven = true;
                argument = QStringLiteral("--simulate");
            }
        }
        if (simulateFileGiven && simulateFile.isEmpty())
            return refuse(QStringLiteral("--simulate= needs a file name"), usage);
    }

    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("DEV"));
    const QCommandLineOption simulate(QStringLiteral("simulate"));
    const QCommandLineOption wrongBlock(QStringLiteral("simulate-wrong-block"), QString(),
                                        QStringLiteral("ADDRESS"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QString(),
                                     QStringLiteral("SECONDS"));
    const QCommandLineOption quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")});
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                    QString(), QStringLiteral("FILE"));
    const QCommandLineOption check(QStringLiteral("check"));
    const QCommandLineOption trace(QStringLiteral("trace"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption noJournal(QStringLiteral("no-journal"));
    const QCommandLineOption note(QStringLiteral("note"), QString(), QStringLiteral("TEXT"));
    const QCommandLineOption asWindow(QStringLiteral("as-window"));
    const QCommandLineOption system(QStringLiteral("system"), QString(), QStringLiteral("N"));
    const QCommandLineOption interval(QStringLiteral("interval"), QString(),
                                      QStringLiteral("H:MM:SS"));
    const QCommandLineOption jsonFile(QStringLiteral("json"), QString(), QStringLiteral("JSON"));
    const bool isNew = name == QLatin1String("new");
    parser.addOption(help);
    if (info->json)
        parser.addOption(json);
    if (info->talks) {
        parser.addOption(port);
        parser.addOption(simulate);
        parser.addOption(wrongBlock);
        parser.addOption(timeout);
        parser.addOption(quiet);
        parser.addOption(trace);
        parser.addOption(noJournal);
        parser.addOption(note);
    }
    if (name == QLatin1String("read") || isNew || name == QLatin1String("slave-of"))
        parser.addOption(output);
    if (name == QLatin1String("program"))
        parser.addOption(check);
    if (name == QLatin1String("program") || name == QLatin1String("commission"))
        parser.addOption(asWindow);
    if (name == QLatin1String("commission"))
        parser.addOption(system);
    if (isNew) {
        parser.addOption(interval);
        parser.addOption(jsonFile);
    }

    QStringList rest = arguments;
    rest.removeAt(1); // the command's name
    // Nothing after "--" is an option (a file named "-x"); the parser takes that as it is.
    if (!parser.parse(rest))
        return refuse(parser.errorText(), usage);
    if (parser.isSet(help)) {
        parsed.out = CommandHelp(program, *info);
        parsed.exitCode = kDone;
        return parsed;
    }

    Command& command = parsed.command;
    command.name = name;
    command.files = parser.positionalArguments();
    if (info->files < 0) {
        // new and pairs check their arguments below.
    } else if (command.files.size() != info->files) {
        if (command.files.size() > info->files)
            return refuse(
                QStringLiteral("unexpected argument '%1'").arg(command.files.value(info->files)),
                usage);
        return refuse(name == QLatin1String("slave-of")
                          ? QStringLiteral("a master setup file and a system number are needed")
                      : info->files == 2 ? QStringLiteral("two setup files are needed")
                                         : QStringLiteral("a setup file is needed"),
                      usage);
    }
    for (const QString& file : command.files) {
        if (file.isEmpty())
            return refuse(QStringLiteral("a file name may not be empty"), usage);
    }
    command.json = info->json && parser.isSet(json);
    if (info->talks) {
        const QStringList ports = parser.values(port);
        if (ports.size() > 1)
            return refuse(QStringLiteral("--port may be given once"), usage);
        command.port = ports.value(0);
        command.simulate = parser.isSet(simulate);
        if (parser.isSet(wrongBlock)) {
            QString error;
            const auto address =
                comlink::SimUnit::BlockAddressArgument(parser.value(wrongBlock), error);
            if (!address)
                return refuse(error, usage);
            command.simulateWrongBlock = *address;
        }
        command.quiet = parser.isSet(quiet);
        command.journal = !parser.isSet(noJournal);
        command.trace = parser.value(trace);
        if (parser.isSet(trace) && command.trace.isEmpty())
            return refuse(QStringLiteral("--trace needs a file name"), usage);
        if (parser.isSet(port) && command.port.isEmpty())
            return refuse(QStringLiteral("--port needs a device"), usage);
        if (command.port.isEmpty() && !command.simulate)
            return refuse(QStringLiteral("--port is needed: a device path, a /dev/serial/by-id "
                                         "name, or COM1..COM4 ('%1 ports' lists the devices)")
                              .arg(program),
                          usage);
        if (parser.isSet(timeout)) {
            bool ok = false;
            const double seconds = parser.value(timeout).toDouble(&ok);
            // Up to a day: beyond that a wait in milliseconds would not fit the timer.
            if (!ok || !(seconds > 0.0) || seconds > 86400.0)
                return refuse(QStringLiteral("--timeout takes a number of seconds above 0 and "
                                             "up to 86400; got '%1'")
                                  .arg(parser.value(timeout)),
                              usage);
            command.timeoutSeconds = seconds;
        }
    }
    if (name == QLatin1String("read")) {
        command.output = parser.value(output);
        if (parser.isSet(output) && command.output.isEmpty())
            return refuse(QStringLiteral("-o needs a file name"), usage);
    }
    command.check = name == QLatin1String("program") && parser.isSet(check);
    command.asWindow = parser.optionNames().contains(QStringLiteral("as-window"));
    if (info->talks) {
        command.note = parser.value(note);
        command.simulateFile = simulateFile;
        if (!command.port.isEmpty()) {
            // Linux has no COM names of its own: only the window's four stand for devices there.
            static const QRegularExpression comNumber(QStringLiteral("^COM[0-9]+$"),
                                                      QRegularExpression::CaseInsensitiveOption);
            static const QRegularExpression comName(QStringLiteral("^COM[1-4]$"),
                                                    QRegularExpression::CaseInsensitiveOption);
            if (comNumber.match(command.port).hasMatch() &&
                !comName.match(command.port).hasMatch() && !comlink::IsSystemPortName(command.port))
                return refuse(QStringLiteral("--port %1: there is no such port name here; --port "
                                             "takes a device path (/dev/ttyUSB0), a name below "
                                             "/dev/serial/by-id (with or without the folder), or "
                                             "COM1..COM4 as the window's port menu maps them")
                                  .arg(command.port),
                              usage);
        }
    }

    if (name == QLatin1String("commission")) {
        for (const QString& value : parser.values(system)) {
            bool ok = false;
            const int n = value.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0
                              ? 0
                              : value.toInt(&ok);
            if (value.compare(QLatin1String("master"), Qt::CaseInsensitive) != 0 &&
                (!ok || n < 0 || n > setup::kMaxSystems))
                return refuse(QStringLiteral("--system takes 0 or 'master' for the master, or a "
                                             "system's number 1 to %1; got '%2'")
                                  .arg(setup::kMaxSystems)
                                  .arg(value),
                              usage);
            if (std::find(command.systems.begin(), command.systems.end(), n) ==
                command.systems.end())
                command.systems.push_back(n);
        }
    }

    if (isNew || name == QLatin1String("slave-of")) {
        command.output = parser.value(output);
        if (command.output.isEmpty())
            return refuse(QStringLiteral("-o FILE is needed: the setup file to write"), usage);
    }
    if (name == QLatin1String("slave-of")) {
        bool ok = false;
        command.system = command.files[1].toInt(&ok);
        if (!ok || command.system < 1)
            return refuse(
                QStringLiteral("N is a system's number from 1; got '%1'").arg(command.files[1]),
                usage);
        command.files.removeLast();
    }
    if (name == QLatin1String("pairs") && command.files.size() < 2)
        return refuse(QStringLiteral("a master setup file and at least one slave setup file are "
                                     "needed"),
                      usage);
    if (isNew) {
        const QStringList words = command.files;
        if (parser.isSet(jsonFile)) {
            if (!words.isEmpty())
                return refuse(
                    QStringLiteral("--json takes no other values; got '%1'").arg(words.first()),
                    usage);
            if (parser.isSet(interval))
                return refuse(QStringLiteral("--json holds the interval itself"), usage);
            command.files = QStringList{parser.value(jsonFile)};
            if (command.files.first().isEmpty())
                return refuse(QStringLiteral("--json needs a file name"), usage);
            return parsed;
        }
        const QString mode = words.value(0);
        if (mode != QLatin1String("master") && mode != QLatin1String("slave"))
            return refuse(mode.isEmpty()
                              ? QStringLiteral("say master, slave or --json")
                              : QStringLiteral("'%1': say master, slave or --json").arg(mode),
                          usage);
        std::vector<setup::IdPair> pairs;
        for (const QString& word : words.mid(1)) {
            const setup::Parsed<setup::IdPair> pair = setup::ParsePair(word);
            if (!pair)
                return refuse(QStringLiteral("'%1': %2").arg(word, pair.error), usage);
            pairs.push_back(*pair.value);
        }
        setup::Parsed<setup::Setup> made;
        if (mode == QLatin1String("master")) {
            setup::Interval given{0, 5, 0}; // as the window starts
            if (parser.isSet(interval)) {
                const setup::Parsed<setup::Interval> parsedInterval =
                    setup::ParseInterval(parser.value(interval));
                if (!parsedInterval)
                    return refuse(QStringLiteral("--interval %1: %2")
                                      .arg(parser.value(interval), parsedInterval.error),
                                  usage);
                given = *parsedInterval.value;
            }
            if (pairs.empty())
                return refuse(QStringLiteral("a master needs at least one pair MID:SID"), usage);
            made = setup::MasterSetupFrom(pairs, given);
        } else {
            if (parser.isSet(interval))
                return refuse(QStringLiteral("a slave has no interval: it sends none"), usage);
            if (pairs.size() != 1)
                return refuse(QStringLiteral("a slave takes exactly one pair MID:SID; got %1")
                                  .arg(pairs.size()),
                              usage);
            made = setup::SlaveSetupFrom(pairs.front());
        }
        if (!made)
            return refuse(made.error, usage);
        command.setup = *made.value;
        command.files.clear();
    }
    return parsed;
}

} // namespace

bool IsCommand(const QString& argument) {
    return argument == QLatin1String("help") || FindCommand(argument) != nullptr;
}

bool ForCommandLine(const QString& argument) {
    return IsCommand(argument) || !argument.startsWith(QLatin1Char('-'));
}

Port ResolvePort(const QString& argument, const QMap<QString, QString>& startMap,
                 const QString& byIdFolder) {
    static const QRegularExpression comName(QStringLiteral("^COM[1-4]$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (comName.match(argument).hasMatch() || comlink::IsSystemPortName(argument)) {
        const QString name = argument.toUpper();
        return {name, startMap.value(name, name)};
    }
    if (argument.contains(QLatin1Char('/')))
        return {argument, argument};
    const QString byId = QDir(byIdFolder).filePath(argument);
    if (!QFileInfo::exists(byId)) {
        const QString dev = QStringLiteral("/dev/") + argument;
        if (QFileInfo::exists(dev))
            return {dev, dev};
    }
    return {byId, byId};
}

int Run(int argc, char** argv, const Environment& environment) {
    PrepareStandardStreams();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString program = QFileInfo(arguments.value(0, QStringLiteral("dinsetup"))).fileName();

    const Parsed parsed = Parse(arguments, program);
    WriteStandard(stdout, parsed.out.toUtf8());
    WriteStandard(stderr, parsed.err.toUtf8());
    if (parsed.exitCode)
        return *parsed.exitCode;

    const Streams streams{[](const QByteArray& bytes) { WriteStandard(stdout, bytes); },
                          [](const QByteArray& bytes) { WriteStandard(stderr, bytes); }};
    const Command& command = parsed.command;
    // Files alone need no application object; the rest need an event loop, never a display.
    if (command.name == QLatin1String("show"))
        return RunShow(command, streams);
    if (command.name == QLatin1String("diff"))
        return RunDiff(command, streams);
    if (command.name == QLatin1String("new"))
        return RunNew(command, streams);
    if (command.name == QLatin1String("slave-of"))
        return RunSlaveOf(command, streams);
    if (command.name == QLatin1String("pairs"))
        return RunPairs(command, streams);
    QCoreApplication app(argc, argv);
    if (command.name == QLatin1String("ports"))
        return RunPorts(command, streams);
    return RunConversations(command, environment, streams, IsTerminal(STDERR_FILENO));
}

} // namespace cli
