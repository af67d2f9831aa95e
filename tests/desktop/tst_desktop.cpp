// The real program on an X11 desktop: the built dinsetup runs as a child process on its own Xvfb
// server under a real window manager from Debian (DINSETUP_DESKTOP_WM: metacity or openbox), and
// the test looks only at what the window system sees (xprop, xwininfo) and acts only as the
// operator or a desktop would (xdotool clicks and keys, wmctrl close requests). The unit sits at
// the far end of a pseudo-terminal, mapped to COM1: silent first, answering later.
//
// Every wait polls with a generous time-out; nothing passes on a fixed sleep.

#include "link/SimUnit.h"
#include "support/UnitPty.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

const QString kMainCaption = QStringLiteral("SKARNOVA SETUP af radiomodem til DIN moduler  COM1");
const QString kBarCaption = QStringLiteral("               Kommunikerer med m\u00e5lestationen");
// The refusal box's caption is designed empty; the program gives it a single blank.
const QString kBlankCaption = QStringLiteral(" ");

// The main window's client area (ui/TDinCrtl.h) and the buttons on it.
constexpr int kClientHeight = 264;
const QPoint kAddSys(5 + 37, 86 + 12);
const QPoint kReadUnit(5 + 37, 121 + 12);

constexpr int kWindowWaitMs = 30000;
constexpr int kConversationWaitMs = 60000;

// A unit on a pseudo-terminal. A pseudo-terminal has no DTR line: the program's DTR changes come
// through the file the preloaded shim writes them to (DtrShim.cpp), read every 20 ms. An answering
// unit sends its text line when DTR drops and its memory after the read command, as the radio
// modem does; a silent one only listens.
class DesktopUnit : public QObject {
public:
    bool answering = false;
    QByteArray heard; // every byte that reached the unit
    QByteArray dtr;   // every DTR change: '+' raised, '-' dropped
    QString path;
    comlink::SimUnit::MemoryBytes memory = comlink::SimUnit::FactoryMemory();

    explicit DesktopUnit(const QString& dtrLog) : dtrLog_(dtrLog) {
        path = OpenUnitPty(master_, slave_);
        if (path.isEmpty())
            return;
        notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { Hear(); });
        connect(&dtrTimer_, &QTimer::timeout, this, [this] { FollowDtr(); });
        dtrTimer_.start(20);
    }
    ~DesktopUnit() override {
        // The slave side stays open in the test too: without it the master side would read as
        // hung up whenever the program has closed the port.
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }

private:
    enum class State { Reset, Command, Program };

    void FollowDtr() {
        QFile log(dtrLog_);
        if (!log.open(QIODevice::ReadOnly) || !log.seek(dtr.size()))
            return;
        for (const char change : log.readAll()) {
            dtr.append(change);
            if (change == '+') {
                state_ = State::Reset;
            } else if (state_ == State::Reset) {
                state_ = State::Command;
                if (answering)
                    Send("DIN radiomodem desktop\r\n");
            }
        }
    }

    void Hear() {
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            heard.append(buffer, n);
            for (ssize_t i = 0; i < n; ++i)
                Take(std::uint8_t(buffer[i]));
        }
    }

    // One byte heard: "1" sends the memory, "2" starts a programming of eight-byte blocks
    // (0xA0, address, six bytes), each answered with ">", up to the end byte 0xFF.
    void Take(std::uint8_t byte) {
        if (!answering)
            return;
        if (state_ == State::Command && byte == '1') {
            QByteArray answer("R");
            answer.append(reinterpret_cast<const char*>(memory.data()), qsizetype(memory.size()));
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
            const int address = std::uint8_t(block_[1]);
            for (int i = 0; i < 6 && address + i < int(memory.size()); ++i)
                memory[size_t(address + i)] = std::uint8_t(block_[2 + i]);
            block_.clear();
            Send(">");
        }
    }

    void Send(const QByteArray& bytes) {
        if (::write(master_, bytes.constData(), size_t(bytes.size())) != bytes.size())
            qWarning("the unit could not send %lld bytes at once", qlonglong(bytes.size()));
    }

    QString dtrLog_;
    int master_ = -1;
    int slave_ = -1;
    State state_ = State::Reset;
    QByteArray block_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer dtrTimer_;
};

struct WindowInfo {
    QRect rect; // the client area, in root coordinates
    bool viewable = false;
};

} // namespace

class TestDesktop : public QObject {
    Q_OBJECT

    QString wm_;
    QString display_;
    std::unique_ptr<QProcess> xvfb_;
    std::unique_ptr<QProcess> windowManager_;
    std::unique_ptr<QProcess> program_;
    std::unique_ptr<DesktopUnit> unit_;
    QTemporaryDir home_;
    quint32 main_ = 0;
    int menuHeight_ = 0;

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The window managers and the program keep their settings and caches away from the real
        // home.
        env.insert(QStringLiteral("HOME"), home_.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        // The program's journal, too, is kept in the scratch home.
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
        return env;
    }

    // Runs an X tool to its end and gives its standard output; an empty result and a warning
    // when it fails.
    QString Tool(const QString& program, const QStringList& arguments, bool* ok = nullptr) {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(program, arguments);
        const bool finished = p.waitForFinished(20000);
        const bool good = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (ok != nullptr)
            *ok = good;
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // The text of a string property, as xprop prints it: NAME = "text".
    QString Property(quint32 window, const QString& name, bool* present = nullptr) {
        const QString out =
            Tool(QStringLiteral("xprop"),
                 {QStringLiteral("-id"), QString::number(window), QStringLiteral("-notype"), name});
        const qsizetype first = out.indexOf(QLatin1Char('"'));
        const qsizetype last = out.lastIndexOf(QLatin1Char('"'));
        if (present != nullptr)
            *present = first >= 0 && last > first;
        if (first < 0 || last <= first)
            return out.trimmed();
        QString text = out.mid(first + 1, last - first - 1);
        text.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        return text;
    }

    QString RawProperty(quint32 window, const QString& name) {
        return Tool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), name})
            .trimmed();
    }

    WindowInfo Info(quint32 window) {
        const QString out =
            Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
        const auto number = [&out](const char* label) {
            const QRegularExpression re(QString::fromLatin1(label) +
                                        QStringLiteral(":\\s*(-?\\d+)"));
            return re.match(out).captured(1).toInt();
        };
        WindowInfo info;
        info.rect = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                          number("Width"), number("Height"));
        info.viewable = out.contains(QStringLiteral("Map State: IsViewable"));
        return info;
    }

    // The program's windows that are mapped now.
    QList<quint32> Visible() {
        const QString out = Tool(QStringLiteral("xdotool"),
                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                  QStringLiteral("--pid"), QString::number(program_->processId())});
        QList<quint32> windows;
        for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            windows.append(line.trimmed().toUInt());
        return windows;
    }

    // The program's mapped window with this caption, 0 when there is none.
    quint32 VisibleWithCaption(const QString& caption) {
        for (quint32 w : Visible())
            if (Property(w, QStringLiteral("_NET_WM_NAME")) == caption)
                return w;
        return 0;
    }

    // The managed windows from bottom to top, as the window manager tells the desktop.
    QList<quint32> Stacking() {
        const QString out =
            Tool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("-notype"),
                                           QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        QList<quint32> windows;
        const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
        for (auto it = hex.globalMatch(out); it.hasNext();)
            windows.append(it.next().captured(0).toUInt(nullptr, 16));
        return windows;
    }

    bool Above(quint32 upper, quint32 lower) {
        const QList<quint32> order = Stacking();
        const qsizetype u = order.indexOf(upper);
        const qsizetype l = order.indexOf(lower);
        return u >= 0 && l >= 0 && u > l;
    }

    // Polls until the condition holds or the time is up; says whether it held.
    static bool WaitFor(const std::function<bool()>& condition, int ms) {
        QDeadlineTimer deadline(ms);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(100);
        }
        return true;
    }

    void Click(QPoint at) {
        bool ok = false;
        Tool(QStringLiteral("xdotool"),
             {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
              QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")},
             &ok);
        QVERIFY2(ok, "xdotool click failed");
    }

    // A point of the main window's client area, given from the client area's top left.
    QPoint OnClient(QPoint p) {
        const QRect r = Info(main_).rect;
        return r.topLeft() + QPoint(0, menuHeight_) + p;
    }

    bool PortOpen() {
        // The program holds the pseudo-terminal open exactly while its port is open.
        const QString target = QFileInfo(unit_->path).canonicalFilePath();
        QDir fds(QStringLiteral("/proc/%1/fd").arg(program_->processId()));
        for (const QFileInfo& fd : fds.entryInfoList(QDir::AllEntries | QDir::System))
            if (fd.isSymLink() && fd.symLinkTarget() == target)
                return true;
        return false;
    }

    static void Stop(std::unique_ptr<QProcess>& process) {
        if (!process)
            return;
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
        process.reset();
    }

private slots:
    void initTestCase() {
        wm_ = qEnvironmentVariable("DINSETUP_DESKTOP_WM");
        QVERIFY2(!wm_.isEmpty(), "DINSETUP_DESKTOP_WM names the window manager");
        const QString binary = qEnvironmentVariable("DINSETUP_BINARY");
        QVERIFY2(QFileInfo(binary).isExecutable(), "DINSETUP_BINARY names the built dinsetup");
        QVERIFY(home_.isValid());

        // Xvfb picks a free display itself and writes its number once it takes connections.
        xvfb_ = std::make_unique<QProcess>();
        xvfb_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        xvfb_->start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1280x1024x24")});
        QVERIFY2(xvfb_->waitForStarted(10000), "Xvfb does not start (package xvfb)");
        QVERIFY2(
            WaitFor(
                [this] { return xvfb_->canReadLine() || xvfb_->state() == QProcess::NotRunning; },
                kWindowWaitMs),
            "Xvfb gives no display number");
        const QByteArray number = xvfb_->readLine().trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb ended without a display");
        display_ = QStringLiteral(":") + QString::fromLatin1(number);

        windowManager_ = std::make_unique<QProcess>();
        windowManager_->setProcessEnvironment(Environment());
        windowManager_->setProcessChannelMode(QProcess::ForwardedChannels);
        windowManager_->start(wm_, wm_ == QStringLiteral("openbox")
                                       ? QStringList{QStringLiteral("--sm-disable")}
                                       : QStringList{});
        QVERIFY2(windowManager_->waitForStarted(10000), qPrintable(wm_ + " does not start"));
        // wmctrl -m answers once a manager that follows the desktop conventions runs.
        QVERIFY2(WaitFor(
                     [this] {
                         bool ok = false;
                         const QString out =
                             Tool(QStringLiteral("wmctrl"), {QStringLiteral("-m")}, &ok);
                         return ok && out.contains(QStringLiteral("Name:"));
                     },
                     kWindowWaitMs),
                 qPrintable(wm_ + " does not take over the display"));

        const QString dtrLog = home_.filePath(QStringLiteral("dtr.log"));
        unit_ = std::make_unique<DesktopUnit>(dtrLog);
        QVERIFY2(!unit_->path.isEmpty(), "no pseudo-terminal");

        QProcessEnvironment env = Environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LD_PRELOAD"), qEnvironmentVariable("DINSETUP_DTR_SHIM"));
        env.insert(QStringLiteral("DINSETUP_DTR_LOG"), dtrLog);
        program_ = std::make_unique<QProcess>();
        program_->setProcessEnvironment(env);
        program_->setProcessChannelMode(QProcess::ForwardedChannels);
        program_->start(binary, {QStringLiteral("--port"), QStringLiteral("COM1=") + unit_->path});
        QVERIFY2(program_->waitForStarted(10000), "dinsetup does not start");

        QVERIFY2(WaitFor([this] { return (main_ = VisibleWithCaption(kMainCaption)) != 0; },
                         kWindowWaitMs),
                 "no main window with the designed caption");
        // The window manager has taken the window once it tells the frame's size.
        QVERIFY(WaitFor(
            [this] {
                return RawProperty(main_, QStringLiteral("_NET_FRAME_EXTENTS"))
                           .contains(QLatin1Char('=')) &&
                       Stacking().contains(main_);
            },
            kWindowWaitMs));
        // The client area lies below the menu bar and fills the rest of the window.
        menuHeight_ = Info(main_).rect.height() - kClientHeight;
        QVERIFY2(menuHeight_ > 0 && menuHeight_ < 80, qPrintable(QString::number(menuHeight_)));
    }

    void cleanupTestCase() {
        // The main window closed through the window manager ends the program, with leak checks
        // in a sanitizer build. Everything started here is stopped before the verdict.
        bool ended = true;
        QProcess::ExitStatus status = QProcess::NormalExit;
        int code = 0;
        if (program_ && program_->state() == QProcess::Running && main_ != 0) {
            Tool(QStringLiteral("wmctrl"),
                 {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(main_)});
            ended = program_->waitForFinished(kWindowWaitMs);
            status = program_->exitStatus();
            code = program_->exitCode();
        }
        Stop(program_);
        Stop(windowManager_);
        Stop(xvfb_);
        unit_.reset();
        QVERIFY2(ended, "closing the main window does not end the program");
        QCOMPARE(status, QProcess::NormalExit);
        QCOMPARE(code, 0);
    }

    void mainCaptionAndIdentity() {
        QCOMPARE(Property(main_, QStringLiteral("_NET_WM_NAME")), kMainCaption);
        QCOMPARE(Property(main_, QStringLiteral("WM_NAME")), kMainCaption);
        // What the desktop knows the program by instead: its class and its icon.
        QVERIFY2(
            RawProperty(main_, QStringLiteral("WM_CLASS")).contains(QStringLiteral("\"dinsetup\"")),
            qPrintable(RawProperty(main_, QStringLiteral("WM_CLASS"))));
        QVERIFY2(
            RawProperty(main_, QStringLiteral("_NET_WM_ICON")).contains(QStringLiteral("64 x 64")),
            "no 64 x 64 window icon");
    }

    // "Tilføj System" refused at ten rows: its box shows a blank caption, not the program's name.
    void refusalBoxCaption() {
        // The program starts with one row; the first click gives the button the keyboard.
        Click(OnClient(kAddSys));
        for (int row = 3; row <= 10; ++row)
            Tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")});
        QCOMPARE(Visible(), QList<quint32>{main_});
        Tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")});

        quint32 box = 0;
        QVERIFY2(WaitFor(
                     [&] {
                         for (quint32 w : Visible())
                             if (w != main_)
                                 box = w;
                         return box != 0;
                     },
                     kWindowWaitMs),
                 "no refusal box");
        QCOMPARE(Property(box, QStringLiteral("_NET_WM_NAME")), kBlankCaption);
        QCOMPARE(Property(box, QStringLiteral("WM_NAME")), kBlankCaption);
        // The box has the keyboard; Enter is its OK.
        QVERIFY(WaitFor(
            [&] {
                return Tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
                           .trimmed()
                           .toUInt() == box;
            },
            kWindowWaitMs));
        Tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(WaitFor([&] { return Visible() == QList<quint32>{main_}; }, kWindowWaitMs),
                 "the refusal box stays");
    }

    // "Læs enhed" against a silent unit: the progress window, its caption and stacking, and a
    // close request through the window manager while the conversation waits.
    void progressWindowWhileTheUnitIsSilent() {
        Click(OnClient(kReadUnit));
        quint32 bar = 0;
        QVERIFY2(
            WaitFor([&] { return (bar = VisibleWithCaption(kBarCaption)) != 0; }, kWindowWaitMs),
            "no progress window with the designed caption");
        QCOMPARE(Property(bar, QStringLiteral("WM_NAME")), kBarCaption);
        QVERIFY2(PortOpen(), "the port is not open during the conversation");
        // The program has held the unit in reset and let it go: it waits for the text line.
        QVERIFY2(WaitFor([&] { return unit_->dtr == "+-"; }, kWindowWaitMs),
                 qPrintable(QStringLiteral("DTR changes: ") + QString::fromLatin1(unit_->dtr)));

        // An ordinary window of its own, transient for nothing.
        QVERIFY2(RawProperty(bar, QStringLiteral("_NET_WM_WINDOW_TYPE"))
                     .endsWith(QStringLiteral("_NET_WM_WINDOW_TYPE_NORMAL")),
                 qPrintable(RawProperty(bar, QStringLiteral("_NET_WM_WINDOW_TYPE"))));
        QVERIFY2(RawProperty(bar, QStringLiteral("WM_TRANSIENT_FOR"))
                     .contains(QStringLiteral("not found")),
                 qPrintable(RawProperty(bar, QStringLiteral("WM_TRANSIENT_FOR"))));
        // No close, minimise or maximise where the manager honours the window's hints (metacity
        // does; openbox offers them all anyway, and its close is checked below as metacity's).
        if (wm_ == QStringLiteral("metacity")) {
            const QString actions = RawProperty(bar, QStringLiteral("_NET_WM_ALLOWED_ACTIONS"));
            QVERIFY2(actions.contains(QStringLiteral("_NET_WM_ACTION_MOVE")), qPrintable(actions));
            for (const char* action : {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE",
                                       "_NET_WM_ACTION_MAXIMIZE_HORZ"})
                QVERIFY2(!actions.contains(QLatin1String(action)), qPrintable(actions));
        }
        // Shown in front of the main window.
        QVERIFY2(WaitFor([&] { return Above(bar, main_); }, kWindowWaitMs),
                 "the progress window does not come in front of the main window");

        // A click on a bare spot of the main window that the progress window does not cover
        // brings the main window in front of it.
        const QRect barRect = Info(bar).rect.adjusted(-40, -40, 40, 40);
        const QRect mainRect = Info(main_).rect;
        QPoint spot;
        for (const QPoint& corner :
             {mainRect.bottomLeft() + QPoint(3, -3), mainRect.bottomRight() + QPoint(-3, -3),
              mainRect.topRight() + QPoint(-3, menuHeight_ + 3)})
            if (!barRect.contains(corner)) {
                spot = corner;
                break;
            }
        QVERIFY2(!spot.isNull(), "the progress window covers every bare spot tried");
        Click(spot);
        QVERIFY2(WaitFor([&] { return Above(main_, bar); }, kWindowWaitMs),
                 qPrintable(wm_ + " keeps the progress window in front after a click on the "
                                  "main window"));
        QVERIFY(Info(bar).viewable);

        // The unit has heard nothing: the program still waits for its line.
        QCOMPARE(unit_->heard, QByteArray());
        QCOMPARE(unit_->dtr, QByteArray("+-"));

        // Closed through the window manager: that is "Afbryd", and the port closes.
        bool ok = false;
        Tool(QStringLiteral("wmctrl"),
             {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(bar)}, &ok);
        QVERIFY2(ok, "wmctrl -c failed");
        QVERIFY2(WaitFor([&] { return !Info(bar).viewable; }, kWindowWaitMs),
                 qPrintable(wm_ + ": a close request leaves the progress window open"));
        QVERIFY2(WaitFor([&] { return !PortOpen(); }, kWindowWaitMs),
                 "the port stays open after the progress window was closed");
        QCOMPARE(Visible(), QList<quint32>{main_});
        QCOMPARE(unit_->heard, QByteArray());
    }

    // A read after the close works: the unit answers now.
    void readAfterTheClose() {
        unit_->answering = true;
        Click(OnClient(kReadUnit));
        quint32 bar = 0;
        QVERIFY2(
            WaitFor([&] { return (bar = VisibleWithCaption(kBarCaption)) != 0; }, kWindowWaitMs),
            "\"L\u00e6s enhed\" shows no progress window after the close");
        QVERIFY2(WaitFor([&] { return unit_->heard == "1"; }, kConversationWaitMs),
                 qPrintable(QStringLiteral("the unit hears ") +
                            QString::fromLatin1(unit_->heard.toHex())));
        // The progress window goes once the whole image has arrived.
        QVERIFY2(WaitFor([&] { return !Info(bar).viewable; }, kConversationWaitMs),
                 "the read does not finish");
        QCOMPARE(Visible(), QList<quint32>{main_});
        QVERIFY(PortOpen());
    }

    // "Anlæg…" from the keyboard: the dialog opens, programs the master and checks it (two
    // progress windows), and closes through the window manager with no
    // conversation and no port left open.
    void systemDialogProgramsAndCloses() {
        unit_->answering = true;
        unit_->memory.fill(0);
        const qsizetype heardBefore = unit_->heard.size();
        // The main window has the keyboard; Alt goes to its menu bar, and "Funktioner" follows
        // "COMport".
        Tool(QStringLiteral("xdotool"),
             {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(main_)});
        Tool(QStringLiteral("xdotool"),
             {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"),
              QStringLiteral("alt"), QStringLiteral("Right"), QStringLiteral("Down")});
        quint32 menu = 0;
        QVERIFY2(WaitFor(
                     [&] {
                         for (quint32 w : Visible())
                             if (w != main_)
                                 menu = w;
                         return menu != 0;
                     },
                     kWindowWaitMs),
                 "the menu does not open");
        // Its third item.
        Tool(QStringLiteral("xdotool"),
             {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"),
              QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        quint32 dialog = 0;
        QVERIFY2(
            WaitFor([&] { return (dialog = VisibleWithCaption(QStringLiteral("Anlæg"))) != 0; },
                    kWindowWaitMs),
            "no dialog \"Anlæg\"");
        QVERIFY(WaitFor(
            [&] {
                return Tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
                           .trimmed()
                           .toUInt() == dialog;
            },
            kWindowWaitMs));
        // The table has the keyboard and the master's "Programmér" is next. The window shows
        // the factory setup the read before this one gave it, two complete rows: no warning.
        Tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab")});
        Tool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("space")});

        // The programming ends with 0xFF, and the check's read follows it.
        QVERIFY2(WaitFor(
                     [&] {
                         const QByteArray heard = unit_->heard.mid(heardBefore);
                         return heard.startsWith('2') && heard.contains('\xFF') &&
                                heard.endsWith('1');
                     },
                     kConversationWaitMs),
                 qPrintable(QStringLiteral("the unit hears ") +
                            QString::fromLatin1(unit_->heard.mid(heardBefore).toHex())));
        QVERIFY2(WaitFor([&] { return VisibleWithCaption(kBarCaption) == 0; }, kConversationWaitMs),
                 "the check does not finish");
        // The window shows what the read before this one gave it: the programming put it back.
        const auto factory = comlink::SimUnit::FactoryMemory();
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(unit_->memory.data()), 118),
                 QByteArray(reinterpret_cast<const char*>(factory.data()), 118));

        bool ok = false;
        Tool(QStringLiteral("wmctrl"),
             {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(dialog)}, &ok);
        QVERIFY2(ok, "wmctrl -c failed");
        QVERIFY2(WaitFor([&] { return Visible() == QList<quint32>{main_}; }, kWindowWaitMs),
                 qPrintable(wm_ + ": the dialog stays after a close request"));
        QVERIFY2(WaitFor([&] { return !PortOpen(); }, kWindowWaitMs),
                 "the port stays open after the dialog was closed");
    }
};

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
