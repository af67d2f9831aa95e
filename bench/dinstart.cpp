// How soon a window appears on a desktop: each of a bare Qt Widgets window with the main window's
// controls (dinbare), the window program started directly (dinsetup-window) and dinsetup without a
// command is started by turns on an Xvfb server under a real window manager, and timed from just
// before the process is spawned until the window manager maps its window.
//
// The map is seen from outside, as the desktop sees it: this program selects the root window's
// substructure events, so the X server tells it of every top-level window mapped on the screen.
// A window manager maps a client's frame (a child of the root) once it has taken the client's own
// map request; without one the client itself is mapped on the root. The first such map of a window
// that is not override-redirect and holds a window whose _NET_WM_PID is the started process (exec
// keeps the pid, so the front's hand-over counts as the same process) is the moment measured. The
// wait is poll() on the X connection: nothing spins. After each start the process is killed and
// the frame's destruction awaited, so every start meets an idle window manager.
//
// A desktop has a session bus, which Qt asks whether the desktop shows menus of its own: the
// benchmark starts one (dbus-daemon), as without it every start would try to launch one itself.
//
// Besides the wall time it reads the process's CPU time until the map (/proc/PID/task/*/schedstat,
// nanoseconds on the CPU over all threads), which other work on the machine disturbs far less,
// and its page faults until then (/proc/PID/stat), which hardly vary from start to start: on a
// virtual machine a page fault can cost tens of microseconds, and then they make up most of a
// start.

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWaitMs = 30000;

qint64 NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Program {
    const char* label;
    std::string path;
    std::string argv0; // as an operator or the desktop entry calls it
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
    std::vector<double> faults;
};

// Starts file (looked up on PATH when it has no slash) with argv, the environment env and the
// standard handles given (-1: /dev/null); the pid, or -1.
pid_t Spawn(const std::string& file, const std::vector<std::string>& argv,
            const std::vector<std::string>& env, int out = -1, int err = -1, int extraFd = -1) {
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (err >= 0)
        posix_spawn_file_actions_adddup2(&actions, err, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (extraFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, file.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "dinstart: %s cannot be started: %s\n", file.c_str(),
                     std::strerror(rc));
        return -1;
    }
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Nanoseconds the process's threads have been on a CPU.
qint64 CpuNs(pid_t pid) {
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(task) + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            total += stat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

class Display {
public:
    ~Display() {
        if (connection_)
            xcb_disconnect(connection_);
    }

    bool Connect(const std::string& name) {
        connection_ = xcb_connect(name.c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            return false;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        pidAtom_ = Atom("_NET_WM_PID");
        wmCheckAtom_ = Atom("_NET_SUPPORTING_WM_CHECK");
        xcb_flush(connection_);
        return true;
    }

    // The next event, waiting at most until deadlineNs; null at the deadline or when the
    // connection breaks.
    std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> Next(qint64 deadlineNs) {
        for (;;) {
            if (xcb_generic_event_t* e = xcb_poll_for_event(connection_))
                return {e, &std::free};
            if (xcb_connection_has_error(connection_))
                return {nullptr, &std::free};
            const qint64 left = deadlineNs - NowNs();
            if (left <= 0)
                return {nullptr, &std::free};
            pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
            poll(&p, 1, int(left / 1000000) + 1);
        }
    }

    void Drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection_))
            std::free(e);
    }

    // Waits until a window manager that follows the desktop conventions runs.
    bool AwaitWindowManager() {
        const qint64 deadline = NowNs() + qint64(kWaitMs) * 1000000;
        while (!HasProperty(root_, wmCheckAtom_)) {
            if (!Next(deadline) && NowNs() >= deadline)
                return false;
        }
        return true;
    }

    // Waits for the map of a top-level window that belongs to pid; the monotonic time it was seen
    // and the window, or 0 when none came in time.
    std::pair<qint64, xcb_window_t> AwaitMap(pid_t pid, qint64 deadlineNs) {
        for (;;) {
            const auto e = Next(deadlineNs);
            if (!e)
                return {0, 0};
            const qint64 seen = NowNs();
            if ((e->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(e.get());
            if (map->override_redirect || map->event != root_)
                continue;
            if (Owns(map->window, pid))
                return {seen, map->window};
        }
    }

    // Waits until window is destroyed (the window manager has let go of a dead client's frame).
    bool AwaitDestroy(xcb_window_t window) {
        const qint64 deadline = NowNs() + qint64(kWaitMs) * 1000000;
        for (;;) {
            const auto e = Next(deadline);
            if (!e)
                return false;
            if ((e->response_type & 0x7f) == XCB_DESTROY_NOTIFY &&
                reinterpret_cast<const xcb_destroy_notify_event_t*>(e.get())->window == window)
                return true;
        }
    }

private:
    xcb_atom_t Atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }

    bool HasProperty(xcb_window_t window, xcb_atom_t atom) {
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1),
            nullptr);
        const bool has = reply && reply->type != XCB_NONE;
        std::free(reply);
        return has;
    }

    qint64 PidOf(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = -1;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    // Whether window or a window directly inside it (the client in its frame) is pid's.
    bool Owns(xcb_window_t window, pid_t pid) {
        if (PidOf(window) == pid)
            return true;
        auto* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        bool owns = false;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !owns; ++i)
                owns = PidOf(children[i]) == pid;
        }
        std::free(tree);
        return owns;
    }

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = XCB_NONE;
    xcb_atom_t wmCheckAtom_ = XCB_NONE;
};

// The first line a child writes to fd, without its end; empty when none comes in time.
std::string ReadLine(int fd) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kWaitMs) <= 0)
            return {};
        char c;
        if (read(fd, &c, 1) != 1)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
}

// Starts file with argv, which writes a line to descriptor 3 once it is ready; its pid and that
// line.
std::pair<pid_t, std::string> SpawnReporting(const std::string& file,
                                             const std::vector<std::string>& argv,
                                             const std::vector<std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, {}};
    const pid_t pid = Spawn(file, argv, env, -1, -1, fds[1]);
    close(fds[1]);
    std::string line = pid > 0 ? ReadLine(fds[0]) : std::string();
    close(fds[0]);
    return {pid, line};
}

// The page faults of the process so far, minor and major (/proc/PID/stat, fields 10 and 12).
qint64 PageFaults(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name, which ends with the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(7).toLongLong() + fields.value(9).toLongLong();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

std::string LoadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "unknown";
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2).toStdString();
}

int Usage(const char* argv0) {
    std::fprintf(stderr,
                 "usage: %s [--runs N] [--wm openbox|metacity] [--bare PATH] [--window PATH] "
                 "[--front PATH]\n"
                 "Times how soon each program's window is mapped on an Xvfb desktop.\n",
                 argv0);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 15;
    std::string wm = "openbox";
    std::vector<Program> programs = {
        {"bare Qt Widgets window", DINSETUP_BARE_EXE, "dinbare", {}, {}, {}},
        {"dinsetup-window", DINSETUP_WINDOW_EXE, DINSETUP_WINDOW_EXE, {}, {}, {}},
        {"dinsetup", DINSETUP_EXE, "dinsetup", {}, {}, {}},
    };
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage(argv[0]);
        const std::string value = argv[++i];
        if (option == "--runs" && std::atoi(value.c_str()) > 0)
            runs = std::atoi(value.c_str());
        else if (option == "--wm" && (value == "openbox" || value == "metacity"))
            wm = value;
        else if (option == "--bare")
            programs[0].path = programs[0].argv0 = value;
        else if (option == "--window")
            programs[1].path = programs[1].argv0 = value;
        else if (option == "--front")
            programs[2].path = value; // still called dinsetup, as a desktop entry does
        else
            return Usage(argv[0]);
    }

    QTemporaryDir home;
    if (!home.isValid())
        return 1;

    std::vector<std::string> baseEnv;
    for (char** e = environ; *e; ++e)
        baseEnv.emplace_back(*e);
    // Xvfb picks a free display and writes its number once it takes connections.
    const auto [xvfb, number] = SpawnReporting(
        "Xvfb", {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"},
        baseEnv);
    if (number.empty()) {
        std::fprintf(stderr, "dinstart: Xvfb gives no display (package xvfb)\n");
        Stop(xvfb);
        return 1;
    }
    const std::string display = ":" + number;
    const auto [bus, busAddress] = SpawnReporting(
        "dbus-daemon", {"dbus-daemon", "--session", "--nofork", "--print-address=3"}, baseEnv);

    // The programs' environment: this display, the xcb platform, a scratch home for whatever a
    // program or the window manager keeps.
    std::vector<std::string> env;
    const std::string h = home.path().toStdString();
    for (const std::string& e : baseEnv) {
        static const char* dropped[] = {
            "DISPLAY=",        "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=",
            "HOME=",           "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",
            "XDG_CACHE_HOME=", "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS="};
        if (std::none_of(std::begin(dropped), std::end(dropped),
                         [&e](const char* d) { return e.rfind(d, 0) == 0; }))
            env.push_back(e);
    }
    for (const std::string& e :
         {"DISPLAY=" + display, std::string("QT_QPA_PLATFORM=xcb"), "HOME=" + h,
          "XDG_CONFIG_HOME=" + h + "/config", "XDG_DATA_HOME=" + h + "/data",
          "XDG_CACHE_HOME=" + h + "/cache", "XDG_RUNTIME_DIR=" + h})
        env.push_back(e);
    if (!busAddress.empty())
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);

    Display x;
    pid_t windowManager = -1;
    int status = 1;
    if (!x.Connect(display)) {
        std::fprintf(stderr, "dinstart: cannot connect to %s\n", display.c_str());
    } else if ((windowManager =
                    Spawn(wm,
                          wm == "openbox" ? std::vector<std::string>{"openbox", "--sm-disable"}
                                          : std::vector<std::string>{"metacity"},
                          env)) < 0 ||
               !x.AwaitWindowManager()) {
        std::fprintf(stderr, "dinstart: %s does not take over the display\n", wm.c_str());
    } else {
        std::printf("Start-up on a desktop (Xvfb, %s, %s): process start to the main window "
                    "mapped, median of %d, by turns; load average %s\n",
                    wm.c_str(), busAddress.empty() ? "no session bus" : "a session bus", runs,
                    LoadAverage().c_str());
        std::fflush(stdout);
        status = 0;
        // One start of each first, unmeasured: the files are in the page cache for all alike.
        for (int round = -1; round < runs && status == 0; ++round) {
            for (size_t k = 0; k < programs.size() && status == 0; ++k) {
                // By turns, and each round begins with another program.
                Program& program = programs[(k + size_t(std::max(round, 0))) % programs.size()];
                x.Drain();
                const qint64 start = NowNs();
                // Started by its path, with the name it is called by as argv[0].
                const pid_t pid = Spawn(program.path, {program.argv0}, env);
                if (pid < 0) {
                    status = 1;
                    break;
                }
                const auto [seen, window] = x.AwaitMap(pid, start + qint64(kWaitMs) * 1000000);
                const qint64 cpu = CpuNs(pid);
                const qint64 faults = PageFaults(pid);
                Stop(pid);
                if (seen == 0) {
                    std::fprintf(stderr, "dinstart: %s showed no window\n", program.path.c_str());
                    status = 1;
                    break;
                }
                x.AwaitDestroy(window);
                if (round >= 0) {
                    program.wallMs.push_back(double(seen - start) / 1e6);
                    program.cpuMs.push_back(double(cpu) / 1e6);
                    program.faults.push_back(double(faults));
                }
            }
        }
    }
    Stop(windowManager);
    Stop(bus);
    Stop(xvfb);
    if (status != 0)
        return status;

    const double bareWall = Median(programs[0].wallMs);
    const double bareCpu = Median(programs[0].cpuMs);
    bool met = true;
    for (size_t k = 0; k < programs.size(); ++k) {
        const Program& p = programs[k];
        const double wall = Median(p.wallMs);
        const double cpu = Median(p.cpuMs);
        std::printf("  %-24s %6.1f ms", p.label, wall);
        if (k > 0)
            std::printf("  ratio %.3f", wall / bareWall);
        else
            std::printf("               ");
        std::printf("   CPU %5.1f ms", cpu);
        if (k > 0)
            std::printf("  ratio %.3f", cpu / bareCpu);
        std::printf("   page faults %.0f", Median(p.faults));
        if (k == 2) {
            met = wall / bareWall <= 1.05;
            std::printf("  %s", met ? "(goal <= 1.05: met)" : "(goal <= 1.05: MISSED)");
        }
        std::printf("\n    runs:");
        for (double v : p.wallMs)
            std::printf(" %.1f", v);
        std::printf(" ms\n");
    }
    std::printf("  load average after: %s\n", LoadAverage().c_str());
    return met ? 0 : 1;
}
