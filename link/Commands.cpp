#include "Commands.h"

namespace comlink {

namespace {

const CommandInfo kCommands[] = {
    {"ports", "[--json]",
     "List the serial devices present, one a line: the path to give --port, "
     "then what the port menu shows of it.",
     0, false, true},
    {"read", "--port DEV [-o FILE] [--json]",
     "Read the unit's setup. With -o, save its 128 bytes exactly as read to FILE (replaced only "
     "once the read is complete); otherwise print the setup.",
     0, true, true},
    {"program", "FILE --port DEV [--check]",
     "Program the setup of FILE into the unit: what the window would send after loading FILE. "
     "With --check, then read the unit back (switch it off and on once more) and compare.",
     1, true, false},
    {"check", "FILE --port DEV",
     "Read the unit and compare it with what programming FILE would send (bytes 0 to 117).", 1,
     true, false},
    {"show", "FILE [--json]", "Print the setup of a setup file: mode, interval and systems.", 1,
     false, true},
    {"diff", "A B", "Compare two setup files in all 128 bytes, naming each by its path.", 2, false,
     false},
};

const char* const kExitCodes = "Exit codes:\n"
                               "  0    done\n"
                               "  1    check or diff found differences\n"
                               "  2    usage error\n"
                               "  3    port error: the port cannot be opened, or the line failed\n"
                               "  4    file error\n"
                               "  5    the unit stopped answering (--timeout)\n"
                               "  130  aborted with Ctrl+C (another signal: 128 + its number)\n";

} // namespace

std::span<const CommandInfo> Commands() {
    return kCommands;
}

const CommandInfo* FindCommand(const QString& name) {
    for (const CommandInfo& info : kCommands) {
        if (name == QLatin1String(info.name))
            return &info;
    }
    return nullptr;
}

QString ExitCodesText() {
    return QString::fromUtf8(kExitCodes);
}

QString CommandsOverview(const QString& program) {
    QString text = QStringLiteral("\nCommands, without a window (see '%1 help'):\n").arg(program);
    for (const CommandInfo& info : kCommands)
        text += QStringLiteral("  %1 %2\n")
                    .arg(QLatin1String(info.name), QLatin1String(info.arguments));
    return text + QLatin1Char('\n') + ExitCodesText();
}

} // namespace comlink
