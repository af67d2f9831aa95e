// The built dinsetup run as a child process, as a script runs it: without a display (no DISPLAY,
// no QT_QPA_PLATFORM), against the simulated unit and against a unit on a pseudo-terminal.
// Each command's output, files and exit code, every exit code included, and Ctrl+C in each kind
// of wait.

#include "cli/Cli.h"
#include "link/PortLocks.h"
#include "link/SimUnit.h"
#include "setup/ImageBytes.h"
#include "setup/Journal.h"
#include "setup/SetupText.h"
#include "support/Bytes.h"
#include "support/FileBytes.h"
#include "support/ProcessResult.h"
#include "support/PtyUnit.h"
#include "support/ShowTexts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The simulated unit's memory, as a file of the test's own.
QByteArray Factory() {
    return Bytes(comlink::SimUnit::FactoryMemory());
}

// Expected standard output when a check finds nothing. The range ends at byte 117 because a
// programming sends no byte from 118 on, while a diff of two files covers bytes 0–127.
const QString kEqual = QStringLiteral("Ingen forskel: filen og enheden er ens i byte 0–117.\n");

// The DTR changes of the program under test, as the preloaded shim reports them through a FIFO:
// '+' raised, '-' dropped. The test holds the FIFO's write end open as well, so that its read
// end only becomes readable when a change comes.
class DtrLine : public QObject {
public:
    // Filled in step with times: entry i of one belongs to entry i of the other, and both are
    // appended before onChange runs for that change.
    QByteArray changes;
    // When each change came, in milliseconds since the line was made.
    QList<qint64> times;
    // Called from the event loop, once for each byte read, with true for '+' and false for
    // anything else. The tests set it before they start the program, so that the simulated far end
    // misses no change.
    std::function<void(bool)> onChange;

    explicit DtrLine(const QString& path) : path_(path) {
        since_.start();
        const QByteArray name = QFile::encodeName(path);
        // A failure here or in the opens below leaves a descriptor at -1, so the constructor
        // reports nothing itself and each user has to test Ok() before going on.
        if (::mkfifo(name.constData(), 0600) != 0)
            return;
        // The read end is opened first and without blocking: such an open of a FIFO returns at
        // once even with no writer. The write end then finds a reader and opens at once too; in
        // the opposite order that open would wait for good.
        read_ = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        write_ = ::open(name.constData(), O_WRONLY | O_CLOEXEC);
        if (read_ < 0 || write_ < 0)
            return;
        auto* notifier = new QSocketNotifier(read_, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char bytes[64];
            // The descriptor does not block, so read returns -1 once the FIFO is drained and the
            // loop ends; more than 64 bytes just take another round. The time noted is when the
            // test read the change, which can be a little later than when the program made it.
            for (ssize_t n; (n = ::read(read_, bytes, sizeof bytes)) > 0;) {
                for (ssize_t i = 0; i < n; ++i) {
                    changes.append(bytes[i]);
                    times.append(since_.elapsed());
                    if (onChange)
                        onChange(bytes[i] == '+');
                }
            }
        });
    }
    ~DtrLine() override {
        if (read_ >= 0)
            ::close(read_);
        if (write_ >= 0)
            ::close(write_);
    }
    bool Ok() const { return read_ >= 0 && write_ >= 0; }
    const QString& Path() const { return path_; }

private:
    QElapsedTimer since_;
    QString path_;
    int read_ = -1;
    int write_ = -1;
};

// Counts the bytes that have arrived at a descriptor and are not yet read. A failed query gives
// -1, which can't be mistaken for the empty queue a caller waits for.
int BytesWaiting(int fd) {
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

} // namespace

// Each test starts the built program in a fresh temporary folder, waits for it to end, and judges
// it by exit code, both output streams, and the files and journal it leaves. The simulated unit
// lives inside the program, so Run is enough for it. Tests on a pseudo-terminal use Start with a
// DtrLine, because the test process itself must play the unit while the program runs.
class TestCommandLine : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    QString Path(const QString& name) const { return dir_->filePath(name); }

    // The program's environment: no display of any kind, settings and data of the test's own.
    QProcessEnvironment Environment(double clockSpeed) const {
        // Starts from the test's own environment so that library paths and sanitizer options still
        // reach the program. The three display variables are then taken out, which makes a command
        // that needs a display fail here.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        // How many times faster than real time the program's waits run: at 50 a wait of 2 s takes
        // 40 ms. It applies to the simulated unit only; realPortKeepsRealTime holds the program to
        // that.
        env.insert(QStringLiteral("DINSETUP_TEST_CLOCK_SPEED"), QString::number(clockSpeed));
        return env;
    }

    std::unique_ptr<QProcess> Start(const QStringList& arguments, double clockSpeed = 50,
                                    const QString& dtrLog = QString()) {
        // The caller owns the process and gets it back without waiting for it to start or end.
        // Destroying a QProcess kills a child that still runs, so a test that leaves early on a
        // failed check leaves no program behind.
        auto tool = std::make_unique<QProcess>();
        QProcessEnvironment env = Environment(clockSpeed);
        if (!dtrLog.isEmpty()) {
            // The shim and its FIFO go together and only when a log path is given; a run on the
            // simulated unit has no ioctl to observe. The sanitizer option is appended after a
            // colon, so options already set stay in force.
            env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DINSETUP_DTR_SHIM));
            env.insert(QStringLiteral("DINSETUP_DTR_LOG"), dtrLog);
            // The shim comes ahead of a sanitizer's runtime; it only passes ioctl on.
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       env.value(QStringLiteral("ASAN_OPTIONS")) +
                           QStringLiteral(":verify_asan_link_order=0"));
        }
        tool->setProcessEnvironment(env);
        // File names on the command line are relative to the test's folder. The program repeats
        // them as given, so expected messages can say "three.eep" without knowing the temporary
        // path.
        tool->setWorkingDirectory(dir_->path());
        tool->start(QStringLiteral(DINSETUP_EXE), arguments);
        return tool;
    }

    // The leading :: is needed: inside the class this member hides the support function of the
    // same name, and the call with two arguments would not compile.
    static Result Finish(QProcess& tool) { return ::Finish(tool, 30000); }

    Result Run(const QStringList& arguments, double clockSpeed = 50) {
        auto tool = Start(arguments, clockSpeed);
        return Finish(*tool);
    }

    // Text for a failed check. The two outputs are put in by one call with two arguments, which
    // replaces both markers in a single pass; with two separate calls a "%3" printed by the
    // program would itself be taken for a marker.
    static QString Show(const Result& r) {
        return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
            .arg(r.code)
            .arg(QString::fromUtf8(r.out), QString::fromUtf8(r.err));
    }

    // Lies under the XDG_DATA_HOME that Environment sets, so the test process reads the very
    // journal the child wrote and never the one of the user running the tests.
    QString JournalFolder() const { return Path(QStringLiteral("data/dinsetup/journal")); }

    // The journal's records, newest first, each as "action ending", with the images.
    QStringList Journal(QList<QByteArray>* images = nullptr) const {
        const setup::JournalContent content = setup::Journal(JournalFolder()).Read();
        QStringList records;
        for (const setup::JournalRecord& record : content.records) {
            // Indexed by the enumerators' numeric values, so the order of the names has to follow
            // the order of the enums. A new enumerator needs a name here, or the index runs past
            // the array.
            static const char* const actions[] = {"read", "program", "check"};
            static const char* const endings[] = {"complete", "aborted", "failed"};
            records << QStringLiteral("%1 %2").arg(QLatin1String(actions[int(record.action)]),
                                                   QLatin1String(endings[int(record.ending)]));
            // One entry is appended for each record, an empty array where a record has no image,
            // so that images stay in line with the returned records. The list is not cleared
            // first.
            if (images != nullptr)
                *images << (record.image ? Bytes(*record.image) : QByteArray());
        }
        return records;
    }

    // Names of leftover temporary files directly in the test's folder. The Hidden filter is needed
    // because the names begin with a dot; without it the list would come out empty whatever was
    // left.
    QStringList TempFiles() const {
        return QDir(dir_->path())
            .entryList({QStringLiteral(".dinsetup-*")}, QDir::Files | QDir::Hidden);
    }

private slots:
    // Qt Test calls this before every test function and every data row. Replacing dir_ deletes the
    // previous folder with all it held, so a row that overwrites existing.eep or leaves a journal
    // can't influence the next one.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        PutFile(Path("factory.eep"), Factory());
        PutFile(Path("three.eep"), Three());
        // 128 bytes and 72 more make 200. The first 128 equal three.eep, so a command that ignores
        // the rest treats the two files alike.
        QByteArray long200 = Three() + QByteArray(72, 'x');
        PutFile(Path("long.eep"), long200);
        PutFile(Path("short.eep"), Three().left(50));
        PutFile(Path("empty.eep"), QByteArray());
        QByteArray changed = Three();
        // The row of system n begins at 16 + 8 × (n - 1): three bytes of MASTER ID, three of SLAVE
        // ID, then two that no field shows. System 2 begins at 24, so byte 29 is the last letter
        // of its SLAVE ID "JKL".
        changed[24 + 5] = 'X'; // system 2's SLAVE ID "JKX"
        PutFile(Path("changed.eep"), changed);
        QByteArray tail = Factory();
        // System 14's row begins at 16 + 8 × 13 = 120, so byte 125 ends its SLAVE ID. Lying past
        // 117, it shows as a difference in a diff but not in a check.
        tail[125] = 0x00; // never programmed
        PutFile(Path("tail.eep"), tail);
        QByteArray odd = Factory();
        odd[0] = 0x12; // bytes no field of the window keeps
        odd[9] = 0x00;
        PutFile(Path("odd.eep"), odd);
        // The file that must survive. Its 128 bytes of 42 differ from every setup used here, so
        // any write to it shows, while a successful read with -o has to replace all of it.
        PutFile(Path("existing.eep"), QByteArray(128, char(0x42)));
        QVERIFY(::mkfifo(QFile::encodeName(Path("fifo.eep")).constData(), 0600) == 0);
        QVERIFY(QDir().mkdir(Path("folder.eep")));
        // The window's stored choice of a device for COM2.
        QVERIFY(QDir().mkpath(Path("config/dinsetup")));
        // No such device exists. An error message that names this path proves that the program
        // looked COM2 up in these settings.
        PutFile(Path("config/dinsetup/dinsetup.conf"), "[ports]\nCOM2=/dev/dinsetup-test-gone\n");
    }

    void files_data();
    void files();
    void json();
    void usage_data();
    void usage();
    void help();
    void ports();
    void simulated_data();
    void simulated();
    void portErrors_data();
    void portErrors();
    void ptyUnit_data();
    void ptyUnit();
    void realPortKeepsRealTime();
    void interrupted_data();
    void interrupted();
    void interruptedCheck();
    void journal_data();
    void journal();
    void journalCannotBeWritten();
    void trace();
};

// The commands that need no unit. Both outputs are compared whole, so each row also fixes which
// stream stays empty: a difference is a result on standard output with code 1, a file that can't
// be read is an error on standard error with code 4.
void TestCommandLine::files_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // standard error, whole

    QTest::newRow("show") << QStringList{"show", "three.eep"} << 0
                          << kThreeText + ShowPrint(Three()) << "";
    QTest::newRow("show, bytes past 128 ignored")
        << QStringList{"show", "long.eep"} << 0 << kThreeText + ShowPrint(Three()) << "";
    // A setup file must hold at least 128 bytes. A shorter one is refused as a whole and nothing
    // of its first 50 bytes is shown, while the longer file above is accepted.
    QTest::newRow("show, 50 bytes") << QStringList{"show", "short.eep"} << 4 << ""
                                    << "dinsetup: short.eep: Read beyond end of file.\n";
    QTest::newRow("show, empty") << QStringList{"show", "empty.eep"} << 4 << ""
                                 << "dinsetup: empty.eep: Read beyond end of file.\n";
    QTest::newRow("show, no such file") << QStringList{"show", "gone.eep"} << 4 << ""
                                        << "dinsetup: gone.eep: File not found.\n";
    // A missing folder is told apart from a missing file: the same system error for both, but a
    // different message for the operator.
    QTest::newRow("show, no such folder") << QStringList{"show", "gone/x.eep"} << 4 << ""
                                          << "dinsetup: gone/x.eep: Invalid filename.\n";
    // Refused at once: a FIFO without a writer would otherwise block the program for good.
    QTest::newRow("show, FIFO")
        << QStringList{"show", "fifo.eep"} << 4 << ""
        << "dinsetup: fifo.eep: File access denied. (fifo.eep er en FIFO, ikke en opsætningsfil)\n";
    QTest::newRow("show, folder") << QStringList{"show", "folder.eep"} << 4 << ""
                                  << "dinsetup: folder.eep: File access denied. (folder.eep er "
                                     "en mappe, ikke en opsætningsfil)\n";
    // This device would readily deliver 128 zero bytes, which would look like a setup. It has to
    // be refused for what it is, not for failing to read.
    QTest::newRow("show, /dev/zero") << QStringList{"show", "/dev/zero"} << 4 << ""
                                     << "dinsetup: /dev/zero: File access denied. (/dev/zero er "
                                        "en enhed, ikke en opsætningsfil)\n";

    // Files of 128 and 200 bytes count as equal, because only the first 128 of each are compared.
    QTest::newRow("diff, equal") << QStringList{"diff", "three.eep", "long.eep"} << 0
                                 << "Ingen forskel: three.eep og long.eep er ens i byte 0–127.\n"
                                 << "";
    // One byte differs, 4C against 58, but the difference is counted and printed for the whole
    // field, with text and bytes from both files.
    QTest::newRow("diff, one ID")
        << QStringList{"diff", "three.eep", "changed.eep"} << 1
        << "1 forskel mellem three.eep og changed.eep (byte 0–127):\n"
           "System 2, SLAVE ID: three.eep \"JKL\" (4A 4B 4C), changed.eep \"JKX\" (4A 4B 58)\n"
        << "";
    // Two files are compared whole, the bytes a programming never sends included.
    QTest::newRow("diff, unprogrammed tail")
        << QStringList{"diff", "factory.eep", "tail.eep"} << 1
        << "1 forskel mellem factory.eep og tail.eep (byte 0–127):\n"
           "System 14, SLAVE ID: factory.eep ikke i brug (FF FF FF), tail.eep ikke i brug "
           "(FF FF 00)\n"
        << "";
    QTest::newRow("diff, second is a FIFO")
        << QStringList{"diff", "three.eep", "fifo.eep"} << 4 << ""
        << "dinsetup: fifo.eep: File access denied. (fifo.eep er en FIFO, ikke en opsætningsfil)\n";
    // An unreadable file gives code 4 and not 1, so a script can tell "different" from "could not
    // be compared".
    QTest::newRow("diff, first too short")
        << QStringList{"diff", "short.eep", "three.eep"} << 4 << ""
        << "dinsetup: short.eep: Read beyond end of file.\n";
}

// The code is checked first because its failure message shows both outputs, which explain most
// other mismatches. The outputs are decoded as UTF-8, since the texts hold Danish letters and a
// dash outside ASCII.
void TestCommandLine::files() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const Result r = Run(arguments);

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QCOMPARE(QString::fromUtf8(r.out), out);
    QCOMPARE(QString::fromUtf8(r.err), err);
}

// --json parsed as any program would; read and show print one shape, byte for byte.
void TestCommandLine::json() {
    const Result shown = Run({"show", "three.eep", "--json"});
    QVERIFY2(shown.code == 0, qPrintable(Show(shown)));
    QJsonParseError error{};
    const QJsonObject setup = QJsonDocument::fromJson(shown.out, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(setup.value("mode").toString(), QStringLiteral("master"));
    // 2:17:42 is 8262 s, and in units of 0.2 s that makes 41310, the same value as the two bytes
    // A1 5E in the setup. Comparing the whole object also catches a key that is added or missing.
    QCOMPARE(setup.value("interval").toObject(),
             (QJsonObject{{"hours", 2}, {"minutes", 17}, {"seconds", 42}, {"units", 41310}}));
    QCOMPARE(setup.value("rowCount").toInt(), 3);
    const QJsonArray rows = setup.value("rows").toArray();
    QCOMPARE(rows.size(), 3);
    // The array counts from 0, so entry 1 is system 2. Each ID is given both as text and as bytes,
    // since bytes that are no readable text must still get through.
    QCOMPARE(rows.at(1).toObject(), (QJsonObject{{"system", 2},
                                                 {"masterId", "GHI"},
                                                 {"masterIdBytes", "47 48 49"},
                                                 {"slaveId", "JKL"},
                                                 {"slaveIdBytes", "4A 4B 4C"}}));
    // The lines of the dump, joined without their spaces, have to give back the complete image.
    // This catches a line that is missing, repeated or out of order without fixing how many bytes
    // a line holds.
    QString hex;
    for (const QJsonValue line : setup.value("bytes").toArray())
        hex += line.toString().remove(' ');
    QCOMPARE(QByteArray::fromHex(hex.toLatin1()), Three());

    // factory.eep holds what the simulated unit's memory holds, so both commands describe the same
    // bytes. With --json a read prints the setup even when -o saves it as well; without --json, -o
    // leaves standard output empty. The option is placed after the file above and before it here,
    // and both must work.
    const Result file = Run({"show", "--json", "factory.eep"});
    const Result unit = Run({"read", "--simulate", "--json", "-o", "read.eep"});
    QVERIFY2(unit.code == 0, qPrintable(Show(unit)));
    QCOMPARE(unit.out, file.out);
    QCOMPARE(FileBytes(Path("read.eep")), Factory());
}

void TestCommandLine::usage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");

    QTest::newRow("read without a port") << QStringList{"read"} << "--port is needed";
    QTest::newRow("--port without a device") << QStringList{"read", "--port"} << "port";
    QTest::newRow("--port twice") << QStringList{"read", "--port", "a", "--port", "b"}
                                  << "--port may be given once";
    QTest::newRow("timeout not a number")
        << QStringList{"read", "--simulate", "--timeout", "soon"} << "--timeout";
    // Zero is refused like a word that is no number, while a fraction such as the 0.5 in
    // ptyUnit_data is accepted.
    QTest::newRow("timeout 0") << QStringList{"check", "three.eep", "--simulate", "--timeout", "0"}
                               << "--timeout";
    QTest::newRow("show without a file") << QStringList{"show"} << "a setup file is needed";
    QTest::newRow("show with two files")
        << QStringList{"show", "a", "b"} << "unexpected argument 'b'";
    QTest::newRow("diff with one file") << QStringList{"diff", "a"} << "two setup files";
    QTest::newRow("program without a file")
        << QStringList{"program", "--simulate"} << "a setup file is needed";
    QTest::newRow("option of another command")
        << QStringList{"check", "three.eep", "--simulate", "--json"} << "json";
    QTest::newRow("-o of show") << QStringList{"show", "three.eep", "-o", "x"} << "o";
    QTest::newRow("ports with a file") << QStringList{"ports", "x"} << "unexpected argument";
    QTest::newRow("help of no command") << QStringList{"help", "erase"} << "no such command";
    // QProcess passes the list without a shell, so the empty string reaches the program as an
    // argument of its own, as "$NAME" with an unset variable would in a script.
    QTest::newRow("empty -o") << QStringList{"read", "--simulate", "-o", ""} << "-o needs";
    // 5 is a number but no block begins there. 22 is an address that is accepted, as a row of
    // simulated_data shows.
    QTest::newRow("wrong block not a block")
        << QStringList{"read", "--simulate", "--simulate-wrong-block", "5"}
        << "--simulate-wrong-block takes the address of a block";
}

// A mistake on the command line always gives code 2, an empty standard output, and an error that
// names the mistake and then shows the usage or says where to find it. Only a fragment of the
// message is fixed, so its wording can change around it.
void TestCommandLine::usage() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);

    const Result r = Run(arguments);

    QVERIFY2(r.code == 2, qPrintable(Show(r)));
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.err.startsWith("dinsetup: ") && r.err.contains(says.toUtf8()), r.err.constData());
    QVERIFY2(r.err.contains("Usage: dinsetup") || r.err.contains("Try 'dinsetup help'"),
             r.err.constData());
    // Nothing was done: no file appeared.
    QVERIFY(!QFileInfo::exists(Path("x")));
}

void TestCommandLine::help() {
    for (const QStringList& arguments : {QStringList{"help"}, QStringList{"help", "read"},
                                         QStringList{"program", "--help"}, QStringList{"--help"}}) {
        const Result r = Run(arguments);
        QVERIFY2(r.code == 0, qPrintable(arguments.join(' ') + "\n" + Show(r)));
        // The spaces on both sides belong to the search: without them "1" would be found inside
        // "130". The codes are 0 for success, 1 for a difference, 2 for usage, 3 for the port, 4
        // for a file, 5 for a time-out, and 130 for Ctrl+C.
        for (const char* code : {"  0 ", "  1 ", "  2 ", "  3 ", "  4 ", "  5 ", "  130 "})
            QVERIFY2(r.out.contains(code), qPrintable(arguments.join(' ') + ": " + code));
        QCOMPARE(r.err, QByteArray());
    }
    // The window's own help names the commands.
    const Result window = Run({"--help"});
    QVERIFY(window.out.contains("--simulate"));
    QVERIFY(window.out.contains("program FILE --port DEV [--check]"));
}

// Whatever serial devices this machine has: one a line, and JSON that parses, the same ones.
void TestCommandLine::ports() {
    // The program runs twice and the lists are compared with each other, not with a fixed one, so
    // the test works on a machine with no serial device. It needs the devices to stay the same
    // between the two runs.
    const Result text = Run({"ports"});
    QVERIFY2(text.code == 0, qPrintable(Show(text)));
    const Result json = Run({"ports", "--json"});
    QVERIFY2(json.code == 0, qPrintable(Show(json)));
    QJsonParseError error{};
    const QJsonArray list = QJsonDocument::fromJson(json.out, &error).array();
    QCOMPARE(error.error, QJsonParseError::NoError);

    QStringList fromJson;
    for (const QJsonValue port : list)
        fromJson << port.toObject().value("path").toString();
    QStringList fromText;
    // The path is what stands before the first tab. Splitting leaves an empty piece after the last
    // newline, which is skipped.
    for (const QByteArray& line : text.out.split('\n'))
        if (!line.isEmpty())
            fromText << QString::fromUtf8(line.split('\t').first());
    QCOMPARE(fromText, fromJson);
    // Exactly one of the two has something in it: with no device found, standard error must say
    // so, and with at least one it must stay silent.
    QCOMPARE(text.err.isEmpty(), !fromText.isEmpty());
}

// Runs against the unit inside the program. The err column leaves out the final newline, which
// simulated() adds, and an empty err means that nothing at all was printed there.
void TestCommandLine::simulated_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");        // each line of standard error
    QTest::addColumn<QString>("file");       // a file afterwards ("" none)
    QTest::addColumn<QByteArray>("content"); // what it holds; empty: it does not exist

    // The call to switch the unit off and on as a line of its own, then the conversation's line.
    const QString readLine = QStringLiteral("Sluk og tænd enheden\n"
                                            "Læser opsætningsdata: 128 af 128 byte (enheden: DIN "
                                            "radiomodem SIM)");
    // Holds the final count only. A comparison of the whole stream thus also shows that no
    // intermediate counts are written when standard error is not a terminal.
    const QString programLine =
        QStringLiteral("Sluk og tænd enheden\n"
                       "Målestation programmeres: 20 af 20 blokke (enheden: DIN radiomodem SIM)");

    QTest::newRow("read") << QStringList{"read", "--simulate"} << 0 << kFactoryText << readLine
                          << "" << QByteArray();
    // With -o the setup goes to the file and standard output stays empty, where the row above
    // prints it as text.
    QTest::newRow("read -o new file") << QStringList{"read", "--simulate", "-o", "new.eep"} << 0
                                      << "" << readLine << "new.eep" << Factory();
    QTest::newRow("read -o replaces a file")
        << QStringList{"read", "--simulate", "--output", "existing.eep"} << 0 << "" << readLine
        << "existing.eep" << Factory();
    QTest::newRow("read, quiet") << QStringList{"read", "--simulate", "-q", "-o", "new.eep"} << 0
                                 << ""
                                 << ""
                                 << "new.eep" << Factory();
    // The error stands alone, without the call to switch the unit off and on. So the output path
    // is tried before the conversation, and the operator is not put to work for a result that
    // can't be saved.
    QTest::newRow("read -o into a missing folder")
        << QStringList{"read", "--simulate", "-o", "gone/new.eep"} << 4 << ""
        << "dinsetup: gone/new.eep: Invalid filename."
        << "" << QByteArray();
    QTest::newRow("read -o onto a FIFO")
        << QStringList{"read", "--simulate", "-o", "fifo.eep"} << 4 << ""
        << "dinsetup: fifo.eep: File access denied. (fifo.eep er en FIFO, ikke en "
           "opsætningsfil)"
        << "" << QByteArray();

    QTest::newRow("check, equal") << QStringList{"check", "factory.eep", "--simulate"} << 0
                                  << kEqual + CheckPrints(Factory(), Factory()) << readLine << ""
                                  << QByteArray();
    // Bytes past 117 are never programmed: the same fingerprint as the unit's.
    QTest::newRow("check, unprogrammed tail differs")
        << QStringList{"check", "tail.eep", "--simulate"} << 0
        << kEqual + CheckPrints(Factory(), Factory()) << readLine << "" << QByteArray();
    // Ten differences: the count of systems, the interval, six IDs and two single bytes. 05 DC is
    // 1500, and 1500 × 0.2 s is 300 s or 0:05:00. Bytes 38 and 39 follow the IDs of system 3,
    // which end at 37, and belong to no field, so they are named by number.
    QTest::newRow("check, different")
        << QStringList{"check", "three.eep", "--simulate"} << 1
        << "10 forskelle mellem filen og enheden (byte 0–117):\n"
           "Antal systemer: filen 3 (03), enheden 2 (02)\n"
           "Tid mellem tvangsuds.: filen 2:17:42 = 41310 × 0,2 s (A1 5E), enheden 0:05:00 = "
           "1500 × 0,2 s (05 DC)\n"
           "System 1, MASTER ID: filen \"ABC\" (41 42 43), enheden \"SYD\" (53 59 44)\n"
           "System 1, SLAVE ID: filen \"DEF\" (44 45 46), enheden \"A01\" (41 30 31)\n"
           "System 2, MASTER ID: filen \"GHI\" (47 48 49), enheden \"NRD\" (4E 52 44)\n"
           "System 2, SLAVE ID: filen \"JKL\" (4A 4B 4C), enheden \"B02\" (42 30 32)\n"
           "System 3, MASTER ID: filen \"MNO\" (4D 4E 4F), enheden ikke i brug (FF FF FF)\n"
           "System 3, SLAVE ID: filen \"PQR\" (50 51 52), enheden ikke i brug (FF FF FF)\n"
           "Byte 38: filen 00, enheden FF\n"
           "Byte 39: filen 00, enheden FF\n" +
               CheckPrints(Three(), Factory())
        << readLine << "" << QByteArray();
    QTest::newRow("check, file too short")
        << QStringList{"check", "short.eep", "--simulate"} << 4 << ""
        << "dinsetup: short.eep: Read beyond end of file."
        << "" << QByteArray();

    QTest::newRow("program") << QStringList{"program", "three.eep", "--simulate"} << 0 << ""
                             << programLine << "" << QByteArray();
    // Two conversations follow each other, each with its own switching off and on. Only the result
    // of the check goes to standard output, and without the fingerprints that the check command
    // adds.
    QTest::newRow("program --check")
        << QStringList{"program", "--check", "three.eep", "--simulate"} << 0 << kEqual
        << programLine + "\n" + readLine << "" << QByteArray();
    // The unit accepts all 20 blocks, so the programming itself reports success; only reading back
    // reveals the wrong byte. Byte 22 comes right after the IDs of system 1, which end at 21, and
    // is therefore named by number.
    QTest::newRow("program --check, a block stored wrong")
        << QStringList{"program", "three.eep", "--check", "--simulate", "--simulate-wrong-block",
                       "22"}
        << 1
        << "1 forskel mellem filen og enheden (byte 0–117):\n"
           "Byte 22: filen 00, enheden 20\n"
        << programLine + "\n" + readLine << "" << QByteArray();
    // The unit would not hold the file: refused before anything is sent.
    QTest::newRow("program, bytes the window does not keep")
        << QStringList{"program", "odd.eep", "--check", "--simulate"} << 4 << ""
        << "dinsetup: odd.eep: vinduet ville ændre filen, før den sendes; intet er sendt til "
           "enheden.\n"
           "2 forskelle mellem filen og vinduets udgave (byte 0–117):\n"
           "Byte 0: filen 12, vinduets udgave FF\n"
           "Byte 9: filen 00, vinduets udgave FF\n"
           "Med --as-window sendes vinduets udgave, og kontrollen sammenligner med den."
        << "" << QByteArray();
    // The unit ends up with FF in bytes 0 and 9 where the file has 12 and 00, and the result is
    // still code 0: the check compares with what was sent, and its text says so.
    QTest::newRow("program --as-window, bytes the window does not keep")
        << QStringList{"program", "odd.eep", "--check", "--simulate", "--as-window"} << 0
        << "Ingen forskel: det sendte (vinduets udgave af filen) og enheden er ens i byte "
           "0–117.\n"
        << programLine + "\n" + readLine << "" << QByteArray();
    QTest::newRow("program, no such file")
        << QStringList{"program", "gone.eep", "--simulate"} << 4 << ""
        << "dinsetup: gone.eep: File not found."
        << "" << QByteArray();
}

void TestCommandLine::simulated() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);

    const Result r = Run(arguments);

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    QCOMPARE(QString::fromUtf8(r.out), out);
    // The table leaves out the last newline, so it is added here, except where nothing may be
    // printed.
    QCOMPARE(QString::fromUtf8(r.err), err.isEmpty() ? err : err + "\n");
    if (!file.isEmpty())
        QCOMPARE(FileBytes(Path(file)).toHex(' '), content.toHex(' '));
    // Applies to every row, the refused commands included: success or not, no temporary file may
    // be left beside the user's files.
    QCOMPARE(TempFiles(), QStringList());
}

// The numbers in the messages are the system's errno values: 2 for no such file and 25 for a
// device that is not a terminal. The expected first lines end in a space, which is part of the
// comparison.
void TestCommandLine::portErrors_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("first"); // the link's message, the first line
    QTest::addColumn<QString>("hint");  // in what follows

    QTest::newRow("no such device") << "/dev/dinsetup-test-none"
                                    << "Error accessing specified device (Error: 2) "
                                    << "Enhed: /dev/dinsetup-test-none";
    // This device can be opened, so the error comes one step later, when it is addressed as a
    // serial port.
    QTest::newRow("not a serial port") << "/dev/null"
                                       << "Error accessing specified device (Error: 25) "
                                       << "Enhed: /dev/null";
    QTest::newRow("COM2 as the window keeps it") << "COM2"
                                                 << "Error accessing specified device (Error: 2) "
                                                 << "Enhed: /dev/dinsetup-test-gone";
    // A bare name that is no COM name is looked for in /dev/serial/by-id, as the expected path
    // shows.
    QTest::newRow("by-id name") << "usb-dinsetup-test-gone"
                                << "Error accessing specified device (Error: 2) "
                                << "Enhed: /dev/serial/by-id/usb-dinsetup-test-gone";
}

void TestCommandLine::portErrors() {
    QFETCH(QString, port);
    QFETCH(QString, first);
    QFETCH(QString, hint);

    // Both directions are tried. The read names an existing file for its output, and that file
    // must keep its contents when the port can't be opened.
    for (const QStringList& arguments :
         {QStringList{"read", "--port", port, "-o", "existing.eep"},
          QStringList{"program", "three.eep", "--port", port, "--check"}}) {
        const Result r = Run(arguments);
        QVERIFY2(r.code == 3, qPrintable(Show(r)));
        QCOMPARE(r.out, QByteArray());
        const QStringList lines = QString::fromUtf8(r.err).split('\n');
        QCOMPARE(lines.first(), first);
        QVERIFY2(lines.value(1) == hint, qPrintable(Show(r)));
        // Splitting keeps the empty piece after the last newline, so the message and the device
        // line already give three pieces.
        QVERIFY(lines.size() >= 3);
        QCOMPARE(FileBytes(Path("existing.eep")), QByteArray(128, char(0x42)));
    }
}

void TestCommandLine::ptyUnit_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("vanish"); // PtyUnit::Vanish
    QTest::addColumn<int>("imageBytes");
    QTest::addColumn<int>("answeredBlocks");
    QTest::addColumn<bool>("silentLine");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");         // in standard error
    QTest::addColumn<QByteArray>("dtr");      // the changes of DTR the unit saw
    QTest::addColumn<QByteArray>("memory");   // the unit's memory afterwards
    QTest::addColumn<QByteArray>("existing"); // existing.eep afterwards

    const int never = int(PtyUnit::Vanish::Never);
    const QByteArray untouched(128, char(0x42));
    // What the unit holds after a complete programming: bytes 0–117 from the file and the last
    // ten, 118–127, still as they were in the unit.
    QByteArray programmed = Three();
    programmed.replace(118, 10, Factory().mid(118)); // never sent

    // A complete conversation raises DTR, drops it after the pulse, and raises it again at the
    // end. One that fails or times out stops at "+-", which the rows below rely on.
    QTest::newRow("read") << QStringList{"read"} << never << 128 << -1 << false << 0 << kFactoryText
                          << "Læser opsætningsdata: 128 af 128 byte" << QByteArray("+-+")
                          << Factory() << untouched;
    QTest::newRow("read -o") << QStringList{"read", "-o", "existing.eep"} << never << 128 << -1
                             << false << 0 << ""
                             << "(enheden: DIN radiomodem PTY)" << QByteArray("+-+") << Factory()
                             << Factory();
    // Two complete conversations, "+-+" twice. The two raises in the middle are the end of the
    // programming and the start of the check, each reported although DTR was already up.
    QTest::newRow("program --check")
        << QStringList{"program", "three.eep", "--check"} << never << 128 << -1 << false << 0
        << kEqual << "Målestation programmeres: 20 af 20 blokke" << QByteArray("+-++-+")
        << programmed << untouched;
    QTest::newRow("check, different")
        << QStringList{"check", "changed.eep"} << never << 128 << -1 << false << 1
        << "10 forskelle mellem filen og enheden (byte 0–117):\n"
        << "" << QByteArray("+-+") << Factory() << untouched;
    // Error 5 is EIO, which Linux gives on a terminal whose far end is gone. The program must end
    // with the port's code 3 and leave the output file alone.
    QTest::newRow("unit gone at the read command")
        << QStringList{"read", "-o", "existing.eep"} << int(PtyUnit::Vanish::OnReadCommand) << 128
        << -1 << false << 3 << ""
        << "Read error (Error: 5) " << QByteArray("+-") << Factory() << untouched;
    // By now the unit holds part of the new setup, so its memory is left out of the comparison.
    // Only the error number is expected, not the operation it struck.
    QTest::newRow("unit gone at block 3")
        << QStringList{"program", "three.eep"} << int(PtyUnit::Vanish::OnBlock) << 128 << -1
        << false << 3 << ""
        << "(Error: 5) " << QByteArray("+-") << QByteArray() << untouched;
    QTest::newRow("no text line, time-out")
        << QStringList{"read", "-o", "existing.eep", "--timeout", "1"} << never << 128 << -1 << true
        << 5 << ""
        << "enheden har intet sendt i 1 s" << QByteArray("+-") << Factory() << untouched;
    // A read that fails part-way leaves the file it was to replace as it was.
    QTest::newRow("image cut short, time-out")
        << QStringList{"read", "-o", "existing.eep", "--timeout", "1"} << never << 60 << -1 << false
        << 5 << ""
        << "Læser opsætningsdata: 60 af 128 byte" << QByteArray("+-") << Factory() << untouched;
    // Five blocks get their prompt and the sixth waits in vain, so the count stops at 5 of 20. The
    // half second also shows that a time-out may be a fraction.
    QTest::newRow("prompts stop, time-out")
        << QStringList{"program", "three.eep", "--timeout", "0.5"} << never << 128 << 5 << false
        << 5 << ""
        << "Målestation programmeres: 5 af 20 blokke" << QByteArray("+-") << QByteArray()
        << untouched;
}

// The real serial device on a pseudo-terminal, with a unit at its far end.
void TestCommandLine::ptyUnit() {
    QFETCH(QStringList, arguments);
    QFETCH(int, vanish);
    QFETCH(int, imageBytes);
    QFETCH(int, answeredBlocks);
    QFETCH(bool, silentLine);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QByteArray, dtr);
    QFETCH(QByteArray, memory);
    QFETCH(QByteArray, existing);

    PtyUnit unit;
    QVERIFY(!unit.path.isEmpty());
    unit.vanish = PtyUnit::Vanish(vanish);
    unit.vanishAtBlock = 3;
    unit.imageBytes = imageBytes;
    unit.answeredBlocks = answeredBlocks;
    if (silentLine)
        unit.line.clear();
    // Declared after the unit on purpose: locals are destroyed in reverse order, so the line and
    // its callback, which refers to the unit, are gone before the unit is.
    DtrLine line(Path("dtr"));
    QVERIFY(line.Ok());
    // A pseudo-terminal carries no DTR signal, so the unit learns of the pulse this way. The
    // callback runs in this process's event loop, which must be kept turning while the program
    // runs, or the unit never answers.
    line.onChange = [&unit](bool raised) { unit.Dtr(raised); };

    auto tool = Start(arguments + QStringList{"--port", unit.path}, 10, line.Path());
    const Result r = Finish(*tool);

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    // For a difference the table holds only the heading line, and the ten lines under it are
    // covered by simulated_data. Every other code has its output compared in full.
    if (code == 1)
        QVERIFY2(r.out.startsWith(out.toUtf8()), r.out.constData());
    else
        QCOMPARE(QString::fromUtf8(r.out), out);
    QVERIFY2(r.err.contains(err.toUtf8()), qPrintable(Show(r)));
    QCOMPARE(line.changes, dtr);
    if (!memory.isEmpty())
        QCOMPARE(Bytes(unit.memory).toHex(' '), memory.toHex(' '));
    QCOMPARE(FileBytes(Path("existing.eep")).toHex(' '), existing.toHex(' '));
    QCOMPARE(TempFiles(), QStringList());
    // The port was let go: the program's lock file is gone with it.
    QVERIFY(!QFileInfo::exists(comlink::PortLocks::LockFileFor(unit.path)));
    // A unit that stopped answering is on record as a failure, not as the operator's abort.
    if (code == 5) {
        // Records come newest first, so the front one belongs to the command just run. Its message
        // has to name --timeout, so that a reader of the journal can see which limit ended the
        // conversation.
        const setup::JournalContent content = setup::Journal(JournalFolder()).Read();
        QVERIFY(!content.records.empty());
        QCOMPARE(content.records.front().ending, setup::JournalEnding::Failed);
        QVERIFY2(content.records.front().message.contains(QStringLiteral("--timeout")),
                 qPrintable(content.records.front().message));
    }
}

// The test clock speed is for the simulated unit: a unit on a real port gets its 2 s pulse and its
// pauses whatever the environment says, or it would miss the start of the conversation.
void TestCommandLine::realPortKeepsRealTime() {
    PtyUnit unit;
    QVERIFY(!unit.path.isEmpty());
    DtrLine line(Path("dtr"));
    QVERIFY(line.Ok());
    line.onChange = [&unit](bool raised) { unit.Dtr(raised); };

    QElapsedTimer took;
    took.start();
    // At a speed of 50 the 2 s pulse would shrink to 40 ms if the setting reached a real port, far
    // below the limits checked here.
    auto tool = Start(QStringList{"read", "--port", unit.path}, 50, line.Path());
    const Result r = Finish(*tool);
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QCOMPARE(line.changes, QByteArray("+-+"));
    // The comparison above guarantees three entries, so these indexes are in range. Each limit is
    // 50 ms below the nominal time, 1950 for 2000 and 950 for twice 500, because the test notes a
    // change only when it reads it.
    const qint64 pulse = line.times[1] - line.times[0];
    QVERIFY2(pulse >= 1950, qPrintable(QString::number(pulse)));
    // The pause after the unit's line and the one before DTR goes up again: 0.5 s each.
    QVERIFY2(line.times[2] - line.times[1] >= 950, qPrintable(QString::number(line.times[2])));
    QVERIFY(took.elapsed() >= 2950);
}

// The wait column chooses both how the unit is made to stall and what the test waits for before it
// sends the signal. A new kind of wait needs a branch in both places in interrupted(), or it is
// treated as "blocks".
void TestCommandLine::interrupted_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("wait");
    QTest::addColumn<double>("clockSpeed");

    // The DTR pulse lasts 2 s on the real clock, time enough to be interrupted in.
    QTest::newRow("DTR pulse") << QStringList{"read", "-o", "existing.eep"} << "pulse" << 1.0;
    QTest::newRow("waiting for the unit's line")
        << QStringList{"read", "-o", "existing.eep"} << "line" << 10.0;
    QTest::newRow("in the middle of the image")
        << QStringList{"read", "-o", "existing.eep"} << "image" << 10.0;
    QTest::newRow("in the middle of programming")
        << QStringList{"program", "three.eep", "--check"} << "blocks" << 10.0;
}

// Ctrl+C is the abort: nothing more is sent, DTR is not touched, the port is closed, no file is
// written, and the exit code says so.
void TestCommandLine::interrupted() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, wait);
    QFETCH(double, clockSpeed);

    PtyUnit unit;
    QVERIFY(!unit.path.isEmpty());
    // Each setting makes the unit stop at one point, so that the program is held in the wanted
    // wait instead of the test having to hit a short moment. The pulse needs none, as it is long
    // enough by itself.
    if (wait == "line")
        unit.line.clear();
    if (wait == "image")
        unit.imageBytes = 60;
    // Five prompts let six blocks out, the first one going without a prompt of its own from this
    // count. With the command byte and 8 bytes for each block, the unit has then heard 1 + 6 × 8 =
    // 49 bytes.
    if (wait == "blocks")
        unit.answeredBlocks = 5;
    DtrLine line(Path("dtr"));
    QVERIFY(line.Ok());
    line.onChange = [&unit](bool raised) { unit.Dtr(raised); };

    auto tool = Start(arguments + QStringList{"--port", unit.path}, clockSpeed, line.Path());
    if (wait == "pulse") {
        QTRY_COMPARE_WITH_TIMEOUT(line.changes, QByteArray("+"), 20000);
    } else if (wait == "line") {
        QTRY_COMPARE_WITH_TIMEOUT(line.changes, QByteArray("+-"), 20000);
    } else if (wait == "image") {
        // The unit has answered "1" with "R" and 60 bytes, and the program has taken them all.
        QTRY_COMPARE_WITH_TIMEOUT(unit.heard, QByteArray("1"), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(BytesWaiting(unit.Slave()), 0, 20000);
    } else {
        // "2" and six blocks: the sixth waits for its prompt.
        QTRY_COMPARE_WITH_TIMEOUT(unit.heard.size(), 1 + 6 * 8, 20000);
    }
    // Makes sure that the signal meets a program still in its wait. One that had already ended by
    // itself would make the checks below say nothing about Ctrl+C.
    QVERIFY(tool->state() == QProcess::Running);
    // What the unit had heard and seen just before the signal. The same values are expected after
    // the program has ended, which is how the test shows that the abort itself sends nothing and
    // leaves DTR alone.
    const QByteArray heard = unit.heard;
    const QByteArray changes = line.changes;
    ::kill(pid_t(tool->processId()), SIGINT);
    const Result r = Finish(*tool);
    QCoreApplication::processEvents(); // anything still on its way to the unit

    // 130 is 128 + 2, the shell's convention for a program ended by signal 2, SIGINT.
    QVERIFY2(r.code == 130, qPrintable(Show(r)));
    QVERIFY2(r.err.contains("afbrudt; intet mere er sendt til enheden, og porten er lukket."),
             r.err.constData());
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(unit.heard.toHex(' '), heard.toHex(' '));
    QCOMPARE(line.changes, changes);
    QCOMPARE(FileBytes(Path("existing.eep")), QByteArray(128, char(0x42)));
    QCOMPARE(TempFiles(), QStringList());
    QVERIFY(!QFileInfo::exists(comlink::PortLocks::LockFileFor(unit.path)));
    // The conversation reached the unit, so the journal holds it, as aborted by the signal.
    QCOMPARE(Journal(), QStringList{arguments.first() + QStringLiteral(" aborted")});
    // The comparison above has shown that there is exactly one record, so front() is valid. For
    // the programming with --check that one record also shows that no check was begun after the
    // abort.
    QCOMPARE(setup::Journal(JournalFolder()).Read().records.front().message,
             QStringLiteral("Afbrudt af signal 2 (Ctrl+C er 2)"));
}

// Ctrl+C in the check that follows a programming: the unit has been programmed, and the operator
// is told that only the check was stopped.
void TestCommandLine::interruptedCheck() {
    PtyUnit unit;
    QVERIFY(!unit.path.isEmpty());
    DtrLine line(Path("dtr"));
    QVERIFY(line.Ok());
    line.onChange = [&unit](bool raised) { unit.Dtr(raised); };

    // The fourth change is the start of the check's pulse: "+-+" belongs to the complete
    // programming and the last "+" to the check. Waiting for fewer changes could interrupt the
    // programming instead.
    auto tool = Start({"program", "three.eep", "--check", "--port", unit.path}, 10, line.Path());
    // The programming's pulse and end, then the check's pulse has begun.
    QTRY_COMPARE_WITH_TIMEOUT(line.changes, QByteArray("+-++"), 30000);
    ::kill(pid_t(tool->processId()), SIGINT);
    const Result r = Finish(*tool);

    QVERIFY2(r.code == 130, qPrintable(Show(r)));
    QVERIFY2(r.err.contains("dinsetup: programmeringen er færdig; kontrollen blev afbrudt, så det "
                            "er ikke kontrolleret, at enheden holder det sendte. Porten er "
                            "lukket."),
             qPrintable(Show(r)));
    QCOMPARE(r.out, QByteArray());
    // The abort of the check undoes nothing: the unit keeps the file's bytes 0–117 and its own
    // last ten.
    QByteArray programmed = Three();
    programmed.replace(118, 10, Factory().mid(118));
    QCOMPARE(Bytes(unit.memory).toHex(' '), programmed.toHex(' '));
    // Newest first. The programming keeps its own record as complete, and only the check is marked
    // as aborted.
    QCOMPARE(Journal(), (QStringList{"check aborted", "program complete"}));
}

void TestCommandLine::journal_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("records"); // newest first
    QTest::addColumn<QList<QByteArray>>("images");

    QTest::newRow("read") << QStringList{"read", "--simulate", "-o", "new.eep"}
                          << QStringList{"read complete"} << QList<QByteArray>{Factory()};
    // A programming with a check is two conversations and so two records, the check first, each
    // with the full 128 bytes as its image.
    QByteArray programmed = Three();
    QTest::newRow("program --check") << QStringList{"program", "three.eep", "--check", "--simulate"}
                                     << QStringList{"check complete", "program complete"}
                                     << QList<QByteArray>{programmed, programmed};
    QTest::newRow("check") << QStringList{"check", "factory.eep", "--simulate"}
                           << QStringList{"check complete"} << QList<QByteArray>{Factory()};
    // The command succeeds and simply leaves no record.
    QTest::newRow("--no-journal") << QStringList{"read", "--simulate", "--no-journal"}
                                  << QStringList() << QList<QByteArray>();
    // Never reached the unit: nothing to record.
    QTest::newRow("port error") << QStringList{"read", "--port", "/dev/dinsetup-test-none"}
                                << QStringList() << QList<QByteArray>();
}

// Every conversation that reaches the unit is recorded as the window records it, with its image
// in a setup file of its own beside the journal.
void TestCommandLine::journal() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, records);
    QFETCH(QList<QByteArray>, images);

    const Result r = Run(arguments);

    // The row with a port fails on purpose, as its device does not exist; all others must succeed
    // before their records mean anything.
    QVERIFY2(r.code == 0 || arguments.contains("--port"), qPrintable(Show(r)));
    QList<QByteArray> recorded;
    QCOMPARE(Journal(&recorded), records);
    QCOMPARE(recorded, images);
    const setup::Journal journal(JournalFolder());
    // Each image has to be in its own file as well as in the record. Reading record.image without
    // a test is sound here because the comparison above has matched every record with an image
    // from the table.
    for (const setup::JournalRecord& record : journal.Read().records)
        QCOMPARE(FileBytes(journal.ImagePath(record)), Bytes(*record.image));
    QVERIFY(!r.err.contains("Journal"));
}

// A journal that cannot be written changes nothing of the command, and is said once at the end.
void TestCommandLine::journalCannotBeWritten() {
    // A plain file in the place of the data folder makes it impossible to create the journal's
    // folder below it. Unlike removed write permission, this also holds when the tests run as
    // root.
    PutFile(Path("data"), "a file where the data folder should be");

    const Result r = Run({"program", "three.eep", "--check", "--simulate", "-q"});

    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    QCOMPARE(QString::fromUtf8(r.out), kEqual);
    const QStringList lines = QString::fromUtf8(r.err).split('\n', Qt::SkipEmptyParts);
    // The command holds two conversations, so writing fails for both records, yet the message
    // comes once. It appears despite -q, which silences the progress lines only.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("dinsetup: Journalen kunne ikke skrives"), r.err.constData());
}

void TestCommandLine::trace() {
    const Result r = Run({"read", "--simulate", "--trace", "trace.txt", "-q"});
    QVERIFY2(r.code == 0, qPrintable(Show(r)));
    const QStringList lines = QString::fromUtf8(FileBytes(Path("trace.txt"))).split('\n');
    QCOMPARE(lines.mid(0, 2),
             (QStringList{"# dinsetup trace 1", "# seconds direction bytes |text|"}));
    // Keeps the second and third fields of each line, the direction and the first byte or level,
    // as in "TX 31". Runs of spaces count as one separator, so the width of the time column
    // doesn't matter.
    QStringList events;
    for (const QString& line : lines.mid(2))
        events << line.section(' ', 1, 2, QString::SectionSkipEmpty);
    // The three comparisons form a chain: DTR up, DTR down, the read command "1" (31), and DTR up
    // again at the end. A missing event has index -1 and breaks one of them, so no separate test
    // for presence is needed.
    QVERIFY2(events.indexOf("DTR 1") < events.indexOf("DTR 0"), qPrintable(lines.join('\n')));
    QVERIFY2(events.indexOf("DTR 0") < events.indexOf("TX 31"), qPrintable(lines.join('\n')));
    QVERIFY2(events.indexOf("TX 31") < events.lastIndexOf("DTR 1"), qPrintable(lines.join('\n')));

    // A trace that cannot be made is a file error, before anything reaches the unit.
    const Result refused = Run({"read", "--simulate", "--trace", "gone/trace.txt"});
    QVERIFY2(refused.code == 4, qPrintable(Show(refused)));
    QVERIFY(refused.err.startsWith("dinsetup: gone/trace.txt: the trace file cannot be written"));
    // The only record comes from the first command, which shows that the refused one never began a
    // conversation.
    QCOMPARE(Journal(), QStringList{"read complete"});
}

// Gives the tests a QCoreApplication, whose event loop the child processes and the FIFO's notifier
// need, without asking for a display. The include below brings in the moc output that a Q_OBJECT
// class defined in a source file requires.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
