#pragma once

#include "cli/Command.h"

#include <vector>

namespace cli {

// The commands that commission an installation: commission, the master and each system's slave
// programmed and checked one unit after the other.
std::vector<Command> CommissionCommands();

} // namespace cli
