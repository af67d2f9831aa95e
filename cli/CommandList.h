#pragma once

#include "cli/Command.h"

#include <QString>

#include <vector>

namespace cli {

// Every command, in the order the help lists them. A command is described once, in the file of
// its group (files, the unit, commissioning); this list is all of them.
const std::vector<Command>& Commands();
// The command of that name; nullptr when there is none.
const Command* FindCommand(const QString& name);
// The command a mistyped word most likely meant ("help" among them); empty when none is near.
QString Nearest(const QString& word);

// The program's help: the usage, every command, the options of those that talk to the unit, and
// the exit codes.
QString Help(const QString& program);
// The commands and the exit codes in a few lines, after the window's own help.
QString CommandsOverview(const QString& program);

} // namespace cli
