#pragma once

#include "cli/Cli.h"

#include "setup/SetupImage.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace cli {

// One command line, checked.
struct Command {
    QString name;      // ports, read, program, check, show, diff
    QStringList files; // the command's file arguments
    QString port;      // --port as given; empty when not
    QString output;    // read -o
    bool json = false;
    bool check = false; // program --check
    bool simulate = false;
    int simulateWrongBlock = -1; // the block the simulated unit stores wrong; -1 none
    bool quiet = false;
    std::optional<double> timeoutSeconds;
    QString trace;       // --trace FILE
    bool journal = true; // off with --no-journal
    // --simulate=FILE: the simulated unit's memory lives in FILE between commands.
    QString simulateFile;
    bool asWindow = false; // program, commission --as-window
    QString note;          // --note TEXT, into the journal's records
    // commission --system: the units to do, 0 the master, in the order given; empty: all.
    std::vector<int> systems;
    // new master/slave: the setup the values make; new --json: the JSON file in files[0].
    std::optional<setup::Setup> setup;
    int system = 0; // slave-of N
};

// Whatever the commands write goes through here, so that the tests of the pieces can see it.
struct Streams {
    std::function<void(const QByteArray&)> out; // standard output
    std::function<void(const QByteArray&)> err; // standard error
};

int RunShow(const Command& command, const Streams& streams);
int RunDiff(const Command& command, const Streams& streams);
int RunPorts(const Command& command, const Streams& streams);
int RunNew(const Command& command, const Streams& streams);
int RunSlaveOf(const Command& command, const Streams& streams);
int RunPairs(const Command& command, const Streams& streams);
// read, program, check, identify and commission: each talks to the unit under the running
// QCoreApplication.
int RunConversations(const Command& command, const Environment& environment, const Streams& streams,
                     bool stderrIsTerminal);

// The file error of path in the program's words: "dinsetup: PATH: File not found."
QByteArray FileErrorText(const QString& path, const QString& message);

} // namespace cli
