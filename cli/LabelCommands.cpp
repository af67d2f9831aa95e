/*
 * Turns a labels command line into one job for the window program. ValidateLabels checks the words
 * and fills a LabelsRequest; RunLabels then loads the masters, checks each of them and builds the
 * argument list that RunWindowJob hands over. Masters out of a plan travel as setup files in a
 * temporary folder, which has to outlive the window program's run. A master or system that is
 * refused ends the command before that program is started.
 */
#include "cli/LabelCommands.h"

#include "cli/Files.h"
#include "cli/Front.h"
#include "cli/PlanCommands.h"

#include "setup/CommissioningRecord.h"
#include "setup/Installation.h"
#include "setup/LabelSheets.h"
#include "setup/SetupText.h"

#include <QDate>
#include <QFileInfo>
#include <QTemporaryDir>

namespace cli {

namespace {

// labels MASTER|--plan PLAN [--installation NAME] -o FILE.pdf [--sheet SHEET] [--name NAME]
//        [--system N]... [--date DATE]

struct LabelsRequest {
    // Holds a master file or a plan, and RunLabels tells the two apart by whether its file is
    // empty.
    MasterSource master;
    QString output;
    QString sheet;
    QString name; // empty: the installation's name in the plan, or the master file's base name
    // Empty when --system was not given; 0 stands for the master.
    std::vector<int> systems;
    QDate date; // invalid: today
};

// "a, b or c".
QString SheetsText() {
    // Needs at least two names: takeLast may not be called on an empty list, and a single name
    // would come out with only "or" before it.
    QStringList names = setup::LabelSheetNames();
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// The first fault found is the one reported, so the order of the checks decides the answer to a
// line with several faults.
Checked<LabelsRequest> ValidateLabels(const Line& line) {
    LabelsRequest request;
    // With true, --plan may stand without --installation and then means every installation of the
    // plan.
    Checked<MasterSource> source = MasterSourceFrom(line, true);
    if (const auto* error = std::get_if<UsageError>(&source))
        return *error;
    request.master = std::get<MasterSource>(source);
    request.output = line.Value(QStringLiteral("output"));
    if (request.output.isEmpty())
        return UsageError{QStringLiteral("-o FILE.pdf is needed: the labels' PDF to write")};
    // The suffix is what follows the last dot, in either case: labels.v2.PDF passes,
    // labels.pdf.bak does not.
    if (QFileInfo(request.output).suffix().toLower() != QLatin1String("pdf"))
        return UsageError{
            QStringLiteral("-o %1: the labels are written as FILE.pdf").arg(request.output)};
    // The first entry of LabelSheets is the default, so the order of that list matters; the help
    // of --sheet names the default too and has to agree with it.
    request.sheet = line.IsSet(QStringLiteral("sheet")) ? line.Value(QStringLiteral("sheet"))
                                                        : setup::LabelSheets().front().name;
    if (setup::FindLabelSheet(request.sheet) == nullptr)
        return UsageError{QStringLiteral("--sheet %1: the sheets are %2")
                              .arg(setup::QuotedLine(request.sheet), SheetsText())};
    if (line.IsSet(QStringLiteral("name"))) {
        // A name of blanks alone becomes empty here and is refused by the next check.
        request.name = line.Value(QStringLiteral("name")).simplified();
        if (request.name.isEmpty())
            return UsageError{QStringLiteral("--name may not be empty: the labels' codes name "
                                             "the installation")};
        // One name over a whole plan would put the same name on the labels of every installation.
        // With a master file the plan is empty and --name is accepted.
        if (!request.master.plan.isEmpty() && request.master.installation.isEmpty())
            return UsageError{QStringLiteral("--name names one installation: give --installation "
                                             "too, or leave --name out for the plan's own "
                                             "names")};
    }
    Checked<std::vector<int>> systems = SystemsFrom(line);
    if (const auto* error = std::get_if<UsageError>(&systems))
        return *error;
    request.systems = std::get<std::vector<int>>(systems);
    if (line.IsSet(QStringLiteral("date"))) {
        const QString text = line.Value(QStringLiteral("date"));
        // An unreadable date has to be refused here, because RunLabels takes an invalid date to
        // mean today.
        request.date = setup::ParseReportDate(text);
        if (!request.date.isValid())
            return UsageError{
                QStringLiteral("--date %1: a date is yyyy-mm-dd or dd-mm-yyyy, e.g. 2026-01-05")
                    .arg(text)};
    }
    return request;
}

int RunLabels(const LabelsRequest& request, Context& context) {
    const Streams& streams = context.streams;
    int loadCode = kDone;
    const std::optional<std::vector<SourcedMaster>> masters =
        LoadMasterSources(request.master, QStringLiteral("labels"), streams, loadCode);
    // The reason has been said by now, and loadCode tells an unreadable source from an
    // --installation the plan does not have.
    if (!masters)
        return loadCode;
    // The PDF is the window's to draw (Qt Gui), which the command line does not load: the window
    // program draws the same labels with the same code as "Udskriv etiketter…", without a window,
    // and says itself what went wrong. A plan's masters go to it as the setup files new would
    // make of them.
    QTemporaryDir planned;
    QStringList arguments{QStringLiteral("--write-labels"),
                          request.output,
                          QStringLiteral("--labels-sheet"),
                          request.sheet,
                          QStringLiteral("--labels-date"),
                          (request.date.isValid() ? request.date : QDate::currentDate())
                              .toString(QStringLiteral("yyyy-MM-dd"))};
    for (std::size_t i = 0; i < masters->size(); ++i) {
        const SourcedMaster& master = (*masters)[i];
        // Only the verdict is used: MasterOf says itself why an image is no master, and the setup
        // it returns is dropped.
        if (!MasterOf(master.name, master.image, streams))
            return kFileError;
        // The numbers of --system go to the window program once for all masters, so each master
        // must have them: with installations of 3 and 2 systems, --system 3 is refused at the
        // second. The master's 0 passes for any of them.
        const int systems = int(setup::CommissioningPlan::ForImage(master.image).Systems().size());
        for (const int n : request.systems) {
            if (n > systems)
                return RefuseRun(QStringLiteral("--system %1: %2 has systems 1 to %3")
                                     .arg(n)
                                     .arg(master.name)
                                     .arg(systems),
                                 QStringLiteral("labels"), streams);
        }
        QString file = request.master.file;
        if (file.isEmpty()) {
            // Numbered by position, the first being master-1.eep, so that two installations cannot
            // meet on one file name and the characters of their names do not matter to the file
            // system.
            file = planned.filePath(QStringLiteral("master-%1.eep").arg(i + 1));
            if (!planned.isValid() || !Save(file, master.image, streams))
                return kFileError;
        }
        // The plan's name comes before the file's, which keeps the temporary master-1 off the
        // labels. For a master file only the last suffix is cut: site.v2.eep gives site.v2.
        const QString name = !request.name.isEmpty()          ? request.name
                             : !master.installation.isEmpty() ? master.installation
                                                              : QFileInfo(file).completeBaseName();
        arguments << QStringLiteral("--labels-master") << file << QStringLiteral("--labels-name")
                  << name;
    }
    // Added after the loop, once for the whole run and not for each master.
    for (const int n : request.systems)
        arguments << QStringLiteral("--labels-system") << QString::number(n);
    // Waits for the window program to end. The files in planned must exist until then; the folder
    // is removed when this function returns.
    const int code = RunWindowJob(arguments);
    // The window program could not be started at all: the file was not written.
    return code == 1 ? kFileError : code;
}

} // namespace

// Each option ValidateLabels reads has to be listed here under the same long name. The two entries
// of MasterSourceOptions(true) are --plan and --installation, in that order.
std::vector<Command> LabelCommands() {
    return {
        {.name = QStringLiteral("labels"),
         .arguments = QStringLiteral("MASTER|--plan PLAN [--installation NAME] -o FILE.pdf "
                                     "[--sheet SHEET] [--name NAME] [--system N]... [--date DATE]"),
         .summary = QStringLiteral(
             "Write the labels of MASTER's installation as a PDF to print, as the window's "
             "\"Udskriv etiketter…\" does: a label per unit (the master, then each system's "
             "slave) with the installation's name, the unit's role, its pair or the master's "
             "pairs, the master's interval, the setup's fingerprint, the date and a QR code "
             "that holds DINSETUP1;installation;pairs;role;fingerprint. The name is the master "
             "file's name without its suffix unless --name gives one. With --plan the labels of "
             "every installation of an installation plan (see plan), each with its name in the "
             "plan; with --installation of that one only. An existing FILE is replaced, as "
             "report replaces it."),
         .options = {OutputOption(QStringLiteral("the labels' PDF to write (needed)")),
                     {{QStringLiteral("sheet")},
                      QStringLiteral("SHEET"),
                      QStringLiteral("a4-3x8: A4, 3 x 8 labels of 70 x 37 mm (the default);\n"
                                     "a4-2x7: A4, 2 x 7 labels of 99 x 38 mm;\n"
                                     "62x29: a label printer's 62 x 29 mm labels, one a page")},
                     {{QStringLiteral("name")},
                      QStringLiteral("NAME"),
                      QStringLiteral("the installation's name on the labels and in their codes")},
                     SystemOption(QStringLiteral("only system N's slave (0 or 'master': the "
                                                 "master);\nmay be repeated")),
                     {{QStringLiteral("date")},
                      QStringLiteral("DATE"),
                      QStringLiteral("the date on the labels (yyyy-mm-dd or dd-mm-yyyy); "
                                     "today\nwithout it")},
                     MasterSourceOptions(true)[0],
                     MasterSourceOptions(true)[1]},
         .files = -1,
         .execute = Execute(ValidateLabels, RunLabels),
         .rank = 14},
    };
}

} // namespace cli
