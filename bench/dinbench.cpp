// Measures dinsetup: how close the conversations with the simulated unit (read, program and the
// check of the unit) come to the time the line and the unit's mandated waits take, what the program
// costs while it waits for a silent unit, how long it takes to show its window and how much memory
// a session needs.
//
// Without arguments it runs each measurement in a fresh process of its own and prints the
// figures; the modes below are those processes.

#include "CliBench.h"

#include "app/Program.h"
#include "link/SimUnit.h"
#include "link/TComUnit.h"
#include "setup/Installation.h"
#include "setup/SetupImage.h"
#include "support/Controls.h"
#include "ui/CompareDialog.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"
#include "ui/SystemDialog.h"
#include "ui/TBar.h"
#include "ui/TDinCrtl.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The waits every conversation holds: DTR raised for 2.0 s, 0.5 s after the unit's text line and
// 0.5 s before DTR is raised at the end.
constexpr double kMandatedWaitsS = 2.0 + 0.5 + 0.5;
// Seconds for one byte on the line, from the simulated unit's own figure, so that floor and unit
// cannot drift apart.
constexpr double kByteS = comlink::SimUnit::kByteMs / 1000.0;
constexpr int kImageBytes = 128;
constexpr int kBlocks = 20;

int LineBytes() {
    return int(comlink::SimUnit::Options().line.size());
}
// "1" out; the text line, "R" and the memory in.
int ReadBytes() {
    // Comes to 130 bytes plus the text line. Bytes of both directions are added up: the floor
    // counts them as following one another.
    return 1 + LineBytes() + 1 + kImageBytes;
}
// "2", the blocks and the end byte out; the text line and a ">" per block and for "2" in.
int ProgramBytes() {
    // Out go 2 bytes and 20 blocks; in come the text line and 21 answers, one for "2" and one for
    // each block.
    return 1 + kBlocks * comlink::SimUnit::kBlockSize + 1 + LineBytes() + (kBlocks + 1);
}

// The machine's monotonic clock, which every process reads alike.
qint64 MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double CpuSeconds(const rusage& r) {
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

rusage Usage() {
    // Counts the whole process with all its threads since its start, so a span is the difference
    // of two calls.
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return r;
}

// Error boxes would wait for a click nobody gives; the children collect them instead and fail.
QStringList* errorsShown = nullptr;

// Only a pointer to into is kept, so the list has to outlive every box the program may show.
// Conversations and Silent therefore declare theirs before the Program, which is then destroyed
// first.
void RecordErrors(QStringList& into) {
    errorsShown = &into;
    ui::MessageBox::SetRecorder([](ui::MessageBox::Kind, const QString& text) {
        if (errorsShown)
            errorsShown->append(text);
    });
}

// True when any error was recorded, after printing them all on one line. The list is not cleared,
// so one error would fail every later check too.
bool Failed(const QString& what, const QStringList& errors) {
    if (errors.isEmpty())
        return false;
    std::fprintf(stderr, "%s failed: %s\n", qPrintable(what), qPrintable(errors.join("; ")));
    return true;
}

// The cast is to a reference: with another device under the component it throws std::bad_cast
// instead of giving null.
comlink::SimUnit& UnitOf(app::Program& program) {
    return dynamic_cast<comlink::SimUnit&>(program.ComUnit().Comm1.Device());
}

app::Options Simulated() {
    app::Options options;
    options.portMap = comlink::DefaultPortMap();
    options.simulate = true;
    return options;
}

// --- child: read and program on the real clock -------------------------------------------------

bool ReadLooksRight(app::Program& program) {
    // After a read the progress window has to be gone, Label9 filled, and the window's image equal
    // to the unit's memory byte for byte. Only the first range has an end, so the image must be at
    // least as long.
    ui::TDinCrtl& w = program.DinCrtl();
    const auto& memory = UnitOf(program).Memory();
    return !program.Bar().isVisible() && !support::Child<QLabel>(w, "Label9")->text().isEmpty() &&
           std::equal(memory.begin(), memory.end(), w.image().begin());
}

bool ProgramLooksRight(app::Program& program) {
    const ui::TDinCrtl& w = program.DinCrtl();
    // Bytes 118..127 never leave the program.
    const auto& memory = UnitOf(program).Memory();
    // The memory was cleared before programming, so bytes other than 0 that agree here have been
    // programmed.
    return !program.Bar().isVisible() &&
           std::equal(memory.begin(), memory.begin() + 118, w.image().begin());
}

// Each round times a read, a program and a check, then a slave's program and check from the dialog
// and from the window, and prints the figures as "key nanoseconds" lines for Values to pick up.
// The first step that does not end as it should stops the child with code 1.
int Conversations(int runs) {
    QStringList errors;
    RecordErrors(errors);
    app::Program program(Simulated());
    ui::TDinCrtl& w = program.DinCrtl();
    w.show();

    auto& memory = UnitOf(program).Memory();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        // click() comes back when the conversation is over, because the handler runs it to its
        // end; the elapsed time can therefore be read right after.
        support::Child<QPushButton>(w, "ReadUnit")->click();
        const qint64 readNs = t.nsecsElapsed();
        if (Failed(QStringLiteral("read"), errors) || !ReadLooksRight(program)) {
            std::fprintf(stderr, "read did not end as it should\n");
            return 1;
        }
        // Programming has to put every byte back.
        memory.fill(0);
        t.restart();
        support::Child<QPushButton>(w, "WriteUnit")->click();
        const qint64 programNs = t.nsecsElapsed();
        if (Failed(QStringLiteral("program"), errors) || !ProgramLooksRight(program)) {
            std::fprintf(stderr, "programming did not end as it should\n");
            return 1;
        }
        // The check reads the unit back and compares it with the window; the comparison is
        // taken instead of shown.
        QStringList compared;
        ui::CompareDialog::SetTestHook(
            [&compared](ui::CompareDialog& dialog) { compared << dialog.text(); });
        t.restart();
        support::Child<QAction>(w, "CheckUnit1")->trigger();
        const qint64 checkNs = t.nsecsElapsed();
        // Taken out again before compared goes out of scope, to which the hook holds a reference.
        ui::CompareDialog::SetTestHook(nullptr);
        if (Failed(QStringLiteral("check"), errors) || program.Bar().isVisible() ||
            compared.size() != 1 || !compared[0].startsWith(QStringLiteral("Ingen forskel"))) {
            std::fprintf(stderr, "the check did not end as it should: %s\n",
                         qPrintable(compared.join(QStringLiteral("; "))));
            return 1;
        }
        std::printf("read %lld\nprogram %lld\ncheck %lld\n", static_cast<long long>(readNs),
                    static_cast<long long>(programNs), static_cast<long long>(checkNs));

        // A slave's program and check from "Anlæg…", against "Prog. enhed" and "Kontrollér
        // enhed" of the window in slave mode with the same pair: the same two conversations.
        const setup::Setup master{setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}}, 0, 5, 0};
        // The second pair, NOR and K02, is the one SlaveSetup gets further down, which makes both
        // ways program the same slave.
        w.showSetup(master);
        memory.fill(0);
        // Stays negative when the hook is not called, which the check below takes as a failure.
        qint64 dialogNs = -1;
        QString status;
        // Opening the dialog calls the hook, which does the whole work in it. Its timer starts
        // inside, so building the dialog is not counted, and the status is read after the clock.
        ui::SystemDialog::SetTestHook([&](ui::SystemDialog& dialog) {
            QElapsedTimer d;
            d.start();
            support::Child<QPushButton>(dialog, "ProgramLine2")->click();
            dialogNs = d.nsecsElapsed();
            status = support::Child<QTableWidget>(dialog, "SystemTable")->item(2, 3)->text();
        });
        support::Child<QAction>(w, "System1")->trigger();
        ui::SystemDialog::SetTestHook(nullptr);
        if (Failed(QStringLiteral("slave from the dialog"), errors) || dialogNs < 0 ||
            !status.startsWith(QStringLiteral("kontrolleret"))) {
            std::fprintf(stderr, "the slave's program and check did not end as they should: %s\n",
                         qPrintable(status));
            return 1;
        }
        w.showSetup(setup::SlaveSetup({"NOR", "K02"}));
        // Cleared again, or the check could find the bytes the dialog's run left there.
        memory.fill(0);
        compared.clear();
        ui::CompareDialog::SetTestHook(
            [&compared](ui::CompareDialog& dialog) { compared << dialog.text(); });
        t.restart();
        support::Child<QPushButton>(w, "WriteUnit")->click();
        support::Child<QAction>(w, "CheckUnit1")->trigger();
        const qint64 windowNs = t.nsecsElapsed();
        ui::CompareDialog::SetTestHook(nullptr);
        if (Failed(QStringLiteral("slave from the window"), errors) || compared.size() != 1 ||
            !compared[0].startsWith(QStringLiteral("Ingen forskel"))) {
            std::fprintf(stderr, "the slave's program and check from the window did not end as "
                                 "they should\n");
            return 1;
        }
        std::printf("slave_dialog %lld\nslave_window %lld\n", static_cast<long long>(dialogNs),
                    static_cast<long long>(windowNs));
        // The next run reads and programs the window's own setup again.
        w.showSetup(setup::ShowImage(comlink::SimUnit::FactoryMemory(), w.shownSetup()));
    }
    return 0;
}

// --- child: a unit that stays silent ------------------------------------------------------------

int Silent(int seconds) {
    // Samples CPU time, context switches and the clock twice, seconds apart, while a read waits
    // for a unit that does not answer. The second sample also presses Panik, which ends the wait
    // and lets the click on ReadUnit return.
    QStringList errors;
    RecordErrors(errors);
    app::Program program(Simulated());
    UnitOf(program).options.silent = true;
    ui::TDinCrtl& w = program.DinCrtl();
    w.show();

    // Measured from well after the DTR pulse, when the read waits for the text line.
    const int startMs = 2500;
    rusage before{};
    rusage after{};
    qint64 beforeNs = 0;
    qint64 afterNs = 0;
    QString status;
    // Both timers are set before the read is started, since ReadUnit's click does not return until
    // it ends; they fire from the event loop that runs within it.
    QTimer::singleShot(startMs, Qt::PreciseTimer, [&] {
        before = Usage();
        beforeNs = MonotonicNs();
        status = support::Child<QLabel>(program.Bar(), "Label3")->text();
    });
    // With 10 seconds the samples fall at 2500 ms and 12500 ms. The measured time is taken from
    // the clock all the same, as timers may fire late.
    QTimer::singleShot(startMs + seconds * 1000, Qt::PreciseTimer, [&] {
        after = Usage();
        afterNs = MonotonicNs();
        support::Child<QPushButton>(program.Bar(), "Panik")->click();
    });
    support::Child<QPushButton>(w, "ReadUnit")->click();

    // afterNs is still 0 when the read ended by itself before the second sample.
    if (Failed(QStringLiteral("silent read"), errors) || afterNs == 0)
        return 1;
    if (status != QStringLiteral("Sluk og t\u00e6nd enheden")) {
        std::fprintf(stderr, "the read was not waiting for the text line\n");
        return 1;
    }
    std::printf("wall %lld\ncpu %.6f\nwakeups %ld\n", static_cast<long long>(afterNs - beforeNs),
                CpuSeconds(after) - CpuSeconds(before),
                (after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw));
    return 0;
}

// --- children that run the program's own start-up ------------------------------------------------

enum class Hooked { Startup, Session };
// app::Run makes the application and the window itself, so the hook and the code around it share
// their state through these globals.
Hooked hooked = Hooked::Startup;
QStringList hookedErrors;
// Starts as a failure; only a painted window or a good session turns it into 0, so a run that ends
// early does not pass.
int hookedResult = 1;

ui::TDinCrtl* MainWindow() {
    // The window belongs to the Program inside app::Run and is not handed out, so it is searched
    // for among the top-level widgets by type.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<ui::TDinCrtl*>(w))
            return main;
    }
    return nullptr;
}

// Reads, programs, saves and loads once, as an operator would, then ends the run.
void RunSession() {
    ui::TDinCrtl* w = MainWindow();
    if (!w) {
        QCoreApplication::exit(1);
        return;
    }
    const QString file = QDir::current().absoluteFilePath(QStringLiteral("session.eep"));
    support::Child<QPushButton>(*w, "ReadUnit")->click();
    support::Child<QPushButton>(*w, "WriteUnit")->click();
    // Answers the file dialog in advance; the name is given anew before each of the two clicks.
    ui::FileDialog::SetNextFileName(file);
    support::Child<QPushButton>(*w, "WriteFile")->click();
    ui::FileDialog::SetNextFileName(file);
    support::Child<QPushButton>(*w, "ReadFile")->click();
    // On Linux ru_maxrss is the highest resident size since the start, in KiB, so one call after
    // the last step covers the session.
    const rusage r = Usage();
    const bool ok =
        hookedErrors.isEmpty() && QFile(file).size() == kImageBytes && w->RowCount() == 2;
    if (!ok) {
        Failed(QStringLiteral("session"), hookedErrors);
        std::fprintf(stderr, "the session did not end as it should\n");
    } else {
        std::printf("maxrss_kib %ld\n", r.ru_maxrss);
    }
    hookedResult = ok ? 0 : 1;
    // Ends the event loop with 0 in either case; the outcome travels in hookedResult, which
    // RunProgram returns.
    QCoreApplication::exit(0);
}

// Watches every event of the application for the main window's first paint.
class FirstPaint : public QObject {
public:
    using QObject::QObject;
    // Installed on the application, it sees the events of every widget, so the paint of a child
    // counts as well: window() leads from it to the main window. seen_ lets only the first one
    // through, and false passes each event on to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            qobject_cast<ui::TDinCrtl*>(static_cast<QWidget*>(watched)->window())) {
            seen_ = true;
            // The rest of the window is painted in the same pass; a queued call comes after it.
            QTimer::singleShot(0, [] {
                if (hooked == Hooked::Startup) {
                    std::printf("shown_ns %lld\n", static_cast<long long>(MonotonicNs()));
                    std::fflush(stdout);
                    hookedResult = 0;
                    QCoreApplication::exit(0);
                } else {
                    RunSession();
                }
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

void InstallHook() {
    qApp->installEventFilter(new FirstPaint(qApp));
    RecordErrors(hookedErrors);
}

// The hook is registered before app::Run, because Qt calls such routines when the application
// object is constructed, and that happens inside Run. The program's own exit code wins when it is
// not 0; otherwise the hook's result decides.
int RunProgram(const char* argv0, Hooked mode) {
    hooked = mode;
    qAddPreRoutine(InstallHook);
    // The arguments have to be writable and end with a null pointer, which the count of 2 leaves
    // out.
    QByteArray program(argv0);
    QByteArray simulate("--simulate");
    char* args[] = {program.data(), simulate.data(), nullptr};
    const int code = app::Run(2, args);
    return code != 0 ? code : hookedResult;
}

// --- the driver
// -----------------------------------------------------------------------------------

struct Child {
    QByteArray out;
    qint64 startNs = 0;
    bool ok = false;
};

Child RunChild(const QStringList& arguments, const QString& workDir = QString()) {
    Child child;
    QProcess p;
    // The benchmark starts itself again; the first argument picks the mode in main.
    p.setProgram(QCoreApplication::applicationFilePath());
    p.setArguments(arguments);
    // The platform's own chatter is only of interest when something went wrong.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    // Read before start(), so that creating the process counts towards the start-up time.
    child.startNs = MonotonicNs();
    p.start();
    // Blocks until the child ends; the limit only keeps a hung child from hanging the run.
    if (!p.waitForFinished(120000)) {
        std::fprintf(stderr, "%s did not finish\n", qPrintable(arguments.join(' ')));
        // The second wait collects the killed process before p is destroyed; child goes back with
        // ok false.
        p.kill();
        p.waitForFinished();
        return child;
    }
    // Kept even when the child failed, so the driver can still report the rounds finished before.
    child.out = p.readAllStandardOutput();
    child.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!child.ok) {
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(arguments.join(' ')),
                     p.readAllStandardError().constData());
    }
    return child;
}

// Picks the numbers of the lines "key number": from "read 5" and "cpu 0.2" the key read gives {5}.
// Lines with another number of parts are passed over, and a key that does not occur gives an empty
// list, which has to be tested for before Median.
std::vector<double> Values(const QByteArray& out, const QString& key) {
    std::vector<double> values;
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2 && QString::fromLatin1(parts[0]) == key)
            values.push_back(parts[1].toDouble());
    }
    return values;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

QString CpuModel() {
    QFile f(QStringLiteral("/proc/cpuinfo"));
    if (f.open(QIODevice::ReadOnly)) {
        // With the multiline option ^ and $ match at each line; the first core's entry is taken.
        static const QRegularExpression model(QStringLiteral("^model name\\s*:\\s*(.+)$"),
                                              QRegularExpression::MultilineOption);
        const QRegularExpressionMatch m = model.match(QString::fromLatin1(f.readAll()));
        if (m.hasMatch())
            return m.captured(1).simplified();
    }
    return QStringLiteral("unknown CPU");
}

// Other work on the machine shows in the start-up time above all.
QString LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

bool ReportConversation(const char* name, const std::vector<double>& ns, int bytes) {
    if (ns.empty())
        return false;
    const double floorS = kMandatedWaitsS + bytes * kByteS;
    const double medianS = Median(ns) / 1e9;
    // With a floor of 3.2 s a median of 3.25 s gives 1.0156 and meets the goal, whose limit is
    // then 3.264 s.
    const double ratio = medianS / floorS;
    QStringList each;
    for (double v : ns)
        each << QString::number(v / 1e9, 'f', 3);
    std::printf("  %-8s %.3f s   floor %.3f s (3.000 s of waits + %d bytes x %.3f ms)   "
                "ratio %.4f  %s\n",
                name, medianS, floorS, bytes, kByteS * 1000.0, ratio,
                ratio <= 1.02 ? "(goal <= 1.02: met)" : "(goal <= 1.02: MISSED)");
    std::printf("           runs: %s s\n", qPrintable(each.join(QStringLiteral(", "))));
    return ratio <= 1.02;
}

// Runs the measurements one after another. A failed or missed one only clears ok, so the rest is
// still measured, and the exit code is 1 at the end.
int Driver(int runs, int silentSeconds, int startups, int fileRuns) {
    // The children inherit this, so without a platform chosen by the caller no window appears on a
    // desktop.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bool ok = true;

    std::printf("dinsetup benchmark, %s\n",
                qPrintable(QDateTime::currentDateTime().toString(Qt::ISODate)));
    std::printf("machine: %ld cores, %s; Qt %s, platform %s; load average %s\n",
                sysconf(_SC_NPROCESSORS_ONLN), qPrintable(CpuModel()), qVersion(),
                qgetenv("QT_QPA_PLATFORM").constData(), qPrintable(LoadAverage()));
    std::fflush(stdout);

    std::printf("\nConversations with the simulated unit at 9600 baud, real clock, median of %d:\n",
                runs);
    std::fflush(stdout);
    {
        const Child c = RunChild({QStringLiteral("conversations"), QString::number(runs)});
        ok = c.ok && ok;
        ok = ReportConversation("read", Values(c.out, QStringLiteral("read")), ReadBytes()) && ok;
        ok = ReportConversation("program", Values(c.out, QStringLiteral("program")),
                                ProgramBytes()) &&
             ok;
        // A check is a read whose bytes go into a buffer of their own: the same floor.
        ok = ReportConversation("check", Values(c.out, QStringLiteral("check")), ReadBytes()) && ok;
        // The same two conversations from the system dialog and from the window's own items.
        const auto dialog = Values(c.out, QStringLiteral("slave_dialog"));
        const auto window = Values(c.out, QStringLiteral("slave_window"));
        if (!dialog.empty() && !window.empty()) {
            // 6.45 s against 6.5 s gives 0.992 and is within the goal; 6.4 s gives 0.985 and
            // misses it. Being faster by more than 1 % misses too, as both ways hold the same two
            // conversations.
            const double ratio = Median(dialog) / Median(window);
            const bool met = ratio >= 0.99 && ratio <= 1.01;
            std::printf(
                "  slave, program + check from \"Anl\u00e6g\u2026\" %.3f s, \"Prog. enhed\" "
                "+ \"Kontroll\u00e9r enhed\" %.3f s   ratio %.4f  %s\n",
                Median(dialog) / 1e9, Median(window) / 1e9, ratio,
                met ? "(goal within 1 %: met)" : "(goal within 1 %: MISSED)");
            ok = met && ok;
        } else {
            ok = false;
        }
    }

    ok = clibench::Measure(QStringLiteral(DINSETUP_EXE), QStringLiteral(DINSETUP_WINDOW_EXE), runs,
                           fileRuns, ReadBytes(), ProgramBytes(), ReportConversation) &&
         ok;

    std::printf("\nA unit that stays silent, %d s in the wait for its text line:\n", silentSeconds);
    std::fflush(stdout);
    {
        const Child c = RunChild({QStringLiteral("silent"), QString::number(silentSeconds)});
        const auto wall = Values(c.out, QStringLiteral("wall"));
        const auto cpu = Values(c.out, QStringLiteral("cpu"));
        const auto wakeups = Values(c.out, QStringLiteral("wakeups"));
        if (c.ok && !wall.empty() && !cpu.empty() && !wakeups.empty()) {
            // CPU seconds over wall seconds, the latter converted from nanoseconds: 0.05 s in 10 s
            // is 0.5 %.
            const double share = cpu[0] / (wall[0] / 1e9) * 100.0;
            std::printf("  CPU %.3f s in %.3f s = %.3f %% of one core %s; %.0f context switches\n",
                        cpu[0], wall[0] / 1e9, share,
                        share < 1.0 ? "(goal < 1 %: met)" : "(goal < 1 %: MISSED)", wakeups[0]);
            ok = share < 1.0 && ok;
        } else {
            ok = false;
        }
    }

    std::printf("\nStart-up, process start to the main window painted, median of %d:\n", startups);
    std::fflush(stdout);
    {
        std::vector<double> ms;
        for (int i = 0; i < startups; ++i) {
            const Child c = RunChild({QStringLiteral("startup")});
            const auto shown = Values(c.out, QStringLiteral("shown_ns"));
            if (!c.ok || shown.empty()) {
                // One failed start ends the series; the figures gathered until then are still
                // printed.
                ok = false;
                break;
            }
            ms.push_back((shown[0] - double(c.startNs)) / 1e6);
        }
        if (!ms.empty()) {
            QStringList each;
            for (double v : ms)
                each << QString::number(v, 'f', 1);
            std::printf("  %.1f ms   (runs: %s ms)\n", Median(ms),
                        qPrintable(each.join(QStringLiteral(", "))));
        }
    }

    std::printf(
        "\nPeak resident memory of a session that reads, programs, saves and loads once:\n");
    std::fflush(stdout);
    {
        QTemporaryDir dir;
        const Child c = RunChild({QStringLiteral("session")}, dir.path());
        const auto kib = Values(c.out, QStringLiteral("maxrss_kib"));
        if (c.ok && !kib.empty())
            std::printf("  %.1f MiB\n", kib[0] / 1024.0);
        else
            ok = false;
    }
    std::fflush(stdout);
    return ok ? 0 : 1;
}

int PrintUsage(const char* argv0) {
    std::fprintf(stderr,
                 "usage: %s [--runs N] [--silent-seconds S] [--startups N] [--file-runs N]\n"
                 "Prints the figures of dinsetup against its simulated unit.\n",
                 argv0);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("conversations") || mode == QLatin1String("silent")) {
        // atoi gives 0 for text that is no number, which the test below turns away along with 0
        // and negative counts.
        const int n = argc > 2 ? std::atoi(argv[2]) : 1;
        if (n < 1)
            return PrintUsage(argv[0]);
        QApplication app(argc, argv);
        return mode == QLatin1String("silent") ? Silent(n) : Conversations(n);
    }
    // No application object here: app::Run makes its own, and Qt allows just one at a time.
    if (mode == QLatin1String("startup"))
        return RunProgram(argv[0], Hooked::Startup);
    if (mode == QLatin1String("session"))
        return RunProgram(argv[0], Hooked::Session);

    int runs = 3;
    int silentSeconds = 10;
    int startups = 5;
    int fileRuns = 21;
    for (int i = 1; i < argc; ++i) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        // Options come in pairs: a name without a value is refused, and ++i below steps over the
        // value.
        if (i + 1 >= argc)
            return PrintUsage(argv[0]);
        const int value = std::atoi(argv[++i]);
        if (value < 1)
            return PrintUsage(argv[0]);
        if (option == QLatin1String("--runs"))
            runs = value;
        else if (option == QLatin1String("--silent-seconds"))
            silentSeconds = value;
        else if (option == QLatin1String("--file-runs"))
            fileRuns = value;
        else if (option == QLatin1String("--startups"))
            startups = value;
        else
            return PrintUsage(argv[0]);
    }
    // Enough for the driver, which shows no window; RunChild needs it for the path of the program.
    QCoreApplication app(argc, argv);
    return Driver(runs, silentSeconds, startups, fileRuns);
}
