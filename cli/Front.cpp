/*
 * Runs a command in this process, after Bootstrap, when the first argument is one for the command
 * line; otherwise starts the window program.
 */
#include "cli/Front.h"

#include "cli/Cli.h"
#include "link/Bootstrap.h"
#include "link/PortSettings.h"

namespace cli {

int RunFront(int argc, char** argv) {
    if (argc > 1 && cli::ForCommandLine(QString::fromLocal8Bit(argv[1]))) {
        comlink::Bootstrap();
        return cli::Run(argc, argv, cli::Environment{comlink::StartPortMap});
    }
    return StartWindowProgram(argc, argv);
}

} // namespace cli
