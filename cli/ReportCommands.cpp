/*
 * Supplies two commands that read the journal: one lists its records, the other joins them with a
 * master image into an installation's report. Each pairs a Validate function, which turns the line
 * into a plain request or a usage error, with a Run function that does the work and returns the
 * exit code. Both Run functions fetch the journal through JournalRead and give up with kFileError
 * when it fails. A report then goes one of two ways by the file's suffix: CSV is built and written
 * here, PDF is passed as arguments to the window program.
 */
#include "cli/ReportCommands.h"

#include "cli/Files.h"
#include "cli/Front.h"
#include "cli/PlanCommands.h"

#include "link/Bootstrap.h"
#include "setup/CommissioningRecord.h"
#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/JournalText.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

namespace cli {

namespace {

// What the journal says when it cannot be read: "dinsetup: REASON" on standard error.
bool JournalRead(const QString& folder, setup::JournalContent& content, const Streams& streams) {
    // Read's result replaces whatever content held, error included, so a caller may use the
    // records only after a true return. Damaged lines are counted in content.skipped and do not by
    // themselves fail the read.
    content = setup::Journal(folder).Read();
    if (content.error.isEmpty())
        return true;
    streams.err(Utf8Line(QStringLiteral("dinsetup: %1").arg(content.error)));
    return false;
}

// journal [--json]

struct JournalRequest {
    bool json = false;
};

Checked<JournalRequest> ValidateJournal(const Line& line) {
    return JournalRequest{line.IsSet(QStringLiteral("json"))};
}

int RunJournal(const JournalRequest& request, Context& context) {
    const QString folder = comlink::JournalFolder();
    setup::JournalContent content;
    if (!JournalRead(folder, content, context.streams))
        return kFileError;
    if (request.json) {
        context.streams.out(setup::JournalRecordsJson(content.records, folder));
    } else {
        // The loop keeps the order Read returned and sorts nothing, so the newest-first order the
        // help promises has to come from there. An empty journal writes an empty array.
        QByteArray lines;
        for (const setup::JournalRecord& record : content.records)
            lines += Utf8Line(setup::JournalListLine(record));
        context.streams.out(lines);
    }
    // As the window's list says it, where a script's output is not disturbed by it.
    if (content.skipped == 1)
        context.streams.err(Utf8Line(QStringLiteral("dinsetup: 1 beskadiget linje sprunget over")));
    else if (content.skipped > 1)
        context.streams.err(Utf8Line(
            QStringLiteral("dinsetup: %1 beskadigede linjer sprunget over").arg(content.skipped)));
    // Skipped lines give a remark but no failure: the readable records were listed, so the exit
    // code is still kDone.
    return kDone;
}

// report MASTER [--since DATE] [--technician NAME] -o FILE.pdf|FILE.csv

struct ReportRequest {
    // Its file is empty when the master comes from a plan; RunReport then saves the image to a
    // file of its own for the PDF.
    MasterSource master;
    QString output;
    bool pdf = false;
    QDate since; // invalid: every record
    QString technician;
};

Checked<ReportRequest> ValidateReport(const Line& line) {
    ReportRequest request;
    Checked<MasterSource> source = MasterSourceFrom(line);
    if (const auto* error = std::get_if<UsageError>(&source))
        return *error;
    request.master = std::get<MasterSource>(source);
    request.output = line.Value(QStringLiteral("output"));
    if (request.output.isEmpty())
        return UsageError{QStringLiteral("-o FILE is needed: the report to write, .pdf or .csv")};
    // suffix() is what follows the last dot, here in lower case: site.v2.PDF gives pdf, while a
    // name without a dot gives an empty suffix and is refused below.
    const QString suffix = QFileInfo(request.output).suffix().toLower();
    if (suffix != QLatin1String("pdf") && suffix != QLatin1String("csv"))
        return UsageError{QStringLiteral("-o %1: the report is written as FILE.pdf or FILE.csv")
                              .arg(request.output)};
    request.pdf = suffix == QLatin1String("pdf");
    if (line.IsSet(QStringLiteral("since"))) {
        const QString text = line.Value(QStringLiteral("since"));
        // An unreadable date has to be refused: an invalid since means every record, so a mistyped
        // date would otherwise silently widen the report to the whole journal.
        request.since = setup::ParseReportDate(text);
        if (!request.since.isValid())
            return UsageError{
                QStringLiteral("--since %1: a date is yyyy-mm-dd or dd-mm-yyyy, e.g. 2026-01-05")
                    .arg(text)};
    }
    request.technician = line.Value(QStringLiteral("technician"));
    return request;
}

int RunReport(const ReportRequest& request, Context& context) {
    const Streams& streams = context.streams;
    int loadCode = kDone;
    const std::optional<SourcedMaster> master =
        LoadMasterSource(request.master, QStringLiteral("report"), streams, loadCode);
    if (!master)
        return loadCode;
    const setup::SetupImageBytes& file = master->image;
    // Only whether MasterOf succeeds counts here; the check comes before the two ways part, so
    // neither a PDF nor a CSV is begun from an image it refuses.
    if (!MasterOf(master->name, file, streams))
        return kFileError;
    const QString folder = comlink::JournalFolder();
    setup::JournalContent journal;
    if (!JournalRead(folder, journal, streams))
        return kFileError;
    if (request.pdf) {
        // The PDF is the window's to draw (Qt Gui), which the command line does not load: the
        // window program renders the same report with the same writer as "Udskriv rapport…",
        // without a window, and says itself what went wrong.
        // A plan's master goes to it as the setup file new would make of it.
        QTemporaryDir planned;
        QString masterFile = request.master.file;
        if (masterFile.isEmpty()) {
            // The temporary directory is deleted when planned goes out of scope at the end of this
            // block, so the file stays in place until RunWindowJob has returned.
            masterFile = planned.filePath(QStringLiteral("master.eep"));
            if (!planned.isValid() || !Save(masterFile, file, streams))
                return kFileError;
        }
        QStringList arguments{QStringLiteral("--write-report"),   request.output,
                              QStringLiteral("--report-master"),  masterFile,
                              QStringLiteral("--report-journal"), folder};
        // The date is passed in one fixed form however it was typed: 05-01-2026 goes on as
        // 2026-01-05.
        if (request.since.isValid())
            arguments << QStringLiteral("--report-since")
                      << request.since.toString(QStringLiteral("yyyy-MM-dd"));
        if (!request.technician.isEmpty())
            arguments << QStringLiteral("--report-technician") << request.technician;
        const int code = RunWindowJob(arguments);
        // The window program could not be started at all: the file was not written.
        return code == 1 ? kFileError : code;
    }
    const setup::InstallationReport report = setup::MakeInstallationReport(
        setup::CommissioningPlan::ForImage(file), journal, request.since, request.technician);
    const QByteArray csv = setup::InstallationReportCsv(report);
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves an earlier report as it was. The chain stops at the first failure, and a short write
    // counts as one because the count must equal csv.size().
    QSaveFile out(request.output);
    if (!out.open(QIODevice::WriteOnly) || out.write(csv) != csv.size() || !out.commit()) {
        streams.err(FileErrorText(request.output, out.errorString()));
        return kFileError;
    }
    return kDone;
}

} // namespace

// The option names must match the strings the Validate functions ask the line for. The two master
// options are picked from MasterSourceOptions by position, so that list must keep them first and
// second.
std::vector<Command> ReportCommands() {
    return {
        {.name = QStringLiteral("journal"),
         .arguments = QStringLiteral("[--json]"),
         .summary = QStringLiteral(
             "List the journal's records, newest first, one a line as the window's \"Journal…\" "
             "lists them: local time, what was done and how it ended (a check with its verdict, "
             "\"Kontrol: ens ✓\" or \"Kontrol: forskel ✗\"), port, the unit's line."),
         .options = {{{QStringLiteral("json")},
                      {},
                      QStringLiteral("the records as a JSON array, one object a record")}},
         .execute = Execute(ValidateJournal, RunJournal),
         .rank = 12},
        {.name = QStringLiteral("report"),
         .arguments = QStringLiteral("MASTER|--plan PLAN --installation NAME [--since DATE] "
                                     "[--technician NAME] -o FILE"),
         .summary = QStringLiteral(
             "Write the record of MASTER's installation from the journal, as the window's "
             "\"Udskriv rapport…\" does: each unit's final state, the installation's pairs, "
             "interval and notes, the technician, and every attempt as an appendix. FILE.pdf is "
             "a PDF, FILE.csv a CSV file for a Danish spreadsheet (UTF-8 with a byte-order "
             "mark, \";\" between fields). With --plan and --installation the master is that "
             "installation of an installation plan (see plan)."),
         .options = {{{QStringLiteral("since")},
                      QStringLiteral("DATE"),
                      QStringLiteral("only the records from DATE on (yyyy-mm-dd or dd-mm-yyyy)")},
                     {{QStringLiteral("technician")},
                      QStringLiteral("NAME"),
                      QStringLiteral("the technician's name on the report")},
                     OutputOption(QStringLiteral("the report to write: FILE.pdf or FILE.csv "
                                                 "(needed)")),
                     MasterSourceOptions()[0],
                     MasterSourceOptions()[1]},
         .files = -1,
         .execute = Execute(ValidateReport, RunReport),
         .rank = 13},
    };
}

} // namespace cli
