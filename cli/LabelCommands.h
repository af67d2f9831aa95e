#pragma once

#include "cli/Command.h"

#include <vector>

namespace cli {

// The units' labels: labels writes an installation's labels with their QR codes as a PDF.
std::vector<Command> LabelCommands();

} // namespace cli
