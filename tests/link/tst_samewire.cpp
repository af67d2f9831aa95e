// One unit alone and four units at the bench hear the same conversation: the same bytes in the
// same order, and DTR raised and dropped at the same moments of the conversation. Each unit is
// the simulated unit on a clock of its own that runs as fast as the runners' waits, and keeps
// what reached it with the moment it did.

#include "link/BenchRunner.h"
#include "link/Runner.h"
#include "link/SimUnit.h"
#include "link/TickClock.h"

#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr double kSpeed = 5.0;
// How far two moments of the unit's clock may lie apart and count as the same: the event loop's
// own latency on a busy machine (50 real milliseconds), well under the shortest wait of the
// conversation (the half second after the unit's line).
constexpr double kSameMs = 250.0;

// The simulated unit, keeping every byte it heard and each DTR change with its moment.
class WireUnit : public comlink::SimUnit {
public:
    explicit WireUnit(const comlink::TickClock& clock) : SimUnit(clock), clock_(clock) {}

    QByteArray heard;
    std::vector<std::pair<bool, double>> dtr; // raised, and when on the unit's clock

    WriteResult Write(const char* buffer, int n, int timeoutMs) override {
        const WriteResult result = SimUnit::Write(buffer, n, timeoutMs);
        if (result.error == 0)
            heard.append(buffer, n);
        return result;
    }
    int SetDtr(bool raised) override {
        const int error = SimUnit::SetDtr(raised);
        if (error == 0)
            dtr.emplace_back(raised, double(clock_.ElapsedMs()));
        return error;
    }

private:
    const comlink::TickClock& clock_;
};

setup::SetupImageBytes Setup() {
    setup::SetupImageBytes image{};
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t((i * 13 + 5) & 0x7F);
    return image;
}

// The DTR changes from the first on: raised or not, and how long after the first.
QStringList Timeline(const WireUnit& unit) {
    QStringList changes;
    for (const auto& [raised, at] : unit.dtr)
        changes << QStringLiteral("%1%2").arg(raised ? '+' : '-').arg(at - unit.dtr.front().second);
    return changes;
}

void CompareTimelines(const WireUnit& alone, const WireUnit& bench, const QString& what) {
    QCOMPARE(bench.dtr.size(), alone.dtr.size());
    for (std::size_t i = 0; i < alone.dtr.size(); ++i) {
        QCOMPARE(bench.dtr[i].first, alone.dtr[i].first);
        const double a = alone.dtr[i].second - alone.dtr.front().second;
        const double b = bench.dtr[i].second - bench.dtr.front().second;
        QVERIFY2(std::abs(a - b) <= kSameMs,
                 qPrintable(QStringLiteral("%1: alone %2, at the bench %3")
                                .arg(what, Timeline(alone).join(' '), Timeline(bench).join(' '))));
    }
}

} // namespace

class TestSameWire : public QObject {
    Q_OBJECT

private slots:
    void readAndProgram_data() {
        QTest::addColumn<bool>("program");
        QTest::newRow("a read") << false;
        QTest::newRow("a programming") << true;
    }

    void readAndProgram() {
        QFETCH(bool, program);
        comlink::RunnerOptions options;
        options.testClockSpeed = kSpeed;

        comlink::TickClock aloneClock(kSpeed);
        auto owned = std::make_unique<WireUnit>(aloneClock);
        WireUnit& alone = *owned;
        comlink::Runner runner(options, std::move(owned));
        const comlink::RunResult one =
            program ? runner.program(QStringLiteral("COM1"), Setup(), {})
                    : runner.read(QStringLiteral("COM1"), setup::JournalAction::Read, {});
        QVERIFY2(one.Complete(), qPrintable(one.message));

        comlink::TickClock benchClock(kSpeed);
        comlink::BenchRunner bench(options, true);
        std::vector<WireUnit*> units;
        std::vector<comlink::BenchTask> tasks;
        for (int n = 0; n < 4; ++n) {
            auto unit = std::make_unique<WireUnit>(benchClock);
            units.push_back(unit.get());
            comlink::BenchTask task;
            task.port = bench.addPort(QStringLiteral("COM%1").arg(n + 1), std::move(unit));
            task.action = program ? setup::JournalAction::Program : setup::JournalAction::Read;
            task.image = Setup();
            tasks.push_back(task);
        }
        const std::vector<comlink::BenchResult> four = bench.run(tasks);

        QVERIFY(!alone.heard.isEmpty());
        for (int n = 0; n < 4; ++n) {
            const WireUnit& unit = *units[std::size_t(n)];
            const QString what = QStringLiteral("unit %1").arg(n);
            QVERIFY2(four[std::size_t(n)].run.Complete(),
                     qPrintable(four[std::size_t(n)].run.message));
            QCOMPARE(unit.heard.toHex(' '), alone.heard.toHex(' '));
            CompareTimelines(alone, unit, what);
            if (program)
                QVERIFY(std::equal(unit.Memory().begin(), unit.Memory().begin() + 118,
                                   alone.Memory().begin()));
            else
                QCOMPARE(four[std::size_t(n)].run.image, one.image);
        }
        // The pulse the operator switches the unit off and on in, to the unit's clock's
        // resolution: raised, then dropped two seconds later.
        QCOMPARE(alone.dtr.front().first, true);
        QVERIFY(std::abs(alone.dtr[1].second - alone.dtr[0].second - 2000.0) <= kSameMs);
    }
};

QTEST_GUILESS_MAIN(TestSameWire)
#include "tst_samewire.moc"
