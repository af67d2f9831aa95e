#pragma once

#include "cli/Command.h"

#include <vector>

namespace cli {

// The commands on the journal: journal lists its records, report writes an installation's record.
std::vector<Command> ReportCommands();

} // namespace cli
