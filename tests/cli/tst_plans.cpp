// Installation plans on the command line, run as a script runs them: the built dinsetup as a child
// process without a display. plan check's faults and exit codes, plan list against a journal of
// earlier work, plan files against what new and slave-of make of the same values, commission and
// report taking their master from a plan, and the setup's fingerprint where the commands print it.

#include "setup/ImageBytes.h"
#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/SetupText.h"
#include "support/FileBytes.h"
#include "support/ProcessResult.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The text of a failed QVERIFY2: exit code and both streams, so that a child process's failure can
// be read from the test log alone. The two streams go in through one arg call, which replaces %2
// and %3 in a single pass; with a call for each, a percent sign and digit in stdout could be taken
// for a place marker.
QString Show(const Result& r) {
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(r.code)
        .arg(QString::fromUtf8(r.out), QString::fromUtf8(r.err));
}

// Two installations as a Danish spreadsheet saves them (UTF-8 with a byte-order mark, ";", CRLF),
// their lines interleaved, and one whose name is no file name as it stands.
const QByteArray kPlan = "\xEF\xBB\xBF"
                         "Anlæg;Note;MASTER ID;SLAVE ID;Interval\r\n"
                         "Pumpestation Nord;Skab 4;NOR;K01;0:05:00\r\n"
                         "Syd/Øst;\"Mast \"\"B\"\"\";syd;a01;2:59:59\r\n"
                         "Pumpestation Nord;Skab 4;NOR;K02;0:05:00\r\n"
                         "Pumpestation Nord;Skab 4;NOR;K03;0:05:00\r\n";

// The values of "Pumpestation Nord" in kPlan, built without reading the plan: the three NOR pairs
// and 0, 5, 0 for the interval 0:05:00. The tests compare what the plan gives with what this
// gives, so a change to one needs the same change to the other.
setup::Setup Nor() {
    return setup::Setup{
        setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}, 0, 5, 0};
}

} // namespace

// Each test drives the built program through Run and judges it by exit code, streams and files
// left behind. The setup library is called directly only to make input or expected values, such as
// journal records, images and the fingerprint.
class TestPlans : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    // Run makes the same folder the working directory, so a bare "plan.csv" among the arguments
    // and Path("plan.csv") in the test are one file.
    QString Path(const QString& name) const { return dir_->filePath(name); }
    // Lies under the XDG_DATA_HOME that Run sets, so the test and the child process share one
    // journal: list writes records here for the child to read, and commissionFromPlan reads back
    // what the child wrote.
    QString JournalFolder() const { return Path(QStringLiteral("data/dinsetup/journal")); }

    // Starts the program anew for each call, so that nothing carries over between two runs but the
    // files in the temporary folder.
    Result Run(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        // Both homes point into the temporary folder. The user's own settings and journal neither
        // affect the results nor get written to, and each test begins with an empty journal.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        env.insert(QStringLiteral("DINSETUP_TEST_CLOCK_SPEED"), QStringLiteral("50"));
        tool.setProcessEnvironment(env);
        tool.setWorkingDirectory(dir_->path());
        tool.setProgram(QStringLiteral(DINSETUP_EXE));
        tool.setArguments(arguments);
        tool.start();
        return Finish(tool, 60000);
    }

private slots:
    // Qt Test calls this before every test function and again before each data row. The assignment
    // deletes the previous folder with all it holds, so no row sees files or journal records of an
    // earlier one.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        PutFile(Path("plan.csv"), kPlan);
        // A plan a spreadsheet saved as Windows-1252 with ",", with three faults.
        PutFile(Path("bad.csv"), "Installation,MASTER ID,SLAVE ID,Interval\n"
                                 "Nord,NO,K01,0:05:00\n"
                                 "Nord,NOR,K01,3:00:00\n"
                                 "S\xF8,S\xD8,K01,\n");
        // Made from the library's image and not by running the tool's new command, so the tests
        // that read nor.eep don't depend on that command.
        PutFile(Path("nor.eep"), FromImage(setup::CollectImage(Nor())));
    }

    void check_data();
    void check();
    void usage_data();
    void usage();
    void list();
    void files();
    void commissionFromPlan();
    void reportFromPlan();
    void fingerprints();
};

void TestPlans::check_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    QTest::newRow("a plan without faults") << QStringList{"plan", "check", "plan.csv"} << 0
                                           << "plan.csv: 2 anlæg, 4 systemer; ingen fejl.\n"
                                           << "";
    QTest::newRow("every fault at its line and column")
        << QStringList{"plan", "check", "bad.csv"} << 4
        << "bad.csv:2:2: MASTER ID \"NO\" har 2 tegn (der skal være 3). Et ID er præcis 3 tegn, "
           "som findes i Windows-1252, f.eks. NOR.\n"
           "bad.csv:3:4: Interval \"3:00:00\" ligger uden for 0:00:00 til 2:59:59: timer 3, listen "
           "har 0 til 2. Skriv et interval fra 0:00:00 til 2:59:59.\n"
           "bad.csv:4:2: MASTER ID \"SØ\" har 2 tegn (der skal være 3). Et ID er præcis 3 tegn, "
           "som findes i Windows-1252, f.eks. NOR.\n"
        << "";
    // A plan that cannot be read gives the same exit code 4 as a faulty one, but the message goes
    // to stderr and stdout stays empty.
    QTest::newRow("no such file") << QStringList{"plan", "check", "gone.csv"} << 4 << ""
                                  << "dinsetup: gone.csv: File not found.\n";
}

void TestPlans::check() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);

    // The exit code is checked first, with both streams in the message, since a wrong code is
    // mostly explained by what the program said.
    const Result r = Run(arguments);
    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QCOMPARE(QString::fromUtf8(r.out), out);
    QCOMPARE(QString::fromUtf8(r.err), err);
}

void TestPlans::usage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");

    QTest::newRow("no sub-command") << QStringList{"plan"} << "say check, list or files";
    QTest::newRow("unknown sub-command")
        << QStringList{"plan", "show", "plan.csv"} << "'show': say check, list or files";
    QTest::newRow("no plan") << QStringList{"plan", "list"}
                             << "plan list needs an installation plan";
    QTest::newRow("two plans") << QStringList{"plan", "check", "plan.csv", "bad.csv"}
                               << "unexpected argument 'bad.csv'";
    QTest::newRow("--json of check")
        << QStringList{"plan", "check", "plan.csv", "--json"} << "--json is for plan list";
    QTest::newRow("files without a folder")
        << QStringList{"plan", "files", "plan.csv"} << "-o DIR is needed";
    // "X" is not in the plan either, so this row also fixes the order: the clash of MASTER and
    // --plan is told before the installation is looked up.
    QTest::newRow("both MASTER and a plan")
        << QStringList{"commission",     "nor.eep", "--plan",    "plan.csv",
                       "--installation", "X",       "--simulate"}
        << "give either MASTER or --plan with --installation, not both";
    // The one row that names r.csv as its output, which is what gives the check for that file at
    // the end of usage its meaning.
    QTest::newRow("a plan without its installation")
        << QStringList{"report", "--plan", "plan.csv", "-o", "r.csv"}
        << "--plan needs --installation NAME";
    QTest::newRow("neither")
        << QStringList{"commission", "--simulate"}
        << "a master setup file MASTER, or --plan PLAN --installation NAME, is needed";
    // The name must match in full: "Nord" does not find "Pumpestation Nord". Though the plan has
    // to be read to discover this, it counts as a usage error with exit code 2, unlike a fault in
    // the plan itself, which gives 4.
    QTest::newRow("an installation the plan does not have")
        << QStringList{"commission", "--plan",     "plan.csv", "--installation",
                       "Nord",       "--simulate", "--system", "1"}
        << "--installation \"Nord\": plan.csv has no such installation; it has "
           "\"Pumpestation Nord\" and \"Syd/Øst\"";
}

void TestPlans::usage() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);

    const Result r = Run(arguments);
    QVERIFY2(r.code == 2, qPrintable(Show(r)));
    // Only the start is compared, so each row holds just the telling part of the message; the
    // usage text that follows is checked by its command name, the row's first argument.
    QVERIFY2(r.err.startsWith("dinsetup: " + says.toUtf8()), qPrintable(Show(r)));
    QVERIFY2(r.err.contains("Usage: dinsetup " + arguments.first().toUtf8()), qPrintable(Show(r)));
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFileInfo::exists(Path("r.csv")));
}

// What the journal has of each unit, by the rule commission skips units by: a real unit's check
// counts, the simulated unit's only with --simulated.
void TestPlans::list() {
    // Units()[0] is the master and Units()[n] is system n, so the NOR installation has four units,
    // 0 to 3.
    const auto plan = setup::CommissioningPlan::ForImage(setup::CollectImage(Nor()));
    const setup::Journal journal(JournalFolder());
    // Appends to the journal directly, because a run of commission would record the present time
    // and the listing could not be compared with a fixed text.
    const auto record = [&](int unit, setup::JournalAction action, bool simulated) {
        setup::JournalRecord r;
        // Local time turned into UTC. The child inherits the time zone and shows local time, so
        // the listing reads 14:32 wherever the test runs.
        r.time = QDateTime(QDate(2020, 12, 16), QTime(14, 32)).toUTC();
        r.portName = QStringLiteral("COM1");
        r.details = plan.DetailsFor(plan.Units()[std::size_t(unit)], QString());
        r.details.simulated = simulated;
        r.action = action;
        r.image = plan.Units()[std::size_t(unit)].image;
        if (action == setup::JournalAction::Check)
            r.details.checkEqual = true;
        QVERIFY(journal.Append(r).written);
    };
    // The master and system 2 get real records and system 3 simulated ones, while system 1 gets
    // none. The plain listing therefore counts 2 of 4 units, and the one with --simulated 3 of 4.
    for (const int unit : {0, 2}) {
        record(unit, setup::JournalAction::Program, false);
        record(unit, setup::JournalAction::Check, false);
    }
    record(3, setup::JournalAction::Program, true);
    record(3, setup::JournalAction::Check, true);

    const Result r = Run({"plan", "list", "plan.csv"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    const QStringList lines = QString::fromUtf8(r.out).split('\n');
    QVERIFY2(lines.contains("Pumpestation Nord (Skab 4): interval 0:05:00, 2 af 4 enheder "
                            "kontrolleret"),
             qPrintable(Show(r)));
    QVERIFY2(lines.contains("  Master    NOR/K01 NOR/K02 NOR/K03  kontrolleret ✓ 16-12-2020 "
                            "14:32"),
             qPrintable(Show(r)));
    QVERIFY2(lines.contains("  System 1  NOR/K01                  ikke endnu"),
             qPrintable(Show(r)));
    // System 3 has been checked, but only in simulation, so without --simulated it reads the same
    // as system 1, which has no record at all.
    QVERIFY2(lines.contains("  System 3  NOR/K03                  ikke endnu"),
             qPrintable(Show(r)));
    // The doubled quotes of the CSV field come out as single ones, and the name keeps its slash
    // here, unlike in file names. Its 2 units are the master and the one system.
    QVERIFY2(lines.contains("Syd/Øst (Mast \"B\"): interval 2:59:59, 0 af 2 enheder kontrolleret"),
             qPrintable(Show(r)));

    const Result json = Run({"plan", "list", "plan.csv", "--json", "--simulated"});
    QVERIFY2(json.code == 0, qPrintable(Show(json)));
    const QJsonArray installations = QJsonDocument::fromJson(json.out).array();
    QCOMPARE(installations.size(), 2);
    const QJsonObject nord = installations.at(0).toObject();
    QCOMPARE(nord.value("installation").toString(), QStringLiteral("Pumpestation Nord"));
    QCOMPARE(nord.value("checked").toInt(), 3);
    QCOMPARE(nord.value("summary").toString(), QStringLiteral("3 af 4 enheder kontrolleret"));
    QStringList states;
    QList<int> planLines;
    // The units come master first, then the systems in plan order, so both lists can be compared
    // by position.
    for (const QJsonValue unit : nord.value("units").toArray()) {
        states << unit.toObject().value("state").toString();
        planLines << unit.toObject().value("line").toInt();
    }
    QCOMPARE(states, (QStringList{"checked", "notYet", "checked", "checked"}));
    QCOMPARE(planLines, (QList<int>{0, 2, 4, 5})); // the master has no line of its own

    // A plan with a fault lists nothing.
    const Result bad = Run({"plan", "list", "bad.csv"});
    // Here the faults go to stderr, as they are not the output asked for; with plan check the same
    // lines go to stdout.
    QVERIFY2(bad.code == 4 && bad.out.isEmpty() && bad.err.startsWith("bad.csv:2:2: "),
             qPrintable(Show(bad)));
}

// The files are byte for byte what new and slave-of make of the same values, and none is ever
// written over.
void TestPlans::files() {
    const Result r = Run({"plan", "files", "plan.csv", "-o", "out"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QStringList written = QDir(Path("out")).entryList(QDir::Files);
    // Sorts by character code, which puts capitals first: "-NOR-K01" comes before "-master". The
    // expected list is written in that order.
    written.sort();
    // The slash of "Syd/Øst" has become an underscore, as it would otherwise split the path, and
    // the IDs written "syd" and "a01" in the plan are in capitals.
    QCOMPARE(
        written,
        (QStringList{"Pumpestation Nord-NOR-K01-slave.eep", "Pumpestation Nord-NOR-K02-slave.eep",
                     "Pumpestation Nord-NOR-K03-slave.eep", "Pumpestation Nord-master.eep",
                     "Syd_Øst-SYD-A01-slave.eep", "Syd_Øst-master.eep"}));
    // Each written file's path, one a line.
    QCOMPARE(r.out.count('\n'), 6);

    // The order matters, since slave-of reads the master files made by the first two commands. The
    // NOR master is made without --interval, so the comparison below also requires the default of
    // new to equal the plan's 0:05:00.
    for (const QStringList& made :
         {QStringList{"new", "master", "NOR:K01", "NOR:K02", "NOR:K03", "-o", "nor-new.eep"},
          QStringList{"new", "master", "--interval", "2:59:59", "syd:a01", "-o", "syd-new.eep"},
          QStringList{"slave-of", "nor-new.eep", "2", "-o", "k02-new.eep"},
          QStringList{"slave-of", "syd-new.eep", "1", "-o", "a01-new.eep"}}) {
        const Result m = Run(made);
        QVERIFY2(m.code == 0, qPrintable(Show(m)));
    }
    for (const auto& [planned, made] :
         {std::pair{"out/Pumpestation Nord-master.eep", "nor-new.eep"},
          std::pair{"out/Syd_Øst-master.eep", "syd-new.eep"},
          std::pair{"out/Pumpestation Nord-NOR-K02-slave.eep", "k02-new.eep"},
          std::pair{"out/Syd_Øst-SYD-A01-slave.eep", "a01-new.eep"}}) {
        const QByteArray bytes = FileBytes(Path(QString::fromUtf8(planned)));
        QCOMPARE(bytes.size(), 128);
        // Compared as spaced hex so that a failure prints readable bytes.
        QCOMPARE(bytes.toHex(' '), FileBytes(Path(QString::fromUtf8(made))).toHex(' '));
    }

    // Again, with one file changed meanwhile: refused as a whole, the change kept.
    PutFile(Path("out/Syd_Øst-master.eep"), QByteArray(128, char(0x42)));
    // With one file missing and the others present, a command that wrote whatever it could before
    // stopping would bring this one back. The last check of the test shows that it does not.
    QFile::remove(Path("out/Pumpestation Nord-master.eep"));
    const Result again = Run({"plan", "files", "plan.csv", "-o", "out"});
    QVERIFY2(again.code == 4, qPrintable(Show(again)));
    QVERIFY2(again.err.contains("findes allerede: out/Pumpestation Nord-NOR-K01-slave.eep"),
             qPrintable(Show(again)));
    QCOMPARE(FileBytes(Path("out/Syd_Øst-master.eep")), QByteArray(128, char(0x42)));
    QVERIFY(!QFileInfo::exists(Path("out/Pumpestation Nord-master.eep")));
}

// commission takes the installation's master from the plan: the same installation on record as
// the master's file makes, with the plan's note.
void TestPlans::commissionFromPlan() {
    // The simulated unit is kept in unit.eep, which lets the test inspect its bytes afterwards and
    // a later run meet the same unit.
    const Result r = Run({"commission", "--plan", "plan.csv", "--installation", "Pumpestation Nord",
                          "--simulate=unit.eep", "--system", "2", "-q"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QVERIFY2(r.out.contains("System 2  NOR/K02                  programmeret og kontrolleret: ens"),
             qPrintable(Show(r)));
    const auto nor = setup::CommissioningPlan::ForImage(setup::CollectImage(Nor()));
    // System 2 is Units()[2], as index 0 is the master. Only bytes 0 to 117 are compared, the
    // range the fingerprint covers; the last ten of the 128 are left out.
    QCOMPARE(FileBytes(Path("unit.eep")).left(118).toHex(' '),
             FromImage(nor.Units()[2].image).left(118).toHex(' '));
    const std::vector<setup::JournalRecord> records =
        setup::Journal(JournalFolder()).Read().records;
    // One unit leaves two records, one for the programming and one for the check.
    QCOMPARE(records.size(), std::size_t(2));
    for (const setup::JournalRecord& record : records) {
        // The journal identifies the installation by its ID pairs, not by the plan's name
        // "Pumpestation Nord". That is how work begun from the plan is recognised from the
        // master's file, and the other way round.
        QCOMPARE(record.details.installation, QStringLiteral("NOR/K01 NOR/K02 NOR/K03"));
        QCOMPARE(record.details.note, QStringLiteral("Skab 4"));
        QCOMPARE(record.details.system, 2);
    }

    // The master's file finds the unit done, and so does the plan with --simulated.
    const Result again = Run({"commission", "nor.eep", "--simulate=unit.eep", "--system", "2"});
    QVERIFY2(again.code == 0 && again.err.contains("springes over"), qPrintable(Show(again)));
    const Result listed = Run({"plan", "list", "plan.csv", "--simulated"});
    QVERIFY2(listed.out.contains("1 af 4 enheder kontrolleret"), qPrintable(Show(listed)));

    // A plan with faults: nothing is sent, and the faults are said.
    const Result bad = Run({"commission", "--plan", "bad.csv", "--installation", "Nord",
                            "--simulate=unit2.eep", "--system", "1"});
    // The fault is on another line than the wanted installation's first, and it is still reported:
    // the plan's faults are not cut off at the first one.
    QVERIFY2(bad.code == 4 && bad.err.contains("bad.csv:3:4: Interval \"3:00:00\""),
             qPrintable(Show(bad)));
    // unit2.eep is a name no earlier run used, so its absence shows that the refused command did
    // not even create the simulated unit.
    QVERIFY(!QFileInfo::exists(Path("unit2.eep")));
}

// report of a plan's installation is the report of its master's file.
void TestPlans::reportFromPlan() {
    // Gives the journal something to report. Both reports are made after it, from the same
    // records.
    QVERIFY2(Run({"commission", "nor.eep", "--simulate=unit.eep", "--system", "1", "-q"}).code == 0,
             "commission failed");
    const Result fromFile = Run({"report", "nor.eep", "-o", "file.csv"});
    const Result fromPlan = Run({"report", "--plan", "plan.csv", "--installation",
                                 "Pumpestation Nord", "-o", "plan-report.csv"});
    QVERIFY2(fromFile.code == 0, qPrintable(Show(fromFile)));
    QVERIFY2(fromPlan.code == 0, qPrintable(Show(fromPlan)));
    const QByteArray csv = FileBytes(Path("plan-report.csv"));
    // Two reports without content would also be equal, so this first makes sure that the system is
    // in there.
    QVERIFY(csv.contains("NOR/K01"));
    QCOMPARE(csv, FileBytes(Path("file.csv")));
}

// show, check and identify print the fingerprint of bytes 0..117; show --json ends with it.
void TestPlans::fingerprints() {
    const QString print = setup::Fingerprint(setup::CollectImage(Nor()));
    // Fixes the printed form, two groups of four capital hex digits. The checks below compare with
    // the same function's result and would not notice a change of form.
    QVERIFY(
        QRegularExpression(QStringLiteral("^[0-9A-F]{4}-[0-9A-F]{4}$")).match(print).hasMatch());

    const Result shown = Run({"show", "nor.eep"});
    QVERIFY2(shown.out.endsWith(("\nFingeraftryk: " + print + "\n").toUtf8()),
             qPrintable(Show(shown)));
    const Result json = Run({"show", "--json", "nor.eep"});
    const QJsonObject object = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(object.value("fingerprint").toString(), print);
    // The number of top-level keys is part of what is tested: adding one to the output of show
    // --json means changing it here.
    QCOMPARE(object.keys().size(), 6);

    // Must come first: check and identify below read the unit that this leaves in unit.eep.
    QVERIFY(Run({"program", "nor.eep", "--simulate=unit.eep", "-q"}).code == 0);
    const Result checked = Run({"check", "nor.eep", "--simulate=unit.eep", "-q"});
    // Both places in the expected line are %1, so a single arg fills them with the same
    // fingerprint: file and unit must agree.
    QVERIFY2(checked.code == 0 &&
                 checked.out.endsWith(
                     QStringLiteral("Fingeraftryk: filen %1, enheden %1\n").arg(print).toUtf8()),
             qPrintable(Show(checked)));
    const Result identified = Run({"identify", "nor.eep", "--simulate=unit.eep", "-q"});
    QVERIFY2(identified.code == 0 &&
                 identified.out.endsWith(
                     QStringLiteral("\nFingeraftryk: enheden %1\n").arg(print).toUtf8()),
             qPrintable(Show(identified)));
}

QTEST_GUILESS_MAIN(TestPlans)
#include "tst_plans.moc"
