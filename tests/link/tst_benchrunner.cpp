// The bench: several units, each behind a pseudo-terminal of its own and the real serial device,
// talked to at once in one event loop. What counts is what each unit ends up holding, what reached
// it, and what the journal and the trace keep of each port.

#include "support/PtyUnit.h"

#include "link/BenchRunner.h"
#include "setup/Journal.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr double kSpeed = 20.0;

using comlink::BenchResult;
using comlink::BenchRunner;
using comlink::BenchTask;
using comlink::Ending;
using setup::JournalAction;

// A setup of its own for each unit, so that one unit holding another's would show.
setup::SetupImageBytes ImageFor(int n) {
    setup::SetupImageBytes image{};
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t((i * 7 + std::size_t(n) * 31 + 1) & 0x7F);
    return image;
}

bool Holds(const PtyUnit& unit, const setup::SetupImageBytes& image) {
    // The programming sends bytes 0 to 117; the rest stay as the unit had them.
    return std::equal(image.begin(), image.begin() + 118, unit.memory.begin());
}

// Units on pseudo-terminals and a bench with a port on each.
struct Bench {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<PtyUnit>> units;
    std::vector<PtyPort*> ports; // the runner's devices
    std::unique_ptr<BenchRunner> runner;

    explicit Bench(int count, std::optional<double> silence = std::nullopt) {
        comlink::RunnerOptions options;
        options.testClockSpeed = kSpeed;
        options.journalFolder = dir.filePath(QStringLiteral("journal"));
        runner = std::make_unique<BenchRunner>(options, true);
        runner->setSilenceLimit(silence);
        for (int i = 0; i < count; ++i) {
            units.push_back(std::make_unique<PtyUnit>());
            units.back()->line = QByteArray("DIN radiomodem ") + QByteArray::number(i) + "\r\n";
            auto port = std::make_unique<PtyPort>();
            port->unit = units.back().get();
            ports.push_back(port.get());
            runner->addPort(units.back()->path, std::move(port));
        }
    }

    std::vector<BenchResult> Program(const std::vector<int>& ports) {
        std::vector<BenchTask> tasks;
        for (const int port : ports)
            tasks.push_back({port, JournalAction::Program, ImageFor(port), {}, {}});
        return runner->run(tasks);
    }
    std::vector<BenchResult> Check(const std::vector<int>& ports) {
        std::vector<BenchTask> tasks;
        for (const int port : ports)
            tasks.push_back({port, JournalAction::Check, {}, {}, {}});
        return runner->run(tasks);
    }
    std::vector<setup::JournalRecord> Records() const {
        return setup::Journal(dir.filePath(QStringLiteral("journal"))).Read().records;
    }
};

} // namespace

class TestBenchRunner : public QObject {
    Q_OBJECT

private slots:
    // Every unit ends up holding exactly its own setup, each check reads back its own unit, the
    // journal keeps one record per conversation naming its port, and the trace names the port on
    // every line.
    void eachUnitHoldsItsOwnSetup() {
        Bench bench(4);
        for (const auto& unit : bench.units)
            QVERIFY(!unit->path.isEmpty());
        const QString tracePath = bench.dir.filePath(QStringLiteral("trace.txt"));
        QCOMPARE(bench.runner->startTrace(tracePath), QString());

        std::vector<QString> lines(4);
        std::vector<BenchTask> tasks;
        for (int i = 0; i < 4; ++i)
            tasks.push_back({i, JournalAction::Program, ImageFor(i), {}, {}});
        const std::vector<BenchResult> programmed =
            bench.runner->run(tasks, [&](int task, comlink::Conversation& conversation) {
                connect(&conversation, &comlink::Conversation::unitText, &conversation,
                        [&lines, task](const QString& text) { lines[std::size_t(task)] = text; });
            });
        for (int i = 0; i < 4; ++i) {
            QVERIFY2(programmed[std::size_t(i)].run.Complete(),
                     qPrintable(programmed[std::size_t(i)].run.message));
            QVERIFY2(Holds(*bench.units[std::size_t(i)], ImageFor(i)),
                     qPrintable(QString::number(i)));
            QCOMPARE(lines[std::size_t(i)], QStringLiteral("DIN radiomodem %1\r\n").arg(i));
        }

        const std::vector<BenchResult> checked = bench.Check({3, 0, 1, 2});
        const std::vector<int> order{3, 0, 1, 2};
        for (std::size_t k = 0; k < order.size(); ++k) {
            QVERIFY(checked[k].run.Complete());
            QVERIFY(checked[k].run.image);
            const PtyUnit& unit = *bench.units[std::size_t(order[k])];
            QVERIFY(
                std::equal(unit.memory.begin(), unit.memory.end(), checked[k].run.image->begin()));
        }

        const std::vector<setup::JournalRecord> records = bench.Records();
        QCOMPARE(records.size(), std::size_t(8));
        for (int i = 0; i < 4; ++i) {
            int programs = 0;
            int checks = 0;
            for (const setup::JournalRecord& record : records) {
                if (record.portName != bench.units[std::size_t(i)]->path)
                    continue;
                QCOMPARE(record.ending, setup::JournalEnding::Complete);
                if (record.action == JournalAction::Program) {
                    ++programs;
                    QCOMPARE(*record.image, ImageFor(i));
                } else if (record.action == JournalAction::Check) {
                    ++checks;
                }
            }
            QCOMPARE(programs, 1);
            QCOMPARE(checks, 1);
        }

        QFile trace(tracePath);
        QVERIFY(trace.open(QIODevice::ReadOnly));
        const QList<QByteArray> traceLines = trace.readAll().split('\n');
        QCOMPARE(traceLines.value(1), QByteArray("# seconds port direction bytes |text|"));
        QList<int> perPort(4, 0);
        for (const QByteArray& line : traceLines.mid(2)) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.simplified().split(' ');
            int port = -1;
            for (int i = 0; i < 4; ++i) {
                if (fields.value(1) == bench.units[std::size_t(i)]->path.toUtf8())
                    port = i;
            }
            QVERIFY2(port >= 0, line.constData());
            ++perPort[port];
        }
        for (int i = 0; i < 4; ++i)
            QVERIFY(perPort[i] > 20);
    }

    // The DTR pulses start together: every port's DTR is raised before any unit is let go.
    void pulsesStartTogether() {
        Bench bench(3);
        QList<int> raisedWhenFirstLine;
        std::vector<BenchTask> tasks;
        for (int i = 0; i < 3; ++i)
            tasks.push_back({i, JournalAction::Read, {}, {}, {}});
        const std::vector<BenchResult> results =
            bench.runner->run(tasks, [&](int, comlink::Conversation& conversation) {
                connect(&conversation, &comlink::Conversation::unitText, &conversation, [&] {
                    if (!raisedWhenFirstLine.isEmpty())
                        return;
                    for (const PtyPort* port : bench.ports)
                        raisedWhenFirstLine << port->dtrChanges;
                });
            });
        // Each port had its DTR raised before the first line came. Whether the others' pulses
        // had ended too is the timers' race with that line's bytes on a loaded machine.
        QCOMPARE(raisedWhenFirstLine.size(), 3);
        for (const int changes : raisedWhenFirstLine)
            QVERIFY2(changes >= 1, qPrintable(QString::number(changes)));
        for (const BenchResult& result : results)
            QVERIFY(result.run.Complete());
    }

    // A unit that stays silent and one pulled out mid-way end their own conversations; the
    // others finish and are checked, and the journal says what became of each.
    void silentAndPulledUnitsLeaveTheOthers() {
        Bench bench(4, 5.0);
        bench.units[1]->line.clear(); // never says a word
        bench.units[2]->vanish = PtyUnit::Vanish::OnBlock;
        bench.units[2]->vanishAtBlock = 7;

        const std::vector<BenchResult> programmed = bench.Program({0, 1, 2, 3});
        QVERIFY(programmed[0].run.Complete());
        QCOMPARE(programmed[1].run.ending, Ending::Failed);
        QVERIFY(programmed[1].silent);
        QCOMPARE(programmed[1].run.message, QStringLiteral("Enheden svarede ikke i 5 s"));
        QCOMPARE(programmed[2].run.ending, Ending::LineLost);
        QVERIFY(!programmed[2].silent);
        QVERIFY(programmed[3].run.Complete());

        // Nothing was sent to the silent unit, since its line never came; the pulled one has not
        // got its setup.
        QCOMPARE(bench.units[1]->heard, QByteArray());
        QVERIFY(!Holds(*bench.units[2], ImageFor(2)));

        const std::vector<BenchResult> checked = bench.Check({0, 3});
        QVERIFY(checked[0].run.Complete() && checked[1].run.Complete());
        QVERIFY(Holds(*bench.units[0], ImageFor(0)));
        QVERIFY(Holds(*bench.units[3], ImageFor(3)));
        const setup::SetupImageBytes first = ImageFor(0);
        const setup::SetupImageBytes last = ImageFor(3);
        QVERIFY(std::equal(first.begin(), first.begin() + 118, checked[0].run.image->begin()));
        QVERIFY(std::equal(last.begin(), last.begin() + 118, checked[1].run.image->begin()));

        int failed = 0;
        for (const setup::JournalRecord& record : bench.Records()) {
            if (record.portName == bench.units[1]->path ||
                record.portName == bench.units[2]->path) {
                QCOMPARE(record.ending, setup::JournalEnding::Failed);
                ++failed;
            }
        }
        QCOMPARE(failed, 2);
    }

    // A port that cannot be opened fails alone, with what to do about it.
    void portThatCannotOpenFailsAlone() {
        Bench bench(2);
        auto missing = std::make_unique<PtyPort>();
        const int gone = bench.runner->addPort(bench.dir.filePath(QStringLiteral("no-such-tty")),
                                               std::move(missing));
        const std::vector<BenchResult> programmed = bench.Program({0, gone, 1});
        QVERIFY(programmed[0].run.Complete());
        QCOMPARE(programmed[1].run.ending, Ending::Failed);
        QVERIFY(programmed[1].run.message.startsWith(QStringLiteral("Error accessing")));
        QVERIFY(programmed[2].run.Complete());
        QVERIFY(Holds(*bench.units[0], ImageFor(0)));
        QVERIFY(Holds(*bench.units[1], ImageFor(1)));
    }

    // The operator's abort and a signal stop every conversation at once, wherever each is:
    // nothing more reaches any unit, every port is closed, every record says who stopped it.
    void abortStopsEveryConversation_data() {
        QTest::addColumn<bool>("signal");
        QTest::addColumn<int>("afterBlocks"); // the abort comes once port 0 has had this many
        QTest::newRow("abort in the pulse") << false << 0;
        QTest::newRow("abort mid-way") << false << 5;
        QTest::newRow("signal mid-way") << true << 5;
    }
    void abortStopsEveryConversation() {
        QFETCH(bool, signal);
        QFETCH(int, afterBlocks);
        Bench bench(3);
        bench.units[2]->answeredBlocks = 2; // one that is waiting for a prompt, not a timer
        std::vector<BenchTask> tasks;
        for (int i = 0; i < 3; ++i)
            tasks.push_back({i, JournalAction::Program, ImageFor(i), {}, {}});
        // What the program had done to each port's line when it stopped.
        std::vector<std::pair<int, int>> doneAtAbort;
        auto stop = [&] {
            for (const PtyPort* port : bench.ports)
                doneAtAbort.emplace_back(port->writes, port->dtrChanges);
            if (signal)
                bench.runner->stop(setup::JournalEnding::Aborted,
                                   QStringLiteral("Afbrudt af signal 2"));
            else
                bench.runner->abort();
        };
        const std::vector<BenchResult> results =
            bench.runner->run(tasks, [&](int task, comlink::Conversation& conversation) {
                if (task != 0)
                    return;
                if (afterBlocks == 0)
                    connect(&conversation, &comlink::Conversation::portOpened, &conversation,
                            [&] { QTimer::singleShot(0, stop); });
                else
                    connect(&conversation, &comlink::Conversation::progressed, &conversation,
                            [&, afterBlocks](int done) {
                                if (done == afterBlocks)
                                    stop();
                            });
            });
        QCOMPARE(doneAtAbort.size(), std::size_t(3));
        // Time enough for any further byte or DTR change to have come.
        QTest::qWait(int(3000 / kSpeed));
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(results[i].run.ending, signal ? Ending::Terminated : Ending::Aborted);
            QCOMPARE(bench.ports[i]->writes, doneAtAbort[i].first);
            QCOMPARE(bench.ports[i]->dtrChanges, doneAtAbort[i].second);
            QVERIFY(!bench.runner->com(int(i)).PortOpen());
        }
        const std::vector<setup::JournalRecord> records = bench.Records();
        QCOMPARE(records.size(), std::size_t(3));
        for (const setup::JournalRecord& record : records) {
            QCOMPARE(record.ending, setup::JournalEnding::Aborted);
            QCOMPARE(record.message, signal ? QStringLiteral("Afbrudt af signal 2")
                                            : QStringLiteral("Afbrudt af operatøren"));
        }
        if (afterBlocks > 0)
            QVERIFY(!Holds(*bench.units[0], ImageFor(0)));
    }
};

QTEST_GUILESS_MAIN(TestBenchRunner)
#include "tst_benchrunner.moc"
