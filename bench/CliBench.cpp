/*
 * Times whole processes of the command line as a script without a display would start them.
 * Measure prepares a temporary directory with two small image files and a cleaned environment, and
 * every timed process goes through Once, which gives its wall time in nanoseconds or -1. The
 * comparisons with cat, the plan, the bare start-up and the conversations each gather such times
 * and reduce them with Median. The start-up figure has to be taken before the conversations are
 * reported, since it is subtracted from their times.
 */
#include "CliBench.h"

#include "link/SimUnit.h"
#include "setup/InstallationPlan.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace clibench {

namespace {

// Nanoseconds on the steady clock, which is not set back or forward while a run is timed; only
// differences mean anything.
qint64 NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The environment of a script on a machine without a desktop, with a data folder of its own.
std::vector<QByteArray> Environment(const QString& dataHome) {
    std::vector<QByteArray> env;
    // environ ends with a null pointer. The display variables are left out so that no child finds
    // a desktop, and the old XDG_DATA_HOME so that the one added at the end is the only one.
    for (char** e = environ; *e != nullptr; ++e) {
        const QByteArray entry(*e);
        if (entry.startsWith("DISPLAY=") || entry.startsWith("WAYLAND_DISPLAY=") ||
            entry.startsWith("QT_QPA_PLATFORM=") || entry.startsWith("XDG_DATA_HOME="))
            continue;
        env.push_back(entry);
    }
    env.push_back("XDG_DATA_HOME=" + QFile::encodeName(dataHome));
    return env;
}

// One run: the wall time from spawning to the process's end, in ns; -1 when it failed or ended
// with another code than expected.
double Once(const QStringList& command, int expectedCode, const std::vector<QByteArray>& env,
            const QString& workDir) {
    // args owns the characters that argv points into, so it has to live until the process is
    // spawned. The list handed over must end with a null pointer.
    std::vector<QByteArray> args;
    for (const QString& a : command)
        args.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // env is const and posix_spawnp wants char*, so the pointers are taken from a copy, which
    // likewise has to outlive the call.
    std::vector<QByteArray> envCopy = env;
    std::vector<char*> envp;
    for (QByteArray& e : envCopy)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads nothing and its output is thrown away, so that neither a terminal nor a pipe
    // slows it or mixes its text into the figures.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const QByteArray dir = QFile::encodeName(workDir);
    // The working directory changes in the child alone, which lets commands name their files
    // without a path.
    posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    pid_t pid = 0;
    const qint64 start = NowNs();
    // Looks the program up in PATH when its name has no slash, as for cat. It returns an error
    // number rather than setting errno; 0 means that the child was started.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    // Blocks until this child has ended and collects it, so that no zombie is left and end covers
    // the whole process.
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    const qint64 end = NowNs();
    // A death by signal has no exit code and counts as failed, as does any code but the expected
    // one.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != expectedCode)
        return -1;
    return double(end - start);
}

// Takes a copy to sort, so the caller's order of runs is kept. v must hold at least one value. {3,
// 1, 2} gives 2; {4, 1, 2, 3} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// dinsetup and cat, run by turns so that both meet the same load; the ratio of the medians.
bool AgainstCat(const char* name, const QStringList& tool, int code, const QStringList& files,
                int runs, const std::vector<QByteArray>& env, const QString& dir) {
    std::vector<double> ours;
    std::vector<double> cat;
    const QStringList catCommand = QStringList{QStringLiteral("cat")} + files;
    // A first run of each fills the caches.
    if (Once(tool, code, env, dir) < 0 || Once(catCommand, 0, env, dir) < 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(tool.join(' ')));
        return false;
    }
    for (int i = 0; i < runs; ++i) {
        const double a = Once(tool, code, env, dir);
        const double b = Once(catCommand, 0, env, dir);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "%s failed\n", qPrintable(tool.join(' ')));
            return false;
        }
        ours.push_back(a);
        cat.push_back(b);
    }
    const double oursMs = Median(ours) / 1e6;
    const double catMs = Median(cat) / 1e6;
    std::printf("  %-8s %.2f ms   cat %.2f ms   ratio %.1f   (runs: %.2f .. %.2f ms)\n", name,
                oursMs, catMs, oursMs / catMs, *std::min_element(ours.begin(), ours.end()) / 1e6,
                *std::max_element(ours.begin(), ours.end()) / 1e6);
    return true;
}

// A plan of that many installations of three systems each, as a Danish spreadsheet
// saves it: UTF-8 with a byte-order mark, ";", CRLF.
QByteArray BigPlan(int installations) {
    // The mark stands in a literal of its own because a hex escape takes every hex digit that
    // follows: written together, the A of the heading would become part of the last escape.
    QByteArray plan("\xEF\xBB\xBF"
                    "Anlæg;Note;MASTER ID;SLAVE ID;Interval\r\n");
    for (int i = 0; i < installations; ++i) {
        // Padded to the three characters of an ID: 7 gives 007. Up to 1000 installations this
        // keeps each MASTER ID different.
        const QByteArray master = QByteArray::number(i).rightJustified(3, '0');
        // The three lines of an installation share name and MASTER ID and differ in the slave, K01
        // to K03.
        for (int s = 1; s <= 3; ++s)
            plan += "\"Pumpestation " + QByteArray::number(i) + "\";\"Skab " +
                    QByteArray::number(s) + ", Vandværksvej\";" + master + ";K0" +
                    QByteArray::number(s) + ";0:05:00\r\n";
    }
    return plan;
}

// Reading a plan of a thousand installations, in the process and as plan check runs it: both
// well under a second (the goal: a quarter of one).
bool MeasurePlan(const QString& dinsetup, int runs, const std::vector<QByteArray>& env,
                 const QString& dir) {
    constexpr int kInstallations = 1000;
    constexpr double kGoalMs = 250;
    const QByteArray plan = BigPlan(kInstallations);
    QFile file(dir + QStringLiteral("/plan.csv"));
    if (!file.open(QIODevice::WriteOnly) || file.write(plan) != plan.size())
        return false;
    file.close();
    std::vector<double> parses;
    for (int i = 0; i < runs; ++i) {
        const qint64 start = NowNs();
        const setup::InstallationPlanContent read = setup::ReadInstallationPlan(plan);
        // The clock is read before the result is destroyed, so freeing the plan is not part of the
        // time.
        parses.push_back(double(NowNs() - start));
        // A fast but wrong reading must not count, so every run checks the number of
        // installations.
        if (!read.Ok() || read.installations.size() != std::size_t(kInstallations)) {
            std::fprintf(stderr, "the plan of %d installations did not read\n", kInstallations);
            return false;
        }
    }
    std::vector<double> checks;
    for (int i = 0; i < runs; ++i) {
        // The whole process includes start-up and reading the file, which the figure above leaves
        // out.
        const double s = Once(
            {dinsetup, QStringLiteral("plan"), QStringLiteral("check"), QStringLiteral("plan.csv")},
            0, env, dir);
        if (s < 0) {
            std::fprintf(stderr, "dinsetup plan check failed\n");
            return false;
        }
        checks.push_back(s);
    }
    const double parseMs = Median(parses) / 1e6;
    const double checkMs = Median(checks) / 1e6;
    std::printf("\nAn installation plan of %d installations (%d systems, %lld bytes), median of "
                "%d:\n  read in the process %.2f ms, dinsetup plan check whole process %.2f ms "
                "(goal: each under %.0f ms)\n",
                kInstallations, 3 * kInstallations, static_cast<long long>(plan.size()), runs,
                parseMs, checkMs, kGoalMs);
    return parseMs < kGoalMs && checkMs < kGoalMs;
}

} // namespace

bool Measure(const QString& dinsetup, const QString& window, int conversationRuns, int fileRuns,
             int readBytes, int programBytes, const ReportConversation& report) {
    // Removed with all its files when Measure returns, whichever way it does.
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const auto memory = comlink::SimUnit::FactoryMemory();
    QByteArray factory(reinterpret_cast<const char*>(memory.data()), int(memory.size()));
    QByteArray other = factory;
    // Writing to other detaches it from factory, so the two files can differ in this byte alone.
    other[17] = 'X';
    for (const auto& [name, bytes] : {std::pair{"a.eep", factory}, std::pair{"b.eep", other}}) {
        QFile file(dir.filePath(QLatin1String(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    const std::vector<QByteArray> env = Environment(dir.filePath(QStringLiteral("data")));

    bool ok = true;
    std::printf("\nCommand line without a display, wall time of a whole process, median of %d, "
                "against cat of the same files run by turns:\n",
                fileRuns);
    std::fflush(stdout);
    // The call stands left of && so that it runs even when ok is already false; the later steps do
    // the same.
    ok = AgainstCat("show", {dinsetup, QStringLiteral("show"), QStringLiteral("a.eep")}, 0,
                    {QStringLiteral("a.eep")}, fileRuns, env, dir.path()) &&
         ok;
    // Exit code 1 is what diff is expected to give for two files that differ.
    ok = AgainstCat(
             "diff",
             {dinsetup, QStringLiteral("diff"), QStringLiteral("a.eep"), QStringLiteral("b.eep")},
             1, {QStringLiteral("a.eep"), QStringLiteral("b.eep")}, fileRuns, env, dir.path()) &&
         ok;

    ok = MeasurePlan(dinsetup, fileRuns, env, dir.path()) && ok;

    // What starting and ending the program costs by itself: a process that only prints its help.
    std::vector<double> startups;
    for (int i = 0; i < fileRuns; ++i) {
        const double s = Once({dinsetup, QStringLiteral("help")}, 0, env, dir.path());
        if (s < 0) {
            std::fprintf(stderr, "dinsetup help failed\n");
            return false;
        }
        startups.push_back(s);
    }
    const double startupNs = Median(startups);
    std::printf("  start-up and end of the program alone (dinsetup help): %.2f ms\n",
                startupNs / 1e6);

    // The front's hand-over to the window program: both print the version, the front through an
    // exec of the window program, which maps the window's libraries too.
    const auto median = [&](const QStringList& command, double& ms) {
        std::vector<double> ns;
        for (int i = 0; i < fileRuns; ++i) {
            const double s = Once(command, 0, env, dir.path());
            if (s < 0) {
                std::fprintf(stderr, "%s failed\n", qPrintable(command.join(' ')));
                return false;
            }
            ns.push_back(s);
        }
        ms = Median(ns) / 1e6;
        return true;
    };
    double windowVersionMs = 0;
    double frontVersionMs = 0;
    if (!median({window, QStringLiteral("--version")}, windowVersionMs) ||
        !median({dinsetup, QStringLiteral("--version")}, frontVersionMs))
        return false;
    std::printf("  the hand-over to the window program: dinsetup --version %.2f ms, "
                "dinsetup-window --version %.2f ms, difference %.2f ms\n",
                frontVersionMs, windowVersionMs, frontVersionMs - windowVersionMs);

    std::printf("\nCommand line read and program with the simulated unit, real clock, journal "
                "kept, median of %d:\n",
                conversationRuns);
    std::fflush(stdout);
    std::vector<double> reads;
    std::vector<double> programs;
    for (int i = 0; i < conversationRuns; ++i) {
        const double r = Once({dinsetup, QStringLiteral("read"), QStringLiteral("--simulate"),
                               QStringLiteral("-q"), QStringLiteral("-o"), QStringLiteral("r.eep")},
                              0, env, dir.path());
        const double p = Once({dinsetup, QStringLiteral("program"), QStringLiteral("a.eep"),
                               QStringLiteral("--simulate"), QStringLiteral("-q")},
                              0, env, dir.path());
        if (r < 0 || p < 0) {
            std::fprintf(stderr, "dinsetup read or program failed\n");
            return false;
        }
        reads.push_back(r);
        programs.push_back(p);
    }
    // The window's figures run from the click to the end of the conversation; the command's
    // comparable part is its whole process less what starting any process of the program costs.
    const auto less = [startupNs](std::vector<double> ns) {
        // ns is a copy, so the whole-process times printed above stay as measured.
        for (double& v : ns)
            v -= startupNs;
        return ns;
    };
    const auto whole = [](const char* name, const std::vector<double>& ns, int bytes) {
        // The 3.0 s are the conversation's fixed waits; each byte adds kByteMs milliseconds. A
        // median equal to the floor prints 1.0000, and start-up is still included here.
        const double floorS = 3.0 + bytes * comlink::SimUnit::kByteMs / 1000.0;
        std::printf("  %-8s whole process %.3f s = %.4f of the floor %.3f s\n", name,
                    Median(ns) / 1e9, Median(ns) / 1e9 / floorS, floorS);
    };
    whole("read", reads, readBytes);
    whole("program", programs, programBytes);
    std::printf("  less the start-up, as the window's figures are taken:\n");
    // The goal is judged on the times less the start-up, not on the whole processes.
    ok = report("read", less(reads), readBytes) && ok;
    ok = report("program", less(programs), programBytes) && ok;
    return ok;
}

} // namespace clibench
