#pragma once

#include "link/ExitCodes.h"
#include "link/PortSettings.h"
#include "link/Runner.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace app {

// What the window program is started with: what the runner talks to (the port mapping, the
// simulated unit, the journal), and the trace.
struct Options : comlink::RunnerOptions {
    // A trace of the conversations' bytes goes here; none when empty.
    QString tracePath;
};

// Applies one "COMn=DEVICE" argument of --port to map; false with a message when it is not valid.
bool ApplyPortArgument(const QString& argument, QMap<QString, QString>& map, QString& error);

// The PDF of an installation's report, which the command line (Qt Core alone) hands to the
// window program to render with the window's own PDF writer, without a window: the hidden
// options --write-report FILE --report-master FILE [--report-journal DIR] [--report-since
// yyyy-mm-dd] [--report-technician NAME].
struct ReportJob {
    QString output;        // the PDF to write
    QString master;        // the master setup file the installation comes from
    QString journalFolder; // empty: the journal the program keeps
    QDate since;           // invalid: every record
    QString technician;
};

// The PDF of installations' labels, which the command line hands to the window program in the
// same way: --write-labels FILE --labels-sheet SHEET --labels-date yyyy-mm-dd, then for each
// installation --labels-master FILE --labels-name NAME, and --labels-system N for each unit asked
// for (none: every unit).
struct LabelsJob {
    struct Installation {
        QString master; // the master setup file
        QString name;   // the installation's name on its labels
    };
    QString output;
    QString sheet; // a setup::LabelSheet's name
    QDate date;
    std::vector<Installation> installations;
    std::vector<int> systems; // 0 the master; empty: every unit
};

// What the command line asks for. The whole line is checked before any window system is needed,
// so that a mistake is told the same way with or without a display.
struct CommandLine {
    Options options;
    // Set when the program writes this report and ends, instead of opening its window.
    std::optional<ReportJob> report;
    // Set when the program writes these labels and ends, instead of opening its window.
    std::optional<LabelsJob> labels;
    // Set when the program ends at once with this code, after printing out and err.
    std::optional<int> exitCode;
    QString out; // for standard output
    QString err; // for standard error
};

// The exit code of a command line the program cannot take, and of a file it names that cannot be
// read or written: the program's own codes.
using comlink::kFileError;
using comlink::kUsage;

// arguments: the whole command line, the program's name first. Qt's own options (-platform,
// -style and the like) are let through for QApplication. --port mappings are applied on top of
// startMap.
CommandLine ParseCommandLine(const QStringList& arguments,
                             const QMap<QString, QString>& startMap = comlink::DefaultPortMap());

} // namespace app
