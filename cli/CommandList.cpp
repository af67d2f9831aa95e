/*
 * Joins the command groups into one list sorted by rank, and answers name lookups, spelling
 * suggestions and help texts from it. The list is built at the first call of Commands and stays
 * unchanged after that, so pointers from FindCommand hold until the program ends. The word help is
 * not taken from the list: Nearest and Help add it themselves.
 */
#include "cli/CommandList.h"

#include "cli/CommissionCommand.h"
#include "cli/FileCommands.h"
#include "cli/LabelCommands.h"
#include "cli/PlanCommands.h"
#include "cli/ReportCommands.h"
#include "cli/Talk.h"
#include "cli/UnitCommands.h"

#include <QStringList>

#include <algorithm>

namespace cli {

namespace {

// The edit distance of a and b: letters inserted, removed or replaced.
int Distance(const QString& a, const QString& b) {
    // One row of the distance table is enough: after round i, row[j] is the distance between the
    // first i letters of a and the first j of b. It starts as 0, 1, 2..., the letters to insert
    // into an empty a.
    std::vector<int> row(std::size_t(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // Read before it is overwritten, as it becomes the diagonal of the next column.
            const int above = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({above + 1, row[std::size_t(j) - 1] + 1,
                                            diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// "a, b and c".
QString ListText(const QStringList& words) {
    // Needs at least one word, since takeLast has nothing to take from an empty list.
    QStringList first = words;
    const QString last = first.takeLast();
    return first.isEmpty() ? last
                           : first.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = [] {
        std::vector<Command> all;
        for (std::vector<Command> group : {UnitCommands(), FileCommands(), PlanCommands(),
                                           CommissionCommands(), ReportCommands(), LabelCommands()})
            all.insert(all.end(), group.begin(), group.end());
        // Stable, so commands of equal rank keep the order of their groups above.
        std::stable_sort(all.begin(), all.end(),
                         [](const Command& a, const Command& b) { return a.rank < b.rank; });
        return all;
    }();
    return commands;
}

const Command* FindCommand(const QString& name) {
    for (const Command& command : Commands()) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

QString Nearest(const QString& word) {
    QStringList names{QStringLiteral("help")};
    for (const Command& command : Commands())
        names << command.name;
    QString best;
    int bestDistance = 3; // two letters off at most
    for (const QString& name : names) {
        const int d = Distance(word.toLower(), name);
        // Strictly less, so the first of equally near names wins. The length test keeps out a name
        // with no letter in common: an empty word is 4 away from "help" and gets no suggestion.
        // "hlep" is 2 away and gets it.
        if (d < bestDistance && d < name.size()) {
            best = name;
            bestDistance = d;
        }
    }
    return best;
}

QString Help(const QString& program) {
    QString text = QStringLiteral("Usage: %1 COMMAND [options]\n"
                                  "       %1 [--port COMn=DEVICE]... [--simulate]   (the window)\n"
                                  "\nCommands (no display needed):\n")
                       .arg(program);
    QStringList talking;
    for (const Command& command : Commands()) {
        text += QStringLiteral("  %1 %2\n").arg(command.name, command.arguments);
        if (command.talks)
            talking << command.name;
    }
    // Each arg applies to its own literal before the parts are joined, so a percent sign in the
    // options' text is left alone.
    text +=
        QStringLiteral("  help [COMMAND]\n\nOptions of %1:\n").arg(ListText(talking)) +
        OptionsHelp(TalkOptions()) +
        QStringLiteral("\n'%1 help COMMAND' or '%1 COMMAND --help' tells more.\n\n").arg(program) +
        ExitCodesText();
    return text;
}

QString CommandsOverview(const QString& program) {
    QString text = QStringLiteral("\nCommands, without a window (see '%1 help'):\n").arg(program);
    for (const Command& command : Commands())
        text += QStringLiteral("  %1 %2\n").arg(command.name, command.arguments);
    return text + QLatin1Char('\n') + ExitCodesText();
}

} // namespace cli
