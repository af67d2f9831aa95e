#include "cli/Front.h"

#include "cli/Cli.h"
#include "cli/CommandList.h"
#include "cli/Terminal.h"
#include "link/Bootstrap.h"
#include "link/PortSettings.h"

#include <QFileInfo>

#include <cstring>

namespace cli {

namespace {

// Whether the window is asked for its help, which the window prints as it parses its line.
bool HelpAsked(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* flag : {"--help", "-h", "-?", "--help-all"}) {
            if (std::strcmp(argv[i], flag) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int RunFront(int argc, char** argv) {
    if (argc > 1 && ForCommandLine(QString::fromLocal8Bit(argv[1]))) {
        comlink::Bootstrap();
        return Run(argc, argv, Environment{comlink::StartPortMap});
    }
    if (!HelpAsked(argc, argv))
        return StartWindowProgram(argc, argv);
    // The window's help goes on with the commands, which are the command line's to name.
    const int code = RunWindowProgram(argc, argv);
    if (code == kDone) {
        PrepareStandardStreams();
        WriteStandard(
            stdout,
            CommandsOverview(QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()).toUtf8());
    }
    return code;
}

} // namespace cli
