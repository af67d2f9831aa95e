// The bench's figures: the built dinsetup commissions 1, 4 and 11 units at once, each behind a
// pseudo-terminal of its own with a unit that answers at once at the pace of a 9600-baud line, and
// the time for N units is set against the time for one; then, with every unit silent, the
// program's CPU while it waits and its memory with 11 ports against one. The program runs as an
// operator runs it: a process of its own, on the real serial device, in real time; a preloaded
// library lets DTR pass on the pseudo-terminals and names each change's terminal.
//
//   dinports [--runs N] [--silent-seconds S]
//
// Exits non-zero when a goal is missed: time(11)/time(1) <= 1.10, CPU while silent < 1 % of a
// core, memory with 11 ports <= 5 MB above one.

#include "support/DtrLines.h"
#include "support/UnitPty.h"

#include "link/SimUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double kByteMs = 10.0 * 1000.0 / 9600.0; // start, eight data bits, stop
constexpr double kGoalRatio = 1.10;
constexpr double kGoalCpuPercent = 1.0;
constexpr double kGoalExtraMb = 5.0;

// A unit behind a pseudo-terminal: held in reset while DTR is raised, its line when it drops,
// then "1" answered with "R" and its memory, "2" with ">" and each block with ">". Its bytes leave
// no faster than a 9600-baud line carries them.
class PacedUnit : public QObject {
public:
    QString path;
    bool silent = false;

    PacedUnit() {
        const auto factory = comlink::SimUnit::FactoryMemory();
        std::copy(factory.begin(), factory.end(), memory_.begin());
        path = OpenUnitPty(master_, slave_);
        if (path.isEmpty())
            return;
        auto* notifier = new QSocketNotifier(master_, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { Hear(); });
        pace_.setTimerType(Qt::PreciseTimer);
        connect(&pace_, &QTimer::timeout, this, [this] { Deliver(); });
        clock_.start();
    }
    ~PacedUnit() override {
        if (master_ >= 0)
            ::close(master_);
        if (slave_ >= 0)
            ::close(slave_);
    }

    void Dtr(bool raised) {
        if (raised) {
            state_ = State::Reset;
            outgoing_.clear();
            return;
        }
        if (state_ != State::Reset)
            return;
        state_ = State::Command;
        if (!silent)
            Send("DIN radiomodem BENCH\r\n");
    }

private:
    enum class State { Reset, Command, Program };

    void Hear() {
        char buffer[256];
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t i = 0; i < n; ++i)
                Take(std::uint8_t(buffer[i]));
        }
    }
    void Take(std::uint8_t byte) {
        if (state_ == State::Command && byte == '1') {
            QByteArray answer("R");
            answer.append(reinterpret_cast<const char*>(memory_.data()), int(memory_.size()));
            Send(answer);
        } else if (state_ == State::Command && byte == '2') {
            state_ = State::Program;
            block_.clear();
            Send(">");
        } else if (state_ == State::Program) {
            if (block_.isEmpty() && byte == 0xFF) {
                state_ = State::Command;
                return;
            }
            block_.append(char(byte));
            if (block_.size() < 8)
                return;
            for (int i = 0; i < 6; ++i) {
                const int at = std::uint8_t(block_[1]) + i;
                if (at < int(memory_.size()))
                    memory_[std::size_t(at)] = std::uint8_t(block_[2 + i]);
            }
            block_.clear();
            Send(">");
        }
    }
    void Send(const QByteArray& bytes) {
        const double now = double(clock_.nsecsElapsed()) / 1e6;
        lineFreeMs_ = std::max(lineFreeMs_, now);
        for (const char c : bytes) {
            lineFreeMs_ += kByteMs;
            outgoing_.push_back({c, lineFreeMs_});
        }
        Deliver();
    }
    void Deliver() {
        const double now = double(clock_.nsecsElapsed()) / 1e6;
        QByteArray due;
        while (!outgoing_.empty() && outgoing_.front().second <= now) {
            due.append(outgoing_.front().first);
            outgoing_.pop_front();
        }
        if (!due.isEmpty() && ::write(master_, due.constData(), size_t(due.size())) < 0)
            std::fprintf(stderr, "unit %s: write failed\n", qPrintable(path));
        if (outgoing_.empty()) {
            pace_.stop();
        } else {
            pace_.start(std::max(0, int(outgoing_.front().second - now)));
        }
    }

    int master_ = -1;
    int slave_ = -1;
    State state_ = State::Reset;
    QByteArray block_;
    comlink::SimUnit::MemoryBytes memory_{};
    std::deque<std::pair<char, double>> outgoing_;
    double lineFreeMs_ = 0;
    QElapsedTimer clock_;
    QTimer pace_;
};

struct Rig {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<PacedUnit>> units;
    std::unique_ptr<DtrLines<PacedUnit>> dtr;

    explicit Rig(int count, bool silent) {
        dtr = std::make_unique<DtrLines<PacedUnit>>(dir.filePath(QStringLiteral("dtr")));
        for (int i = 0; i < count; ++i) {
            units.push_back(std::make_unique<PacedUnit>());
            units.back()->silent = silent;
            dtr->units[units.back()->path.toLocal8Bit()] = units.back().get();
        }
    }
    bool Ok() const {
        return dtr->Ok() && std::all_of(units.begin(), units.end(),
                                        [](const auto& unit) { return !unit->path.isEmpty(); });
    }
    std::unique_ptr<QProcess> Start(const QStringList& arguments) {
        auto tool = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(DINSETUP_DTR_SHIM));
        env.insert(QStringLiteral("DINSETUP_DTR_LOG"), dir.filePath(QStringLiteral("dtr")));
        env.insert(QStringLiteral("DINSETUP_DTR_LOG_PORTS"), QStringLiteral("1"));
        tool->setProcessEnvironment(env);
        tool->setWorkingDirectory(dir.path());
        tool->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tool->start(QStringLiteral(DINSETUP_EXE), arguments);
        return tool;
    }
    QStringList Ports() const {
        QStringList arguments;
        for (const auto& unit : units)
            arguments << QStringLiteral("--bench") << unit->path;
        return arguments;
    }
};

// Waits in the event loop, so that the units answer meanwhile.
bool WaitFor(QProcess& tool, int timeoutMs) {
    QElapsedTimer waited;
    waited.start();
    while (tool.state() != QProcess::NotRunning && waited.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return tool.state() == QProcess::NotRunning;
}

void Pause(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                        int(std::max<qint64>(1, ms - waited.elapsed())));
}

// The master of an installation of ten systems, made by the program itself.
bool MakeMaster(const QString& path) {
    QStringList arguments{QStringLiteral("new"), QStringLiteral("master")};
    for (int i = 1; i <= 10; ++i)
        arguments << QStringLiteral("nor:k%1").arg(i, 2, 10, QLatin1Char('0'));
    arguments << QStringLiteral("-o") << path;
    QProcess tool;
    tool.start(QStringLiteral(DINSETUP_EXE), arguments);
    return tool.waitForFinished(30000) && tool.exitCode() == 0;
}

// Seconds for the program to commission count units at once, programmed and checked equal;
// negative when it did not.
double CommissionSeconds(const QString& master, int count) {
    Rig rig(count, false);
    if (!rig.Ok())
        return -1;
    QStringList arguments{QStringLiteral("commission"), master, QStringLiteral("-q")};
    for (int i = 0; i < count; ++i)
        arguments << QStringLiteral("--system") << QString::number(i);
    QElapsedTimer wall;
    wall.start();
    auto tool = rig.Start(arguments + rig.Ports());
    if (!WaitFor(*tool, 120000)) {
        tool->kill();
        tool->waitForFinished();
        return -1;
    }
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    if (tool->exitStatus() != QProcess::NormalExit || tool->exitCode() != 0) {
        std::fprintf(stderr, "commission of %d units: exit %d\n%s", count, tool->exitCode(),
                     tool->readAllStandardOutput().constData());
        return -1;
    }
    return seconds;
}

// /proc's view of a process: CPU seconds so far, and its resident memory in kB.
double CpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / double(::sysconf(_SC_CLK_TCK));
}
long ResidentKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

struct Silent {
    double cpuPercent = -1;
    long residentKb = -1;
};

// The program waiting on count silent units: its CPU over seconds, once the DTR pulses are over,
// and its resident memory then.
Silent WhileSilent(const QString& master, int count, int seconds) {
    Silent measured;
    Rig rig(count, true);
    if (!rig.Ok())
        return measured;
    auto tool = rig.Start(QStringList{QStringLiteral("identify"), master, QStringLiteral("-q"),
                                      QStringLiteral("--timeout"), QString::number(seconds + 30)} +
                          rig.Ports());
    if (!tool->waitForStarted())
        return measured;
    Pause(3000); // past the DTR pulse: every conversation waits for its unit's line
    const qint64 pid = tool->processId();
    const double before = CpuSeconds(pid);
    QElapsedTimer wall;
    wall.start();
    Pause(seconds * 1000);
    const double after = CpuSeconds(pid);
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    measured.residentKb = ResidentKb(pid);
    ::kill(pid_t(pid), SIGINT);
    WaitFor(*tool, 10000);
    if (before >= 0 && after >= 0)
        measured.cpuPercent = 100.0 * (after - before) / elapsed;
    return measured;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 1;
    int silentSeconds = 10;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        const int value = std::atoi(argv[i + 1]);
        if (option == QLatin1String("--runs") && value > 0)
            runs = value;
        else if (option == QLatin1String("--silent-seconds") && value > 0)
            silentSeconds = value;
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--silent-seconds S]\n", argv[0]);
            return 2;
        }
    }
    QTemporaryDir dir;
    const QString master = dir.filePath(QStringLiteral("master.eep"));
    if (!MakeMaster(master)) {
        std::fprintf(stderr, "the master could not be made\n");
        return 1;
    }

    bool ok = true;
    std::printf("The bench: commission of N units at once (program and check), each on its own "
                "pseudo-terminal,\na unit at 9600 baud that answers at once; the best of %d "
                "run(s)\n",
                runs);
    std::map<int, double> best;
    for (const int count : {1, 4, 11}) {
        double fastest = -1;
        for (int run = 0; run < runs; ++run) {
            const double seconds = CommissionSeconds(master, count);
            if (seconds < 0) {
                ok = false;
                continue;
            }
            fastest = fastest < 0 ? seconds : std::min(fastest, seconds);
        }
        best[count] = fastest;
        std::printf("  %2d units  %6.3f s", count, fastest);
        if (count != 1 && best[1] > 0 && fastest > 0)
            std::printf("   time(%d)/time(1) %.3f", count, fastest / best[1]);
        std::printf("\n");
    }
    const double ratio = best[1] > 0 && best[11] > 0 ? best[11] / best[1] : -1;
    const bool ratioMet = ratio > 0 && ratio <= kGoalRatio;
    std::printf("time(11)/time(1) %.3f (goal <= %.2f)%s\n", ratio, kGoalRatio,
                ratioMet ? "" : "  MISSED");

    const Silent one = WhileSilent(master, 1, silentSeconds);
    const Silent eleven = WhileSilent(master, 11, silentSeconds);
    const bool cpuMet = eleven.cpuPercent >= 0 && eleven.cpuPercent < kGoalCpuPercent;
    std::printf("CPU while 11 units are silent: %.3f %% of a core over %d s (goal < %.0f %%)%s\n",
                eleven.cpuPercent, silentSeconds, kGoalCpuPercent, cpuMet ? "" : "  MISSED");
    std::printf("CPU while 1 unit is silent:    %.3f %% of a core\n", one.cpuPercent);
    const double extraMb = double(eleven.residentKb - one.residentKb) / 1024.0;
    const bool memoryMet = one.residentKb > 0 && eleven.residentKb > 0 && extraMb <= kGoalExtraMb;
    std::printf(
        "memory: 1 port %.1f MB, 11 ports %.1f MB resident, +%.2f MB (goal <= +%.0f MB)%s\n",
        double(one.residentKb) / 1024.0, double(eleven.residentKb) / 1024.0, extraMb, kGoalExtraMb,
        memoryMet ? "" : "  MISSED");
    return ok && ratioMet && cpuMet && memoryMet ? 0 : 1;
}
