#pragma once

#include "cli/Cli.h"

#include <QString>
#include <QStringList>

#include <optional>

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
};

// Whatever the commands write goes through here, so that the tests of the pieces can see it.
struct Streams {
    std::function<void(const QByteArray&)> out; // standard output
    std::function<void(const QByteArray&)> err; // standard error
};

int RunShow(const Command& command, const Streams& streams);
int RunDiff(const Command& command, const Streams& streams);
int RunPorts(const Command& command, const Streams& streams);
// read, program and check: each talks to the unit under the running QCoreApplication.
int RunConversations(const Command& command, const Environment& environment, const Streams& streams,
                     bool stderrIsTerminal);

// The file error of path in the program's words: "dinsetup: PATH: File not found."
QByteArray FileErrorText(const QString& path, const QString& message);

} // namespace cli
