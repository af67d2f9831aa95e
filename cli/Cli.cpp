/*
 * Turns the process's arguments into one command's run and its exit code. Help and unknown words
 * are answered first; then TakeAttached takes the --NAME=VALUE pairs out, QCommandLineParser reads
 * the rest, and the number of files is checked against the command's entry. What is settled before
 * execute goes out as an Answered, through one lambda that prints it and gives the code. What
 * passes is handed to the command's execute as a Line and a Context, under a QCoreApplication when
 * the entry asks for an event loop.
 */
#include "cli/Cli.h"

#include "cli/CommandList.h"
#include "cli/Terminal.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <unistd.h>

namespace cli {

namespace {

// What the line asks before any command runs: help, or a line that cannot be taken. Set: print
// out and err, and end with code.
struct Answered {
    int code = kDone;
    QString out;
    QString err;
};

// The text goes to err and out stays empty, so a script that reads standard output gets nothing
// from a refused line.
Answered Refused(const QString& error, const QString& program, const QString& usage) {
    return Answered{kUsage, {}, Refusal(error, program, usage)};
}

// help [COMMAND]
Answered HelpAsked(const QString& topic, const QString& program) {
    const Command* command = FindCommand(topic);
    // An empty topic is plain 'help' and falls through to the general text; a word that names no
    // command is refused with kUsage.
    if (!topic.isEmpty() && command == nullptr)
        return Refused(QStringLiteral("no such command: '%1'").arg(topic), program,
                       QStringLiteral("Try '%1 help'.").arg(program));
    return Answered{kDone, command ? CommandHelp(program, *command) : Help(program), {}};
}

// Takes --NAME=VALUE of the command's attached options off arguments, leaving --NAME in its place
// for the parser, which takes an option either with a value or without one. Nothing after "--"
// is an option.
std::optional<QString> TakeAttached(const Command& command, QStringList& arguments,
                                    QMap<QString, QString>& attached) {
    for (const Option& option : command.options) {
        if (!option.attached)
            continue;
        const QString flag = QStringLiteral("--") + option.names.last();
        for (QString& argument : arguments) {
            if (argument == QLatin1String("--"))
                break;
            // For an option whose last name is out, '--out=a=b' puts 'a=b' under out and leaves
            // '--out': the cut is at the first '='. Given twice, the later value replaces the
            // earlier.
            if (argument.startsWith(flag + QLatin1Char('='))) {
                attached[option.names.last()] = argument.mid(flag.size() + 1);
                argument = flag;
            }
        }
        // A bare --NAME is not in the map and passes; '--NAME=' is there with an empty value and
        // is refused.
        if (attached.contains(option.names.last()) && attached[option.names.last()].isEmpty())
            return QStringLiteral("%1= needs a file name").arg(flag);
    }
    return std::nullopt;
}

} // namespace

bool IsCommand(const QString& argument) {
    return argument == QLatin1String("help") || FindCommand(argument) != nullptr;
}

bool ForCommandLine(const QString& argument) {
    return IsCommand(argument) || !argument.startsWith(QLatin1Char('-'));
}

int Run(int argc, char** argv, const Environment& environment) {
    PrepareStandardStreams();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // With argc 0 the list is empty and the fixed name stands in; otherwise the folder is dropped,
    // so /usr/bin/dinsetup shows as dinsetup.
    const QString program = QFileInfo(arguments.value(0, QStringLiteral("dinsetup"))).fileName();
    const auto answer = [](const Answered& answered) {
        WriteStandard(stdout, answered.out.toUtf8());
        WriteStandard(stderr, answered.err.toUtf8());
        return answered.code;
    };

    const QString name = arguments.value(1);
    if (name == QLatin1String("help"))
        return answer(HelpAsked(arguments.value(2), program));
    const Command* command = FindCommand(name);
    if (command == nullptr) {
        const QString nearest = Nearest(name);
        return answer(
            Refused(nearest.isEmpty()
                        ? QStringLiteral("ukendt kommando '%1'").arg(name)
                        : QStringLiteral("ukendt kommando '%1'; mente du '%2'?").arg(name, nearest),
                    program, QStringLiteral("Try '%1 help'.").arg(program)));
    }
    const QString usage = UsageLine(program, *command);

    // The program's name stays at the front, because parse skips the first element of its list.
    QStringList rest = arguments;
    rest.removeAt(1); // the command's name
    QMap<QString, QString> attached;
    if (const std::optional<QString> error = TakeAttached(*command, rest, attached))
        return answer(Refused(*error, program, usage));

    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOption(help);
    for (const Option& option : command->options) {
        if (!option.attached)
            parser.addOption(QCommandLineOption(option.names, QString(), option.valueName));
    }
    // Nothing after "--" is an option (a file named "-x"); the parser takes that as it is.
    if (!parser.parse(rest))
        return answer(Refused(parser.errorText(), program, usage));
    // parse, unlike process, does not act on help by itself. Looked at here, before the files are
    // counted, help works on a line without files.
    if (parser.isSet(help))
        return answer(Answered{kDone, CommandHelp(program, *command), {}});

    const QStringList files = parser.positionalArguments();
    // A negative count in the entry takes any number of files. With 2 wanted and a, b, c given,
    // value(2) names c, the first one too many.
    if (command->files >= 0 && files.size() != command->files) {
        if (files.size() > command->files)
            return answer(
                Refused(QStringLiteral("unexpected argument '%1'").arg(files.value(command->files)),
                        program, usage));
        return answer(Refused(command->missingFiles, program, usage));
    }
    for (const QString& file : files) {
        if (file.isEmpty())
            return answer(Refused(QStringLiteral("a file name may not be empty"), program, usage));
    }

    Context context{program,
                    usage,
                    environment,
                    {[](const QByteArray& bytes) { WriteStandard(stdout, bytes); },
                     [](const QByteArray& bytes) { WriteStandard(stderr, bytes); }},
                    IsTerminal(STDERR_FILENO),
                    IsTerminal(STDIN_FILENO)};
    const Line line(parser, attached, program);
    // Files alone need no application object; the rest need an event loop, never a display.
    if (!command->eventLoop)
        return command->execute(line, context);
    // Lives on the stack until execute has returned, since the command's event loops need it.
    QCoreApplication app(argc, argv);
    return command->execute(line, context);
}

} // namespace cli
