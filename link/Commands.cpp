/*
 * Keeps the command line's commands in one constant table, from which both the lookup and the help
 * texts are made. Commands() hands out the whole table, FindCommand() picks one row by name, and
 * CommandsOverview() turns the rows into usage lines and ends with the text of ExitCodesText().
 * Nothing here runs a command or changes state, so the functions can be called in any order.
 */
#include "Commands.h"

namespace comlink {

namespace {

// The fields after the summary are files, talks and json, in that order: "read" has 0, true, true,
// so it takes no file argument, talks to the unit and accepts --json. "new" and "pairs" have -1
// because their number of arguments varies. The order of the rows is the order in which the
// overview prints them.
const CommandInfo kCommands[] = {
    {"ports", "[--json]",
     "List the serial devices present, one a line: the path to give --port, "
     "then what the port menu shows of it.",
     0, false, true},
    {"read", "--port DEV [-o FILE] [--json]",
     "Read the unit's setup. With -o, save its 128 bytes exactly as read to FILE (replaced only "
     "once the read is complete); otherwise print the setup.",
     0, true, true},
    {"program", "FILE --port DEV [--check] [--as-window]",
     "Program the setup of FILE into the unit, bytes 0 to 117 exactly as the file holds them. A "
     "file the window would change before sending is refused, and the changes listed; with "
     "--as-window, what the window would send is sent instead. With --check, then read the unit "
     "back (switch it off and on once more) and compare with what was sent.",
     1, true, false},
    {"check", "FILE --port DEV",
     "Read the unit and compare it with the bytes 0 to 117 of FILE itself.", 1, true, false},
    {"show", "FILE [--json]", "Print the setup of a setup file: mode, interval and systems.", 1,
     false, true},
    {"diff", "A B", "Compare two setup files in all 128 bytes, naming each by its path.", 2, false,
     false},
    {"new",
     "master [--interval H:MM:SS] MID:SID... -o FILE | slave MID:SID -o FILE | --json "
     "JSON -o FILE",
     "Make a setup file from values: exactly the bytes the window collects from them. A master "
     "takes up to ten pairs and the interval (0:00:00 to 2:59:59, 0:05:00 when left out); a "
     "slave one pair; --json the shape 'show --json' prints.",
     -1, false, false},
    {"slave-of", "MASTER N -o FILE",
     "Make the setup file of the slave of system N of the master setup file MASTER.", 2, false,
     false},
    {"pairs", "MASTER SLAVE...",
     "Say which system of MASTER each slave file belongs to, and which systems have no file or "
     "more than one. Exit code 0 only when each slave file is exactly one system's slave, and "
     "no two are the same system's.",
     -1, false, false},
    {"identify", "MASTER --port DEV",
     "Read the unit and say which unit of the installation of MASTER it is, as 'pairs' says it "
     "of a file.",
     1, true, false},
    {"commission", "MASTER --port DEV [--system N]... [--note TEXT]",
     "Program and check the master of MASTER and then each system's slave, one unit after the "
     "other, and sum up. On a terminal it asks before each unit; otherwise --system names the "
     "units (0 or 'master' for the master).",
     1, true, false},
};

// The numbers are written out by hand and have to agree with the ExitCode enum in the header; a
// code added or changed there does not show up here by itself.
const char* const kExitCodes = "Exit codes:\n"
                               "  0    done\n"
                               "  1    check, diff, pairs, identify or commission found "
                               "differences\n"
                               "  2    usage error\n"
                               "  3    port error: the port cannot be opened, or the line failed\n"
                               "  4    file error\n"
                               "  5    the unit stopped answering (--timeout)\n"
                               "  130  aborted with Ctrl+C (another signal: 128 + its number)\n";

} // namespace

std::span<const CommandInfo> Commands() {
    return kCommands;
}

// Compares the whole name, case included, so "Read" or "prog" gives nullptr. The pointer leads
// into the static table: it stays valid while the program runs, and the caller must not delete it.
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

// Each row gives its name and arguments but not its summary, so "diff" becomes "  diff A B". Both
// values go in through a single arg() call, so a percent sign in one of them is not taken for a
// placeholder.
QString CommandsOverview(const QString& program) {
    QString text = QStringLiteral("\nCommands, without a window (see '%1 help'):\n").arg(program);
    for (const CommandInfo& info : kCommands)
        text += QStringLiteral("  %1 %2\n")
                    .arg(QLatin1String(info.name), QLatin1String(info.arguments));
    return text + QLatin1Char('\n') + ExitCodesText();
}

} // namespace comlink
