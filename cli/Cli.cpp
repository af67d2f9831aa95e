#include "cli/Cli.h"

#include "link/Commands.h"

#include "cli/CliCommands.h"
#include "cli/Terminal.h"
#include "link/SimUnit.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>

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
    "  --simulate-wrong-block ADDRESS\n"
    "                     with --simulate: the unit stores the block at ADDRESS (0, 4,\n"
    "                     10, 16, ... 112) with its first byte's bit 5 flipped\n"
    "  --timeout SECONDS  give up when the unit has sent nothing for SECONDS (the DTR pulse\n"
    "                     not counted); without it, wait as the window does\n"
    "  -q, --quiet        write nothing to standard error but errors\n"
    "  --trace FILE       write every byte sent and received, with times, and every DTR\n"
    "                     change to FILE, for support (the file is replaced)\n"
    "  --no-journal       keep no record of the conversations in the journal\n";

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
    }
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
                       "Options of read, program and check:\n") +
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

Parsed Parse(const QStringList& arguments, const QString& program) {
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
    if (info == nullptr)
        return refuse(QStringLiteral("no such command: '%1'").arg(name),
                      QStringLiteral("Try '%1 help'.").arg(program));
    const QString usage =
        QStringLiteral("Usage: %1 %2 %3 (see '%1 help %2')")
            .arg(program, QLatin1String(info->name), QLatin1String(info->arguments));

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
    }
    if (name == QLatin1String("read"))
        parser.addOption(output);
    if (name == QLatin1String("program"))
        parser.addOption(check);

    QStringList rest = arguments;
    rest.removeAt(1); // the command's name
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
    if (command.files.size() != info->files) {
        if (command.files.size() > info->files)
            return refuse(
                QStringLiteral("unexpected argument '%1'").arg(command.files.value(info->files)),
                usage);
        return refuse(info->files == 2 ? QStringLiteral("two setup files are needed")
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
    return parsed;
}

void Write(std::FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

bool IsCommand(const QString& argument) {
    return argument == QLatin1String("help") || FindCommand(argument) != nullptr;
}

Port ResolvePort(const QString& argument, const QMap<QString, QString>& startMap,
                 const QString& byIdFolder) {
    static const QRegularExpression comName(QStringLiteral("^COM[1-4]$"),
                                            QRegularExpression::CaseInsensitiveOption);
    if (comName.match(argument).hasMatch()) {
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
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const QString program = QFileInfo(arguments.value(0, QStringLiteral("dinsetup"))).fileName();

    const Parsed parsed = Parse(arguments, program);
    Write(stdout, parsed.out.toUtf8());
    Write(stderr, parsed.err.toUtf8());
    if (parsed.exitCode)
        return *parsed.exitCode;

    const Streams streams{[](const QByteArray& bytes) { Write(stdout, bytes); },
                          [](const QByteArray& bytes) { Write(stderr, bytes); }};
    const Command& command = parsed.command;
    // Files alone need no application object; the rest need an event loop, never a display.
    if (command.name == QLatin1String("show"))
        return RunShow(command, streams);
    if (command.name == QLatin1String("diff"))
        return RunDiff(command, streams);
    QCoreApplication app(argc, argv);
    if (command.name == QLatin1String("ports"))
        return RunPorts(command, streams);
    return RunConversations(command, environment, streams, IsTerminal(STDERR_FILENO));
}

} // namespace cli
