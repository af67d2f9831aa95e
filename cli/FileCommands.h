#pragma once

#include "cli/Command.h"

#include <vector>

namespace cli {

// The commands on setup files alone, without the unit: show, diff, new, slave-of, pairs.
std::vector<Command> FileCommands();

} // namespace cli
