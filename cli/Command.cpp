/*
 * Builds the texts the command line shows about its commands: usage lines, refusals, option lists
 * and exit codes. CommandHelp puts a command's help together from its table entry, through
 * OptionsHelp, Option::Synopsis and ExitCodesText. Refusal returns its text for the caller to
 * write, while RefuseRun writes to the error stream itself and hands back the exit code.
 */
#include "cli/Command.h"

namespace cli {

namespace {

// Where an option's help text starts in the help's lines; a longer synopsis puts it below.
constexpr int kHelpColumn = 21;
constexpr int kIndent = 2;

} // namespace

QString Option::Synopsis() const {
    QStringList shown;
    for (const QString& name : names)
        shown << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString synopsis = shown.join(QStringLiteral(", "));
    // The names o and output with the value FILE give "-o, --output FILE"; an attached option gets
    // "=" in place of the space.
    if (!valueName.isEmpty())
        synopsis += (attached ? QStringLiteral("=") : QStringLiteral(" ")) + valueName;
    return synopsis;
}

Option JsonOption() {
    return {{QStringLiteral("json")}, {}, QStringLiteral("the setup as JSON on standard output")};
}

Option OutputOption(const QString& help) {
    return {{QStringLiteral("o"), QStringLiteral("output")}, QStringLiteral("FILE"), help};
}

// A value stored empty still comes back as a set optional, so callers can tell it from an option
// not given.
std::optional<QString> Line::Attached(const QString& name) const {
    const auto found = attached_.constFind(name);
    if (found == attached_.constEnd())
        return std::nullopt;
    return *found;
}

QString UsageLine(const QString& program, const Command& command) {
    return QStringLiteral("Usage: %1 %2 %3 (see '%1 help %2')")
        .arg(program, command.name, command.arguments);
}

QString Refusal(const QString& text, const QString& program, const QString& usage) {
    // The three texts go in with one arg call, so a %1 inside a file name or message isn't taken
    // for a placeholder.
    return QStringLiteral("%1: %2\n%3\n").arg(program, text, usage);
}

// Returns kUsage, so that a running command can refuse and end in one return statement.
int RefuseRun(const QString& text, const QString& command, const Streams& streams) {
    streams.err(Utf8Line(QStringLiteral("dinsetup: %1\nUsage: dinsetup %2 (see 'dinsetup help %2')")
                             .arg(text, command)));
    return kUsage;
}

QString OptionsHelp(const std::vector<Option>& options) {
    QString text;
    const QString column(kHelpColumn, QLatin1Char(' '));
    for (const Option& option : options) {
        const QString synopsis = option.Synopsis();
        text += QString(kIndent, QLatin1Char(' ')) + synopsis;
        // The synopsis has 21 - 2 = 19 columns. "-o, --output FILE" takes 17 and gets two spaces;
        // one of 19 or more would touch the help text, so the help starts on the next line.
        if (synopsis.size() < kHelpColumn - kIndent)
            text += QString(kHelpColumn - kIndent - synopsis.size(), QLatin1Char(' '));
        else
            text += QLatin1Char('\n') + column;
        // Works on a copy, because replace changes the string in place; further help lines are
        // indented to the same column.
        text += QString(option.help).replace(QLatin1Char('\n'), QLatin1Char('\n') + column) +
                QLatin1Char('\n');
    }
    return text;
}

QString CommandHelp(const QString& program, const Command& command) {
    // A copy, so that adding --help leaves the command's own list as it was.
    std::vector<Option> options = command.options;
    options.push_back(
        {{QStringLiteral("h"), QStringLiteral("help")}, {}, QStringLiteral("this text")});
    QString text = QStringLiteral("Usage: %1 %2 %3\n\n%4\n\nOptions:\n")
                       .arg(program, command.name, command.arguments, command.summary) +
                   OptionsHelp(options);
    if (command.talks)
        text += QStringLiteral(
            "\nWhen \"Sluk og tænd enheden\" shows, switch the unit off and on. Ctrl+C stops the\n"
            "conversation: nothing more is sent, the port is closed and no file is written.\n");
    return text + QLatin1Char('\n') + ExitCodesText();
}

// Fixed text, not built from the constants such as kUsage, so a code that changes there must be
// changed here too. Ctrl+C is signal 2, hence 128 + 2 = 130.
QString ExitCodesText() {
    return QStringLiteral(
        "Exit codes:\n"
        "  0    done\n"
        "  1    check, diff, pairs, identify, commission or replace found differences\n"
        "  2    usage error\n"
        "  3    port error: the port cannot be opened, or the line failed\n"
        "  4    file error, or an installation plan with a fault\n"
        "  5    the unit stopped answering (--timeout)\n"
        "  6    commission: a unit it was to do was skipped or not reached; replace:\n"
        "       stopped before anything was sent\n"
        "  130  aborted with Ctrl+C (another signal: 128 + its number)\n");
}

QByteArray Utf8Line(const QString& text) {
    return text.toUtf8() + '\n';
}

} // namespace cli
