/*
 * Tests the serial link's progress window: its start look, what Prepare resets, how StepIt moves
 * and wraps the bar, the ways to abort, and where the window appears. Each test function, and each
 * row of its data, runs against a new Fixture that joins a Runner on a fake device, the bar and
 * the main window; init builds it and cleanup destroys it. Settings go in through the bar's own
 * methods, and results are mostly read back from its child widgets, looked up by object name.
 * Message box texts raised meanwhile collect in a list that the abort test expects to be empty.
 */
#include "link/Runner.h"
#include "link/TComUnit.h"
#include "support/Controls.h"
#include "support/FakeDevice.h"
#include "ui/MessageBox.h"
#include "ui/TBar.h"
#include "ui/TDinCrtl.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// How a test aborts: the button clicked, Alt+A, QWidget::close, the platform window's close.
enum AbortWay { Click, Key, WidgetClose, WindowClose };

// Expected in Label3 after Prepare, in place of whatever status text stood there before.
const QString kSwitchOffAndOn = QStringLiteral("Sluk og t\u00e6nd enheden");

// Member order matters: device is created first, runner then takes ownership of it through the
// unique_ptr, and win comes last because it is built on runner and bar. Destruction runs the other
// way, so win goes before the two objects it was given. device stays as a plain pointer for
// looking into the fake and must not be deleted here or used once the fixture is gone.
struct Fixture {
    FakeDevice* device = new FakeDevice;
    comlink::Runner runner{[] {
                               comlink::RunnerOptions options;
                               options.testClockSpeed = 1.0;
                               return options;
                           }(),
                           std::unique_ptr<comlink::SerialDevice>(device)};
    comlink::MessagePump& pump = runner.pump();
    comlink::TickClock& clock = runner.clock();
    comlink::TComUnit& com = runner.com();
    ui::TBar bar;
    // The abort reaches the port through the main window.
    ui::TDinCrtl win{runner, bar};
};

} // namespace

class TestProgressWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<Fixture> f;
    QStringList errors;

    ui::TBar& bar() { return f->bar; }

    // show() only asks the platform for the window; the wait has it on screen before a test clicks
    // it or reads its frame.
    void ShowBar() {
        bar().show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar()));
    }

private slots:
    void init() {
        errors.clear();
        // Installed before the fixture is built, so that a message raised during construction is
        // recorded too.
        ui::MessageBox::SetRecorder(
            [this](ui::MessageBox::Kind, const QString& text) { errors.append(text); });
        f = std::make_unique<Fixture>();
    }

    void cleanup() {
        // The fixture goes while the recorder is still set, so a message raised during teardown
        // still reaches it. The recorder is removed afterwards because its lambda holds a pointer
        // to this object.
        f.reset();
        ui::MessageBox::SetRecorder(nullptr);
        // The fixture's own windows are destroyed by now, so a visible one here has outlived its
        // test.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left visible"));
    }

    void startState() {
        ui::TBar& b = bar();
        QVERIFY(!b.isVisible());
        QVERIFY(!b.AbortFlag());
        QCOMPARE(b.windowTitle(),
                 QStringLiteral("               Kommunikerer med m\u00e5lestationen"));
        QVERIFY(b.parentWidget() == nullptr);
        QCOMPARE(b.windowModality(), Qt::NonModal);
        // An ordinary top-level window (not a tool window, which window managers may keep above
        // the main window) with a caption and no close, minimise or maximise box.
        const Qt::WindowFlags flags = b.windowFlags();
        QCOMPARE(b.windowType(), Qt::Window);
        // CustomizeWindowHint turns off the default title bar hints, so the caption has to be
        // requested by WindowTitleHint and each box stays away unless it is named.
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowTitleHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowStaysOnTopHint));
        // Resizable, about the designed size.
        QVERIFY(b.minimumSize() != b.maximumSize());
        // Accepts widths from 397 to 421 and heights from 113 to 173.
        QVERIFY(qAbs(b.width() - 409) <= 12 && qAbs(b.height() - 143) <= 30);

        QCOMPARE(support::Child<QLabel>(b, "Label1")->objectName(), QStringLiteral("Label1"));
        QCOMPARE(support::Child<QLabel>(b, "Label1")->text(), QStringLiteral("0%"));
        QCOMPARE(support::Child<QLabel>(b, "Label2")->objectName(), QStringLiteral("Label2"));
        QCOMPARE(support::Child<QLabel>(b, "Label2")->text(), QStringLiteral("100%"));
        QCOMPARE(support::Child<QLabel>(b, "Label3")->objectName(), QStringLiteral("Label3"));
        QCOMPARE(support::Child<QLabel>(b, "Label3")->font().pixelSize(), 11);
        QVERIFY(support::Child<QLabel>(b, "Label3")->font().bold());
        QCOMPARE(support::Child<QLabel>(b, "Label3")->palette().color(QPalette::WindowText),
                 QColor(Qt::red));
        QCOMPARE(support::Child<QProgressBar>(b, "DataProgress")->objectName(),
                 QStringLiteral("DataProgress"));
        QCOMPARE(support::Child<QProgressBar>(b, "DataProgress")->minimum(), 0);
        QCOMPARE(support::Child<QProgressBar>(b, "DataProgress")->maximum(), 511);
        QCOMPARE(support::Child<QProgressBar>(b, "DataProgress")->value(), 0);
        QCOMPARE(support::Child<QProgressBar>(b, "DataProgress")->orientation(), Qt::Horizontal);
        QCOMPARE(support::Child<QPushButton>(b, "Panik")->objectName(), QStringLiteral("Panik"));
        QCOMPARE(support::Child<QPushButton>(b, "Panik")->text(), QStringLiteral("&Afbryd"));
        QCOMPARE(support::Child<QPushButton>(b, "Panik")->size(), QSize(75, 25));
        QCOMPARE(support::Child<QPushButton>(b, "Panik")->font().pixelSize(), 11);
        QVERIFY(!support::Child<QPushButton>(b, "Panik")->font().bold());
    }

    void prepare() {
        ui::TBar& b = bar();
        // 50 fits both the starting range up to 511 and the range up to 127 that Prepare sets. If
        // it still reads 50 afterwards, Prepare has left the position alone; a start above 127
        // would be clamped and prove nothing.
        b.setPosition(50);
        b.setStep(7);
        b.setStatusText(QStringLiteral("X"));
        b.PanikClick(); // an earlier abort
        const int left = support::Child<QLabel>(b, "Label3")->x();

        // Clears the abort flag, sets the text and narrows the range, but neither shows the window
        // nor touches position and step.
        b.Prepare();

        QVERIFY(!b.isVisible());
        QVERIFY(!b.AbortFlag());
        QCOMPARE(support::Child<QLabel>(b, "Label3")->text(), kSwitchOffAndOn);
        QCOMPARE(support::Child<QLabel>(b, "Label3")->x(), left);
        QCOMPARE(support::Child<QLabel>(b, "Label3")->size(),
                 support::Child<QLabel>(b, "Label3")->sizeHint());
        QCOMPARE(support::Child<QProgressBar>(b, "DataProgress")->minimum(), 0);
        QCOMPARE(support::Child<QProgressBar>(b, "DataProgress")->maximum(), 127);
        QCOMPARE(support::Child<QProgressBar>(b, "DataProgress")->value(), 50);
        QCOMPARE(b.step(), 7);
    }

    void statusLineKeepsItsLeftEdge() {
        ui::TBar& b = bar();
        const int left = support::Child<QLabel>(b, "Label3")->x();
        // The long text comes first, so the label has to shrink again for "OK" and not just grow.
        for (const QString& text :
             {QStringLiteral("Modtager data fra enheden og venter"), QStringLiteral("OK")}) {
            b.setStatusText(text);
            QCOMPARE(support::Child<QLabel>(b, "Label3")->text(), text);
            QCOMPARE(support::Child<QLabel>(b, "Label3")->x(), left);
            QCOMPARE(support::Child<QLabel>(b, "Label3")->width(),
                     support::Child<QLabel>(b, "Label3")->sizeHint().width());
        }
    }

    // A step that would pass the maximum restarts at 0 and drops the excess, while landing exactly
    // on the maximum stays there until the next step.
    void stepIt_data() {
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("positions");

        QTest::newRow("one byte at a time up to the end")
            << 127 << 1 << 125 << QList<int>{126, 127, 0, 1};
        // 114 goes to 120 and 126; the next step would give 132, above 127, so the bar shows 0 and
        // not a remainder.
        QTest::newRow("blocks of six pass the end") << 127 << 6 << 114 << QList<int>{120, 126, 0};
        // 12 equals the maximum and is kept; only the step to 18 wraps to 0, and counting goes on
        // from there to 6.
        QTest::newRow("landing on the end stays") << 12 << 6 << 0 << QList<int>{6, 12, 0, 6};
        QTest::newRow("default step, designed range") << 511 << 10 << 500 << QList<int>{510, 0};
    }

    void stepIt() {
        QFETCH(int, max);
        QFETCH(int, step);
        QFETCH(int, start);
        QFETCH(QList<int>, positions);

        ui::TBar& b = bar();
        // The maximum goes in before the position, because setPosition clamps to the range in
        // force.
        b.setMax(max);
        b.setPosition(start);
        b.setStep(step);
        for (int expected : positions) {
            b.StepIt();
            QCOMPARE(support::Child<QProgressBar>(b, "DataProgress")->value(), expected);
        }
    }

    // 300 fits the starting range of 0 to 511, so it is setMax that pulls it down to 127. Later
    // positions are clamped at both ends: 200 becomes 127 and -5 becomes 0.
    void maxKeepsThePositionInRange() {
        ui::TBar& b = bar();
        b.setPosition(300);
        b.setMax(127);
        QCOMPARE(support::Child<QProgressBar>(b, "DataProgress")->value(), 127);
        b.setPosition(200);
        QCOMPARE(support::Child<QProgressBar>(b, "DataProgress")->value(), 127);
        b.setPosition(-5);
        QCOMPARE(support::Child<QProgressBar>(b, "DataProgress")->value(), 0);
    }

    void abort_data() {
        QTest::addColumn<bool>("portOpen");
        // Holds an AbortWay as int, since QFETCH must name the same type as the column.
        QTest::addColumn<int>("how");
        QTest::newRow("click, port open") << true << int(Click);
        QTest::newRow("click, port closed") << false << int(Click);
        QTest::newRow("Alt+A, port open") << true << int(Key);
        // A close request (the window manager's, Alt+F4, a taskbar) acts as the button.
        QTest::newRow("close request, port open") << true << int(WindowClose);
        QTest::newRow("close request, port closed") << false << int(WindowClose);
        QTest::newRow("QWidget::close, port open") << true << int(WidgetClose);
    }

    void abort() {
        QFETCH(bool, portOpen);
        QFETCH(int, how);

        ui::TBar& b = bar();
        if (portOpen)
            f->com.OpenPort(QStringLiteral("COM1"), 9600, 1, 8, 'N');
        QCOMPARE(f->com.PortOpen(), portOpen);
        // Clears the flag, so that a set flag after the switch can only come from the abort under
        // test.
        b.Prepare();
        ShowBar();

        switch (how) {
        case Key:
            // Shortcuts work only in the active window, so the key has to wait for activation.
            b.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&b));
            QTest::keyClick(&b, Qt::Key_A, Qt::AltModifier);
            // A shortcut presses the button briefly before it clicks.
            QTRY_VERIFY(!b.isVisible());
            break;
        case WidgetClose:
            // Ignored: the abort hides the window itself.
            QVERIFY(!b.close());
            break;
        case WindowClose:
            // Through the platform window, the way the window system's request comes in.
            QVERIFY(b.windowHandle() != nullptr);
            // The request may reach the widget through the event loop, hence the wait for hiding
            // instead of an immediate check.
            b.windowHandle()->close();
            QTRY_VERIFY(!b.isVisible());
            break;
        default:
            QTest::mouseClick(support::Child<QPushButton>(b, "Panik"), Qt::LeftButton);
            break;
        }

        QVERIFY(!b.isVisible());
        QVERIFY(b.AbortFlag());
        QVERIFY(!f->com.PortOpen());
        QVERIFY(!f->device->IsOpen());
        // Aborting with the port already closed must be as silent as aborting an open one.
        QVERIFY(errors.isEmpty());

        // The flag holds until the next conversation prepares the window.
        ShowBar();
        // Showing, stepping and hiding must each leave the flag set; only Prepare clears it.
        b.StepIt();
        b.hide();
        QVERIFY(b.AbortFlag());
        b.Prepare();
        QVERIFY(!b.AbortFlag());
    }

    void centredAtTheFirstShowingOnly() {
        ui::TBar& b = bar();
        ShowBar();
        const QPoint centre = b.screen()->availableGeometry().center();
        // Compares the centre of the window with its frame against the screen area left free by
        // taskbars. The two pixels of slack absorb rounding, since the centre of an even-sized
        // rectangle falls between pixels.
        QVERIFY2((b.frameGeometry().center() - centre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("centre at %1,%2")
                                .arg(b.frameGeometry().center().x())
                                .arg(b.frameGeometry().center().y())));

        const QPoint moved = b.pos() + QPoint(-40, 25);
        // Moves the window 65 pixels in all from the centre, far beyond the slack above, so
        // centring it again at the second showing could not go unnoticed.
        b.move(moved);
        b.hide();
        ShowBar();
        QCOMPARE(b.pos(), moved);
        b.hide();
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestProgressWindow)
#include "tst_progresswindow.moc"
