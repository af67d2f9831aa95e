#pragma once

#include "cli/Command.h"

#include "setup/SetupImage.h"

#include <QString>

#include <optional>
#include <vector>

namespace cli {

// The commands on installation plans: plan check, plan list, plan files.
std::vector<Command> PlanCommands();

// Where a command's master setup comes from: a master setup file (MASTER), or one installation
// of a plan (--plan PLAN --installation NAME), never both; for a command that takes every
// installation of a plan, the plan alone.
struct MasterSource {
    QString file;
    QString plan;
    QString installation; // empty with plan: every installation of it
};
// --plan and --installation, as commission, report and labels take them; wholePlan: for a
// command that takes every installation of a plan without --installation.
std::vector<Option> MasterSourceOptions(bool wholePlan = false);
// The source the line names: exactly one of MASTER or --plan with --installation, the line's only
// file argument being MASTER. wholePlan: --plan without --installation is taken too, for every
// installation of the plan. With more, the arguments after MASTER (every argument with --plan)
// go there instead of being refused: the bench's further ports.
Checked<MasterSource> MasterSourceFrom(const Line& line, bool wholePlan = false,
                                       QStringList* more = nullptr);

// The master a source names, as the commands go on with it.
struct SourcedMaster {
    setup::SetupImageBytes image{}; // a file's own bytes, or what `new master` makes of the plan
    QString name;                   // the file, or "PLAN (NAME)", for the messages
    QString note;                   // the installation's note in the plan; empty for a file
    QString installation;           // the installation's name in the plan; empty for a file
};
// Reads the master of source; nothing, after saying why, with code set: kFileError for a file or
// plan that cannot be read or a plan with faults (each said as PLAN:LINE:COLUMN: text), kUsage for
// an installation the plan does not have (its installations named).
std::optional<SourcedMaster> LoadMasterSource(const MasterSource& source, const QString& command,
                                              const Streams& streams, int& code);
// The same for a source that may name a whole plan: its installations' masters in the plan's
// order, or the one master.
std::optional<std::vector<SourcedMaster>> LoadMasterSources(const MasterSource& source,
                                                            const QString& command,
                                                            const Streams& streams, int& code);

// --system N, as commission and labels take it: help is the command's own words for it.
Option SystemOption(const QString& help);
// The units --system names, 0 for the master ("master" taken for 0 too), each once in the order
// given; empty: all.
Checked<std::vector<int>> SystemsFrom(const Line& line);

} // namespace cli
