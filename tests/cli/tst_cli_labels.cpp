// dinsetup labels as a script runs it: the built program as a child process without a display,
// which has the window program draw the PDF. The codes read back from the rendered pages are the
// labels of the master file's or the plan's installations, with the name, units, sheet and date
// asked for; a line the command cannot take, a slave's file and a file that cannot be written
// write nothing.

#include "setup/ImageBytes.h"
#include "setup/Installation.h"
#include "setup/InstallationPlan.h"
#include "setup/Label.h"
#include "support/FileBytes.h"
#include "support/PdfCodes.h"
#include "support/PdfText.h"
#include "support/ProcessResult.h"

#include <QDate>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The code is filled in first and the two outputs together in one call, so a "%2" or "%3" that the
// program itself printed is not taken for a place to fill.
QString Show(const Result& r) {
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(r.code)
        .arg(QString::fromUtf8(r.out), QString::fromUtf8(r.err));
}

// Two installations, one with Danish letters and a "/" in its name.
const QByteArray kPlan = "\xEF\xBB\xBF"
                         "Anlæg;Note;MASTER ID;SLAVE ID;Interval\r\n"
                         "Pumpestation Nord;Skab 4;NOR;K01;0:05:00\r\n"
                         "Syd/Øst;Mast B;SYD;A01;2:59:59\r\n"
                         "Pumpestation Nord;Skab 4;NOR;K02;0:05:00\r\n"
                         "Pumpestation Nord;Skab 4;NOR;K03;0:05:00\r\n";

// The expected labels are built with this date and written() passes the same day as --date
// 2026-12-18; change both together or the codes no longer match.
const QDate kDate(2026, 12, 18);

// The same master and slave IDs as the plan's three NOR rows: a master and three slaves, thus four
// labels when no system is chosen.
setup::Setup Nor() {
    return setup::Setup{
        setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}, 0, 5, 0};
}

// Sorted so that the comparison does not hang on the order the labels are made in. Duplicates stay
// in the list, so a label printed twice is still a difference.
QStringList Codes(const std::vector<setup::UnitLabel>& labels) {
    QStringList codes;
    for (const setup::UnitLabel& label : labels)
        codes << label.CodeText();
    std::sort(codes.begin(), codes.end());
    return codes;
}

// The labels of the plan's installations as the window's dialog would make them.
QStringList PlanCodes(const QString& only, const QString& name, const std::vector<int>& systems) {
    const setup::InstallationPlanContent plan = setup::ReadInstallationPlan(kPlan);
    std::vector<setup::UnitLabel> labels;
    for (const setup::PlannedInstallation& installation : plan.installations) {
        // An empty name takes every installation; otherwise the whole name must match, letter case
        // included.
        if (!only.isEmpty() && installation.name != only)
            continue;
        // A given name replaces the plan's on the label, while the filter above still goes by the
        // plan's own. An empty list of systems gives the labels of all units.
        const auto its = setup::InstallationLabels(name.isEmpty() ? installation.name : name,
                                                   installation.Plan(), kDate, systems);
        labels.insert(labels.end(), its.begin(), its.end());
    }
    return Codes(labels);
}

} // namespace

// The tests share nothing but the folder, which is held by pointer so that init() can put a new
// one in its place.
class TestCliLabels : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    // The child runs inside the folder and is given bare names; the test process has another
    // working directory and needs the full path.
    QString Path(const QString& name) const { return dir_->filePath(name); }

    Result Run(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Removed from the copied environment, so that a desktop session or a platform chosen for
        // the test run itself does not reach the child and hide a need for a display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        // Settings and data go to the temporary folder, so the user's own neither affect the
        // result nor are changed by it.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        tool.setProcessEnvironment(env);
        // Bare names such as nor.eep resolve here, and the messages that quote them hold no
        // temporary path, so refused_data() can spell them out.
        tool.setWorkingDirectory(dir_->path());
        tool.setProgram(QStringLiteral(DINSETUP_EXE));
        tool.setArguments(arguments);
        tool.start();
        return Finish(tool, 60000);
    }

private slots:
    // Qt Test calls this before each test function and again for each data row, so no row sees a
    // file that an earlier one wrote.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        PutFile(Path("plan.csv"), kPlan);
        PutFile(Path("nor.eep"), FromImage(setup::CollectImage(Nor())));
        // A proper image of system 1's slave, K01, so the file is turned down for being a slave's
        // and not for being damaged.
        PutFile(Path("slave.eep"), FromImage(*setup::SlaveImage(Nor(), 1)));
    }

    void written_data();
    void written();
    void nameAndDateByDefault();
    void refused_data();
    void refused();
};

// The page count tells the sheets apart, which the codes alone cannot: four labels share one A4
// page, while 62x29 takes a page for each label.
void TestCliLabels::written_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<int>("pages");

    const std::vector<setup::UnitLabel> nor = setup::InstallationLabels(
        QStringLiteral("Nordhavn P3"), setup::CommissioningPlan::ForShown(Nor()), kDate);
    QTest::newRow("a master file, a name, A4 3 x 8")
        << QStringList{"labels", "nor.eep", "--name", "Nordhavn P3", "-o", "out.pdf"} << Codes(nor)
        << 1;
    // The option may be repeated; "master" is system 0, so the two arguments correspond to {0, 3}
    // and give two pages.
    QTest::newRow("a master file, two units, 62 x 29")
        << QStringList{"labels",   "nor.eep", "--name",  "Nordhavn P3", "--system", "master",
                       "--system", "3",       "--sheet", "62x29",       "-o",       "out.pdf"}
        << Codes(setup::InstallationLabels(QStringLiteral("Nordhavn P3"),
                                           setup::CommissioningPlan::ForShown(Nor()), kDate,
                                           {0, 3}))
        << 2;
    // Six is a master and three slaves for NOR plus a master and one slave for SYD. The SYD row
    // stands between the NOR rows, so splitting NOR there would add a second master label and make
    // seven.
    QTest::newRow("every installation of a plan, 62 x 29")
        << QStringList{"labels", "--plan", "plan.csv", "--sheet", "62x29", "-o", "out.pdf"}
        << PlanCodes({}, {}, {}) << 6;
    // The installation is looked up by its name in the plan and labelled with the new one. System
    // 1 alone leaves out the master, so one label remains.
    QTest::newRow("one installation of a plan, its first system, renamed, A4 2 x 7")
        << QStringList{"labels",     "--plan",   "plan.csv", "--installation", "Syd/Øst", "--name",
                       "Syd og Øst", "--system", "1",        "--sheet",        "a4-2x7",  "-o",
                       "out.pdf"}
        << PlanCodes(QStringLiteral("Syd/Øst"), QStringLiteral("Syd og Øst"), {1}) << 1;
}

// The codes on the pages are exactly the labels asked for; an existing file is replaced, as
// report replaces its own.
void TestCliLabels::written() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, codes);
    QFETCH(int, pages);
    if (const QString missing = MissingCodeReaders(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // These bytes are no PDF, so a command that left the old file in place would fail at
    // ReadPdfInfo below.
    PutFile(Path("out.pdf"), "an earlier file");

    const Result r = Run(arguments + QStringList{"--date", "2026-12-18"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QVERIFY2(r.out.isEmpty(), qPrintable(Show(r)));
    const std::optional<PdfInfo> info = ReadPdfInfo(Path("out.pdf"));
    QVERIFY(info);
    QCOMPARE(info->pages, pages);
    const std::optional<QStringList> read = PdfCodes(Path("out.pdf"));
    QVERIFY(read);
    QCOMPARE(*read, codes);
}

// Without --name a master file's labels are named after the file, without --date they carry
// today's date.
void TestCliLabels::nameAndDateByDefault() {
    if (const QString missing = MissingCodeReaders(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // One system gives one label, hence a single page whose text can be searched for the date.
    const Result r = Run({"labels", "nor.eep", "--system", "1", "-o", "out.pdf"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    const QDate today = QDate::currentDate();
    const std::optional<QStringList> read = PdfCodes(Path("out.pdf"));
    QVERIFY(read);
    QCOMPARE(*read,
             Codes(setup::InstallationLabels(
                 QStringLiteral("nor"), setup::CommissioningPlan::ForShown(Nor()), today, {1})));
    const QStringList text = PdfPages(Path("out.pdf"));
    // Checked before text[0] is used below.
    QCOMPARE(text.size(), 1);
    // A run across midnight may print either day.
    QVERIFY2(text[0].contains(today.toString(QStringLiteral("dd-MM-yyyy"))) ||
                 text[0].contains(QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"))),
             qPrintable(text[0]));
}

// Code 2 stands for a mistake in the arguments, code 4 for a file that cannot be used or written.
// The text is only a part of what standard error must hold.
void TestCliLabels::refused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");

    QTest::newRow("no output") << QStringList{"labels", "nor.eep"} << 2
                               << "dinsetup: -o FILE.pdf is needed";
    QTest::newRow("not a PDF") << QStringList{"labels", "nor.eep", "-o", "out.txt"} << 2
                               << "dinsetup: -o out.txt: the labels are written as FILE.pdf";
    QTest::newRow("an unknown sheet")
        << QStringList{"labels", "nor.eep", "--sheet", "a5", "-o", "out.pdf"} << 2
        << "dinsetup: --sheet \"a5\": the sheets are a4-3x8, a4-2x7 or 62x29";
    // The name is a single space, which counts as empty.
    QTest::newRow("an empty name")
        << QStringList{"labels", "nor.eep", "--name", " ", "-o", "out.pdf"} << 2
        << "dinsetup: --name may not be empty";
    // Without --installation the plan's two installations would both get the one name.
    QTest::newRow("a name for a whole plan")
        << QStringList{"labels", "--plan", "plan.csv", "--name", "X", "-o", "out.pdf"} << 2
        << "dinsetup: --name names one installation";
    // 11 is outside what the option takes for any master; 4 in the next row is a valid number that
    // this file, with K01 to K03, has no system for.
    QTest::newRow("a system beyond ten")
        << QStringList{"labels", "nor.eep", "--system", "11", "-o", "out.pdf"} << 2
        << "dinsetup: --system takes 0 or 'master'";
    QTest::newRow("a system the master does not have")
        << QStringList{"labels", "nor.eep", "--system", "4", "-o", "out.pdf"} << 2
        << "dinsetup: --system 4: nor.eep has systems 1 to 3";
    QTest::newRow("a bad date") << QStringList{"labels",     "nor.eep", "--date",
                                               "2026-13-01", "-o",      "out.pdf"}
                                << 2 << "dinsetup: --date 2026-13-01: a date is yyyy-mm-dd";
    QTest::newRow("both MASTER and a plan")
        << QStringList{"labels", "nor.eep", "--plan", "plan.csv", "-o", "out.pdf"} << 2
        << "dinsetup: give either MASTER or --plan, not both";
    // "Nord" is only the end of "Pumpestation Nord"; a part of a name does not select an
    // installation.
    QTest::newRow("an installation the plan does not have")
        << QStringList{"labels", "--plan", "plan.csv", "--installation", "Nord", "-o", "out.pdf"}
        << 2 << "dinsetup: --installation \"Nord\": plan.csv has no such installation";
    QTest::newRow("a slave's file")
        << QStringList{"labels", "slave.eep", "-o", "out.pdf"} << 4
        << "dinsetup: slave.eep: filen er ikke en master, men en slave.";
    QTest::newRow("a missing file") << QStringList{"labels", "none.eep", "-o", "out.pdf"} << 4
                                    << "dinsetup: none.eep: File not found";
    // The folder is not created for the user. The expected text stops after the colon, so the
    // reason that follows is left open.
    QTest::newRow("a folder that is not there")
        << QStringList{"labels", "nor.eep", "-o", "mangler/out.pdf"} << 4
        << "dinsetup: mangler/out.pdf kan ikke skrives: ";
}

void TestCliLabels::refused() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, says);

    const Result r = Run(arguments);
    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QVERIFY2(QString::fromUtf8(r.err).contains(says), qPrintable(Show(r)));
    // A mistake in the arguments must also bring the usage text; for code 4 its presence is not
    // checked.
    if (code == 2)
        QVERIFY2(r.err.contains("Usage: dinsetup labels"), qPrintable(Show(r)));
    QVERIFY(r.out.isEmpty());
    // All the output names used in the rows are checked whichever row runs; the folder is new for
    // each, so a file found here came from this run.
    QVERIFY(!QFileInfo::exists(Path("out.pdf")));
    QVERIFY(!QFileInfo::exists(Path("out.txt")));
    QVERIFY(!QFileInfo::exists(Path("mangler/out.pdf")));
}

QTEST_MAIN(TestCliLabels)
#include "tst_cli_labels.moc"
