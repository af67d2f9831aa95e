// A thousand reads and programmings back to back through the real windows against the simulated
// unit: every one gives the same setup, and nothing piles up from one to the next.

#include "support/Controls.h"
#include "support/ProgramRig.h"

#include "link/SimUnit.h"

#include <QApplication>

#include <memory>

using comlink::SimUnit;

namespace {

constexpr int kCycles = 1000;
// Fast enough that the unit's pace and the conversations' fixed waits cost next to nothing, so
// that a cycle costs what the program does with it.
constexpr double kSpeed = 1e6;

// What there is of the program, to see that nothing piles up.
struct Census {
    int windowObjects;
    int barObjects;
    int linkObjects;
    int widgets;
    int idRows;
    bool operator==(const Census&) const = default;
};

Census Count(ProgramRig& rig) {
    return {int(rig.Win().findChildren<QObject*>().size()),
            int(rig.Bar().findChildren<QObject*>().size()),
            int(rig.Com().findChildren<QObject*>().size()) +
                int(rig.Com().Comm1.Device().findChildren<QObject*>().size()),
            int(QApplication::allWidgets().size()), rig.Win().RowCount()};
}

QString Describe(const Census& c) {
    return QStringLiteral("window %1, bar %2, link %3, widgets %4, rows %5")
        .arg(c.windowObjects)
        .arg(c.barObjects)
        .arg(c.linkObjects)
        .arg(c.widgets)
        .arg(c.idRows);
}

} // namespace

class TestFaultCycles : public QObject {
    Q_OBJECT

private slots:
    void readAndProgramAThousandTimes();
};

void TestFaultCycles::readAndProgramAThousandTimes() {
    comlink::TickClock unitClock(kSpeed);
    auto owned = std::make_unique<SimUnit>(unitClock);
    SimUnit& unit = *owned;
    unit.Memory() = OwnSetup();
    ProgramRig rig(std::move(owned), kSpeed, app::Options{}, false);
    const SimUnit::MemoryBytes memory = unit.Memory();
    const ProgramRig::WindowState shown = OwnSetupShown();

    Census first{};
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const QString where = QStringLiteral("cycle %1").arg(cycle);

        rig.Click(support::Child<QPushButton>(rig.Win(), "ReadUnit"));
        QVERIFY2(!rig.stuck, qPrintable(where));
        QVERIFY2(rig.errors.isEmpty(), qPrintable(where + QLatin1Char(' ') + rig.errors.join('|')));
        QVERIFY2(rig.Win().image() == memory, qPrintable(where));
        QVERIFY2(rig.State() == shown, qPrintable(where));
        QVERIFY2(!rig.Bar().isVisible(), qPrintable(where));

        rig.Click(support::Child<QPushButton>(rig.Win(), "WriteUnit"));
        QVERIFY2(!rig.stuck, qPrintable(where));
        QVERIFY2(rig.errors.isEmpty(), qPrintable(where + QLatin1Char(' ') + rig.errors.join('|')));
        QVERIFY2(unit.Memory() == memory, qPrintable(where));
        QVERIFY2(!rig.Bar().isVisible(), qPrintable(where));

        const Census now = Count(rig);
        if (cycle == 0)
            first = now;
        QVERIFY2(now == first, qPrintable(where + QStringLiteral(": ") + Describe(now) +
                                          QStringLiteral(" after ") + Describe(first)));
    }
}

QTEST_MAIN(TestFaultCycles)
#include "tst_fault_cycles.moc"
