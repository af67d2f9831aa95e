#pragma once

#include "cli/Command.h"

#include <vector>

namespace cli {

// The commands that talk to the unit, one conversation or two: read, program, check, identify;
// and ports, which lists where a unit may be.
std::vector<Command> UnitCommands();

} // namespace cli
