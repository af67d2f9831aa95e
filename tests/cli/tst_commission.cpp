// The command line for an installation, run as a script runs it: the built dinsetup as a child
// process without a display, against the simulated unit kept in a file between commands. Setups
// made from values against what the window collects, slaves derived from a master, the pairing
// checks of files and of a unit, commissioning from a terminal and from a script, and the checks
// that compare with exactly what the unit was to hold.

#include "link/SimUnit.h"
#include "setup/ImageBytes.h"
#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/SetupImage.h"
#include "setup/SetupText.h"
#include "setup/SetupValues.h"
#include "setup/UnitStatus.h"
#include "support/Bytes.h"
#include "support/FileBytes.h"
#include "support/PdfText.h"
#include "support/ProcessResult.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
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

setup::IdPair Pair(const char* master, const char* slave) {
    return setup::IdPair{QString::fromUtf8(master), QString::fromUtf8(slave)};
}

setup::Setup Master(std::vector<setup::IdPair> rows, int hour = 0, int min = 5, int sek = 0) {
    return setup::Setup{setup::Mode::Master, std::move(rows), hour, min, sek};
}

// The installation the tests commission: three systems of the master NOR.
setup::Setup Nor() {
    return Master({Pair("NOR", "K01"), Pair("NOR", "K02"), Pair("NOR", "K03")});
}

QByteArray Image(const setup::Setup& shown) {
    return Bytes(setup::CollectImage(shown));
}

QByteArray SlaveOf(const setup::Setup& master, int system) {
    return Bytes(*setup::SlaveImage(master, system));
}

// A master file whose interval the lists cannot show: the window sends 2:39:18.4 instead.
QByteArray ThreeHours() {
    QByteArray image = Image(Nor());
    image[setup::kIntervalHighByte] = char(0xD2); // 54000 × 0,2 s
    image[setup::kIntervalLowByte] = char(0xF0);
    return image;
}

QByteArray Factory() {
    return Bytes(comlink::SimUnit::FactoryMemory());
}

// What an earlier commissioning of one unit of nor.eep left in the journal.
struct Earlier {
    enum Kind {
        Checked,          // programmed, then checked equal
        Differs,          // programmed, then checked and found to hold something else
        Aborted,          // a programming stopped half-way
        SimulatedChecked, // programmed and checked equal, on the simulated unit
    };
    int unit = 0; // 0: the master, n: system n's slave
    Kind kind = Checked;
    int minute = 0; // at 14:minute on 16 December 2020, local time
};
using Earliers = std::vector<Earlier>;

// The journal's records of earlier, oldest first: each as commission would have made it.
std::vector<setup::JournalRecord> RecordsOf(const Earliers& earliers) {
    const auto plan = setup::CommissioningPlan::ForImage(ToImage(Image(Nor())));
    std::vector<setup::JournalRecord> records;
    for (const Earlier& earlier : earliers) {
        const setup::PlannedUnit& unit = plan.Units()[std::size_t(earlier.unit)];
        setup::JournalRecord record;
        record.time = QDateTime(QDate(2020, 12, 16), QTime(14, earlier.minute)).toUTC();
        record.portName = QStringLiteral("COM1");
        record.details = plan.DetailsFor(unit, QString());
        record.details.simulated = earlier.kind == Earlier::SimulatedChecked;
        record.action = setup::JournalAction::Program;
        record.image = unit.image;
        if (earlier.kind == Earlier::Aborted) {
            record.ending = setup::JournalEnding::Aborted;
            records.push_back(record);
            continue;
        }
        records.push_back(record);
        record.action = setup::JournalAction::Check;
        record.details.checkEqual = earlier.kind != Earlier::Differs;
        if (earlier.kind == Earlier::Differs)
            (*record.image)[setup::kProgrammedBytes.last] ^= 0x01;
        records.push_back(record);
    }
    return records;
}

} // namespace

Q_DECLARE_METATYPE(Earliers)

class TestCommission : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    QString Path(const QString& name) const { return dir_->filePath(name); }
    QString JournalFolder() const { return Path(QStringLiteral("data/dinsetup/journal")); }

    std::unique_ptr<QProcess> Start(const QStringList& arguments) {
        auto tool = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        env.insert(QStringLiteral("DINSETUP_TEST_CLOCK_SPEED"), QStringLiteral("50"));
        tool->setProcessEnvironment(env);
        tool->setWorkingDirectory(dir_->path());
        tool->setProgram(QStringLiteral(DINSETUP_EXE));
        tool->setArguments(arguments);
        return tool;
    }

    static Result Finish(QProcess& tool) { return ::Finish(tool, 60000); }

    Result Run(const QStringList& arguments) {
        auto tool = Start(arguments);
        tool->start();
        return Finish(*tool);
    }

    // Runs with standard input and standard error on a pseudo-terminal, as an operator at a
    // terminal: each answer is typed once the program asks for it. err: what the terminal shows.
    Result RunOnTerminal(const QStringList& arguments, const QList<QByteArray>& answers) {
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return Result{-3, {}, "openpty failed"};
        auto tool = Start(arguments);
        tool->setChildProcessModifier([slave] {
            ::dup2(slave, STDIN_FILENO);
            ::dup2(slave, STDERR_FILENO);
        });
        tool->setProcessChannelMode(QProcess::SeparateChannels);
        tool->start();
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
                screen.count("s springer over, q stopper") + screen.count("lader enheden være");
            while (asked < questions && asked < answers.size()) {
                const QByteArray& answer = answers[asked++];
                if (::write(master, answer.constData(), size_t(answer.size())) != answer.size())
                    return;
            }
        });
        Result result = Finish(*tool);
        // Whatever the terminal still holds.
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
        PutFile(Path("nor.eep"), Image(Nor()));
        PutFile(Path("k01.eep"), SlaveOf(Nor(), 1));
        PutFile(Path("k02.eep"), SlaveOf(Nor(), 2));
        PutFile(Path("k03.eep"), SlaveOf(Nor(), 3));
        PutFile(Path("swapped.eep"), Image(setup::SlaveSetup(Pair("K02", "NOR"))));
        PutFile(Path("other.eep"), Image(setup::SlaveSetup(Pair("SYD", "A01"))));
        PutFile(Path("threehours.eep"), ThreeHours());
        PutFile(Path("existing.eep"), QByteArray(128, char(0x42)));
        PutFile(Path("samepair.eep"), Image(Master({Pair("NOR", "K01"), Pair("NOR", "K01")})));
        PutFile(Path("sameslave.eep"), Image(Master({Pair("NOR", "K01"), Pair("SYD", "K01")})));
    }

    void newFromValues_data();
    void newFromValues();
    void newRefused_data();
    void newRefused();
    void slaveOf_data();
    void slaveOf();
    void pairs_data();
    void pairs();
    void identify_data();
    void identify();
    void commissionFromScript();
    void commissionOnTerminal_data();
    void commissionOnTerminal();
    void commissionRefused_data();
    void commissionRefused();
    void commissionAfterJournal_data();
    void commissionAfterJournal();
    void commissionUnreadableJournal();
    void commissionReadsFirst_data();
    void commissionReadsFirst();
    void duplicatesWhenTold();
    void changedByWindow();
    void checkAgainstFile();
    void simulatedUnitKept();
    void operatorLines_data();
    void operatorLines();
    void errors_data();
    void errors();
    void journalAndReport();
    void reportRefused_data();
    void reportRefused();
};

void TestCommission::newFromValues_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("image"); // what the window collects from the same values

    QTest::newRow("master, one pair, the window's interval")
        << QStringList{"new", "master", "NOR:K01"} << Image(Master({Pair("NOR", "K01")}));
    QTest::newRow("master, three pairs, 2:59:59")
        << QStringList{"new", "master", "--interval", "2:59:59", "NOR:K01", "NOR:K02", "SYD:K03"}
        << Image(Master({Pair("NOR", "K01"), Pair("NOR", "K02"), Pair("SYD", "K03")}, 2, 59, 59));
    QTest::newRow("master, 0:00:00, typed in lower case")
        << QStringList{"new", "master", "nor:k01", "--interval", "0:00:00"}
        << Image(Master({Pair("NOR", "K01")}, 0, 0, 0));
    std::vector<setup::IdPair> ten;
    QStringList tenArguments{"new", "master"};
    for (int i = 0; i < 10; ++i) {
        const QString slave = QStringLiteral("K%1").arg(i, 2, 10, QLatin1Char('0'));
        ten.push_back({QStringLiteral("NOR"), slave});
        tenArguments << QStringLiteral("NOR:") + slave;
    }
    QTest::newRow("master, ten pairs") << tenArguments << Image(Master(ten));
    QTest::newRow("master, a colon and Danish letters")
        << QStringList{"new", "master", "A:B:ÆØÅ"} << Image(Master({Pair("A:B", "ÆØÅ")}));
    QTest::newRow("slave") << QStringList{"new", "slave", "NOR:K02"}
                           << Image(setup::SlaveSetup(Pair("NOR", "K02")));
    QTest::newRow("master, the same pair twice, allowed")
        << QStringList{"new", "master", "--allow-duplicates", "NOR:K01", "NOR:K01"}
        << Image(Master({Pair("NOR", "K01"), Pair("NOR", "K01")}));
}

void TestCommission::newFromValues() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, image);

    const Result r = Run(arguments + QStringList{"-o", "existing.eep"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QCOMPARE(FileBytes(Path("existing.eep")).toHex(' '), image.toHex(' '));

    // The same setup through JSON, in the shape show prints it, gives the same bytes.
    auto show = Start({"show", "--json", "existing.eep"});
    show->setStandardOutputFile(Path("setup.json"));
    show->start();
    QCOMPARE(Finish(*show).code, 0);
    const QStringList allowed =
        arguments.filter(QStringLiteral("--allow-duplicates"), Qt::CaseSensitive);
    const Result json =
        Run(QStringList{"new", "--json", "setup.json", "-o", "fromjson.eep"} + allowed);
    QVERIFY2(json.code == 0, qPrintable(Show(json)));
    QCOMPARE(FileBytes(Path("fromjson.eep")).toHex(' '), image.toHex(' '));
}

void TestCommission::newRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");

    QTest::newRow("ID of two characters")
        << QStringList{"new", "master", "NO:K01"} << "MASTER ID \"NO\" has 2 characters";
    QTest::newRow("ID of four characters")
        << QStringList{"new", "slave", "NOR:K001"} << "SLAVE ID \"K001\" has 4 characters";
    QTest::newRow("no colon") << QStringList{"new", "slave", "NORK01"} << "NORK01";
    QStringList eleven{"new", "master"};
    for (int i = 0; i < 11; ++i)
        eleven << QStringLiteral("NOR:K%1").arg(i, 2, 10, QLatin1Char('0'));
    QTest::newRow("eleven pairs") << eleven << "at most 10 systems";
    QTest::newRow("interval of 3 hours")
        << QStringList{"new", "master", "--interval", "3:00:00", "NOR:K01"} << "hours 3";
    QTest::newRow("interval of 60 minutes")
        << QStringList{"new", "master", "--interval", "0:60:00", "NOR:K01"} << "minutes 60";
    QTest::newRow("interval not a time")
        << QStringList{"new", "master", "--interval", "soon", "NOR:K01"} << "--interval soon";
    QTest::newRow("not Windows-1252") << QStringList{"new", "slave", "NOR:KΩ1"} << "Windows-1252";
    QTest::newRow("slave with two pairs")
        << QStringList{"new", "slave", "NOR:K01", "NOR:K02"} << "exactly one pair";
    QTest::newRow("slave with an interval")
        << QStringList{"new", "slave", "--interval", "0:05:00", "NOR:K01"} << "no interval";
    QTest::newRow("master without pairs") << QStringList{"new", "master"} << "at least one pair";
    QTest::newRow("neither master nor slave")
        << QStringList{"new", "mester", "NOR:K01"} << "say master, slave or --json";
    QTest::newRow("JSON whose bytes disagree")
        << QStringList{"new", "--json", "bad.json"} << "bad.json: ";
    QTest::newRow("JSON with values as well")
        << QStringList{"new", "--json", "bad.json", "NOR:K01"} << "--json takes no other values";
    // Two slaves that could not be told apart: the installation could never be commissioned.
    QTest::newRow("the same pair twice")
        << QStringList{"new", "master", "NOR:K01", "NOR:K02", "NOR:K01"}
        << "systems 1 and 3 hold the same pair NOR:K01: their slaves could not be told apart "
           "(--allow-duplicates";
    QTest::newRow("the same SLAVE ID in two systems")
        << QStringList{"new", "master", "NOR:K01", "SYD:K01"}
        << "systems 1 and 2 hold the same SLAVE ID K01";
    QTest::newRow("the same pair twice, as JSON")
        << QStringList{"new", "--json", "samepair.json"} << "hold the same pair NOR:K01";
}

// A bad value is a usage error that says which and why, and no file is written.
void TestCommission::newRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    QByteArray json = "{\"mode\": \"slave\", \"rows\": [{\"masterId\": \"NOR\", \"slaveId\": "
                      "\"K01\"}], \"bytes\": [\"";
    json += QByteArray(128, char(0xFF)).toHex(' ').toUpper() + "\"]}";
    PutFile(Path("bad.json"), json);
    PutFile(Path("samepair.json"),
            "{\"mode\": \"master\", \"interval\": {\"hours\": 0, \"minutes\": 5, \"seconds\": 0}, "
            "\"rows\": [{\"masterId\": \"NOR\", \"slaveId\": \"K01\"}, {\"masterId\": \"NOR\", "
            "\"slaveId\": \"K01\"}]}");

    const Result r = Run(arguments + QStringList{"-o", "existing.eep"});

    QVERIFY2(r.code == 2, qPrintable(Show(r)));
    QVERIFY2(r.err.startsWith("dinsetup: ") && r.err.contains(says.toUtf8()), qPrintable(Show(r)));
    QVERIFY2(r.err.contains("Usage: dinsetup new"), qPrintable(Show(r)));
    QCOMPARE(FileBytes(Path("existing.eep")), QByteArray(128, char(0x42)));
}

void TestCommission::slaveOf_data() {
    QTest::addColumn<QString>("master");
    QTest::addColumn<QString>("system");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("image"); // the file afterwards
    QTest::addColumn<QString>("says");

    const setup::Setup withGap =
        Master({Pair("NOR", "K01"), Pair("NO", "K02"), Pair("SYD", "K03")});
    for (int n = 1; n <= 3; ++n)
        QTest::addRow("system %d", n)
            << "nor.eep" << QString::number(n) << 0 << SlaveOf(Nor(), n) << "";
    // The incomplete row is not a system: the unit's system 2 is the window's row 3.
    QTest::newRow("after an incomplete row") << "gap.eep"
                                             << "2" << 0 << SlaveOf(withGap, 2) << "";
    QTest::newRow("no system 4") << "nor.eep"
                                 << "4" << 2 << QByteArray(128, char(0x42))
                                 << "no system 4: the master setup has systems 1 to 3";
    QTest::newRow("not a number") << "nor.eep"
                                  << "two" << 2 << QByteArray(128, char(0x42))
                                  << "N is a system's number";
    QTest::newRow("a slave's file")
        << "k01.eep"
        << "1" << 4 << QByteArray(128, char(0x42)) << "k01.eep: filen er ikke en master";
}

// The slave of a system is what the window's system dialog derives: one function serves both.
void TestCommission::slaveOf() {
    QFETCH(QString, master);
    QFETCH(QString, system);
    QFETCH(int, code);
    QFETCH(QByteArray, image);
    QFETCH(QString, says);
    PutFile(Path("gap.eep"),
            Image(Master({Pair("NOR", "K01"), Pair("NO", "K02"), Pair("SYD", "K03")})));

    const Result r = Run({"slave-of", master, system, "-o", "existing.eep"});

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QVERIFY2(r.err.contains(says.toUtf8()), qPrintable(Show(r)));
    QCOMPARE(FileBytes(Path("existing.eep")).toHex(' '), image.toHex(' '));
}

void TestCommission::pairs_data() {
    QTest::addColumn<QStringList>("slaves");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("lines"); // each in the report

    QTest::newRow("each fits its own")
        << QStringList{"k01.eep", "k02.eep", "k03.eep"} << 0
        << QStringList{"k02.eep: system 2 (MASTER ID \"NOR\", SLAVE ID \"K02\").",
                       "I orden: hver slavefil passer præcis til sit eget system."};
    QTest::newRow("missing a system: the others fit")
        << QStringList{"k03.eep", "k01.eep"} << 0
        << QStringList{"Ingen fil til system 2.", "System 2 (MASTER ID \"NOR\", SLAVE ID \"K02\"): "
                                                  "ingen fil"};
    QTest::newRow("fits none") << QStringList{"k01.eep", "other.eep"} << 1
                               << QStringList{
                                      "other.eep: intet system (MASTER ID \"SYD\", SLAVE ID "
                                      "\"A01\").",
                                      "Ikke i orden."};
    QTest::newRow("swapped") << QStringList{"swapped.eep"} << 1
                             << QStringList{"swapped.eep: intet system (MASTER ID \"K02\", SLAVE "
                                            "ID \"NOR\"); MASTER ID og SLAVE ID er byttet om i "
                                            "forhold til system 2."};
    QTest::newRow("duplicate") << QStringList{"k01.eep", "k02.eep", "copy.eep"} << 1
                               << QStringList{"Flere filer til system 1.", "Ikke i orden."};
    QTest::newRow("the master given as a slave")
        << QStringList{"nor.eep"} << 1 << QStringList{"nor.eep: er en master, ikke en slave."};
}

void TestCommission::pairs() {
    QFETCH(QStringList, slaves);
    QFETCH(int, code);
    QFETCH(QStringList, lines);
    PutFile(Path("copy.eep"), SlaveOf(Nor(), 1));

    const Result r = Run(QStringList{"pairs", "nor.eep"} + slaves);

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    const QStringList report = QString::fromUtf8(r.out).split('\n');
    QCOMPARE(report.first(), QStringLiteral("Master nor.eep: 3 systemer."));
    for (const QString& line : lines)
        QVERIFY2(report.contains(line), qPrintable(line + "\n" + Show(r)));
    QCOMPARE(r.err, QByteArray());
}

void TestCommission::identify_data() {
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");

    QTest::newRow("the master") << Image(Nor()) << 0
                                << "Enheden er masteren og holder præcis det, der programmeres "
                                   "(byte 0–117).";
    QTest::newRow("slave of system 2")
        << SlaveOf(Nor(), 2) << 0
        << "Enheden er slave til system 2 (MASTER ID \"NOR\", SLAVE ID \"K02\"). Den holder "
           "præcis slavens opsætning (byte 0–117).";
    QTest::newRow("fits none") << Image(setup::SlaveSetup(Pair("SYD", "A01"))) << 1
                               << "Enheden passer ikke til noget system: den er slave med MASTER "
                                  "ID \"SYD\", SLAVE ID \"A01\".";
    QTest::newRow("swapped") << Image(setup::SlaveSetup(Pair("K03", "NOR"))) << 1
                             << "byttet om i forhold til system 3.";
    QTest::newRow("another master") << Factory() << 1
                                    << "Enheden er en master, men holder ikke det, der "
                                       "programmeres: 9 forskelle";
}

// The unit is read (here the simulated one, from its file) and placed in the installation.
void TestCommission::identify() {
    QFETCH(QByteArray, unit);
    QFETCH(int, code);
    QFETCH(QString, says);
    PutFile(Path("unit.eep"), unit);

    const Result r = Run({"identify", "nor.eep", "--simulate=unit.eep", "--note", "Skab 4", "-q"});

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QVERIFY2(r.out.contains(says.toUtf8()), qPrintable(Show(r)));
    QCOMPARE(FileBytes(Path("unit.eep")), unit);
    // On record as a read among the installation's units, so that its report lists it.
    const std::vector<setup::JournalRecord> records = Records();
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].action, setup::JournalAction::Read);
    QCOMPARE(records[0].details.installation, QStringLiteral("NOR/K01 NOR/K02 NOR/K03"));
    QCOMPARE(records[0].details.note, QStringLiteral("Skab 4"));
    // A repeated pair: the unit fits more than one system, which is not one unit's place.
    PutFile(Path("twice.eep"), Image(Master({Pair("NOR", "K01"), Pair("NOR", "K01")})));
    PutFile(Path("unit.eep"), SlaveOf(Nor(), 1));
    const Result twice = Run({"identify", "twice.eep", "--simulate=unit.eep", "-q"});
    QVERIFY2(twice.code == 1 && twice.out.startsWith("Enheden passer til flere systemer, 1 og 2"),
             qPrintable(Show(twice)));
}

// Without a terminal the units come from --system; each is programmed and checked, and the
// journal knows which unit of which installation each record is, and that the unit was simulated.
void TestCommission::commissionFromScript() {
    // One simulated unit stands for both: the operator says that it may be overwritten.
    const Result r = Run({"commission", "nor.eep", "--simulate=unit.eep", "--system", "master",
                          "--system", "2", "--note", "Skab 4", "--overwrite", "-q"});

    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QCOMPARE(FileBytes(Path("unit.eep")).left(118).toHex(' '),
             SlaveOf(Nor(), 2).left(118).toHex(' '));
    const QStringList out = QString::fromUtf8(r.out).split('\n');
    QVERIFY2(out.contains("Master (NOR/K01 NOR/K02 NOR/K03): Ingen forskel: det sendte og enheden "
                          "er ens i byte 0–117."),
             qPrintable(Show(r)));
    QVERIFY2(out.contains("Master    NOR/K01 NOR/K02 NOR/K03  programmeret og kontrolleret: ens"),
             qPrintable(Show(r)));
    QVERIFY2(out.contains("System 1  NOR/K01                  ikke valgt"), qPrintable(Show(r)));
    QVERIFY2(out.contains("System 2  NOR/K02                  programmeret og kontrolleret: ens"),
             qPrintable(Show(r)));

    // With the master on record, system 2's unit is read before it is programmed, and what it
    // held goes with the programming.
    const std::vector<setup::JournalRecord> records = Records();
    QCOMPARE(records.size(), std::size_t(5));
    const QList<std::pair<setup::JournalAction, int>> expected{{setup::JournalAction::Program, 0},
                                                               {setup::JournalAction::Check, 0},
                                                               {setup::JournalAction::Read, -1},
                                                               {setup::JournalAction::Program, 2},
                                                               {setup::JournalAction::Check, 2}};
    for (std::size_t i = 0; i < records.size(); ++i) {
        const setup::JournalRecord& record = records[i];
        QCOMPARE(record.action, expected[qsizetype(i)].first);
        const int system = std::max(expected[qsizetype(i)].second, 0);
        QCOMPARE(record.details.system, system);
        QCOMPARE(record.details.master, expected[qsizetype(i)].second == 0);
        QCOMPARE(record.details.installation, QStringLiteral("NOR/K01 NOR/K02 NOR/K03"));
        QCOMPARE(record.details.note, QStringLiteral("Skab 4"));
        QVERIFY(record.details.simulated);
        if (record.action == setup::JournalAction::Check)
            QCOMPARE(record.details.checkEqual, std::optional<bool>(true));
    }
    QCOMPARE(records[3].details.held, Image(Nor()).left(118));

    // A unit that holds something else than was sent: the summary says so, and so does the code.
    const Result wrong = Run({"commission", "nor.eep", "--simulate=unit.eep", "--system", "1",
                              "--simulate-wrong-block", "16", "--overwrite", "-q"});
    QVERIFY2(wrong.code == 1, qPrintable(Show(wrong)));
    QVERIFY2(wrong.out.contains("System 1  NOR/K01                  programmeret, men 1 forskel"),
             qPrintable(Show(wrong)));
    QCOMPARE(Records().back().details.checkEqual, std::optional<bool>(false));
}

void TestCommission::commissionOnTerminal_data() {
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<QStringList>("results"); // master, system 1, 2, 3
    QTest::addColumn<QByteArray>("unit");     // the simulated unit's bytes 0..117 afterwards
    QTest::addColumn<int>("code"); // 0 only when every unit was programmed and checked equal

    QTest::newRow("Enter each time")
        << QList<QByteArray>{"\n", "\n", "\n", "\n"}
        << QStringList{"programmeret og kontrolleret: ens", "programmeret og kontrolleret: ens",
                       "programmeret og kontrolleret: ens", "programmeret og kontrolleret: ens"}
        << SlaveOf(Nor(), 3) << 0;
    QTest::newRow("skip the master and system 2")
        << QList<QByteArray>{"s\n", "\n", "S\n", "\n"}
        << QStringList{"sprunget over", "programmeret og kontrolleret: ens", "sprunget over",
                       "programmeret og kontrolleret: ens"}
        << SlaveOf(Nor(), 3) << 6;
    QTest::newRow("stop after the master") << QList<QByteArray>{"\n", "x\n", "q\n"}
                                           << QStringList{"programmeret og kontrolleret: ens",
                                                          "ikke gjort", "ikke gjort", "ikke gjort"}
                                           << Image(Nor()) << 6;
    QTest::newRow("stop at once") << QList<QByteArray>{"q\n"}
                                  << QStringList{"ikke gjort", "ikke gjort", "ikke gjort",
                                                 "ikke gjort"}
                                  << Factory() << 6;
    QTest::newRow("skip every unit")
        << QList<QByteArray>{"s\n", "s\n", "s\n", "s\n"}
        << QStringList{"sprunget over", "sprunget over", "sprunget over", "sprunget over"}
        << Factory() << 6;
}

// At a terminal it asks before each unit and waits for the operator's answer.
void TestCommission::commissionOnTerminal() {
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QStringList, results);
    QFETCH(QByteArray, unit);
    QFETCH(int, code);

    // One simulated unit stands for every unit.
    const Result r =
        RunOnTerminal({"commission", "nor.eep", "--simulate=unit.eep", "--overwrite"}, answers);

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QVERIFY2(r.err.contains("Tilslut masteren (3 systemer) og tryk Enter; s springer over, q "
                            "stopper"),
             qPrintable(Show(r)));
    if (answers.size() == 4)
        QVERIFY2(r.err.contains("Tilslut slaven for system 2 (MASTER ID NOR, SLAVE ID K02) og tryk "
                                "Enter; s springer over, q stopper"),
                 qPrintable(Show(r)));
    const QStringList labels{"Master  ", "System 1", "System 2", "System 3"};
    const QStringList out = QString::fromUtf8(r.out).split('\n');
    for (int i = 0; i < 4; ++i) {
        const auto line = std::find_if(out.begin(), out.end(), [&](const QString& l) {
            return l.startsWith(labels[i]) && l.contains("  ");
        });
        QVERIFY2(line != out.end() && line->endsWith(results[i]), qPrintable(Show(r)));
    }
    QCOMPARE(FileBytes(Path("unit.eep")).left(118).toHex(' '), unit.left(118).toHex(' '));
}

void TestCommission::commissionRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");

    QTest::newRow("no terminal, no --system")
        << QStringList{"commission", "nor.eep", "--simulate"} << 2
        << "without a terminal to ask on, --system names the units";
    QTest::newRow("no such system")
        << QStringList{"commission", "nor.eep", "--simulate", "--system", "4"} << 2
        << "--system 4: nor.eep has systems 1 to 3";
    QTest::newRow("--system not a number")
        << QStringList{"commission", "nor.eep", "--simulate", "--system", "all"} << 2
        << "--system takes 0 or 'master'";
    QTest::newRow("a slave's file")
        << QStringList{"commission", "k01.eep", "--simulate", "--system", "1"} << 4
        << "k01.eep: filen er ikke en master";
    QTest::newRow("a file the window would change")
        << QStringList{"commission", "threehours.eep", "--simulate", "--system", "0"} << 4
        << "vinduet ville ændre filen";
    // Both slaves would be programmed with one pair and each checked "equal": refused before the
    // first unit, with the reason and the way to go on all the same.
    QTest::newRow("the same pair twice")
        << QStringList{"commission", "samepair.eep", "--simulate", "--system", "1", "--system", "2"}
        << 1
        << "dinsetup: samepair.eep: system 1 og 2 har det samme par NOR/K01, så deres slaver kan "
           "ikke skelnes fra hinanden; intet er sendt til enheden. Med --allow-duplicates";
    QTest::newRow("the same SLAVE ID in two systems")
        << QStringList{"commission", "sameslave.eep", "--simulate", "--system", "0"} << 1
        << "system 1 og 2 har det samme SLAVE ID K01";
}

void TestCommission::commissionRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, says);

    const Result r = Run(arguments);

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QVERIFY2(r.err.contains(says.toUtf8()), qPrintable(Show(r)));
    QVERIFY(Records().empty());
}

void TestCommission::commissionAfterJournal_data() {
    QTest::addColumn<Earliers>("earlier");
    QTest::addColumn<QStringList>("arguments"); // after "commission nor.eep"
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QList<int>>("asked");    // the units asked for, in order
    QTest::addColumn<QStringList>("told");    // what the run says first of each unit; "": not in it
    QTest::addColumn<QList<int>>("done");     // the units programmed and checked, in order
    QTest::addColumn<QStringList>("results"); // the summary: master, system 1, 2, 3
    QTest::addColumn<int>("code");

    // One simulated unit stands for every unit.
    const QStringList simulated{"--simulate=unit.eep", "--overwrite"};
    // A port that is not there: a run that opened it would end with exit code 3.
    const QStringList real{"--port", "/dev/dinsetup-test-none"};
    const QStringList enter(4, QStringLiteral("\n"));
    const QString ens = QStringLiteral("programmeret og kontrolleret: ens");
    const auto checkedAt = [](int minute) {
        return QStringLiteral("kontrolleret ✓ 16-12-2020 14:%1").arg(minute, 2, 10, QChar('0'));
    };
    const auto skipped = [&](int minute) {
        return QStringLiteral("allerede ") + checkedAt(minute) + QStringLiteral("; springes over");
    };
    const auto already = [&](int minute) {
        return QStringLiteral("allerede ") + checkedAt(minute);
    };
    using E = Earlier;

    QTest::newRow("master and system 1 checked: the rest is done")
        << Earliers{{0, E::Checked, 2}, {1, E::Checked, 12}} << simulated << true << enter
        << QList<int>{2, 3} << QStringList{skipped(2), skipped(12), "ikke endnu", "ikke endnu"}
        << QList<int>{2, 3} << QStringList{already(2), already(12), ens, ens} << 0;
    QTest::newRow("--redo does every unit")
        << Earliers{{0, E::Checked, 2}, {1, E::Checked, 12}} << simulated + QStringList{"--redo"}
        << true << enter << QList<int>{0, 1, 2, 3}
        << QStringList{checkedAt(2) + "; gøres igen (--redo)",
                       checkedAt(12) + "; gøres igen (--redo)", "ikke endnu", "ikke endnu"}
        << QList<int>{0, 1, 2, 3} << QStringList{ens, ens, ens, ens} << 0;
    const Earliers all{
        {0, E::Checked, 2}, {1, E::Checked, 12}, {2, E::Checked, 22}, {3, E::Checked, 32}};
    const QStringList allAlready{already(2), already(12), already(22), already(32)};
    QTest::newRow("every unit checked: nothing asked, nothing opened")
        << all << simulated << true << enter << QList<int>{}
        << QStringList{skipped(2), skipped(12), skipped(22), skipped(32)} << QList<int>{}
        << allAlready << 0;
    // The port would fail to open: the run never tries it.
    QTest::newRow("every unit checked on a real port")
        << all << real << true << enter << QList<int>{}
        << QStringList{skipped(2), skipped(12), skipped(22), skipped(32)} << QList<int>{}
        << allAlready << 0;
    QTest::newRow("a script's units checked")
        << all << simulated + QStringList{"--system", "3", "--system", "master"} << false
        << QStringList{} << QList<int>{} << QStringList{skipped(2), "", "", skipped(32)}
        << QList<int>{} << QStringList{already(2), "ikke valgt", "ikke valgt", already(32)} << 0;
    QTest::newRow("a difference and an abort are done again")
        << Earliers{{0, E::Differs, 1},
                    {1, E::Checked, 5},
                    {1, E::Aborted, 6},
                    {2, E::Checked, 7},
                    {3, E::Checked, 8}}
        << simulated << true << enter << QList<int>{0, 1}
        << QStringList{"forskel ✗ 16-12-2020 14:01", "afbrudt 16-12-2020 14:06", skipped(7),
                       skipped(8)}
        << QList<int>{0, 1} << QStringList{ens, ens, already(7), already(8)} << 0;
    QTest::newRow("a difference is redone by a script too")
        << Earliers{{2, E::Differs, 9}} << simulated + QStringList{"--system", "2", "-q"} << false
        << QStringList{} << QList<int>{} << QStringList{"", "", "", ""} << QList<int>{2}
        << QStringList{"ikke valgt", "ikke valgt", ens, "ikke valgt"} << 0;
    // The simulated unit's check says nothing of the real unit: it is asked for, and the port
    // that is not there ends the run.
    QTest::newRow("a simulated check does not count for a real run")
        << Earliers{{0, E::SimulatedChecked, 2}, {1, E::SimulatedChecked, 12}} << real << true
        << enter << QList<int>{0}
        << QStringList{"ikke endnu", "ikke endnu", "ikke endnu", "ikke endnu"} << QList<int>{}
        << QStringList{"programmering ikke fuldført", "ikke gjort", "ikke gjort", "ikke gjort"}
        << 3;
    QTest::newRow("a simulated check counts for a simulated run")
        << Earliers{{0, E::SimulatedChecked, 2}, {1, E::SimulatedChecked, 12}} << simulated << true
        << enter << QList<int>{2, 3}
        << QStringList{skipped(2), skipped(12), "ikke endnu", "ikke endnu"} << QList<int>{2, 3}
        << QStringList{already(2), already(12), ens, ens} << 0;
    QTest::newRow("a real check counts for a simulated run")
        << all << QStringList{"--simulate"} << true << enter << QList<int>{}
        << QStringList{skipped(2), skipped(12), skipped(22), skipped(32)} << QList<int>{}
        << allAlready << 0;
    // --no-journal keeps this run off record; what was done before is still known.
    QTest::newRow("--no-journal still reads it")
        << Earliers{{0, E::Checked, 2}, {1, E::Checked, 12}}
        << simulated + QStringList{"--no-journal"} << true << enter << QList<int>{2, 3}
        << QStringList{skipped(2), skipped(12), "ikke endnu", "ikke endnu"} << QList<int>{2, 3}
        << QStringList{already(2), already(12), ens, ens} << 0;
    // Done by the journal counts as done; one the operator skips does not.
    QTest::newRow("one checked, one skipped by the operator")
        << Earliers{{0, E::Checked, 2}} << simulated << true << QStringList{"s\n", "\n", "\n"}
        << QList<int>{1, 2, 3} << QStringList{skipped(2), "ikke endnu", "ikke endnu", "ikke endnu"}
        << QList<int>{2, 3} << QStringList{already(2), "sprunget over", ens, ens} << 6;
}

// Before it starts, commission says what the journal has of each unit of the run, by the window's
// system dialog's rule and in its words, and skips the units already checked: they are not asked
// for, and no conversation with them is recorded. Every unit checked, it opens no port at all.
void TestCommission::commissionAfterJournal() {
    QFETCH(Earliers, earlier);
    QFETCH(QStringList, arguments);
    QFETCH(bool, terminal);
    QFETCH(QStringList, answers);
    QFETCH(QList<int>, asked);
    QFETCH(QStringList, told);
    QFETCH(QList<int>, done);
    QFETCH(QStringList, results);
    QFETCH(int, code);

    const setup::Journal journal(JournalFolder());
    for (setup::JournalRecord& record : RecordsOf(earlier))
        QVERIFY(journal.Append(record).written);
    const std::size_t before = Records().size();

    const QStringList line = QStringList{"commission", "nor.eep"} + arguments;
    QList<QByteArray> typed;
    for (const QString& answer : answers)
        typed << answer.toUtf8();
    const Result r = terminal ? RunOnTerminal(line, typed) : Run(line);

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    const auto plan = setup::CommissioningPlan::ForImage(ToImage(Image(Nor())));
    const std::vector<setup::PlannedUnit>& units = plan.Units();
    // Asked for exactly those units, in order.
    QList<int> askedFor;
    QList<qsizetype> at;
    for (int i = 0; i < 4; ++i) {
        const qsizetype where = r.err.indexOf(units[std::size_t(i)].connectText.toUtf8());
        if (where >= 0) {
            askedFor << i;
            at << where;
        }
    }
    QVERIFY2(std::is_sorted(at.begin(), at.end()), qPrintable(Show(r)));
    QCOMPARE(askedFor, asked);

    const auto lineOf = [](const QByteArray& text, const QString& label) {
        for (QString l : QString::fromUtf8(text).split('\n')) {
            l.remove(QLatin1Char('\r'));
            if (l.startsWith(label + QStringLiteral("  ")))
                return l;
        }
        return QString();
    };
    const QStringList labels{"Master", "System 1", "System 2", "System 3"};
    for (int i = 0; i < 4; ++i) {
        const QString said = lineOf(r.err, labels[i]);
        if (told[i].isEmpty())
            QVERIFY2(said.isEmpty(), qPrintable(Show(r)));
        else
            QVERIFY2(said.endsWith(QStringLiteral("  ") + told[i]), qPrintable(Show(r)));
        QVERIFY2(lineOf(r.out, labels[i]).endsWith(QStringLiteral("  ") + results[i]),
                 qPrintable(Show(r)));
    }
    const bool allChecked = std::all_of(told.begin(), told.end(), [](const QString& text) {
        return text.isEmpty() || text.endsWith(QStringLiteral("; springes over"));
    });
    // Said when nothing is left to do, and only then (not at all with -q).
    QCOMPARE(r.err.contains("Hver enhed, kørslen skulle gøre, er allerede kontrolleret; intet er "
                            "sendt, og porten er ikke åbnet."),
             allChecked && told != QStringList(4, QString()));

    // The journal gained a read, a programming and a check of each unit done (the installation
    // has programmings on record: each unit is read first), and nothing else; nothing at all with
    // --no-journal.
    const std::vector<setup::JournalRecord> records = Records();
    QList<std::pair<setup::JournalAction, int>> added;
    for (std::size_t i = before; i < records.size(); ++i)
        added << std::pair{records[i].action, records[i].details.system};
    QList<std::pair<setup::JournalAction, int>> expected;
    for (const int unit : arguments.contains("--no-journal") ? QList<int>{} : done)
        expected << std::pair{setup::JournalAction::Read, 0}
                 << std::pair{setup::JournalAction::Program, unit}
                 << std::pair{setup::JournalAction::Check, unit};
    QCOMPARE(added, expected);
    // The simulated unit holds the last unit done; with none done it was never made.
    if (arguments.contains("--simulate=unit.eep")) {
        if (done.isEmpty())
            QVERIFY(!QFileInfo::exists(Path("unit.eep")));
        else
            QCOMPARE(FileBytes(Path("unit.eep")).left(118).toHex(' '),
                     Bytes(units[std::size_t(done.last())].image).left(118).toHex(' '));
    }
}

// A journal that cannot be read is said, and the run does every unit rather than trust nothing.
void TestCommission::commissionUnreadableJournal() {
    QVERIFY(QDir().mkpath(JournalFolder() + QStringLiteral("/journal.jsonl")));

    const Result r = Run({"commission", "nor.eep", "--simulate=unit.eep", "--system", "1", "-q"});

    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QVERIFY2(r.err.startsWith("dinsetup: Journalen ") && r.err.contains("kan ikke læses: ") &&
                 r.err.contains("Hver enhed gøres derfor, som var intet gjort.\n"),
             qPrintable(Show(r)));
    QVERIFY2(r.out.contains("System 1  NOR/K01                  programmeret og kontrolleret: ens"),
             qPrintable(Show(r)));
    QCOMPARE(FileBytes(Path("unit.eep")).left(118).toHex(' '),
             SlaveOf(Nor(), 1).left(118).toHex(' '));
}

void TestCommission::commissionReadsFirst_data() {
    QTest::addColumn<QList<QByteArray>>("answers"); // on a terminal; none: a script
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("results"); // system 1, system 2
    QTest::addColumn<QByteArray>("unit");     // what the unit holds afterwards
    QTest::addColumn<int>("code");

    const QString left = QStringLiteral("ikke gjort: enheden holder masteren i NOR/K01 NOR/K02 "
                                        "NOR/K03");
    const QString ens = QStringLiteral("programmeret og kontrolleret: ens");
    QTest::newRow("a script") << QList<QByteArray>{} << QStringList{} << QStringList{left, left}
                              << Image(Nor()) << 6;
    QTest::newRow("a script that says --overwrite")
        << QList<QByteArray>{} << QStringList{"--overwrite"} << QStringList{ens, ens}
        << SlaveOf(Nor(), 2) << 0;
    // Connect, leave it; connect, overwrite it.
    QTest::newRow("on a terminal") << QList<QByteArray>{"\n", "\n", "\n", "j\n"} << QStringList{}
                                   << QStringList{left, ens} << SlaveOf(Nor(), 2) << 6;
}

// The master programmed and checked, the cable not moved: every unit after it is read first, and
// the master is not programmed as a slave unless the operator says so.
void TestCommission::commissionReadsFirst() {
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QStringList, options);
    QFETCH(QStringList, results);
    QFETCH(QByteArray, unit);
    QFETCH(int, code);
    const Result master =
        Run({"commission", "nor.eep", "--simulate=unit.eep", "--system", "master", "-q"});
    QVERIFY2(master.code == 0, qPrintable(Show(master)));

    const QStringList line =
        QStringList{"commission", "nor.eep", "--simulate=unit.eep", "--system", "1",
                    "--system",   "2"} +
        options;
    const Result r = answers.isEmpty() ? Run(line) : RunOnTerminal(line, answers);

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QCOMPARE(FileBytes(Path("unit.eep")).left(118).toHex(' '), unit.left(118).toHex(' '));
    const QStringList out = QString::fromUtf8(r.out).split('\n');
    QVERIFY2(out.contains("System 1  NOR/K01                  " + results[0]), qPrintable(Show(r)));
    QVERIFY2(out.contains("System 2  NOR/K02                  " + results[1]), qPrintable(Show(r)));
    // Each unit read before anything was sent to it; a unit left alone has nothing more on record.
    const std::vector<setup::JournalRecord> records = Records();
    QCOMPARE(records[2].action, setup::JournalAction::Read);
    const auto programmings = std::count_if(records.begin(), records.end(), [](const auto& r) {
        return r.action == setup::JournalAction::Program;
    });
    QCOMPARE(int(programmings), 1 + int(results.count(QStringLiteral("programmeret og "
                                                                     "kontrolleret: ens"))));
    // The master is still checked in the journal's eyes only when nothing overwrote it.
    const Result listed = Run(
        {"commission", "nor.eep", "--simulate=unit.eep", "--system", "master", "--system", "3"});
    QVERIFY2(listed.err.contains(unit == Image(Nor()) ? "kontrolleret ✓" : "overskrevet"),
             qPrintable(Show(listed)));
}

// Told so, the same pair twice is made and commissioned: both slaves hold the one pair.
void TestCommission::duplicatesWhenTold() {
    const Result made =
        Run({"new", "master", "NOR:K01", "NOR:K01", "--allow-duplicates", "-o", "made.eep"});
    QVERIFY2(made.code == 0, qPrintable(Show(made)));
    QCOMPARE(FileBytes(Path("made.eep")), FileBytes(Path("samepair.eep")));

    const Result r = Run({"commission", "made.eep", "--simulate=unit.eep", "--system", "2",
                          "--allow-duplicates", "-q"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QCOMPARE(FileBytes(Path("unit.eep")).left(118).toHex(' '),
             SlaveOf(Master({Pair("NOR", "K01"), Pair("NOR", "K01")}), 2).left(118).toHex(' '));
}

// A file whose interval the lists cannot show is refused; with --as-window the unit gets what
// the window would send, and the check compares with exactly that.
void TestCommission::changedByWindow() {
    const Result refused = Run({"program", "threehours.eep", "--check", "--simulate=unit.eep"});
    QVERIFY2(refused.code == 4, qPrintable(Show(refused)));
    QCOMPARE(refused.out, QByteArray());
    QCOMPARE(QString::fromUtf8(refused.err),
             QStringLiteral("dinsetup: threehours.eep: vinduet ville ændre filen, før den sendes; "
                            "intet er sendt til enheden.\n"
                            "1 forskel mellem filen og vinduets udgave (byte 0–117):\n"
                            "Tid mellem tvangsuds.: filen 3:00:00 = 54000 × 0,2 s, timer vises "
                            "ikke (D2 F0), vinduets udgave 2:39:18 + 0,4 s = 47792 × 0,2 s "
                            "(BA B0)\n"
                            "Med --as-window sendes vinduets udgave, og kontrollen sammenligner "
                            "med den.\n"));
    QVERIFY(Records().empty());
    QVERIFY(!QFileInfo::exists(Path("unit.eep")));

    const Result sent =
        Run({"program", "threehours.eep", "--check", "--as-window", "--simulate=unit.eep", "-q"});
    QVERIFY2(sent.code == 0, qPrintable(Show(sent)));
    QCOMPARE(QString::fromUtf8(sent.out),
             QStringLiteral("Ingen forskel: det sendte (vinduets udgave af filen) og enheden er "
                            "ens i byte 0–117.\n"));
    const QByteArray unit = FileBytes(Path("unit.eep"));
    QCOMPARE(unit.mid(4, 2).toHex(' '), QByteArray("ba b0"));
    QCOMPARE(unit.left(118).toHex(' '),
             Bytes(setup::ProgrammedImage(ToImage(ThreeHours()))).left(118).toHex(' '));

    // And the file itself is not what the unit holds.
    const Result check = Run({"check", "threehours.eep", "--simulate=unit.eep", "-q"});
    QVERIFY2(check.code == 1, qPrintable(Show(check)));
    QVERIFY2(check.out.startsWith("1 forskel mellem filen og enheden (byte 0–117):\n"
                                  "Tid mellem tvangsuds.: filen 3:00:00"),
             qPrintable(Show(check)));
}

// check compares with the file's own bytes 0..117: bytes the window would not keep count.
void TestCommission::checkAgainstFile() {
    QByteArray odd = Factory();
    odd[0] = 0x12; // no field of the window keeps these
    odd[9] = 0x00;
    PutFile(Path("odd.eep"), odd);
    PutFile(Path("unit.eep"), Factory());

    const Result r = Run({"check", "odd.eep", "--simulate=unit.eep", "-q"});

    QVERIFY2(r.code == 1, qPrintable(Show(r)));
    QCOMPARE(QString::fromUtf8(r.out),
             QStringLiteral("2 forskelle mellem filen og enheden (byte "
                            "0–117):\n"
                            "Byte 0: filen 12, enheden FF\n"
                            "Byte 9: filen 00, enheden FF\n"
                            "Fingeraftryk: filen %1, enheden %2\n")
                 .arg(setup::Fingerprint(ToImage(odd)), setup::Fingerprint(ToImage(Factory()))));
    QCOMPARE(Records().back().details.checkEqual, std::optional<bool>(false));
}

// --simulate=FILE is one unit across commands; plain --simulate starts afresh each time.
void TestCommission::simulatedUnitKept() {
    const Result read = Run({"read", "--simulate=unit.eep", "-q", "-o", "read.eep"});
    QVERIFY2(read.code == 0, qPrintable(Show(read)));
    QCOMPARE(FileBytes(Path("unit.eep")), Factory()); // made from the built-in unit
    QCOMPARE(FileBytes(Path("read.eep")), Factory());

    const Result programmed = Run({"program", "k02.eep", "--simulate=unit.eep", "-q"});
    QVERIFY2(programmed.code == 0, qPrintable(Show(programmed)));
    const Result equal = Run({"check", "k02.eep", "--simulate=unit.eep", "-q"});
    QVERIFY2(equal.code == 0, qPrintable(Show(equal)));
    const QString k02 = setup::Fingerprint(ToImage(SlaveOf(Nor(), 2)));
    QCOMPARE(QString::fromUtf8(equal.out),
             QStringLiteral("Ingen forskel: filen og enheden er ens i byte 0–117.\n"
                            "Fingeraftryk: filen %1, enheden %1\n")
                 .arg(k02));
    const Result differs = Run({"check", "k03.eep", "--simulate=unit.eep", "-q"});
    QVERIFY2(differs.code == 1, qPrintable(Show(differs)));
    QVERIFY2(differs.out.startsWith("1 forskel mellem filen og enheden (byte 0–117):\n"
                                    "System 1, SLAVE ID: filen \"K03\""),
             qPrintable(Show(differs)));
    const Result fresh = Run({"check", "k02.eep", "--simulate", "-q"});
    QCOMPARE(fresh.code, 1);

    for (const setup::JournalRecord& record : Records())
        QVERIFY(record.details.simulated);

    // A file that cannot hold the unit is a file error before the unit is talked to.
    PutFile(Path("short.eep"), "too short");
    const Result shortFile = Run({"read", "--simulate=short.eep", "-q"});
    QVERIFY2(shortFile.code == 4 && shortFile.err.contains("short.eep: Read beyond end of file"),
             qPrintable(Show(shortFile)));
    const Result empty = Run({"read", "--simulate="});
    QVERIFY2(empty.code == 2 && empty.err.contains("--simulate= needs a file name"),
             qPrintable(Show(empty)));
}

void TestCommission::operatorLines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines"); // standard error, whole, to a file

    const QString program =
        QStringLiteral("Målestation programmeres: 20 af 20 blokke (enheden: DIN radiomodem SIM)");
    const QString read =
        QStringLiteral("Læser opsætningsdata: 128 af 128 byte (enheden: DIN radiomodem SIM)");
    QTest::newRow("program --check")
        << QStringList{"program", "k01.eep", "--check", "--simulate"}
        << QStringList{"Sluk og tænd enheden", program, "Sluk og tænd enheden", read};
    QTest::newRow("read") << QStringList{"read", "--simulate", "-o", "read.eep"}
                          << QStringList{"Sluk og tænd enheden", read};
    QTest::newRow("quiet") << QStringList{"program", "k01.eep", "--check", "--simulate", "-q"}
                           << QStringList{};
    // Never reached the unit: nothing to switch off and on.
    QTest::newRow("port error") << QStringList{"read", "--port", "/dev/dinsetup-test-none"}
                                << QStringList{"Error accessing specified device (Error: 2) ",
                                               "Enhed: /dev/dinsetup-test-none",
                                               "Enheden findes ikke. Er adapteren sat i? "
                                               "\"dinsetup ports\" viser de serielle enheder, der "
                                               "findes nu."};
}

// Standard error written to a log: each call to switch the unit off and on is a line of its own,
// as it happens, and each conversation ends with one line.
void TestCommission::operatorLines() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);

    auto tool = Start(arguments);
    tool->setStandardErrorFile(Path("log.txt"));
    tool->start();
    const Result r = Finish(*tool);

    QVERIFY2(r.code == 0 || arguments.contains("--port"), qPrintable(Show(r)));
    const QString log = QString::fromUtf8(FileBytes(Path("log.txt")));
    QCOMPARE(log.split('\n', Qt::SkipEmptyParts), lines);
    QVERIFY(!log.contains(QLatin1Char('\r')) && !log.contains(QLatin1Char('\x1b')));
}

void TestCommission::errors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("first"); // the first line of standard error

    QTest::newRow("mistyped command") << QStringList{"reed", "--simulate"} << 2
                                      << "dinsetup: ukendt kommando 'reed'; mente du 'read'?";
    QTest::newRow("mistyped, two letters off")
        << QStringList{"comission", "nor.eep"} << 2
        << "dinsetup: ukendt kommando 'comission'; mente du 'commission'?";
    QTest::newRow("nothing near") << QStringList{"xyzzy"} << 2
                                  << "dinsetup: ukendt kommando 'xyzzy'";
    QTest::newRow("a file given as the command")
        << QStringList{"nor.eep"} << 2 << "dinsetup: ukendt kommando 'nor.eep'";
    QTest::newRow("COM9") << QStringList{"read", "--port", "COM9"} << 2
                          << "dinsetup: --port COM9: there is no such port name here; --port takes "
                             "a device path (/dev/ttyUSB0), a name below /dev/serial/by-id (with "
                             "or without the folder), or COM1..COM4 as the window's port menu maps "
                             "them";
    QTest::newRow("com0") << QStringList{"check", "nor.eep", "--port", "com0"} << 2
                          << "dinsetup: --port com0: there is no such port name here; --port takes "
                             "a device path (/dev/ttyUSB0), a name below /dev/serial/by-id (with "
                             "or without the folder), or COM1..COM4 as the window's port menu maps "
                             "them";
    QTest::newRow("not a serial port") << QStringList{"read", "--port", "/dev/null", "-q"} << 3
                                       << "Error accessing specified device (Error: 25) ";
}

void TestCommission::errors() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, first);

    const Result r = Run(arguments);

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    const QStringList lines = QString::fromUtf8(r.err).split('\n');
    QCOMPARE(lines.first(), first);
    // The command line names its own way to the ports, never the window's menu.
    QVERIFY2(!r.err.contains("COMport"), qPrintable(Show(r)));
    if (code == 3)
        QVERIFY2(r.err.contains("\"dinsetup ports\" viser de serielle enheder"),
                 qPrintable(Show(r)));
    QCOMPARE(r.out, QByteArray());
}

// After a commissioning, journal lists its records as the window's list does (and as JSON with
// the same lines), and report writes the installation's record: one line per unit with its final
// state, as a CSV file a Danish spreadsheet opens and as a PDF the window program draws without a
// display.
void TestCommission::journalAndReport() {
    // Each unit a fresh one (the simulated unit's file made anew): read first, as the
    // installation has a unit on record, and programmed.
    for (const char* system : {"master", "2"}) {
        QFile::remove(Path("unit.eep"));
        const Result done = Run({"commission", "nor.eep", "--simulate=unit.eep", "--system", system,
                                 "--note", "Skab 4", "-q"});
        QVERIFY2(done.code == 0, qPrintable(Show(done)));
    }
    QFile::remove(Path("unit.eep"));
    const Result differs = Run({"commission", "nor.eep", "--simulate=unit.eep", "--system", "1",
                                "--simulate-wrong-block", "16", "-q"});
    QVERIFY2(differs.code == 1, qPrintable(Show(differs)));

    const Result list = Run({"journal"});
    QVERIFY2(list.code == 0 && list.err.isEmpty(), qPrintable(Show(list)));
    const QStringList lines = QString::fromUtf8(list.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 8);
    // Newest first: system 1's check that found the wrong block, with its verdict.
    QVERIFY2(lines[0].contains(QStringLiteral("   Kontrol: forskel ✗   ")), qPrintable(lines[0]));
    QVERIFY2(lines[3].contains(QStringLiteral("   Kontrol: ens ✓   ")), qPrintable(lines[3]));
    QVERIFY2(lines[4].contains(QStringLiteral("   Prog.   fuldført   ")), qPrintable(lines[4]));

    const Result json = Run({"journal", "--json"});
    QVERIFY2(json.code == 0, qPrintable(Show(json)));
    QJsonParseError error{};
    const QJsonArray records = QJsonDocument::fromJson(json.out, &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    std::vector<setup::JournalRecord> kept = Records();
    std::reverse(kept.begin(), kept.end()); // newest first, as listed
    QCOMPARE(records.size(), qsizetype(kept.size()));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject record = records[i].toObject();
        const setup::JournalRecord& expected = kept[std::size_t(i)];
        QCOMPARE(record.value("line").toString(), lines[i]);
        QCOMPARE(QDateTime::fromString(record.value("time").toString(), Qt::ISODateWithMs),
                 expected.time);
        QCOMPARE(record.value("action").toString(),
                 expected.action == setup::JournalAction::Check     ? "check"
                 : expected.action == setup::JournalAction::Program ? "program"
                                                                    : "read");
        QCOMPARE(record.value("system").toInt(), expected.details.system);
        QCOMPARE(record.value("installation").toString(), "NOR/K01 NOR/K02 NOR/K03");
        QCOMPARE(record.value("simulated").toBool(), true);
        QCOMPARE(record.value("checkEqual").isNull(), !expected.details.checkEqual.has_value());
        QVERIFY(QFile::exists(record.value("image").toString()));
        // The fingerprint of the bytes the record's own image file holds.
        const QByteArray held = FileBytes(record.value("image").toString());
        QCOMPARE(record.value("fingerprint").toString(), setup::Fingerprint(ToImage(held)));
        QVERIFY2(lines[i].contains("   " + record.value("fingerprint").toString() + "   "),
                 qPrintable(lines[i]));
    }
    QCOMPARE(records[0].toObject().value("checkEqual").toBool(true), false);
    QCOMPARE(records[3].toObject().value("note").toString(), "Skab 4");

    // The CSV file: a byte-order mark, ";", a line per unit with its final state.
    const Result csv = Run({"report", "nor.eep", "--technician", "Søren Ærø", "-o", "nor.csv"});
    QVERIFY2(csv.code == 0 && csv.out.isEmpty(), qPrintable(Show(csv)));
    const QByteArray bytes = FileBytes(Path("nor.csv"));
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList rows = QString::fromUtf8(bytes.mid(3)).split("\r\n");
    QVERIFY2(rows.contains("Tekniker;Søren Ærø"), qPrintable(rows.join('\n')));
    const qsizetype heading =
        rows.indexOf("Enhed;Par;Fingeraftryk;Status;Tid;Port;Enhedens linje;Simuleret");
    QVERIFY2(heading > 0, qPrintable(rows.join('\n')));
    const QString when = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d;[^;]+;[^;]+");
    // Each unit's fingerprint: that of the file's bytes it is programmed with.
    const auto print = [](const QByteArray& image) { return setup::Fingerprint(ToImage(image)); };
    const QStringList expected{
        "Master;NOR/K01 NOR/K02 NOR/K03;" + print(Image(Nor())) + ";kontrolleret ✓;" + when + ";ja",
        "System 1;NOR/K01;" + print(SlaveOf(Nor(), 1)) + ";forskel ✗;" + when + ";ja",
        "System 2;NOR/K02;" + print(SlaveOf(Nor(), 2)) + ";kontrolleret ✓;" + when + ";ja",
        "System 3;NOR/K03;" + print(SlaveOf(Nor(), 3)) + ";ikke gjort;;;;nej",
    };
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QString row = rows.value(heading + 1 + i);
        QVERIFY2(QRegularExpression("^" + expected[i] + "$").match(row).hasMatch(),
                 qPrintable(row + " against " + expected[i]));
    }
    QCOMPARE(rows.value(heading + 5), QString());

    // From tomorrow on there is nothing on record (the date in the other form taken).
    const QString tomorrow = QDate::currentDate().addDays(1).toString("dd-MM-yyyy");
    const Result later = Run({"report", "nor.eep", "--since", tomorrow, "-o", "later.csv"});
    QVERIFY2(later.code == 0, qPrintable(Show(later)));
    const QString laterText = QString::fromUtf8(FileBytes(Path("later.csv")));
    QCOMPARE(laterText.count(";ikke gjort;"), 4);
    // No attempt below the appendix's heading.
    QVERIFY2(laterText.endsWith("Bilag: forsøg\r\nDato;Tid;Note;Rolle;Par;Interval;Handling;Udfald;"
                                "Port;Kontrol;Fingeraftryk;Simuleret\r\n"),
             qPrintable(laterText));

    // The PDF, drawn by the window program with no display to draw on.
    const Result pdf = Run({"report", "nor.eep", "--since",
                            QDate::currentDate().toString("yyyy-MM-dd"), "-o", "nor.pdf"});
    QVERIFY2(pdf.code == 0 && pdf.out.isEmpty(), qPrintable(Show(pdf)));
    const QStringList pages = PdfPages(Path("nor.pdf"));
    QVERIFY(!pages.isEmpty());
    const QString text = pages.join('\f');
    for (const QString& shown :
         {QStringLiteral("Anlæg: NOR/K01 NOR/K02 NOR/K03"),
          QStringLiteral("SIMULERET – ikke en "
                         "rigtig enhed"),
          QStringLiteral("System 3: NOR/K03"), QStringLiteral("forskel ✗"),
          QStringLiteral("ikke gjort"), QStringLiteral("Bilag: forsøg"), QStringLiteral("Skab 4")})
        QVERIFY2(text.contains(shown), qPrintable(shown + " in:\n" + text));
    for (int unit = 1; unit <= 3; ++unit)
        QVERIFY2(QRegularExpression(QStringLiteral("System %1 +NOR/K0%1 +%2 ")
                                        .arg(unit)
                                        .arg(print(SlaveOf(Nor(), unit))))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
}

void TestCommission::reportRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::newRow("month 13") << QStringList{"--since", "2026-13-01", "-o", "r.csv"}
                              << "--since 2026-13-01: a date is yyyy-mm-dd or dd-mm-yyyy" << 2;
    QTest::newRow("no such day") << QStringList{"--since", "30-02-2026", "-o", "r.pdf"}
                                 << "--since 30-02-2026: a date is" << 2;
    QTest::newRow("slashes") << QStringList{"--since", "05/01/2026", "-o", "r.csv"}
                             << "--since 05/01/2026: a date is" << 2;
    QTest::newRow("no output") << QStringList{} << "-o FILE is needed" << 2;
    QTest::newRow("neither pdf nor csv")
        << QStringList{"-o", "r.txt"} << "-o r.txt: the report is written as FILE.pdf or FILE.csv"
        << 2;
    QTest::newRow("a slave's file")
        << QStringList{"-o", "r.pdf"} << "k01.eep: filen er ikke en master" << 4;
}

// A report that cannot be made says why and writes nothing.
void TestCommission::reportRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(int, code);
    const QString master = code == 4 ? QStringLiteral("k01.eep") : QStringLiteral("nor.eep");
    const Result r = Run(QStringList{"report", master} + arguments);
    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QVERIFY2(QString::fromUtf8(r.err).contains(message), qPrintable(Show(r)));
    if (code == 2)
        QVERIFY2(r.err.contains("Usage: dinsetup report MASTER"), qPrintable(Show(r)));
    QCOMPARE(r.out, QByteArray());
    for (const char* name : {"r.csv", "r.pdf", "r.txt"})
        QVERIFY(!QFile::exists(Path(QLatin1String(name))));
}

QTEST_GUILESS_MAIN(TestCommission)
#include "tst_commission.moc"
