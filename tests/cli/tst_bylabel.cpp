// A unit held against its label, as the built dinsetup does it: the program as a child process
// without a display, against the simulated unit kept in a file. What it says, its exit code, what
// the journal keeps of the check, and a scanned text that is not one of our labels.

#include "link/SimUnit.h"
#include "setup/ImageBytes.h"
#include "setup/Installation.h"
#include "setup/InstallationPlan.h"
#include "setup/Journal.h"
#include "setup/JournalText.h"
#include "setup/Label.h"
#include "setup/SetupJson.h"
#include "setup/SetupText.h"
#include "setup/SetupValues.h"
#include "support/FileBytes.h"
#include "support/ProcessResult.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

QString Show(const Result& r) {
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(r.code)
        .arg(QString::fromUtf8(r.out), QString::fromUtf8(r.err));
}

const QString kName = QStringLiteral("Nordhavn P3");

// The installation the labels are printed for: two systems of NOR, the master at interval.
setup::CommissioningPlan Nordhavn(setup::Interval interval = {0, 5, 0}) {
    const setup::Parsed<setup::Setup> master =
        setup::MasterSetupFrom({{QStringLiteral("NOR"), QStringLiteral("K01")},
                                {QStringLiteral("NOR"), QStringLiteral("K02")}},
                               interval);
    if (!master)
        qFatal("bad fixture: %s", qPrintable(master.error));
    return setup::CommissioningPlan::ForShown(*master.value);
}

// The text of the label of unit (0 the master) of Nordhavn at interval.
QString LabelText(int unit, setup::Interval interval = {0, 5, 0}) {
    return setup::InstallationLabels(kName, Nordhavn(interval), QDate(2026, 12, 18), {unit})
        .front()
        .CodeText();
}

// The plan of Nordhavn at interval, as a Danish spreadsheet saves it, with the note "Skab 4".
QByteArray PlanCsv(const QString& interval = QStringLiteral("0:05:00")) {
    return QStringLiteral("Anlæg;Note;MASTER ID;SLAVE ID;Interval\r\n"
                          "Nordhavn P3;Skab 4;NOR;K01;%1\r\n"
                          "Nordhavn P3;Skab 4;NOR;K02;%1\r\n")
        .arg(interval)
        .toUtf8();
}

// What the unit holds: unit (0 the master) of Nordhavn at its planned interval.
QByteArray Held(int unit) {
    return FromImage(Nordhavn().Units()[std::size_t(unit)].image);
}

} // namespace

class TestByLabel : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    QString Path(const QString& name) const { return dir_->filePath(name); }
    QString JournalFolder() const { return Path(QStringLiteral("data/dinsetup/journal")); }

    Result Run(const QStringList& arguments) {
        QProcess tool;
        Prepare(tool, arguments);
        tool.setStandardInputFile(QProcess::nullDevice());
        tool.start();
        return Finish(tool, 60000);
    }

    void Prepare(QProcess& tool, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        env.insert(QStringLiteral("DINSETUP_TEST_CLOCK_SPEED"), QStringLiteral("50"));
        tool.setProcessEnvironment(env);
        tool.setWorkingDirectory(dir_->path());
        tool.setProgram(QStringLiteral(DINSETUP_EXE));
        tool.setArguments(arguments);
    }

    // Runs with standard input and standard error on a pseudo-terminal, as an operator at a
    // terminal: each answer is typed once the program asks its question (to connect a unit, or
    // whether to overwrite one). err: what the terminal shows.
    Result RunOnTerminal(const QStringList& arguments, const QByteArray& answer) {
        return RunOnTerminal(arguments, QList<QByteArray>{answer});
    }
    Result RunOnTerminal(const QStringList& arguments, const QList<QByteArray>& answers) {
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return Result{-3, {}, "openpty failed"};
        QProcess tool;
        Prepare(tool, arguments);
        tool.setChildProcessModifier([slave] {
            ::dup2(slave, STDIN_FILENO);
            ::dup2(slave, STDERR_FILENO);
        });
        tool.start();
        ::close(slave);
        QByteArray screen;
        qsizetype asked = 0;
        QSocketNotifier notifier(master, QSocketNotifier::Read);
        connect(&notifier, &QSocketNotifier::activated, this, [&] {
            char buffer[4096];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) {
                notifier.setEnabled(false);
                return;
            }
            screen.append(buffer, int(n));
            const qsizetype questions =
                screen.count("q stopper") + screen.count("lader enheden være");
            while (asked < questions && asked < answers.size()) {
                const QByteArray& answer = answers[asked++];
                if (::write(master, answer.constData(), size_t(answer.size())) != answer.size())
                    return;
            }
        });
        Result result = Finish(tool, 60000);
        ::fcntl(master, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            screen.append(buffer, int(n));
        ::close(master);
        result.err = screen;
        return result;
    }

    std::vector<setup::JournalRecord> Records() const {
        std::vector<setup::JournalRecord> records = setup::Journal(JournalFolder()).Read().records;
        std::reverse(records.begin(), records.end()); // oldest first
        return records;
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void checkAgainstLabel_data();
    void checkAgainstLabel();
    void checkAsJson();
    void labelNotOurs_data();
    void labelNotOurs();
    void replace_data();
    void replace();
    void replaceRefused_data();
    void replaceRefused();
    void replaceAsks_data();
    void replaceAsks();
    void replaceLeavesAnotherUnit_data();
    void replaceLeavesAnotherUnit();
};

void TestByLabel::checkAgainstLabel_data() {
    QTest::addColumn<QByteArray>("unit");   // what the unit holds
    QTest::addColumn<QString>("label");     // the label's text, as the scanner types it
    QTest::addColumn<int>("code");          // the exit code
    QTest::addColumn<QStringList>("lines"); // what the verdict says after the label's line

    const setup::CommissioningPlan plan = Nordhavn();
    const QString k01 = setup::Fingerprint(plan.Units()[1].image);
    const QString k02 = setup::Fingerprint(plan.Units()[2].image);
    const QString master = setup::Fingerprint(plan.Units()[0].image);

    QTest::newRow("equal, with the scanner's Enter")
        << Held(2) << LabelText(2) + QStringLiteral("\r\n") << 0
        << QStringList{QStringLiteral("Enheden holder præcis opsætningen på etiketten.")};
    QTest::newRow("another system's slave")
        << Held(1) << LabelText(2) << 1
        << QStringList{QStringLiteral("Enheden holder IKKE opsætningen på etiketten."),
                       QStringLiteral("Fingeraftryk: etiketten %1, enheden %2.").arg(k02, k01),
                       QStringLiteral("Par: etiketten NOR/K02, enheden NOR/K01.")};
    // The same pairs and role: only the fingerprint tells the master of another interval.
    const QString tenMinutes = setup::Fingerprint(Nordhavn({0, 10, 0}).Units()[0].image);
    QTest::newRow("the master's pairs at another interval")
        << Held(0) << LabelText(0, {0, 10, 0}) << 1
        << QStringList{
               QStringLiteral("Enheden holder IKKE opsætningen på etiketten."),
               QStringLiteral("Fingeraftryk: etiketten %1, enheden %2.").arg(tenMinutes, master)};
    QTest::newRow("a master against a slave's label")
        << Held(0) << LabelText(1) << 1
        << QStringList{QStringLiteral("Enheden holder IKKE opsætningen på etiketten."),
                       QStringLiteral("Fingeraftryk: etiketten %1, enheden %2.").arg(k01, master),
                       QStringLiteral("Rolle: etiketten slave, enheden master."),
                       QStringLiteral("Par: etiketten NOR/K01, enheden NOR/K01 NOR/K02.")};
}

// The unit is read and held against the label: the label's unit named, the verdict and what
// differs, and the exit code a check of a file gives; the journal keeps the check with its
// verdict and the label it was held against.
void TestByLabel::checkAgainstLabel() {
    QFETCH(QByteArray, unit);
    QFETCH(QString, label);
    QFETCH(int, code);
    QFETCH(QStringList, lines);
    PutFile(Path("unit.eep"), unit);

    const Result r =
        Run({"check", "--label", label, "--simulate=unit.eep", "-q", "--note", "tavle 4"});

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    const setup::LabelCode parsed = *setup::ParseLabelCode(label).value;
    const QStringList expected =
        QStringList{QStringLiteral("Etiketten angiver %1.").arg(parsed.Description())}
        << lines
        << QStringLiteral("Fingeraftryk: enheden %1").arg(setup::Fingerprint(ToImage(unit)));
    QCOMPARE(QString::fromUtf8(r.out), expected.join('\n') + '\n');
    QVERIFY(parsed.Description().contains(kName));

    const std::vector<setup::JournalRecord> records = Records();
    QCOMPARE(records.size(), std::size_t(1));
    const setup::JournalRecord& record = records.back();
    QCOMPARE(record.action, setup::JournalAction::Check);
    QCOMPARE(record.details.checkEqual, std::optional<bool>(code == 0));
    QCOMPARE(record.details.label, label.trimmed());
    QCOMPARE(record.details.note, QStringLiteral("tavle 4"));
    QCOMPARE(record.details.master, parsed.system == 0);
    QCOMPARE(record.details.system, parsed.system);
    QVERIFY(record.image);
    QCOMPARE(FromImage(*record.image), unit);
    // Nothing was programmed: the unit holds what it held.
    QCOMPARE(FileBytes(Path("unit.eep")), unit);
}

// --json: the label's fields, the unit's fingerprint and setup, and the verdict.
void TestByLabel::checkAsJson() {
    PutFile(Path("unit.eep"), Held(1));
    const QString label = LabelText(2);

    const Result r = Run({"check", "--label", label, "--simulate=unit.eep", "-q", "--json"});

    QVERIFY2(r.code == 1, qPrintable(Show(r)));
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(r.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(Show(r)));
    const QJsonObject fields = object.value("label").toObject();
    QCOMPARE(fields.value("text").toString(), label);
    QCOMPARE(fields.value("installation").toString(), kName);
    QCOMPARE(fields.value("system").toInt(), 2);
    QCOMPARE(fields.value("role").toString(), QStringLiteral("slave"));
    QCOMPARE(fields.value("pairs").toArray(), QJsonArray{QStringLiteral("NOR/K02")});
    QCOMPARE(fields.value("fingerprint").toString(),
             setup::Fingerprint(Nordhavn().Units()[2].image));
    const QJsonObject held = object.value("unit").toObject();
    QCOMPARE(held.value("fingerprint").toString(), setup::Fingerprint(ToImage(Held(1))));
    QCOMPARE(held.value("setup").toObject(),
             QJsonDocument::fromJson(setup::SetupJson(ToImage(Held(1)))).object());
    QCOMPARE(object.value("equal"), QJsonValue(false));
    QVERIFY(object.value("text").toString().contains("Par: etiketten NOR/K02, enheden NOR/K01."));

    // The journal's JSON names the label the check was held against.
    const Result journal = Run({"journal", "--json"});
    QVERIFY2(journal.code == 0, qPrintable(Show(journal)));
    const QJsonObject record = QJsonDocument::fromJson(journal.out).array().at(0).toObject();
    QCOMPARE(record.value("label").toString(), label);
    QCOMPARE(record.value("checkEqual"), QJsonValue(false));
}

void TestByLabel::labelNotOurs_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("reason"); // part of ParseLabelCode's reason, on standard error

    QTest::newRow("a text of another kind") << "4006381333931"
                                            << "is not a dinsetup label";
    QTest::newRow("typed on the wrong keyboard layout")
        << LabelText(2).replace(';', QStringLiteral("æ"))
        << "set the scanner to the PC's keyboard layout";
    QTest::newRow("a field short") << "DINSETUP1;Nordhavn P3;NOR/K02;S2"
                                   << "a label has 5 fields";
    QTest::newRow("empty") << ""
                           << "the label text is empty";
}

// A text that is not one of our labels is a usage error with the reason, before anything is
// sent: the unit is not asked for, and the journal has no record.
void TestByLabel::labelNotOurs() {
    QFETCH(QString, label);
    QFETCH(QString, reason);
    PutFile(Path("unit.eep"), Held(2));

    const Result r =
        Run({"check", "--label", label, "--simulate=unit.eep", "--trace", "trace.txt"});

    QVERIFY2(r.code == 2, qPrintable(Show(r)));
    QVERIFY2(QString::fromUtf8(r.err).contains(reason), qPrintable(Show(r)));
    QVERIFY2(!r.err.contains("Sluk og tænd"), qPrintable(Show(r)));
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFile::exists(Path("trace.txt")));
    QVERIFY(Records().empty());
}

namespace {

QByteArray Factory() {
    const comlink::SimUnit::MemoryBytes memory = comlink::SimUnit::FactoryMemory();
    return QByteArray(reinterpret_cast<const char*>(memory.data()), int(memory.size()));
}

// The broken unit's programming as commission recorded it, at 14:00 on 16 December 2020 local
// time, with the operator's note.
setup::JournalRecord Programming(int unit) {
    const setup::CommissioningPlan plan = Nordhavn();
    setup::JournalRecord record;
    record.time = QDateTime(QDate(2020, 12, 16), QTime(14, 0)).toUTC();
    record.portName = QStringLiteral("COM1");
    record.action = setup::JournalAction::Program;
    record.image = plan.Units()[std::size_t(unit)].image;
    record.details = plan.DetailsFor(plan.Units()[std::size_t(unit)], QStringLiteral("tavle 4"));
    return record;
}

} // namespace

void TestByLabel::replace_data() {
    QTest::addColumn<QStringList>("arguments"); // after "replace"
    QTest::addColumn<int>("unit");              // the unit replaced, 0 the master
    QTest::addColumn<QString>("found");         // where the setup came from, on standard error
    QTest::addColumn<QString>("note");          // the new records' note
    QTest::addColumn<QString>("hint");          // how to print the new label

    QTest::newRow("by its label, from the plan")
        << QStringList{"--label", LabelText(2), "--plan", "plan.csv"} << 2
        << "er taget fra plan.csv (Nordhavn P3)"
        << "Skab 4; erstatning"
        << "dinsetup labels --plan plan.csv --installation \"Nordhavn P3\" --system 2 -o "
           "etiket.pdf";
    QTest::newRow("the master by its place in the plan, with a note")
        << QStringList{"--plan",   "plan.csv", "--installation", "Nordhavn P3",
                       "--system", "master",   "--note",         "ny master"}
        << 0 << "er taget fra plan.csv (Nordhavn P3)"
        << "ny master; erstatning"
        << "dinsetup labels --plan plan.csv --installation \"Nordhavn P3\" --system 0 -o "
           "etiket.pdf";
    QTest::newRow("by its label, from the journal")
        << QStringList{"--label", LabelText(1)} << 1
        << "er taget fra journalens programmering " + setup::JournalTimeText(Programming(1).time)
        << "tavle 4; erstatning"
        << "dinsetup labels MASTER --name \"Nordhavn P3\" --system 1 -o etiket.pdf (MASTER: "
           "anlæggets masteropsætning)";
}

// A new unit in the broken one's place gets exactly the broken unit's setup, from the plan or the
// journal, and is checked; the journal keeps the broken unit's records and the new unit's
// programming and check, which say it is a replacement.
void TestByLabel::replace() {
    QFETCH(QStringList, arguments);
    QFETCH(int, unit);
    QFETCH(QString, found);
    QFETCH(QString, note);
    QFETCH(QString, hint);
    PutFile(Path("plan.csv"), PlanCsv());
    PutFile(Path("unit.eep"), Factory());
    // What the broken unit was given, and a later programming of another unit.
    const setup::Journal journal(JournalFolder());
    for (int n : {0, 1, 2}) {
        setup::JournalRecord record = Programming(n);
        QVERIFY(journal.Append(record).written);
    }

    const Result r = Run(QStringList{"replace", "--simulate=unit.eep", "-q", "--yes"} << arguments);

    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    const setup::SetupImageBytes expected = setup::ReadInstallationPlan(PlanCsv())
                                                .installations.front()
                                                .Plan()
                                                .Units()[std::size_t(unit)]
                                                .image;
    QCOMPARE(FileBytes(Path("unit.eep")).left(118), FromImage(expected).left(118));
    QVERIFY2(QString::fromUtf8(r.err).contains(found), qPrintable(Show(r)));
    QVERIFY2(QString::fromUtf8(r.out).endsWith(
                 QStringLiteral("Udskriv den nye enheds etiket: %1\n").arg(hint)),
             qPrintable(Show(r)));

    const std::vector<setup::JournalRecord> records = Records();
    QCOMPARE(records.size(), std::size_t(6));
    for (int n : {0, 1, 2})
        QCOMPARE(records[std::size_t(n)], [&] {
            setup::JournalRecord old = Programming(n);
            old.imageFile = records[std::size_t(n)].imageFile;
            return old;
        }());
    // The new unit read first, and what it held kept with its programming.
    const setup::JournalRecord& read = records[3];
    QCOMPARE(read.action, setup::JournalAction::Read);
    QCOMPARE(read.details.installation, Nordhavn().InstallationText());
    const setup::JournalRecord& programmed = records[4];
    const setup::JournalRecord& checked = records[5];
    QCOMPARE(programmed.details.held, Factory().left(118));
    QCOMPARE(programmed.action, setup::JournalAction::Program);
    QCOMPARE(checked.action, setup::JournalAction::Check);
    QCOMPARE(checked.details.checkEqual, std::optional<bool>(true));
    const setup::CommissioningPlan plan = Nordhavn();
    for (const setup::JournalRecord* record : {&programmed, &checked}) {
        QCOMPARE(record->details.note, note);
        QCOMPARE(record->details.system, unit);
        QCOMPARE(record->details.master, unit == 0);
        QCOMPARE(record->details.installation, plan.InstallationText());
        QCOMPARE(record->details.planned, FromImage(expected).left(118));
        QCOMPARE(record->details.label, arguments.first() == "--label" ? arguments[1] : QString());
    }
}

void TestByLabel::replaceRefused_data() {
    QTest::addColumn<QStringList>("arguments"); // after "replace"
    QTest::addColumn<bool>("recorded");         // the journal has the broken units' programmings
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said"); // on standard error

    // The plan's master at another interval than when its label was printed.
    QTest::newRow("a label whose fingerprint the plan no longer has")
        << QStringList{"--label", LabelText(0, {0, 10, 0}), "--plan", "plan.csv", "--yes"} << true
        << 1
        << "planens opsætning af Master (NOR/K01 NOR/K02) har fingeraftrykket " +
               setup::Fingerprint(Nordhavn().Units()[0].image) + ", etiketten " +
               setup::Fingerprint(Nordhavn({0, 10, 0}).Units()[0].image) +
               ": planen er ændret, siden etiketten blev udskrevet. Intet er sendt til enheden.";
    QTest::newRow("a label of an installation the plan does not have")
        << QStringList{"--label", QString(LabelText(2)).replace("Nordhavn P3", "Sydhavn"), "--plan",
                       "plan.csv", "--yes"}
        << true << 1
        << "plan.csv har intet anlæg \"Sydhavn\", som etiketten angiver; intet er sendt til "
           "enheden.";
    QTest::newRow("no record of the label in the journal")
        << QStringList{"--label", LabelText(0, {0, 10, 0}), "--yes"} << true << 4
        << "journalen har ingen fuldført programmering med etikettens opsætning (Master, "
           "fingeraftryk " +
               setup::Fingerprint(Nordhavn({0, 10, 0}).Units()[0].image) + ")";
    QTest::newRow("an empty journal") << QStringList{"--label", LabelText(2), "--yes"} << false << 4
                                      << "journalen har ingen fuldført programmering";
    QTest::newRow("no terminal to ask on")
        << QStringList{"--label", LabelText(2), "--plan", "plan.csv"} << true << 2
        << "without a terminal to ask on, --yes";
    QTest::newRow("not our label")
        << QStringList{"--label", "NOR/K02", "--yes"} << true << 2 << "is not a dinsetup label";
}

// Nothing is sent where the setup cannot be found for sure: the unit holds what it held, and
// the journal has nothing new.
void TestByLabel::replaceRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, recorded);
    QFETCH(int, code);
    QFETCH(QString, said);
    PutFile(Path("plan.csv"), PlanCsv());
    PutFile(Path("unit.eep"), Factory());
    if (recorded) {
        const setup::Journal journal(JournalFolder());
        for (int n : {0, 1, 2}) {
            setup::JournalRecord record = Programming(n);
            QVERIFY(journal.Append(record).written);
        }
    }

    const Result r = Run(QStringList{"replace", "--simulate=unit.eep"} << arguments);

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QVERIFY2(QString::fromUtf8(r.err).contains(said), qPrintable(Show(r)));
    QVERIFY2(!r.err.contains("Sluk og tænd"), qPrintable(Show(r)));
    QCOMPARE(FileBytes(Path("unit.eep")), Factory());
    QCOMPARE(Records().size(), std::size_t(recorded ? 3 : 0));
}

void TestByLabel::replaceAsks_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("programmed");
    QTest::newRow("Enter: the new unit is connected") << QByteArray("\n") << 0 << true;
    QTest::newRow("q: stop") << QByteArray("q\n") << 6 << false;
}

// On a terminal the operator is asked to connect the new unit, by name, before anything is sent.
void TestByLabel::replaceAsks() {
    QFETCH(QByteArray, answer);
    QFETCH(int, code);
    QFETCH(bool, programmed);
    PutFile(Path("plan.csv"), PlanCsv());
    PutFile(Path("unit.eep"), Factory());

    const Result r = RunOnTerminal(
        {"replace", "--label", LabelText(2), "--plan", "plan.csv", "--simulate=unit.eep"}, answer);

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QVERIFY2(r.err.contains("Tilslut den nye enhed til System 2 (NOR/K02) og tryk Enter; q "
                            "stopper"),
             qPrintable(Show(r)));
    const QByteArray slave = FromImage(Nordhavn().Units()[2].image).left(118);
    QCOMPARE(FileBytes(Path("unit.eep")).left(118) == slave, programmed);
    QCOMPARE(Records().size(), std::size_t(programmed ? 3 : 0));
    if (!programmed)
        QVERIFY2(r.err.contains("intet er sendt til enheden"), qPrintable(Show(r)));
}

void TestByLabel::replaceLeavesAnotherUnit_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<QByteArray>>("answers"); // on a terminal; none: without one
    QTest::addColumn<int>("code");

    QTest::newRow("without a terminal") << QStringList{"--yes"} << QList<QByteArray>{} << 6;
    QTest::newRow("without a terminal, --overwrite")
        << QStringList{"--yes", "--overwrite"} << QList<QByteArray>{} << 0;
    QTest::newRow("on a terminal, Enter leaves it")
        << QStringList{} << QList<QByteArray>{"\n", "\n"} << 6;
    QTest::newRow("on a terminal, j overwrites")
        << QStringList{} << QList<QByteArray>{"\n", "j\n"} << 0;
}

// The unit on the port is the installation's master, programmed and on record: the replacement is
// read first, and the master is not overwritten unless the operator says so.
void TestByLabel::replaceLeavesAnotherUnit() {
    QFETCH(QStringList, options);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(int, code);
    PutFile(Path("plan.csv"), PlanCsv());
    const QByteArray master = FromImage(Nordhavn().Units()[0].image);
    PutFile(Path("unit.eep"), master);
    const setup::Journal journal(JournalFolder());
    for (int n : {0, 2}) {
        setup::JournalRecord record = Programming(n);
        QVERIFY(journal.Append(record).written);
    }

    const QStringList line = QStringList{"replace", "--label",  LabelText(2),
                                         "--plan",  "plan.csv", "--simulate=unit.eep"} +
                             options;
    const Result r = answers.isEmpty() ? Run(line) : RunOnTerminal(line, answers);

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    const QString said = QString::fromUtf8(r.err + r.out);
    QVERIFY2(options.contains("--overwrite") ||
                 said.simplified().contains(
                     QStringLiteral("enheden holder allerede opsætningen for masteren i "
                                    "NOR/K01 NOR/K02 (tavle 4)"),
                     Qt::CaseInsensitive),
             qPrintable(said.right(600)));
    const std::vector<setup::JournalRecord> records = Records();
    QCOMPARE(records[2].action, setup::JournalAction::Read);
    if (code == 0) {
        QCOMPARE(FileBytes(Path("unit.eep")).left(118),
                 FromImage(Nordhavn().Units()[2].image).left(118));
        QCOMPARE(records.size(), std::size_t(5));
        QCOMPARE(records[3].details.held, master.left(118));
    } else {
        QCOMPARE(FileBytes(Path("unit.eep")), master);
        QCOMPARE(records.size(), std::size_t(3));
        QVERIFY2(said.contains(QStringLiteral("ikke gjort: enheden holder masteren")),
                 qPrintable(Show(r)));
    }
}

QTEST_GUILESS_MAIN(TestByLabel)
#include "tst_bylabel.moc"
