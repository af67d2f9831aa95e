#pragma once

#include "cli/PortNames.h"

#include "link/ExitCodes.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace cli {

// The exit codes are the program's own, shared with the window.
using comlink::ExitCode;
using comlink::kAborted;
using comlink::kDifferent;
using comlink::kDone;
using comlink::kFileError;
using comlink::kNotDone;
using comlink::kPortError;
using comlink::kTimedOut;
using comlink::kUsage;

// One option of a command, as its help lists it and its line takes it.
struct Option {
    QStringList names; // "o", "output": one letter a short option, more a long one
    QString valueName; // "FILE"; empty for a flag
    // The help's text for it: its first line beside the option, any further line below it.
    QString help;
    // Taken only as --NAME=VALUE, the same option without "=" being a flag of its own
    // (--simulate=FILE beside --simulate): the help lists it apart, and the line is read for it
    // before the parser sees the rest.
    bool attached = false;

    // What the help's left column shows: "-o, --output FILE", "--simulate=FILE".
    QString Synopsis() const;
};

// What the machine and the user's settings give the command line.
struct Environment {
    // The mapping of COM1..COM4 the window starts with: the stored choices over the defaults.
    std::function<QMap<QString, QString>()> startPortMap;
    QString byIdFolder = ByIdFolder();
};

// Whatever the commands write goes through here, so that the tests of the pieces can see it.
struct Streams {
    std::function<void(const QByteArray&)> out; // standard output
    std::function<void(const QByteArray&)> err; // standard error
};

// What a running command is given besides its request.
struct Context {
    QString program; // the name the program was called by, for usage texts
    QString usage;   // the running command's usage line
    Environment environment;
    Streams streams;
    bool stderrIsTerminal = false;
    bool stdinIsTerminal = false;
};

// A command line as the parser took it, for a command's validation.
class Line {
public:
    Line(const QCommandLineParser& parser, QMap<QString, QString> attached, QString program)
        : parser_(parser), attached_(std::move(attached)), program_(std::move(program)) {}

    // The name the program was called by.
    const QString& Program() const { return program_; }
    QStringList Files() const { return parser_.positionalArguments(); }
    bool IsSet(const QString& name) const { return parser_.isSet(name); }
    // Whether the line gave the option, asked of any name: a command that does not take it has
    // not been given it.
    bool Given(const QString& name) const { return parser_.optionNames().contains(name); }
    QString Value(const QString& name) const { return parser_.value(name); }
    QStringList Values(const QString& name) const { return parser_.values(name); }
    // The value of an attached option (--simulate=FILE); none when it was not given.
    std::optional<QString> Attached(const QString& name) const;

private:
    const QCommandLineParser& parser_;
    QMap<QString, QString> attached_;
    QString program_;
};

// A command's validation: the typed request it makes of a line, or the usage error that says why
// the line cannot be taken.
struct UsageError {
    QString text;
};
template <typename Request> using Checked = std::variant<Request, UsageError>;

// One command of the command line (dinsetup COMMAND ...): everything its usage, its help, the
// general help and the dispatch say of it, and how it is run.
struct Command {
    QString name;
    QString arguments; // after the name in the usage line
    QString summary;
    // Its options in the order its help lists them; every command takes -h, --help as well.
    std::vector<Option> options{};
    int files = 0;          // file arguments it takes; -1: its validation checks its arguments
    QString missingFiles{}; // what the usage error says when too few are given
    bool talks = false;     // a conversation with the unit, shown on standard error
    bool eventLoop = false; // runs under a QCoreApplication (ports, the conversations)
    // Validates the line into the command's request and runs it; the exit code.
    std::function<int(const Line&, Context&)> execute;
    // Where the help text is shown.
    int rank = 0;
};

// The options several commands share.
// --json: the command's result as JSON on standard output.
Option JsonOption();
// -o, --output FILE, with the command's own words for it.
Option OutputOption(const QString& help);

// Makes a command's execute from its validation and its run, which share a request type.
template <typename Request>
std::function<int(const Line&, Context&)> Execute(Checked<Request> (*validate)(const Line&),
                                                  int (*run)(const Request&, Context&));

// "Usage: dinsetup read --port DEV [-o FILE] [--json] (see 'dinsetup help read')".
QString UsageLine(const QString& program, const Command& command);
// The usage error of a line the command cannot take: "dinsetup: TEXT" and the usage line.
QString Refusal(const QString& text, const QString& program, const QString& usage);
// A usage error found once the command runs (a file's content): "dinsetup: TEXT" and a short
// usage line naming the command.
int RefuseRun(const QString& text, const QString& command, const Streams& streams);

// The help of one command: its usage, summary, options and the exit codes.
QString CommandHelp(const QString& program, const Command& command);
// The options' lines as the help shows them.
QString OptionsHelp(const std::vector<Option>& options);
// The exit codes as the help texts list them.
QString ExitCodesText();

// A text as one line of UTF-8 for standard output or error.
QByteArray Utf8Line(const QString& text);

template <typename Request>
std::function<int(const Line&, Context&)> Execute(Checked<Request> (*validate)(const Line&),
                                                  int (*run)(const Request&, Context&)) {
    return [validate, run](const Line& line, Context& context) -> int {
        Checked<Request> checked = validate(line);
        if (const auto* error = std::get_if<UsageError>(&checked)) {
            context.streams.err(Refusal(error->text, context.program, context.usage).toUtf8());
            return kUsage;
        }
        return run(std::get<Request>(checked), context);
    };
}

} // namespace cli
