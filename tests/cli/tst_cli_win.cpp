// The built dinsetup.exe run as a child process under Windows (wine in CI), as a script runs it:
// its output, files and exit codes must be Linux's, byte for byte, and the system's own COM
// names reach the device.

#include "cli/CommandList.h"
#include "link/SimUnit.h"
#include "setup/ImageBytes.h"
#include "setup/Installation.h"
#include "setup/Label.h"
#include "support/Bytes.h"
#include "support/FileBytes.h"
#include "support/ShowTexts.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Result {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TestCliWindows : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString Path(const QString& name) const { return dir_.filePath(name); }

    // The build names the program by its Linux path; wine shows the Linux root as drive Z.
    static QString Program() {
        const QString exe = QStringLiteral(DINSETUP_EXE);
        return exe.startsWith(QLatin1Char('/')) ? QStringLiteral("Z:") + exe : exe;
    }

    static QString WindowProgram() {
        const QString exe = QStringLiteral(DINSETUP_WINDOW_EXE);
        return exe.startsWith(QLatin1Char('/')) ? QStringLiteral("Z:") + exe : exe;
    }

    Result Run(const QStringList& arguments, const QString& program = Program()) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The simulated unit's waits run faster, as in the Linux tests; the bytes are the same.
        env.insert(QStringLiteral("DINSETUP_TEST_CLOCK_SPEED"), QStringLiteral("50"));
        tool.setProcessEnvironment(env);
        tool.setWorkingDirectory(dir_.path());
        tool.start(program, arguments);
        Result result;
        if (!tool.waitForFinished(60000)) {
            tool.kill();
            tool.waitForFinished();
            result.err = "did not finish: " + tool.errorString().toUtf8();
            return result;
        }
        result.code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -2;
        result.out = tool.readAllStandardOutput();
        result.err = tool.readAllStandardError();
        return result;
    }

    static QString Show(const Result& r) {
        return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
            .arg(r.code)
            .arg(QString::fromUtf8(r.out), QString::fromUtf8(r.err));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        PutFile(Path(QStringLiteral("three.eep")), Three());
        PutFile(Path(QStringLiteral("factory.eep")), Bytes(comlink::SimUnit::FactoryMemory()));
        PutFile(Path(QStringLiteral("short.eep")), Three().left(50));
    }

    // show prints Linux's text: no CR before the LF, the UTF-8 of "×" as it is.
    void show_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("out");
        QTest::newRow("three systems")
            << "three.eep" << 0 << QByteArray(kThreeText) + ShowPrint(Three()).toUtf8();
        QTest::newRow("factory setup")
            << "factory.eep" << 0
            << QByteArray(kFactoryText) +
                   ShowPrint(Bytes(comlink::SimUnit::FactoryMemory())).toUtf8();
        QTest::newRow("50 bytes") << "short.eep" << 4 << QByteArray();
        QTest::newRow("no such file") << "gone.eep" << 4 << QByteArray();
    }
    void show() {
        QFETCH(QString, file);
        QFETCH(int, code);
        QFETCH(QByteArray, out);
        const Result result = Run({QStringLiteral("show"), file});
        QVERIFY2(result.code == code, qPrintable(Show(result)));
        QCOMPARE(result.out, out);
        QVERIFY2(!result.err.contains('\r'), qPrintable(Show(result)));
        QCOMPARE(result.err.isEmpty(), code == 0);
    }

    // A read of the simulated unit writes the unit's 128 bytes, which show then prints as Linux
    // does.
    void readSimulated() {
        const QString file = Path(QStringLiteral("read.eep"));
        QFile::remove(file);
        const Result read = Run({QStringLiteral("read"), QStringLiteral("--simulate"),
                                 QStringLiteral("-o"), QStringLiteral("read.eep")});
        QVERIFY2(read.code == 0, qPrintable(Show(read)));
        QCOMPARE(FileBytes(file), Bytes(comlink::SimUnit::FactoryMemory()));
        const Result shown = Run({QStringLiteral("show"), QStringLiteral("read.eep")});
        QVERIFY2(shown.code == 0, qPrintable(Show(shown)));
        QCOMPARE(shown.out, QByteArray(kFactoryText) +
                                ShowPrint(Bytes(comlink::SimUnit::FactoryMemory())).toUtf8());
    }

    // Any COMn is the system's own port on Windows: --port COM7 goes to the device (absent here)
    // and fails with the system's error number and the Danish hint, not as a bad argument. (The
    // output is not called com7.eep: Windows takes COMn with any extension for the device.)
    void systemPortName() {
        const Result result =
            Run({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("com7"),
                 QStringLiteral("-o"), QStringLiteral("port7.eep")});
        QVERIFY2(result.code == 3, qPrintable(Show(result)));
        QVERIFY2(result.err.startsWith("Error accessing specified device (Error: 2) \nEnhed: COM7\n"
                                       "COM7 findes ikke."),
                 qPrintable(Show(result)));
        QVERIFY(!QFile::exists(Path(QStringLiteral("port7.eep"))));
    }

    // Installation plans as a Danish spreadsheet saves them on Windows: the faults of a
    // Windows-1252 plan at their lines and columns as on Linux, and the files of a plan whose
    // names hold Danish letters and a "/" written through Windows' own file calls, byte for byte
    // what new and slave-of make of the same values.
    void plans() {
        PutFile(Path(QStringLiteral("plan.csv")),
                "\xEF\xBB\xBF"
                "Anl\xC3\xA6g;Note;MASTER ID;SLAVE ID;Interval\r\n"
                "Pumpestation Nord;Skab 4;NOR;K01;0:05:00\r\n"
                "Syd/\xC3\x98st;\"Mast \"\"B\"\"\";syd;a01;2:59:59\r\n"
                "Pumpestation Nord;Skab 4;NOR;K02;0:05:00\r\n");
        PutFile(Path(QStringLiteral("bad.csv")), "Installation,MASTER ID,SLAVE ID,Interval\r\n"
                                                 "Nord,NO,K01,0:05:00\r\n"
                                                 "S\xF8,S\xD8,K01,\r\n");

        const Result good =
            Run({QStringLiteral("plan"), QStringLiteral("check"), QStringLiteral("plan.csv")});
        QVERIFY2(good.code == 0, qPrintable(Show(good)));
        QCOMPARE(QString::fromUtf8(good.out),
                 QStringLiteral("plan.csv: 2 anlæg, 3 systemer; ingen fejl.\n"));

        const Result bad =
            Run({QStringLiteral("plan"), QStringLiteral("check"), QStringLiteral("bad.csv")});
        QVERIFY2(bad.code == 4, qPrintable(Show(bad)));
        QCOMPARE(QString::fromUtf8(bad.out),
                 QStringLiteral("bad.csv:2:2: MASTER ID \"NO\" har 2 tegn (der skal være 3). Et ID "
                                "er præcis 3 tegn, som findes i Windows-1252, f.eks. NOR.\n"
                                "bad.csv:3:2: MASTER ID \"SØ\" har 2 tegn (der skal være 3). Et ID "
                                "er præcis 3 tegn, som findes i Windows-1252, f.eks. NOR.\n"));

        const Result files =
            Run({QStringLiteral("plan"), QStringLiteral("files"), QStringLiteral("plan.csv"),
                 QStringLiteral("-o"), QStringLiteral("out")});
        QVERIFY2(files.code == 0, qPrintable(Show(files)));
        QVERIFY2(!files.out.contains('\r'), qPrintable(Show(files)));
        for (const QStringList& made :
             {QStringList{"new", "master", "NOR:K01", "NOR:K02", "-o", "nor-new.eep"},
              QStringList{"new", "master", "--interval", "2:59:59", "syd:a01", "-o", "syd-new.eep"},
              QStringList{"slave-of", "nor-new.eep", "2", "-o", "k02-new.eep"},
              QStringList{"slave-of", "syd-new.eep", "1", "-o", "a01-new.eep"}}) {
            const Result m = Run(made);
            QVERIFY2(m.code == 0, qPrintable(Show(m)));
        }
        for (const auto& [planned, made] :
             {std::pair{"out/Pumpestation Nord-master.eep", "nor-new.eep"},
              std::pair{"out/Syd_\xC3\x98st-master.eep", "syd-new.eep"},
              std::pair{"out/Pumpestation Nord-NOR-K02-slave.eep", "k02-new.eep"},
              std::pair{"out/Syd_\xC3\x98st-SYD-A01-slave.eep", "a01-new.eep"}}) {
            const QByteArray bytes = FileBytes(Path(QString::fromUtf8(planned)));
            QCOMPARE(bytes.size(), 128);
            QCOMPARE(bytes.toHex(' '), FileBytes(Path(QString::fromUtf8(made))).toHex(' '));
        }

        const Result list = Run({QStringLiteral("plan"), QStringLiteral("list"),
                                 QStringLiteral("plan.csv"), QStringLiteral("--simulated")});
        QVERIFY2(list.code == 0, qPrintable(Show(list)));
        QVERIFY2(QString::fromUtf8(list.out).contains(
                     QStringLiteral("Syd/Øst (Mast \"B\"): interval 2:59:59, 0 af 2 enheder "
                                    "kontrolleret")),
                 qPrintable(Show(list)));
    }

    // A unit held against its label's text, the installation's name with Danish letters passed
    // through Windows' command line, and a broken unit replaced by its label from a plan: the
    // new unit holds exactly the label's setup.
    void byLabel() {
        const setup::CommissioningPlan plan = setup::CommissioningPlan::ForShown(
            setup::Setup{setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}}, 0, 5, 0});
        const std::vector<setup::UnitLabel> labels =
            setup::InstallationLabels(QStringLiteral("Ærø Nord"), plan, QDate(2026, 12, 18));
        PutFile(Path(QStringLiteral("unit.eep")), Bytes(plan.Units()[2].image));

        const Result equal =
            Run({QStringLiteral("check"), QStringLiteral("--label"), labels[2].CodeText(),
                 QStringLiteral("--simulate=unit.eep"), QStringLiteral("-q")});
        QVERIFY2(equal.code == 0, qPrintable(Show(equal)));
        QVERIFY2(QString::fromUtf8(equal.out).contains(
                     QStringLiteral("i anlægget Ærø Nord, fingeraftryk %1.\nEnheden "
                                    "holder præcis opsætningen på etiketten.")
                         .arg(labels[2].fingerprint)),
                 qPrintable(Show(equal)));

        const Result other =
            Run({QStringLiteral("check"), QStringLiteral("--label"), labels[1].CodeText(),
                 QStringLiteral("--simulate=unit.eep"), QStringLiteral("-q")});
        QVERIFY2(other.code == 1, qPrintable(Show(other)));
        QVERIFY2(other.out.contains("Par: etiketten NOR/K01, enheden NOR/K02."),
                 qPrintable(Show(other)));

        const Result notOurs =
            Run({QStringLiteral("check"), QStringLiteral("--label"),
                 QStringLiteral("https://example.com"), QStringLiteral("--simulate=unit.eep")});
        QVERIFY2(notOurs.code == 2 && notOurs.err.contains("not a dinsetup label"),
                 qPrintable(Show(notOurs)));

        PutFile(Path(QStringLiteral("plan.csv")), "Anl\xC3\xA6g;MASTER ID;SLAVE ID;Interval\r\n"
                                                  "\xC3\x86r\xC3\xB8 Nord;NOR;K01;0:05:00\r\n"
                                                  "\xC3\x86r\xC3\xB8 Nord;NOR;K02;0:05:00\r\n");
        const Result replaced =
            Run({QStringLiteral("replace"), QStringLiteral("--label"), labels[1].CodeText(),
                 QStringLiteral("--plan"), QStringLiteral("plan.csv"),
                 QStringLiteral("--simulate=unit.eep"), QStringLiteral("-q"),
                 QStringLiteral("--yes"), QStringLiteral("--overwrite")});
        QVERIFY2(replaced.code == 0, qPrintable(Show(replaced)));
        QCOMPARE(FileBytes(Path(QStringLiteral("unit.eep"))).left(118),
                 Bytes(plan.Units()[1].image).left(118));
    }

    // Windows gives COM1 to COM9, LPT1 to LPT9, CON, PRN, AUX and NUL to its devices, with any
    // extension: such an output is refused with a hint that names the device, and nothing is
    // sent to it; COM10 is an ordinary name.
    void reservedOutputNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("device"); // empty: an ordinary file
        QTest::newRow("com1.eep") << "com1.eep"
                                  << "COM1";
        QTest::newRow("Lpt2") << "Lpt2"
                              << "LPT2";
        QTest::newRow("nul.setup.eep") << "nul.setup.eep"
                                       << "NUL";
        QTest::newRow("com10.eep") << "com10.eep"
                                   << "";
        QTest::newRow("console.eep") << "console.eep"
                                     << "";
    }
    void reservedOutputNames() {
        QFETCH(QString, name);
        QFETCH(QString, device);
        const Result result =
            Run({QStringLiteral("read"), QStringLiteral("--simulate"), QStringLiteral("-o"), name});
        if (device.isEmpty()) {
            QVERIFY2(result.code == 0, qPrintable(Show(result)));
            QCOMPARE(FileBytes(Path(name)), Bytes(comlink::SimUnit::FactoryMemory()));
            return;
        }
        QVERIFY2(result.code == 4, qPrintable(Show(result)));
        QCOMPARE(QString::fromUtf8(result.err),
                 QStringLiteral("dinsetup: %1: File access denied. (Windows giver navnet %2 til "
                                "en enhed, også med en endelse; vælg et andet filnavn)\n")
                     .arg(name, device));
    }

    // Against the unit behind wine's COM1 (com-port-test's), in real time: read writes the
    // unit's bytes and show prints them as Linux does; program --check leaves the file's bytes in
    // the unit and says they are equal. (Not com1.eep: Windows gives that name to the port.)
    void comPort() {
        const QString unixPath = qEnvironmentVariable("DINSETUP_UNIT_MEMORY");
        if (unixPath.isEmpty())
            QSKIP("needs the unit on COM1 that com-port-test provides");
        const QString unitMemory = QStringLiteral("Z:") + unixPath;
        PutFile(unitMemory, Three());

        const Result read =
            Run({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("COM1"),
                 QStringLiteral("-o"), QStringLiteral("unit.eep")});
        QVERIFY2(read.code == 0, qPrintable(Show(read)));
        QCOMPARE(FileBytes(Path(QStringLiteral("unit.eep"))).toHex(' '), Three().toHex(' '));
        const Result shown = Run({QStringLiteral("show"), QStringLiteral("unit.eep")});
        QVERIFY2(shown.code == 0, qPrintable(Show(shown)));
        QCOMPARE(shown.out, QByteArray(kThreeText) + ShowPrint(Three()).toUtf8());

        const QByteArray factory = Bytes(comlink::SimUnit::FactoryMemory());
        const Result program =
            Run({QStringLiteral("program"), QStringLiteral("factory.eep"), QStringLiteral("--port"),
                 QStringLiteral("COM1"), QStringLiteral("--check")});
        QVERIFY2(program.code == 0, qPrintable(Show(program)));
        QVERIFY2(program.out.startsWith("Ingen forskel"), qPrintable(Show(program)));
        const QByteArray held = FileBytes(unitMemory);
        QCOMPARE(held.left(118).toHex(' '), factory.left(118).toHex(' '));
        QCOMPARE(held.mid(118).toHex(' '), Three().mid(118).toHex(' '));
    }

    // The bench under Windows: four units behind COM1..COM4 (com-port-test's, with
    // DINSETUP_COM_PORTS=4), in real time. A port named twice, also in other letters, is refused
    // before anything reaches a unit; then the master and three slaves are programmed at once and
    // checked at once, and the unit that vanishes when its check begins ends its own conversation
    // while the others are checked equal.
    void benchPorts() {
        const QString unixDir = qEnvironmentVariable("DINSETUP_UNIT_MEMORY_DIR");
        if (unixDir.isEmpty() || qEnvironmentVariableIntValue("DINSETUP_COM_PORTS") != 4)
            QSKIP("needs the four units behind COM1..COM4 that com-port-test provides");
        const int vanishing = qEnvironmentVariableIntValue("DINSETUP_VANISH_UNIT");
        const QString units = QStringLiteral("Z:") + unixDir;
        QVERIFY(QDir().mkpath(units));
        const QByteArray factory = Bytes(comlink::SimUnit::FactoryMemory());
        auto memory = [&](int n) { return units + QStringLiteral("/unit%1.bin").arg(n); };
        for (int n = 1; n <= 4; ++n)
            PutFile(memory(n), factory);

        // An installation of this test's own, which no other test programs for real and this one
        // keeps off record: its units are not read before they are programmed, so the unit that
        // vanishes when its memory is asked for goes at its check.
        const Result made =
            Run({QStringLiteral("new"), QStringLiteral("master"), QStringLiteral("ben:k01"),
                 QStringLiteral("ben:k02"), QStringLiteral("ben:k03"), QStringLiteral("-o"),
                 QStringLiteral("bench.eep")});
        QVERIFY2(made.code == 0, qPrintable(Show(made)));
        setup::SetupImageBytes master{};
        const QByteArray masterBytes = FileBytes(Path(QStringLiteral("bench.eep")));
        QCOMPARE(masterBytes.size(), qsizetype(master.size()));
        std::copy(masterBytes.begin(), masterBytes.end(), master.begin());
        const setup::CommissioningPlan plan = setup::CommissioningPlan::ForImage(master);

        const Result twice =
            Run({QStringLiteral("commission"), QStringLiteral("bench.eep"),
                 QStringLiteral("--no-journal"), QStringLiteral("--bench"), QStringLiteral("COM1"),
                 QStringLiteral("--bench"), QStringLiteral("com1")});
        QVERIFY2(twice.code == 2, qPrintable(Show(twice)));
        QVERIFY2(twice.err.contains("twice"), qPrintable(Show(twice)));
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(FileBytes(memory(n)), factory);

        const Result r = Run(
            {QStringLiteral("commission"), QStringLiteral("bench.eep"),
             QStringLiteral("--no-journal"), QStringLiteral("--redo"), QStringLiteral("--timeout"),
             QStringLiteral("5"), QStringLiteral("--bench"), QStringLiteral("COM1"),
             QStringLiteral("COM2"), QStringLiteral("COM3"), QStringLiteral("COM4")});
        QVERIFY2(r.code == (vanishing != 0 ? 3 : 0), qPrintable(Show(r)));
        for (int n = 1; n <= 4; ++n) {
            // Every unit got its own setup, the vanishing one too: it goes at its check.
            const setup::SetupImageBytes& planned = plan.Units()[std::size_t(n - 1)].image;
            const QByteArray held = FileBytes(memory(n));
            QCOMPARE(held.left(118).toHex(' '),
                     QByteArray(reinterpret_cast<const char*>(planned.data()), 118).toHex(' '));
            const QByteArray checked = QStringLiteral("[COM%1]: Ingen forskel").arg(n).toUtf8();
            QVERIFY2(r.out.contains(checked) == (n != vanishing), qPrintable(Show(r)));
        }
        if (vanishing != 0)
            QVERIFY2(r.out.contains(QStringLiteral("programmeret, ikke kontrolleret på COM%1")
                                        .arg(vanishing)
                                        .toUtf8()),
                     qPrintable(Show(r)));
    }

    // The window's help and a bad --port name the ports as Windows has them: COM1..COM4 are the
    // system's own, an adapter is a COMn of its own that a menu name can stand for; nothing of
    // Linux's devices. Both through dinsetup.exe, which waits for the window program and ends
    // with its code as on Linux, and from the window program itself.
    void windowPortTexts_data() {
        QTest::addColumn<bool>("throughFront");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("says"); // in standard output, or error for a mistake
        const QStringList help{"The port menu offers COM1 to COM4, the system's own "
                               "ports of those names.",
                               "appears as a COM port of its own",
                               "e.g. --port COM1=COM7.",
                               "--port <COMn=DEVICE>",
                               "Use the port DEVICE for the menu's port",
                               "USB serial adapter that Windows calls COM7"};
        const QStringList outOfRange{"--port takes COMn=DEVICE with n from 1 to 4 and a port, "
                                     "e.g. COM1=COM7; got \"COM9=COM7\""};
        for (const bool front : {true, false}) {
            const char* const program = front ? "dinsetup.exe" : "dinsetup-window.exe";
            QTest::addRow("%s: help", program) << front << QStringList{"--help"} << 0 << help;
            QTest::addRow("%s: port out of range", program)
                << front << QStringList{"--port", "COM9=COM7"} << 2 << outOfRange;
        }
    }
    void windowPortTexts() {
        QFETCH(bool, throughFront);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QStringList, says);
        const Result result = Run(arguments, throughFront ? Program() : WindowProgram());
        QVERIFY2(result.code == code, qPrintable(Show(result)));
        const QByteArray text = code == 0 ? result.out : result.err;
        for (const QString& words : says)
            QVERIFY2(text.contains(words.toUtf8()), qPrintable(words + "\n" + Show(result)));
        for (const char* linux : {"/dev/", "Linux", "ttyUSB"})
            QVERIFY2(!text.contains(linux), qPrintable(Show(result)));
    }

    // Every command's help, and what a talking command says without a port, name the ports as
    // Windows has them (COM1..COM4, an adapter's own COMn) and nothing of Linux's devices.
    void commandPortTexts_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("talks"); // says what --port takes
        QTest::addRow("help") << QStringList{"help"} << 0 << true;
        for (const cli::Command& command : cli::Commands()) {
            const QByteArray name = command.name.toUtf8();
            QTest::addRow("%s --help", name.constData())
                << QStringList{command.name, "--help"} << 0 << command.talks;
            QTest::addRow("help %s", name.constData())
                << QStringList{"help", command.name} << 0 << command.talks;
            // The files it takes are there to be named: the port is what is missing.
            QStringList withoutPort{command.name};
            for (int i = 0; i < command.files; ++i)
                withoutPort << QStringLiteral("three.eep");
            if (command.talks)
                QTest::addRow("%s without a port", name.constData()) << withoutPort << 2 << true;
        }
    }
    void commandPortTexts() {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(bool, talks);
        const Result result = Run(arguments);
        QVERIFY2(result.code == code, qPrintable(Show(result)));
        const QByteArray text = code == 0 ? result.out : result.err;
        QVERIFY2(!text.isEmpty(), qPrintable(Show(result)));
        if (talks) {
            QVERIFY2(text.contains("COM1..COM4"), qPrintable(Show(result)));
            QVERIFY2(text.contains("COM7"), qPrintable(Show(result)));
        }
        for (const char* linux : {"/dev/", "Linux", "ttyUSB", "by-id"})
            QVERIFY2(!text.contains(linux), qPrintable(Show(result)));
    }
};

QTEST_GUILESS_MAIN(TestCliWindows)
#include "tst_cli_win.moc"
