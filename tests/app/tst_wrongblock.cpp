// --simulate-wrong-block: the command line takes a block address a programming sends and hands it
// to the simulated unit; anything else is a usage error.

#include "app/CommandLine.h"
#include "app/Program.h"
#include "link/SimUnit.h"

#include <QProcess>
#include <QTest>

#include <memory>

// Table rows go through the parser in-process, a set option is followed through Program into the
// simulated unit, and the built executable is run as a child for its exit code and exact error
// text. The slots share no state, so they can run in any order.
class TestWrongBlock : public QObject {
    Q_OBJECT

private slots:
    void parse_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("address"); // -1: refused

        // The last three fit 10 + 6n: 16 is n = 1, 58 is n = 8 and 112 is n = 17, the top of the
        // range.
        for (const int ok : {0, 4, 10, 16, 58, 112})
            QTest::addRow("%d", ok) << QString::number(ok) << ok;
        // 118 is one step past the top; 17 is off the step. "-1" must be refused although the
        // option holds that value when not given, and "0x10" although it is 16 in hexadecimal.
        for (const char* bad : {"1", "5", "9", "17", "118", "124", "-1", "x", "", "0x10"})
            QTest::addRow("\"%s\"", bad) << QString::fromLatin1(bad) << -1;
    }

    void parse() {
        QFETCH(QString, value);
        QFETCH(int, address);

        const app::CommandLine line =
            app::ParseCommandLine({QStringLiteral("dinsetup"), QStringLiteral("--simulate"),
                                   QStringLiteral("--simulate-wrong-block"), value});

        if (address >= 0) {
            QVERIFY(!line.exitCode);
            QCOMPARE(line.err, QString());
            QCOMPARE(line.options.simulateWrongBlock, address);
            QVERIFY(line.options.simulate);
        } else {
            QVERIFY(line.exitCode && *line.exitCode == app::kUsage);
            // Only the first line is compared here, since usage text may follow the message;
            // programRefuses compares the whole output.
            QCOMPARE(line.err.section(QLatin1Char('\n'), 0, 0),
                     QStringLiteral("dinsetup: --simulate-wrong-block takes the address of a block "
                                    "a programming sends: 0, 4, or 10 to 112 in steps of 6; got "
                                    "\"%1\"")
                         .arg(value));
        }
    }

    void notGivenStoresEveryBlock() {
        const app::CommandLine line =
            app::ParseCommandLine({QStringLiteral("dinsetup"), QStringLiteral("--simulate")});
        // The default cannot be 0, which is itself a block address.
        QCOMPARE(line.options.simulateWrongBlock, -1);
    }

    void reachesTheSimulatedUnit() {
        app::Options options;
        options.simulate = true;
        options.simulateWrongBlock = 28;
        app::Program program(options);
        auto* unit = qobject_cast<comlink::SimUnit*>(&program.ComUnit().Comm1.Device());
        QVERIFY(unit != nullptr);
        QCOMPARE(unit->options.wrongBlockAddress, 28);
    }

    // The built program refuses it before it needs a display.
    void programRefuses() {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // An inherited QT_QPA_PLATFORM such as offscreen would let a GUI start without a display
        // and hide a refusal that comes too late.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(DINSETUP_EXE),
                   {QStringLiteral("--simulate"), QStringLiteral("--simulate-wrong-block"),
                    QStringLiteral("7")});
        // False also when the program could not be started.
        QVERIFY(tool.waitForFinished());
        // Checked first because exitCode means nothing after a crash.
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), app::kUsage);
        QCOMPARE(QString::fromLocal8Bit(tool.readAllStandardError()),
                 QStringLiteral("dinsetup: --simulate-wrong-block takes the address of a block a "
                                "programming sends: 0, 4, or 10 to 112 in steps of 6; got \"7\"\n"
                                "Usage: dinsetup [options]\n"));
    }
};

QTEST_MAIN(TestWrongBlock)
#include "tst_wrongblock.moc"
