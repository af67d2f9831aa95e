// The real program on an X11 desktop: the built dinsetup runs as a child process on its own Xvfb
// server under a real window manager from Debian (DINSETUP_DESKTOP_WM: metacity or openbox), and
// the test looks only at what the window system sees (xprop, xwininfo, the window manager's
// stacking list) and what a screen reader is told (the texts and places of the windows' controls
// on the accessibility bus, AT-SPI), and acts only as the operator or a desktop would (xdotool
// clicks and keys, wmctrl close requests). The unit sits at the far end of a pseudo-terminal,
// mapped to COM1: silent first, answering later.
//
// Every wait polls with a generous time-out; nothing passes on a fixed sleep.

#include "link/SimUnit.h"
#include "support/UnitPty.h"

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

const QString kMainCaption = QStringLiteral("SKARNOVA SETUP af radiomodem til DIN moduler  COM1");
const QString kBarCaption = QStringLiteral("               Kommunikerer med m\u00e5lestationen");
const QString kDialogCaption = QStringLiteral("Anlæg");
// The refusal box's caption is designed empty; the program gives it a single blank.
const QString kBlankCaption = QStringLiteral(" ");

// The main window's client area (ui/TDinCrtl.h) and the buttons on it.
constexpr int kClientHeight = 264;
const QPoint kAddSys(5 + 37, 86 + 12);
const QPoint kReadUnit(5 + 37, 121 + 12);

// The system dialog's list (ui/SystemDialog.cpp): its columns, and the lines' status and buttons.
constexpr int kColumns = 10; // the last, the port, in view too where the screen has room
constexpr int kStatusColumn = 4;
constexpr int kProgramColumn = 5;
constexpr int kCheckColumn = 6;
constexpr int kPortColumn = 9;
// The caption of the progress window of several units at once.
const QString kBenchCaption = QStringLiteral("Kommunikerer med enhederne");

// The test's own connection to the accessibility bus, and the interfaces it asks there.
const QString kA11yConnection = QStringLiteral("dinsetup-desktop-a11y");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kTable = QStringLiteral("org.a11y.atspi.Table");

constexpr int kWindowWaitMs = 30000;
constexpr int kConversationWaitMs = 60000;

// A unit on a pseudo-terminal. A pseudo-terminal has no DTR line: the program's DTR changes come
// through the file the preloaded shim writes them to (DtrShim.cpp), a line each naming the
// terminal it was made on, which every unit reads every 20 ms for its own. An answering
// unit sends its text line when DTR drops and its memory after the read command, as the radio
// modem does; a silent one only listens.
class DesktopUnit : public QObject {
public:
    bool answering = false;
    // A silent unit that sends a zero byte every second once let go, as line noise would: the
    // program goes on waiting for its line without ever finding it silent, however slowly the
    // test looks at the windows.
    bool murmuring = false;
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
        connect(&murmur_, &QTimer::timeout, this, [this] {
            if (murmuring && !answering && state_ == State::Command)
                Send(QByteArray(1, '\0'));
        });
        murmur_.start(1000);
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
        if (!log.open(QIODevice::ReadOnly) || !log.seek(logRead_))
            return;
        const QByteArray more = log.readAll();
        // Whole lines only: the shim writes each in one write, but the read may meet it halfway.
        const qsizetype end = more.lastIndexOf('\n');
        if (end < 0)
            return;
        logRead_ += end + 1;
        for (const QByteArray& line : more.left(end).split('\n')) {
            if (line.size() < 2 || line.mid(1) != path.toUtf8())
                continue;
            const char change = line.front();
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
    qint64 logRead_ = 0;
    int master_ = -1;
    int slave_ = -1;
    State state_ = State::Reset;
    QByteArray block_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer dtrTimer_;
    QTimer murmur_;
};

// An object on the accessibility bus: the connection that tells it, and its path there.
struct Accessible {
    QString service;
    QString path;
    bool valid() const {
        return !service.isEmpty() && !path.isEmpty() &&
               path != QStringLiteral("/org/a11y/atspi/null");
    }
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
    // The program's session bus, which starts the accessibility bus that the test reads.
    std::unique_ptr<QProcess> sessionBus_;
    std::unique_ptr<DesktopUnit> unit_;
    // Two more units, on COM2 and COM3, for several units at once.
    std::vector<std::unique_ptr<DesktopUnit>> benchUnits_;
    QTemporaryDir home_;
    quint32 main_ = 0;
    int menuHeight_ = 0;

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Only the program gets a session bus: the test's own.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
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
        // xdotool's --sync waits for the pointer to move, which it does not where it is already:
        // a second click on the same spot clicks where the pointer is.
        const QRegularExpression where(QStringLiteral("x:(-?\\d+) y:(-?\\d+)"));
        const QRegularExpressionMatch pointer =
            where.match(Tool(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}));
        if (pointer.hasMatch() &&
            QPoint(pointer.captured(1).toInt(), pointer.captured(2).toInt()) == at)
            Tool(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("1")}, &ok);
        else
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

    bool PortOpen() { return PortOpen(*unit_); }
    bool PortOpen(const DesktopUnit& unit) {
        // The program holds the pseudo-terminal open exactly while its port is open.
        const QString target = QFileInfo(unit.path).canonicalFilePath();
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

    // Opens "Anlæg…" from the keyboard: Alt goes to the main window's menu bar, "Funktioner"
    // follows "COMport", and "Anlæg…" is its third item. The dialog, once it has the keyboard.
    quint32 OpenSystemDialog() {
        // A conversation the operator stopped may still be finishing its last wait, during which
        // the program answers "Anlæg…" with a beep; the operator then chooses it again.
        for (int attempt = 1; attempt <= 4; ++attempt) {
            if (const quint32 dialog = TryOpenSystemDialog(attempt == 4))
                return dialog;
            Keys({QStringLiteral("Escape"), QStringLiteral("Escape")});
        }
        return 0;
    }

    quint32 TryOpenSystemDialog(bool last) {
        Tool(QStringLiteral("xdotool"),
             {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(main_)});
        if (!WaitFor([&] { return Active() == main_; }, kWindowWaitMs)) {
            qWarning("the main window does not get the keyboard");
            return 0;
        }
        Keys({QStringLiteral("alt"), QStringLiteral("Right"), QStringLiteral("Down")});
        // The item is clicked where the screen reader says it is: keys typed while a busy
        // machine is still laying out the menu have been seen to land on another item.
        Accessible item;
        if (!WaitFor(
                [&] {
                    item = Find(Application(), [&](const Accessible& object) {
                        return Name(object) == QStringLiteral("Anlæg…") && Showing(object);
                    });
                    return item.valid() && Extents(item).isValid();
                },
                kWindowWaitMs)) {
            qWarning("the menu shows no \"Anlæg…\"");
            return 0;
        }
        Click(Extents(item).center());
        quint32 dialog = 0;
        if (!WaitFor([&] { return (dialog = VisibleWithCaption(kDialogCaption)) != 0; },
                     last ? kWindowWaitMs : 2500) ||
            !WaitFor([&] { return Active() == dialog; }, kWindowWaitMs)) {
            if (last)
                qWarning("no dialog \"Anlæg\" with the keyboard (dialog %u, active %u; showing: "
                         "%s)",
                         dialog, Active(), qPrintable(ShowingWindows().join(QStringLiteral(", "))));
            return 0;
        }
        return dialog;
    }

    // Closes the dialog through the window manager, as its close box does; true once only the
    // main window is left.
    bool CloseDialog(quint32 dialog) {
        Tool(QStringLiteral("wmctrl"),
             {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(dialog)});
        return WaitFor([&] { return Visible() == QList<quint32>{main_}; }, kWindowWaitMs);
    }

    // "Læs enhed" with the unit answering: the window shows what the unit holds once the progress
    // window has gone.
    bool ReadIntoTheWindow() {
        const qsizetype heard = unit_->heard.size();
        const qsizetype dtr = unit_->dtr.size();
        Click(OnClient(kReadUnit));
        // The read is over once the unit is held in reset again after it: the pulse, the unit
        // let go, and the raise after the image. The progress window alone may not be mapped yet.
        return WaitFor(
            [&] {
                return unit_->heard.size() > heard && unit_->heard.endsWith('1') &&
                       unit_->dtr.size() >= dtr + 3 && unit_->dtr.endsWith('+') &&
                       VisibleWithCaption(kBarCaption) == 0;
            },
            kConversationWaitMs);
    }

    // The window that has the keyboard.
    quint32 Active() {
        return Tool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
            .trimmed()
            .toUInt();
    }

    // Keys as the operator types them, where the keyboard is.
    void Keys(const QStringList& keys) {
        Tool(QStringLiteral("xdotool"),
             QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")} +
                 keys);
    }

    // The program's window that comes up beside those known and takes the keyboard: a question
    // or a box. 0 when none does.
    quint32 NewActiveWindow(const QList<quint32>& known) {
        quint32 box = 0;
        WaitFor(
            [&] {
                box = 0;
                for (quint32 w : Visible())
                    if (!known.contains(w))
                        box = w;
                return box != 0 && Active() == box;
            },
            kWindowWaitMs);
        return box != 0 && Active() == box ? box : 0;
    }

    // Waits for a question beside the known windows to take the keyboard, checks that it says
    // text, and answers it with key; true once it is gone.
    bool Answer(const QList<quint32>& known, const QString& text, const QString& key) {
        const quint32 box = NewActiveWindow(known);
        if (box == 0) {
            qWarning("%s: no question \"%s\" with the keyboard", qPrintable(wm_), qPrintable(text));
            return false;
        }
        if (!WaitFor([&] { return WindowText(box).contains(text); }, kWindowWaitMs)) {
            qWarning("%s: the question says \"%s\", not \"%s\"", qPrintable(wm_),
                     qPrintable(WindowText(box)), qPrintable(text));
            return false;
        }
        Keys({key});
        return WaitFor([&] { return !Info(box).viewable; }, kWindowWaitMs);
    }

    // Clicks the middle of what a screen reader reads there.
    void ClickOn(const Accessible& thing) {
        const QRect at = Extents(thing);
        QVERIFY2(at.isValid(), "no place on the screen to click");
        Click(at.center());
    }

    // --- What a screen reader is told: the program's objects on the accessibility bus (AT-SPI).
    // Qt tells it every window's controls with their texts and their places on the screen. ---

    QDBusMessage Call(const Accessible& object, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(object.service, object.path, interface, method);
        call.setArguments(arguments);
        return QDBusConnection(kA11yConnection).call(call, QDBus::Block, 10000);
    }

    static bool Replied(const QDBusMessage& reply) {
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    }

    static Accessible Reference(const QDBusArgument& argument) {
        Accessible object;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> object.service >> path;
        argument.endStructure();
        object.path = path.path();
        return object;
    }

    QVariant Get(const Accessible& object, const QString& interface, const QString& property) {
        const QDBusMessage reply = Call(object, QStringLiteral("org.freedesktop.DBus.Properties"),
                                        QStringLiteral("Get"), {interface, property});
        return Replied(reply) ? reply.arguments().constFirst().value<QDBusVariant>().variant()
                              : QVariant();
    }

    QList<Accessible> Children(const Accessible& object) {
        QList<Accessible> children;
        const QDBusMessage reply = Call(object, kAccessible, QStringLiteral("GetChildren"));
        if (!Replied(reply))
            return children;
        const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd())
            children.append(Reference(argument));
        argument.endArray();
        return children;
    }

    QString Name(const Accessible& object) {
        return Get(object, kAccessible, QStringLiteral("Name")).toString();
    }

    bool Showing(const Accessible& object) {
        const QDBusMessage reply = Call(object, kAccessible, QStringLiteral("GetState"));
        if (!Replied(reply))
            return false;
        const QList<uint> states = qdbus_cast<QList<uint>>(reply.arguments().constFirst());
        constexpr int kShowing = 25; // ATSPI_STATE_SHOWING
        return !states.isEmpty() && (states.constFirst() & (1u << kShowing)) != 0;
    }

    bool Has(const Accessible& object, const QString& interface) {
        const QDBusMessage reply = Call(object, kAccessible, QStringLiteral("GetInterfaces"));
        return Replied(reply) && reply.arguments().constFirst().toStringList().contains(interface);
    }

    // Where it is on the screen.
    QRect Extents(const Accessible& object) {
        const QDBusMessage reply =
            Call(object, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                 {QVariant::fromValue(uint(0))}); // ATSPI_COORD_TYPE_SCREEN
        if (!Replied(reply))
            return QRect();
        int x = 0, y = 0, width = 0, height = 0;
        const QDBusArgument argument = reply.arguments().constFirst().value<QDBusArgument>();
        argument.beginStructure();
        argument >> x >> y >> width >> height;
        argument.endStructure();
        return QRect(x, y, width, height);
    }

    // The program itself, as the accessibility bus's registry knows it.
    Accessible Application() {
        const Accessible registry{QStringLiteral("org.a11y.atspi.Registry"),
                                  QStringLiteral("/org/a11y/atspi/accessible/root")};
        const QDBusConnection bus(kA11yConnection);
        for (const Accessible& application : Children(registry)) {
            const QDBusReply<uint> pid = bus.interface()->servicePid(application.service);
            if (pid.isValid() && qint64(pid.value()) == program_->processId())
                return application;
        }
        return Accessible();
    }

    // The program's window with this caption that shows now.
    Accessible Window(const QString& caption) {
        for (const Accessible& window : Children(Application()))
            if (Name(window) == caption && Showing(window))
                return window;
        return Accessible();
    }

    // The captions of the program's windows that show, sorted, as the program tells them. It
    // answers between its windows' events only: a window shown in the same turn as another one
    // went away shows by then.
    QStringList ShowingWindows() {
        QStringList captions;
        for (const Accessible& window : Children(Application()))
            if (Showing(window))
                captions << Name(window);
        captions.sort();
        return captions;
    }

    // Every text in object and below it, one a line; a table's cells are left to Cell.
    void CollectTexts(const Accessible& object, QStringList& texts, int depth = 0) {
        const QString name = Name(object);
        if (!name.isEmpty())
            texts << name;
        if (depth > 12 || Has(object, kTable))
            return;
        for (const Accessible& child : Children(object))
            CollectTexts(child, texts, depth + 1);
    }

    // The texts of the program's showing window with the caption the X window has.
    QString WindowText(quint32 xWindow) {
        QStringList texts;
        const Accessible window = Window(Property(xWindow, QStringLiteral("_NET_WM_NAME")));
        if (window.valid())
            CollectTexts(window, texts);
        return texts.join(QLatin1Char('\n'));
    }

    // The first object in object or below it that passes test (tables' cells left out).
    Accessible Find(const Accessible& object, const std::function<bool(const Accessible&)>& test,
                    int depth = 0) {
        if (test(object))
            return object;
        if (depth > 12 || Has(object, kTable))
            return Accessible();
        for (const Accessible& child : Children(object)) {
            const Accessible found = Find(child, test, depth + 1);
            if (found.valid())
                return found;
        }
        return Accessible();
    }

    Accessible Named(const Accessible& window, const QString& name) {
        if (!window.valid())
            return Accessible();
        return Find(window, [&](const Accessible& object) { return Name(object) == name; });
    }

    // The table in window whose first column has this heading.
    Accessible TableHeaded(const Accessible& window, const QString& heading) {
        if (!window.valid())
            return Accessible();
        return Find(window, [&](const Accessible& object) {
            if (!Has(object, kTable))
                return false;
            const QDBusMessage reply =
                Call(object, kTable, QStringLiteral("GetColumnDescription"), {0});
            return Replied(reply) && reply.arguments().constFirst().toString() == heading;
        });
    }

    int Rows(const Accessible& table) {
        return Get(table, kTable, QStringLiteral("NRows")).toInt();
    }

    Accessible CellAt(const Accessible& table, int row, int column) {
        const QDBusMessage reply =
            Call(table, kTable, QStringLiteral("GetAccessibleAt"), {row, column});
        return Replied(reply) ? Reference(reply.arguments().constFirst().value<QDBusArgument>())
                              : Accessible();
    }

    QString Cell(const Accessible& table, int row, int column) {
        const Accessible cell = CellAt(table, row, column);
        return cell.valid() ? Name(cell) : QString();
    }

    // The dialog's list of units, as a screen reader finds it.
    Accessible UnitList() { return TableHeaded(Window(kDialogCaption), QStringLiteral("Enhed")); }

    // A line's status, as the list shows it.
    QString LineStatus(int line) { return Cell(UnitList(), line, kStatusColumn); }

    // Those of the rows of table (none given: all) that do not show whole inside it, by their
    // first cells' texts; the table itself must be on the screen.
    QStringList RowsOutOfView(const Accessible& table, int columns, const QRect& screen,
                              QList<int> only = {}) {
        QStringList out;
        const QRect whole = Extents(table);
        const int rows = Rows(table);
        if (only.isEmpty())
            for (int row = 0; row < rows; ++row)
                only << row;
        if (rows == 0 || !screen.contains(whole))
            return {QStringLiteral("(the whole table at %1,%2 %3x%4 with %5 rows)")
                        .arg(whole.x())
                        .arg(whole.y())
                        .arg(whole.width())
                        .arg(whole.height())
                        .arg(rows)};
        for (const int row : only)
            for (const int column : {0, columns - 1}) {
                const Accessible cell = CellAt(table, row, column);
                if (!whole.contains(Extents(cell)) || !Showing(cell)) {
                    out << Name(CellAt(table, row, 0));
                    break;
                }
            }
        return out;
    }

    // Rows of the screen in rect, each as the number of its pixels in the colour rgb. The root
    // window's image, fetched over the X protocol itself: the tools at hand show no pixels.
    QList<int> ColouredRows(const QRect& rect, quint32 rgb) {
        QList<int> rows;
        void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
        if (xcb == nullptr) {
            qWarning("libxcb.so.1 cannot be loaded");
            return rows;
        }
        struct Cookie {
            unsigned int sequence;
        };
        using Connect = void* (*)(const char*, int*);
        using HasError = int (*)(void*);
        using GetImage = Cookie (*)(void*, std::uint8_t, std::uint32_t, std::int16_t, std::int16_t,
                                    std::uint16_t, std::uint16_t, std::uint32_t);
        using GetImageReply = std::uint8_t* (*)(void*, Cookie, void**);
        using ImageData = std::uint8_t* (*)(const std::uint8_t*);
        using ImageLength = int (*)(const std::uint8_t*);
        using Disconnect = void (*)(void*);
        const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
        const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
        const auto getImage = reinterpret_cast<GetImage>(dlsym(xcb, "xcb_get_image"));
        const auto getImageReply =
            reinterpret_cast<GetImageReply>(dlsym(xcb, "xcb_get_image_reply"));
        const auto imageData = reinterpret_cast<ImageData>(dlsym(xcb, "xcb_get_image_data"));
        const auto imageLength =
            reinterpret_cast<ImageLength>(dlsym(xcb, "xcb_get_image_data_length"));
        const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
        if (!connect || !hasError || !getImage || !getImageReply || !imageData || !imageLength ||
            !disconnect) {
            dlclose(xcb);
            return rows;
        }
        const QRegularExpression idForm(QStringLiteral("Window id: (0x[0-9a-fA-F]+)"));
        const quint32 root =
            idForm.match(Tool(QStringLiteral("xwininfo"), {QStringLiteral("-root")}))
                .captured(1)
                .toUInt(nullptr, 16);
        void* connection = connect(display_.toLatin1().constData(), nullptr);
        if (connection != nullptr && hasError(connection) == 0 && root != 0) {
            constexpr std::uint8_t kZPixmap = 2;
            std::uint8_t* reply = getImageReply(
                connection,
                getImage(connection, kZPixmap, root, std::int16_t(rect.x()), std::int16_t(rect.y()),
                         std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u),
                nullptr);
            // A screen of depth 24 comes as four bytes a pixel: blue, green, red, unused.
            if (reply != nullptr && imageLength(reply) == rect.width() * rect.height() * 4) {
                const std::uint8_t* pixel = imageData(reply);
                for (int y = 0; y < rect.height(); ++y) {
                    int count = 0;
                    for (int x = 0; x < rect.width(); ++x, pixel += 4) {
                        const quint32 seen =
                            quint32(pixel[2]) << 16 | quint32(pixel[1]) << 8 | pixel[0];
                        count += seen == rgb ? 1 : 0;
                    }
                    rows.append(count);
                }
            }
            std::free(reply);
        }
        if (connection != nullptr)
            disconnect(connection);
        dlclose(xcb);
        return rows;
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

        // A session bus of the test's own, and on it the desktop's accessibility bus (AT-SPI),
        // where the program tells a screen reader what its windows show. Asking for the latter's
        // address starts it.
        sessionBus_ = std::make_unique<QProcess>();
        sessionBus_->setProcessEnvironment(Environment());
        sessionBus_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sessionBus_->start(QStringLiteral("dbus-daemon"),
                           {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        QVERIFY2(sessionBus_->waitForStarted(10000), "dbus-daemon does not start");
        QVERIFY2(WaitFor(
                     [this] {
                         return sessionBus_->canReadLine() ||
                                sessionBus_->state() == QProcess::NotRunning;
                     },
                     kWindowWaitMs),
                 "dbus-daemon gives no address");
        const QString sessionAddress = QString::fromUtf8(sessionBus_->readLine().trimmed());
        QVERIFY2(!sessionAddress.isEmpty(), "dbus-daemon ended without an address");
        const QString sessionConnection = QStringLiteral("dinsetup-desktop-session");
        QDBusConnection session = QDBusConnection::connectToBus(sessionAddress, sessionConnection);
        QVERIFY2(session.isConnected(), qPrintable(session.lastError().message()));
        const QDBusReply<QString> a11yAddress =
            session.call(QDBusMessage::createMethodCall(
                             QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                             QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                         QDBus::Block, kWindowWaitMs);
        QDBusConnection::disconnectFromBus(sessionConnection);
        QVERIFY2(a11yAddress.isValid() && !a11yAddress.value().isEmpty(),
                 qPrintable(QStringLiteral("no accessibility bus (package at-spi2-core): ") +
                            a11yAddress.error().message()));
        const QDBusConnection a11y =
            QDBusConnection::connectToBus(a11yAddress.value(), kA11yConnection);
        QVERIFY2(a11y.isConnected(), qPrintable(a11y.lastError().message()));

        const QString dtrLog = home_.filePath(QStringLiteral("dtr.log"));
        unit_ = std::make_unique<DesktopUnit>(dtrLog);
        QVERIFY2(!unit_->path.isEmpty(), "no pseudo-terminal");
        QStringList arguments{QStringLiteral("--port"), QStringLiteral("COM1=") + unit_->path};
        for (int n = 2; n <= 3; ++n) {
            benchUnits_.push_back(std::make_unique<DesktopUnit>(dtrLog));
            QVERIFY2(!benchUnits_.back()->path.isEmpty(), "no pseudo-terminal");
            arguments << QStringLiteral("--port")
                      << QStringLiteral("COM%1=%2").arg(n).arg(benchUnits_.back()->path);
        }

        QProcessEnvironment env = Environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LD_PRELOAD"), qEnvironmentVariable("DINSETUP_DTR_SHIM"));
        env.insert(QStringLiteral("DINSETUP_DTR_LOG"), dtrLog);
        env.insert(QStringLiteral("DINSETUP_DTR_LOG_PORTS"), QStringLiteral("1"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);
        // Qt tells the accessibility bus about its windows without a screen reader running.
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        program_ = std::make_unique<QProcess>();
        program_->setProcessEnvironment(env);
        program_->setProcessChannelMode(QProcess::ForwardedChannels);
        program_->start(binary, arguments);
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
        QVERIFY2(WaitFor([this] { return Window(kMainCaption).valid(); }, kWindowWaitMs),
                 "the program tells the accessibility bus nothing of its main window");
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
        QDBusConnection::disconnectFromBus(kA11yConnection);
        // The accessibility bus it started ends with it.
        Stop(sessionBus_);
        Stop(windowManager_);
        Stop(xvfb_);
        unit_.reset();
        QVERIFY2(ended, "closing the main window does not end the program");
        QCOMPARE(status, QProcess::NormalExit);
        QCOMPARE(code, 0);
    }

    // After a failed test, the windows it left over the main window are closed, a conversation
    // first, so that the next test and the program's end start from the main window alone.
    void cleanup() {
        for (int round = 0; round < 5; ++round) {
            const QList<quint32> left = Visible();
            if (left == QList<quint32>{main_})
                return;
            const quint32 bar = VisibleWithCaption(kBarCaption);
            for (const quint32 w : bar != 0 ? QList<quint32>{bar} : left)
                if (w != main_)
                    Tool(QStringLiteral("wmctrl"),
                         {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(w)});
            WaitFor([&] { return Visible() != left; }, 5000);
        }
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
        // The program starts with one row; each click adds one and leaves the keyboard in it.
        for (int row = 2; row <= 10; ++row)
            Click(OnClient(kAddSys));
        QCOMPARE(Visible(), QList<quint32>{main_});
        Click(OnClient(kAddSys));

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

    // "Anlæg…" from the keyboard: the dialog opens, asks for the master by name, programs it and
    // checks it (two progress windows), and closes through the window manager with no
    // conversation and no port left open.
    void systemDialogProgramsAndCloses() {
        unit_->answering = true;
        unit_->memory.fill(0);
        const qsizetype heardBefore = unit_->heard.size();
        const quint32 dialog = OpenSystemDialog();
        QVERIFY(dialog != 0);
        // The table has the keyboard and the master's "Programmér" is next. The window shows
        // the factory setup the read before this one gave it, two complete rows: no warning,
        // but the question to connect the master, whose default goes on.
        Keys({QStringLiteral("Tab"), QStringLiteral("space")});
        QVERIFY2(
            Answer({main_, dialog}, QStringLiteral("og tryk Fortsæt."), QStringLiteral("Return")),
            "no question to connect the master");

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
        // The check is over once the line says what it found: the progress window alone may be
        // looked for in a moment the window system does not show it, with the check still on.
        QVERIFY2(WaitFor(
                     [&] {
                         return LineStatus(0).startsWith(QStringLiteral("kontrolleret")) &&
                                VisibleWithCaption(kBarCaption) == 0;
                     },
                     kConversationWaitMs),
                 qPrintable(QStringLiteral("the check does not finish; the line says ") +
                            LineStatus(0)));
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

    // From the dialog, against a silent unit: "Programmér", "Kontrollér", "Hvilken enhed er
    // dette?" and "Kontrollér etiket" each show the progress window in front of the dialog and the
    // main window, with the keyboard and "Sluk og tænd enheden", while the line says that it is
    // talked to; "Afbryd", clicked or by Alt+A, stops the conversation as from the main window: the
    // port closes, nothing reaches the unit, and the line says it was stopped.
    void progressWindowInFrontOfTheSystemDialog() {
        unit_->answering = false;
        // The dialog gives a unit silent for ten seconds up: this one murmurs, so that a slow
        // look at the windows does not outlast that.
        unit_->murmuring = true;
        const auto quiet = qScopeGuard([this] { unit_->murmuring = false; });
        const QByteArray heardBefore = unit_->heard;
        const quint32 dialog = OpenSystemDialog();
        QVERIFY(dialog != 0);
        const QRegularExpression aborted(QStringLiteral("^afbrudt kl\\. \\d\\d:\\d\\d$"));
        struct Case {
            const char* button;
            int line; // -1: the unit not yet known, told below the list
            int column;
            QString talking;
        };
        const Case cases[] = {
            {"Programmér", 0, kProgramColumn, QStringLiteral("programmeres …")},
            {"Kontrollér", 1, kCheckColumn, QStringLiteral("kontrolleres …")},
            {"Hvilken enhed er dette?", -1, 0, QStringLiteral("Læser enheden …")},
            {"Kontrollér etiket", -1, 0, QStringLiteral("Læser enheden …")},
        };
        for (const Case& c : cases) {
            for (const bool click : {true, false}) {
                const QString what = QStringLiteral("%1: \"%2\", %3")
                                         .arg(wm_, QString::fromUtf8(c.button),
                                              click ? QStringLiteral("a click on \"Afbryd\"")
                                                    : QStringLiteral("Alt+A"));
                const QStringList statusesBefore = {LineStatus(0), LineStatus(1), LineStatus(2)};
                const QByteArray dtrBefore = unit_->dtr;
                if (c.line >= 0) {
                    ClickOn(CellAt(UnitList(), c.line, c.column));
                } else {
                    // A label's text as a scanner types it into the field, in place of any
                    // before.
                    if (QByteArray(c.button) == "Kontrollér etiket") {
                        ClickOn(Named(Window(kDialogCaption), QStringLiteral("Etikettens tekst")));
                        Keys({QStringLiteral("ctrl+a")});
                        Tool(QStringLiteral("xdotool"),
                             {QStringLiteral("type"), QStringLiteral("--delay"),
                              QStringLiteral("20"),
                              QStringLiteral("DINSETUP1;Nord;NOR/K01;S1;0000-0000")});
                    }
                    ClickOn(Named(Window(kDialogCaption), QString::fromUtf8(c.button)));
                }
                // A programming asks first for the unit by name; its default goes on.
                if (c.column == kProgramColumn)
                    QVERIFY2(Answer({main_, dialog}, QStringLiteral("og tryk Fortsæt."),
                                    QStringLiteral("Return")),
                             qPrintable(what + ": no question to connect the unit"));

                quint32 bar = 0;
                QVERIFY2(WaitFor([&] { return (bar = VisibleWithCaption(kBarCaption)) != 0; },
                                 kWindowWaitMs),
                         qPrintable(what + ": no progress window; the dialog says " +
                                    WindowText(dialog)));
                QVERIFY2(
                    WaitFor([&] { return Above(bar, dialog) && Above(bar, main_); }, kWindowWaitMs),
                    qPrintable(what + ": the progress window is not in front of the dialog"));
                QVERIFY2(WaitFor([&] { return Active() == bar; }, kWindowWaitMs),
                         qPrintable(what + ": the progress window does not get the keyboard"));
                QVERIFY2(WaitFor(
                             [&] {
                                 return WindowText(bar).contains(
                                     QStringLiteral("Sluk og tænd enheden"));
                             },
                             kWindowWaitMs),
                         qPrintable(what + ": the progress window says " + WindowText(bar)));
                // What the dialog says while it talks: the line's status, or below the list. Once
                // the installation has a unit on record, a programming reads the unit first.
                bool readFirst = false;
                if (c.line >= 0) {
                    QVERIFY2(WaitFor(
                                 [&] {
                                     readFirst = c.column == kProgramColumn &&
                                                 LineStatus(c.line) == QStringLiteral("læses …");
                                     return readFirst || LineStatus(c.line) == c.talking;
                                 },
                                 kWindowWaitMs),
                             qPrintable(what + ": the line says " + LineStatus(c.line)));
                } else {
                    QVERIFY2(WaitFor([&] { return WindowText(dialog).contains(c.talking); },
                                     kWindowWaitMs),
                             qPrintable(what + ": the dialog says " + WindowText(dialog)));
                }
                QVERIFY2(PortOpen(), qPrintable(what + ": the port is not open"));
                // The program has held the unit in reset and let it go: it waits for its line.
                QVERIFY2(WaitFor(
                             [&] {
                                 return unit_->dtr.size() > dtrBefore.size() &&
                                        unit_->dtr.endsWith('-');
                             },
                             kWindowWaitMs),
                         qPrintable(what + ": DTR changes " + QString::fromLatin1(unit_->dtr)));
                const QByteArray dtrWaiting = unit_->dtr;

                if (click)
                    ClickOn(Named(Window(kBarCaption), QStringLiteral("Afbryd")));
                else
                    Keys({QStringLiteral("alt+a")});
                QVERIFY2(WaitFor([&] { return !Info(bar).viewable; }, kWindowWaitMs),
                         qPrintable(what + " is not taken"));
                QVERIFY2(WaitFor([&] { return !PortOpen(); }, kWindowWaitMs),
                         qPrintable(what + ": the port stays open"));
                if (c.line >= 0 && (readFirst || c.column == kCheckColumn)) {
                    // A stopped read or check changed nothing in the unit: the line says what
                    // it said before.
                    const QString before = statusesBefore[c.line];
                    QVERIFY2(WaitFor([&] { return LineStatus(c.line) == before; }, kWindowWaitMs),
                             qPrintable(what + ": the line says " + LineStatus(c.line)));
                } else if (c.line >= 0) {
                    QVERIFY2(WaitFor([&] { return aborted.match(LineStatus(c.line)).hasMatch(); },
                                     kWindowWaitMs),
                             qPrintable(what + ": the line says " + LineStatus(c.line)));
                } else {
                    QVERIFY2(WaitFor([&] { return !WindowText(dialog).contains(c.talking); },
                                     kWindowWaitMs),
                             qPrintable(what + ": the dialog still says " + c.talking));
                    QCOMPARE((QStringList{LineStatus(0), LineStatus(1), LineStatus(2)}),
                             statusesBefore);
                }
                QVERIFY(Info(dialog).viewable);
                QVERIFY2(WaitFor([&] { return Active() == dialog; }, kWindowWaitMs),
                         qPrintable(what + ": the keyboard does not go back to the dialog"));
                // Nothing reached the unit, and nothing went on behind the abort.
                QCOMPARE(unit_->heard, heardBefore);
                QCOMPARE(unit_->dtr, dtrWaiting);
            }
        }
        QVERIFY2(CloseDialog(dialog), qPrintable(wm_ + ": the dialog stays after a close request"));
    }

    // "Programmér alle" with the two slaves' lines given COM2 and COM3, against silent units:
    // after the question to connect them, the progress window of several units is in front of
    // the dialog and the main window with the keyboard and "Sluk og tænd enhederne", while each
    // line says it is programmed; "Afbryd", clicked or by Alt+A, stops both conversations: their
    // ports close, nothing reaches either unit nor the window's own, and both lines say they were
    // stopped (or, where the units were read first, what they said before). The units murmur, so
    // that a slow look at the windows does not outlast the ten seconds after which a silent unit is
    // given up.
    void benchWindowInFrontOfTheSystemDialog() {
        // The window shows the factory setup: a master with two systems.
        unit_->answering = true;
        unit_->memory = comlink::SimUnit::FactoryMemory();
        QVERIFY(ReadIntoTheWindow());
        unit_->answering = false;
        for (const auto& unit : benchUnits_) {
            unit->answering = false;
            unit->murmuring = true;
        }
        const quint32 dialog = OpenSystemDialog();
        QVERIFY(dialog != 0);
        // The read's last DTR change has reached the unit by now.
        const QByteArray heardBefore = unit_->heard;
        const QByteArray dtrBefore = unit_->dtr;
        // Line n's port from its list, by the keyboard: the list opens at "–", then come COM1,
        // COM2 and COM3.
        for (int line = 1; line <= 2; ++line) {
            ClickOn(CellAt(UnitList(), line, kPortColumn));
            QStringList keys;
            for (int down = 0; down <= line; ++down)
                keys << QStringLiteral("Down");
            keys << QStringLiteral("Return");
            // The list opens on the click; the window system shows it in its own time.
            QTest::qWait(500);
            Keys(keys);
        }
        const QRegularExpression aborted(QStringLiteral("^afbrudt kl\\. \\d\\d:\\d\\d$"));
        for (const bool click : {true, false}) {
            const QString what = QStringLiteral("%1: \"Programmér alle\", %2")
                                     .arg(wm_, click ? QStringLiteral("a click on \"Afbryd\"")
                                                     : QStringLiteral("Alt+A"));
            std::vector<QByteArray> heard;
            std::vector<QByteArray> dtr;
            for (const auto& unit : benchUnits_) {
                heard.push_back(unit->heard);
                dtr.push_back(unit->dtr);
            }
            const QStringList statusesBefore = {LineStatus(1), LineStatus(2)};
            ClickOn(Named(Window(kDialogCaption), QStringLiteral("Programmér alle")));
            // The question names the lines' ports; the units on them are talked to below.
            QVERIFY2(Answer({main_, dialog}, QStringLiteral("til COM2"), QStringLiteral("Return")),
                     qPrintable(what + ": no question to connect the units"));
            quint32 bench = 0;
            QVERIFY2(
                WaitFor([&] { return (bench = VisibleWithCaption(kBenchCaption)) != 0; },
                        kWindowWaitMs),
                qPrintable(what + ": no progress window; the dialog says " + WindowText(dialog)));
            QVERIFY2(
                WaitFor([&] { return Above(bench, dialog) && Above(bench, main_); }, kWindowWaitMs),
                qPrintable(what + ": the progress window is not in front of the dialog"));
            QVERIFY2(WaitFor([&] { return Active() == bench; }, kWindowWaitMs),
                     qPrintable(what + ": the progress window does not get the keyboard"));
            QVERIFY2(WaitFor(
                         [&] {
                             return WindowText(bench).contains(
                                 QStringLiteral("Sluk og tænd enhederne"));
                         },
                         kWindowWaitMs),
                     qPrintable(what + ": the progress window says " + WindowText(bench)));
            // Once the installation has a unit on record, the units are read first, all at once.
            bool readFirst = false;
            QVERIFY2(
                WaitFor(
                    [&] {
                        for (const QString& talking :
                             {QStringLiteral("programmeres …"), QStringLiteral("læses …")}) {
                            if (LineStatus(1) == talking && LineStatus(2) == talking) {
                                readFirst = talking == QStringLiteral("læses …");
                                return true;
                            }
                        }
                        return false;
                    },
                    kWindowWaitMs),
                qPrintable(what + ": the lines say " + LineStatus(1) + " and " + LineStatus(2)));
            // Both units have been held in reset and let go: they are waited for.
            const auto bothWaited = [&] {
                for (std::size_t i = 0; i < benchUnits_.size(); ++i) {
                    const QByteArray& now = benchUnits_[i]->dtr;
                    if (now.size() <= dtr[i].size() || !now.endsWith('-') ||
                        !PortOpen(*benchUnits_[i]))
                        return false;
                }
                return true;
            };
            QVERIFY2(WaitFor(bothWaited, kWindowWaitMs),
                     qPrintable(what + ": DTR changes " + QString::fromLatin1(benchUnits_[0]->dtr) +
                                " and " + QString::fromLatin1(benchUnits_[1]->dtr)));
            std::vector<QByteArray> dtrWaiting;
            for (const auto& unit : benchUnits_)
                dtrWaiting.push_back(unit->dtr);

            if (click)
                ClickOn(Named(Window(kBenchCaption), QStringLiteral("Afbryd")));
            else
                Keys({QStringLiteral("alt+a")});
            QVERIFY2(WaitFor([&] { return !Info(bench).viewable; }, kWindowWaitMs),
                     qPrintable(what + " is not taken"));
            const auto bothClosed = [&] {
                return !PortOpen(*benchUnits_[0]) && !PortOpen(*benchUnits_[1]);
            };
            QVERIFY2(WaitFor(bothClosed, kWindowWaitMs), qPrintable(what + ": a port stays open"));
            // A stopped programming is said; a stopped read leaves the lines as they were.
            const auto bothStopped = [&] {
                if (readFirst)
                    return QStringList{LineStatus(1), LineStatus(2)} == statusesBefore;
                return aborted.match(LineStatus(1)).hasMatch() &&
                       aborted.match(LineStatus(2)).hasMatch();
            };
            QVERIFY2(
                WaitFor(bothStopped, kWindowWaitMs),
                qPrintable(what + ": the lines say " + LineStatus(1) + " and " + LineStatus(2)));
            QVERIFY2(WaitFor([&] { return Active() == dialog; }, kWindowWaitMs),
                     qPrintable(what + ": the keyboard does not go back to the dialog"));
            // Nothing reached the units, nothing went on behind the abort, and the window's own
            // unit was not talked to.
            for (std::size_t i = 0; i < benchUnits_.size(); ++i) {
                QCOMPARE(benchUnits_[i]->heard, heard[i]);
                QCOMPARE(benchUnits_[i]->dtr, dtrWaiting[i]);
            }
            QCOMPARE(unit_->heard, heardBefore);
            QCOMPARE(unit_->dtr, dtrBefore);
        }
        for (const auto& unit : benchUnits_)
            unit->murmuring = false;
        QVERIFY2(CloseDialog(dialog), qPrintable(wm_ + ": the dialog stays after a close request"));
    }

    // Closing the dialog through the window manager while it talks asks first. Escape and
    // Return go back, and the conversation goes on; "Afbryd og luk" stops it, closes the port
    // and the dialog, and the line, opened again, says what it said before the stopped check.
    void systemDialogAsksBeforeClosingWhileItTalks() {
        unit_->answering = false;
        unit_->murmuring = true;
        const auto quiet = qScopeGuard([this] { unit_->murmuring = false; });
        const QByteArray heardBefore = unit_->heard;
        const QString question = QStringLiteral("Afbryd samtalen og luk?");
        quint32 dialog = OpenSystemDialog();
        QVERIFY(dialog != 0);
        const QString statusBefore = LineStatus(0);
        ClickOn(CellAt(UnitList(), 0, kCheckColumn));
        quint32 bar = 0;
        QVERIFY2(
            WaitFor([&] { return (bar = VisibleWithCaption(kBarCaption)) != 0; }, kWindowWaitMs),
            "no progress window");
        QVERIFY2(WaitFor([&] { return LineStatus(0) == QStringLiteral("kontrolleres …"); },
                         kWindowWaitMs),
                 qPrintable(LineStatus(0)));

        for (const QString& key : {QStringLiteral("Escape"), QStringLiteral("Return")}) {
            Tool(QStringLiteral("wmctrl"),
                 {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(dialog)});
            QVERIFY2(Answer({main_, dialog, bar}, question, key),
                     qPrintable(wm_ + ": " + key + " does not answer the question"));
            // Back: the dialog and its conversation go on.
            QVERIFY(Info(dialog).viewable);
            QVERIFY(Info(bar).viewable);
            QVERIFY(PortOpen());
            QCOMPARE(LineStatus(0), QStringLiteral("kontrolleres …"));
        }

        Tool(QStringLiteral("wmctrl"),
             {QStringLiteral("-i"), QStringLiteral("-c"), QString::number(dialog)});
        const quint32 box = NewActiveWindow({main_, dialog, bar});
        QVERIFY2(box != 0, qPrintable(wm_ + ": closing while it talks asks nothing"));
        QVERIFY2(WaitFor([&] { return WindowText(box).contains(question); }, kWindowWaitMs),
                 qPrintable(WindowText(box)));
        ClickOn(Named(Window(Property(box, QStringLiteral("_NET_WM_NAME"))),
                      QStringLiteral("Afbryd og luk")));
        QVERIFY2(WaitFor([&] { return Visible() == QList<quint32>{main_}; }, kWindowWaitMs),
                 qPrintable(wm_ + ": \"Afbryd og luk\" leaves the dialog or the progress window"));
        QVERIFY2(WaitFor([&] { return !PortOpen(); }, kWindowWaitMs),
                 "the port stays open after \"Afbryd og luk\"");
        QCOMPARE(unit_->heard, heardBefore);

        // The stopped check changed nothing in the unit: opened again, the line says what it said.
        dialog = OpenSystemDialog();
        QVERIFY(dialog != 0);
        QVERIFY2(WaitFor([&] { return LineStatus(0) == statusBefore; }, kWindowWaitMs),
                 qPrintable(wm_ + ": the master's line says " + LineStatus(0)));
        QVERIFY2(CloseDialog(dialog), qPrintable(wm_ + ": the dialog stays after a close request"));
    }

    // A master whose systems 1 and 2 hold the same pair: "Programmér" warns, and both Return and
    // Escape go back from the warning, with no question after it and nothing sent.
    void systemDialogWarningsGoBack() {
        unit_->answering = true;
        unit_->memory = comlink::SimUnit::FactoryMemory();
        for (int i = 0; i < 8; ++i)
            unit_->memory[std::size_t(16 + 8 + i)] = unit_->memory[std::size_t(16 + i)];
        QVERIFY(ReadIntoTheWindow());
        const QByteArray heardBefore = unit_->heard;
        const QByteArray dtrBefore = unit_->dtr;

        const quint32 dialog = OpenSystemDialog();
        QVERIFY(dialog != 0);
        for (const QString& key : {QStringLiteral("Return"), QStringLiteral("Escape")}) {
            ClickOn(CellAt(UnitList(), 0, kProgramColumn));
            QVERIFY2(Answer({main_, dialog}, QStringLiteral("Programmér alligevel?"), key),
                     qPrintable(wm_ + ": " + key + " does not answer the warning"));
            // Back in the dialog, with no question to connect the unit after the warning.
            QVERIFY2(
                WaitFor([&] { return Active() == dialog; }, kWindowWaitMs),
                qPrintable(wm_ + ": the keyboard does not go back to the dialog after " + key));
            QStringList left{kMainCaption, kDialogCaption};
            left.sort();
            QCOMPARE(ShowingWindows(), left);
            QCOMPARE(Visible().size(), 2);
            QCOMPARE(unit_->heard, heardBefore);
            QCOMPARE(unit_->dtr, dtrBefore);
        }
        QVERIFY2(CloseDialog(dialog), qPrintable(wm_ + ": the dialog stays after a close request"));
    }

    // The dialog, opened, shows the master and every system in its list on the 1280 x 1024
    // screen, for the two systems of the factory setup and for ten, the most a master holds. A
    // check that finds differences shows every row of the comparison too where the screen has
    // room for them all, as it has for two systems; for ten it has not, and the comparison
    // shows the difference.
    void systemDialogShowsTheWholeListAndComparison() {
        const QRect screen(0, 0, 1280, 1024);
        for (const int systems : {2, 10}) {
            const QString what = QStringLiteral("%1, %2 systems").arg(wm_).arg(systems);
            const bool room = systems == 2;
            unit_->answering = true;
            unit_->memory = comlink::SimUnit::FactoryMemory();
            if (systems == 10) {
                unit_->memory[1] = 10;
                for (int s = 0; s < 10; ++s) {
                    const QByteArray pair =
                        QStringLiteral("NORK%1").arg(s + 1, 2, 10, QLatin1Char('0')).toLatin1();
                    for (int i = 0; i < 8; ++i)
                        unit_->memory[std::size_t(16 + 8 * s + i)] =
                            i < 6 ? std::uint8_t(pair[i]) : 0;
                }
            }
            QVERIFY(ReadIntoTheWindow());
            // The unit differs in the last system's SLAVE ID, and with room for the whole
            // comparison, in the interval, its second row, too.
            unit_->memory[std::size_t(16 + 8 * (systems - 1) + 5)] = 'X';
            if (room)
                unit_->memory[5] = 0xDD;

            const quint32 dialog = OpenSystemDialog();
            QVERIFY(dialog != 0);
            QVERIFY2(WaitFor([&] { return Rows(UnitList()) == systems + 1; }, kWindowWaitMs),
                     qPrintable(what + ": the list has " + QString::number(Rows(UnitList())) +
                                " lines"));
            QStringList out;
            QVERIFY2(WaitFor(
                         [&] {
                             out = RowsOutOfView(UnitList(), kColumns, screen);
                             return out.isEmpty() && screen.contains(Info(dialog).rect);
                         },
                         kWindowWaitMs),
                     qPrintable(what + ": the opened dialog does not show " + out.join(", ")));

            // The master's "Kontrollér".
            ClickOn(CellAt(UnitList(), 0, kCheckColumn));
            quint32 bar = 0;
            QVERIFY2(WaitFor([&] { return (bar = VisibleWithCaption(kBarCaption)) != 0; },
                             kWindowWaitMs),
                     "no progress window");
            QVERIFY2(WaitFor([&] { return !Info(bar).viewable; }, kConversationWaitMs),
                     "the check does not finish");
            Accessible comparison;
            QVERIFY2(WaitFor(
                         [&] {
                             comparison =
                                 TableHeaded(Window(kDialogCaption), QStringLiteral("Felt"));
                             return comparison.valid() && Showing(comparison);
                         },
                         kWindowWaitMs),
                     "no comparison");
            // The differences, marked in the field's cell.
            QList<int> differing;
            for (int row = 0; row < Rows(comparison); ++row)
                if (Cell(comparison, row, 0).startsWith(QStringLiteral("* ")))
                    differing << row;
            QCOMPARE(differing.size(), room ? 2 : 1);
            // The window manager may take a moment to give the dialog its new size.
            QVERIFY2(WaitFor(
                         [&] {
                             out = RowsOutOfView(UnitList(), kColumns, screen) +
                                   RowsOutOfView(comparison, 3, screen,
                                                 room ? QList<int>() : differing);
                             return out.isEmpty() && screen.contains(Info(dialog).rect);
                         },
                         kWindowWaitMs),
                     qPrintable(what + ": the dialog does not show " + out.join(", ")));
            // Painted on the screen in the comparison's colour for a difference.
            for (const int row : differing) {
                const QRect cell = Extents(CellAt(comparison, row, 1));
                const QList<int> counts = ColouredRows(cell, 0xFFD0D0);
                QVERIFY2(!counts.isEmpty() &&
                             *std::max_element(counts.begin(), counts.end()) >= cell.width() / 2,
                         qPrintable(what + ": the difference in row " + QString::number(row) +
                                    " is not painted in its colour"));
            }
            QVERIFY2(CloseDialog(dialog),
                     qPrintable(wm_ + ": the dialog stays after a close request"));
        }
    }
};

QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
