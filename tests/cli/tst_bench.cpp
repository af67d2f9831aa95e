// commission and identify at the bench, as a script runs them: the built program as a child
// process against several units, each at the far end of a pseudo-terminal of its own, in real
// time (a real port's waits are the unit's own). Each port's DTR changes come through the shim,
// naming their terminal.

#include "support/DtrLines.h"
#include "support/FileBytes.h"
#include "support/ProcessResult.h"
#include "support/PtyUnit.h"

#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/SetupFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Show(const Result& r) {
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(r.code)
        .arg(QString::fromUtf8(r.out), QString::fromUtf8(r.err));
}

bool HoldsBytes0To117(const PtyUnit& unit, const setup::SetupImageBytes& image) {
    return std::equal(image.begin(), image.begin() + 118, unit.memory.begin());
}

} // namespace

class TestBench : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::vector<std::unique_ptr<PtyUnit>> units_;
    std::unique_ptr<DtrLines<PtyUnit>> dtr_;
    setup::SetupImageBytes master_{};

    QString Path(const QString& name) const { return dir_->filePath(name); }

    // units_ made fresh: count units, each on a terminal whose DTR reaches it.
    void MakeUnits(int count) {
        units_.clear();
        for (int i = 0; i < count; ++i) {
            units_.push_back(std::make_unique<PtyUnit>());
            QVERIFY(!units_.back()->path.isEmpty());
            dtr_->units[units_.back()->path.toLocal8Bit()] = units_.back().get();
        }
    }
    QStringList Ports() const {
        QStringList ports;
        for (const auto& unit : units_)
            ports << unit->path;
        return ports;
    }
    // The planned unit's setup (0 the master, then each system's slave).
    setup::SetupImageBytes Planned(int unit) const {
        return setup::CommissioningPlan::ForImage(master_).Units().at(std::size_t(unit)).image;
    }

    std::unique_ptr<QProcess> Start(const QStringList& arguments) {
        auto tool = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DINSETUP_DTR_SHIM));
        env.insert(QStringLiteral("DINSETUP_DTR_LOG"), Path(QStringLiteral("dtr")));
        env.insert(QStringLiteral("DINSETUP_DTR_LOG_PORTS"), QStringLiteral("1"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":verify_asan_link_order=0"));
        tool->setProcessEnvironment(env);
        tool->setWorkingDirectory(dir_->path());
        tool->start(QStringLiteral(DINSETUP_EXE), arguments);
        return tool;
    }
    Result Run(const QStringList& arguments) {
        auto tool = Start(arguments);
        return Finish(*tool, 60000);
    }
    QStringList Bench(const QStringList& ports) const {
        QStringList arguments;
        for (const QString& port : ports)
            arguments << QStringLiteral("--bench") << port;
        return arguments;
    }
    std::vector<setup::JournalRecord> Records() const {
        return setup::Journal(Path(QStringLiteral("data/dinsetup/journal"))).Read().records;
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        dtr_ = std::make_unique<DtrLines<PtyUnit>>(Path(QStringLiteral("dtr")));
        QVERIFY(dtr_->Ok());
        const Result made =
            Run({QStringLiteral("new"), QStringLiteral("master"), QStringLiteral("nor:k01"),
                 QStringLiteral("nor:k02"), QStringLiteral("nor:k03"), QStringLiteral("-o"),
                 QStringLiteral("m.eep")});
        QVERIFY2(made.code == 0, qPrintable(Show(made)));
        setup::ReadSetupFile(Path(QStringLiteral("m.eep")), master_);
    }
    void cleanup() {
        units_.clear();
        dtr_.reset();
    }

    // Master and slaves on four ports: each programmed with its own setup and checked equal, the
    // DTR pulses begun together, one call to switch them off and on per conversation.
    void commissionsEveryUnitAtOnce() {
        MakeUnits(4);
        const Result r = Run(QStringList{QStringLiteral("commission"), QStringLiteral("m.eep")} +
                             Bench(Ports()));
        QVERIFY2(r.code == 0, qPrintable(Show(r)));
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(HoldsBytes0To117(*units_[std::size_t(i)], Planned(i)),
                     qPrintable(QString::number(i)));
            QVERIFY(r.out.contains(QStringLiteral("[%1]: Ingen forskel").arg(Ports()[i]).toUtf8()));
        }
        // Program and check: each port's DTR raised, dropped and raised again at the end, twice;
        // every port's pulse begun before any unit was let go.
        QCOMPARE(dtr_->changes.size(), 4 * 2 * 3);
        QStringList firstRaised;
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(dtr_->changes[i].startsWith('+'), dtr_->changes[i].constData());
            firstRaised << QString::fromLocal8Bit(dtr_->changes[i].mid(1));
        }
        firstRaised.sort();
        QStringList ports = Ports();
        ports.sort();
        QCOMPARE(firstRaised, ports);
        QCOMPARE(r.err.count("Sluk og tænd enhederne\n"), 2);
        const std::vector<setup::JournalRecord> records = Records();
        QCOMPARE(records.size(), std::size_t(8));
        for (const setup::JournalRecord& record : records) {
            QCOMPARE(record.ending, setup::JournalEnding::Complete);
            if (record.action == setup::JournalAction::Check)
                QCOMPARE(record.details.checkEqual, std::optional<bool>(true));
        }
    }

    // A silent unit and one pulled out mid-way end their own conversations; the others are
    // programmed and checked, and the command does not claim the installation done.
    void silentAndPulledUnitsLeaveTheOthers() {
        MakeUnits(4);
        units_[1]->line.clear();
        units_[2]->vanish = PtyUnit::Vanish::OnBlock;
        units_[2]->vanishAtBlock = 5;
        const Result r = Run(QStringList{QStringLiteral("commission"), QStringLiteral("m.eep"),
                                         QStringLiteral("--timeout"), QStringLiteral("1")} +
                             Bench(Ports()));
        QVERIFY2(r.code == 3, qPrintable(Show(r)));
        QVERIFY(HoldsBytes0To117(*units_[0], Planned(0)));
        QVERIFY(HoldsBytes0To117(*units_[3], Planned(3)));
        QVERIFY(!HoldsBytes0To117(*units_[2], Planned(2)));
        QCOMPARE(units_[1]->heard, QByteArray());
        QVERIFY2(r.err.contains(QStringLiteral("System 1 [%1]: enheden har intet sendt i 1 s")
                                    .arg(Ports()[1])
                                    .toUtf8()),
                 r.err.constData());
        const QString out = QString::fromUtf8(r.out);
        QVERIFY2(out.contains(QStringLiteral("programmeret og kontrolleret: ens på ") + Ports()[0]),
                 qPrintable(out));
        QVERIFY(out.contains(QStringLiteral("programmeret og kontrolleret: ens på ") + Ports()[3]));
        QVERIFY(out.contains(QStringLiteral("programmering ikke fuldført på ") + Ports()[1]));
        // Unit 2 took four blocks and not the rest: it holds a mix, and is to be programmed again.
        QVERIFY2(out.contains(QStringLiteral("programmering ikke fuldført på %1: enheden holder en "
                                             "blanding af gammel og ny opsætning; programmér den "
                                             "igen")
                                  .arg(Ports()[2])),
                 qPrintable(out));
    }

    // A port given twice, by its name or through a link to it, is refused before anything is
    // opened or sent.
    void portNamedTwiceIsRefused_data() {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("the same name") << false;
        QTest::newRow("a link to it") << true;
    }
    void portNamedTwiceIsRefused() {
        QFETCH(bool, throughLink);
        MakeUnits(2);
        QString second = Ports()[0];
        if (throughLink) {
            second = Path(QStringLiteral("adapter"));
            QVERIFY(QFile::link(Ports()[0], second));
        }
        const Result r = Run({QStringLiteral("commission"), QStringLiteral("m.eep"),
                              QStringLiteral("--bench"), Ports()[0], QStringLiteral("--bench"),
                              Ports()[1], QStringLiteral("--bench"), second});
        QVERIFY2(r.code == 2, qPrintable(Show(r)));
        QVERIFY(r.err.contains("twice"));
        QTest::qWait(100);
        QVERIFY(dtr_->changes.isEmpty());
        for (const auto& unit : units_)
            QCOMPARE(unit->heard, QByteArray());
        QVERIFY(Records().empty());
    }

    // Ctrl+C while every unit is in the middle of its programming stops every conversation: no
    // unit gets another byte (no further block, no end byte, no check), each record says it was
    // stopped.
    void ctrlCStopsEveryUnit() {
        MakeUnits(3);
        for (auto& unit : units_)
            unit->answeredBlocks = 3; // then waits: the program waits for its prompt
        auto tool = Start(QStringList{QStringLiteral("commission"), QStringLiteral("m.eep"),
                                      QStringLiteral("--system"), QStringLiteral("0"),
                                      QStringLiteral("--system"), QStringLiteral("1"),
                                      QStringLiteral("--system"), QStringLiteral("2")} +
                          Bench(Ports()));
        QElapsedTimer waited;
        waited.start();
        auto allWaiting = [&] {
            for (const auto& unit : units_) {
                if (unit->heard.size() < 1 + 4 * 8)
                    return false;
            }
            return true;
        };
        while (!allWaiting() && waited.elapsed() < 20000)
            QTest::qWait(20);
        QVERIFY(allWaiting());
        ::kill(pid_t(tool->processId()), SIGINT);
        const Result r = Finish(*tool, 20000);
        QVERIFY2(r.code == 130, qPrintable(Show(r)));
        for (const auto& unit : units_)
            QCOMPARE(unit->heard.size(), 1 + 4 * 8); // "2" and four blocks, nothing after
        QVERIFY(r.err.contains("afbrudt"));
        const std::vector<setup::JournalRecord> records = Records();
        QCOMPARE(records.size(), std::size_t(3));
        for (const setup::JournalRecord& record : records) {
            QCOMPARE(record.action, setup::JournalAction::Program);
            QCOMPARE(record.ending, setup::JournalEnding::Aborted);
        }
    }

    // Which unit is on which port: every line of the answer names its port.
    void identifySaysWhichUnitIsWhere() {
        MakeUnits(3);
        const setup::SetupImageBytes slave = Planned(2);
        const setup::SetupImageBytes master = Planned(0);
        std::copy(master.begin(), master.end(), units_[0]->memory.begin());
        std::copy(slave.begin(), slave.end(), units_[1]->memory.begin());
        // The third keeps the factory setup: no unit of this installation.
        const Result r = Run({QStringLiteral("identify"), QStringLiteral("m.eep"),
                              QStringLiteral("--bench"), Ports()[0], Ports()[1], Ports()[2]});
        QVERIFY2(r.code == 1, qPrintable(Show(r)));
        const QStringList lines =
            QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            bool named = false;
            for (const QString& port : Ports())
                named = named || line.startsWith(port + QStringLiteral(": "));
            QVERIFY2(named, qPrintable(line));
        }
        QVERIFY2(lines.first().contains(QStringLiteral("master"), Qt::CaseInsensitive),
                 qPrintable(r.out));
        const QString second = lines.filter(Ports()[1] + QStringLiteral(": ")).first();
        QVERIFY2(second.contains(QStringLiteral("system 2"), Qt::CaseInsensitive),
                 qPrintable(second));
        // Nothing was programmed: only reads reached the units.
        for (const auto& unit : units_)
            QCOMPARE(unit->heard, QByteArray("1"));
    }

    // From an installation plan, the bench takes the installation's master and its slaves.
    void commissionsAnInstallationOfAPlan() {
        MakeUnits(3);
        PutFile(Path(QStringLiteral("plan.csv")), "Anlæg;Note;MASTER ID;SLAVE ID;Interval\r\n"
                                                  "Nord;Skab 4;NOR;K01;0:05:00\r\n"
                                                  "Nord;Skab 4;NOR;K02;0:05:00\r\n");
        const Result r =
            Run(QStringList{QStringLiteral("commission"), QStringLiteral("--plan"),
                            QStringLiteral("plan.csv"), QStringLiteral("--installation"),
                            QStringLiteral("Nord"), QStringLiteral("--bench")} +
                Ports());
        QVERIFY2(r.code == 0, qPrintable(Show(r)));
        const std::vector<setup::JournalRecord> records = Records();
        QCOMPARE(records.size(), std::size_t(6));
        for (const setup::JournalRecord& record : records) {
            QCOMPARE(record.ending, setup::JournalEnding::Complete);
            QCOMPARE(record.details.note, QStringLiteral("Skab 4"));
        }
        // Each unit holds what the journal says was sent to its port.
        for (const setup::JournalRecord& record : records) {
            if (record.action != setup::JournalAction::Program)
                continue;
            for (const auto& unit : units_) {
                if (unit->path == record.portName)
                    QVERIFY(HoldsBytes0To117(*unit, *record.image));
            }
        }
    }

    // The master, checked and on record, stays on the first port: its port is left untouched and
    // every slave goes to its own port, read first (the installation has a unit on record), then
    // programmed and checked there.
    void aCheckedUnitKeepsItsPort() {
        MakeUnits(4);
        const setup::CommissioningPlan plan = setup::CommissioningPlan::ForImage(master_);
        const setup::SetupImageBytes held = Planned(0);
        std::copy(held.begin(), held.end(), units_[0]->memory.begin());
        const setup::Journal journal(Path(QStringLiteral("data/dinsetup/journal")));
        for (const auto action : {setup::JournalAction::Program, setup::JournalAction::Check}) {
            setup::JournalRecord record;
            record.time = QDateTime::currentDateTimeUtc().addSecs(-600);
            record.portName = Ports()[0];
            record.action = action;
            record.image = Planned(0);
            record.details = plan.DetailsFor(plan.Units()[0], QString());
            if (action == setup::JournalAction::Check)
                record.details.checkEqual = true;
            QVERIFY(journal.Append(record).written);
        }

        const Result r = Run(QStringList{QStringLiteral("commission"), QStringLiteral("m.eep")} +
                             Bench(Ports()));

        QVERIFY2(r.code == 0, qPrintable(Show(r)));
        QCOMPARE(units_[0]->heard, QByteArray());
        QVERIFY(HoldsBytes0To117(*units_[0], Planned(0)));
        for (int i = 1; i < 4; ++i) {
            QVERIFY2(HoldsBytes0To117(*units_[std::size_t(i)], Planned(i)),
                     qPrintable(QString::number(i)));
            QVERIFY2(r.out.contains(QStringLiteral("[%1]: Ingen forskel").arg(Ports()[i]).toUtf8()),
                     qPrintable(Show(r)));
        }
        // A read, a programming and a check of each slave, each on the slave's own port.
        const std::vector<setup::JournalRecord> records = Records();
        QCOMPARE(records.size(), std::size_t(2 + 3 * 3));
        for (const setup::JournalRecord& record : records) {
            if (record.details.system > 0)
                QCOMPARE(record.portName, Ports()[record.details.system]);
        }
        QCOMPARE(r.err.count("Sluk og tænd enhederne\n"), 3);
    }

    // The master on a slave's port: read first, it is left as it is and its slave's turn is not
    // done; the unit on the other port is programmed.
    void aUnitHoldingAnotherIsLeft() {
        MakeUnits(2);
        const Result master =
            Run({QStringLiteral("commission"), QStringLiteral("m.eep"), QStringLiteral("--system"),
                 QStringLiteral("master"), QStringLiteral("--bench"), units_[0]->path});
        QVERIFY2(master.code == 0, qPrintable(Show(master)));
        const QByteArray heard = units_[0]->heard;

        const Result r = Run(QStringList{QStringLiteral("commission"), QStringLiteral("m.eep"),
                                         QStringLiteral("--system"), QStringLiteral("1"),
                                         QStringLiteral("--system"), QStringLiteral("2")} +
                             Bench(Ports()));

        QCOMPARE(r.code, 6);
        QVERIFY(HoldsBytes0To117(*units_[0], Planned(0)));
        QVERIFY(HoldsBytes0To117(*units_[1], Planned(2)));
        // Only the read went to the master's unit: its command after the pulse.
        QCOMPARE(units_[0]->heard, heard + "1");
        QVERIFY2(r.err.contains(QStringLiteral("enheden holder allerede opsætningen for masteren i "
                                               "NOR/K01 NOR/K02 NOR/K03; intet er programmeret")
                                    .toUtf8()),
                 qPrintable(Show(r)));
        QVERIFY2(r.out.contains((QStringLiteral("ikke gjort: enheden holder masteren i NOR/K01 "
                                                "NOR/K02 NOR/K03 på ") +
                                 units_[0]->path)
                                    .toUtf8()),
                 qPrintable(Show(r)));
    }
};

QTEST_GUILESS_MAIN(TestBench)
#include "tst_bench.moc"
