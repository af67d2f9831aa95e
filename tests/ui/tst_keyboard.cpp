// The program worked from the keyboard alone: a conversation started with the keys that the tab
// order leads to, and the abort reached from the keyboard while the conversation runs. Keys go
// where a real keyboard sends them: to the widget that has the focus.

#include "app/Program.h"
#include "link/SimUnit.h"
#include "link/TComUnit.h"
#include "support/Controls.h"
#include "ui/MessageBox.h"
#include "ui/TBar.h"
#include "ui/TDinCrtl.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

constexpr double kSpeed = 200.0;

// The whole program over the simulated unit, on a fast clock.
struct Session {
    comlink::TickClock unitClock{kSpeed};
    comlink::SimUnit* unit = new comlink::SimUnit(unitClock);
    app::Program program{app::Options{}, std::unique_ptr<comlink::SerialDevice>(unit), kSpeed};
    QStringList errors;
    QTimer safetyNet;
    bool stuck = false;

    Session() {
        ui::MessageBox::SetRecorder(
            [this](ui::MessageBox::Kind, const QString& text) { errors << text; });
        // A conversation that never ends fails the test instead of hanging the suite.
        safetyNet.setSingleShot(true);
        QObject::connect(&safetyNet, &QTimer::timeout, [this] {
            stuck = true;
            program.Pump().Terminate();
        });
        safetyNet.start(10000);
    }
    ~Session() { ui::MessageBox::SetRecorder(nullptr); }

    ui::TDinCrtl& Win() { return program.DinCrtl(); }
    ui::TBar& Bar() { return program.Bar(); }
};

// Presses a key where the keyboard's input goes now; false when no widget has the focus.
bool Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (!target)
        return false;
    QTest::keyClick(target, key, modifiers);
    return true;
}

// Runs action once, inside the conversation's wait, as soon as the progress bar shows value.
void AtBar(ui::TBar& bar, int value, std::function<void()> action) {
    auto fired = std::make_shared<bool>(false);
    QObject::connect(support::Child<QProgressBar>(bar, "DataProgress"), &QProgressBar::valueChanged,
                     support::Child<QProgressBar>(bar, "DataProgress"),
                     [fired, value, action](int v) {
                         if (*fired || v != value)
                             return;
                         *fired = true;
                         QTimer::singleShot(0, action);
                     });
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName() + " left visible"));
    }

    // Tab from the first button to "Læs enhed" and Space: the whole read runs, and while it runs
    // the keyboard belongs to the progress window, whose only stop is "Afbryd".
    void readStartedFromTheKeyboard() {
        Session s;
        ui::TDinCrtl& w = s.Win();
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        support::Child<QPushButton>(w, "AddSys")->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(support::Child<QPushButton>(w, "AddSys")));
        QVERIFY(Press(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(),
                 static_cast<QWidget*>(support::Child<QPushButton>(w, "ReadUnit")));

        QWidget* activeDuring = nullptr;
        QWidget* focusDuring = nullptr;
        AtBar(s.Bar(), 40, [&] {
            activeDuring = QApplication::activeWindow();
            focusDuring = QApplication::focusWidget();
        });
        QVERIFY(Press(Qt::Key_Space));

        QVERIFY(!s.stuck);
        QVERIFY(s.errors.isEmpty());
        QCOMPARE(activeDuring, static_cast<QWidget*>(&s.Bar()));
        QCOMPARE(focusDuring, static_cast<QWidget*>(support::Child<QPushButton>(s.Bar(), "Panik")));
        // The unit's setup is shown: the factory setting holds two systems.
        QCOMPARE(w.RowCount(), 2);
        QCOMPARE(w.shownSetup().rows.front().master, QStringLiteral("SYD"));
        QVERIFY(!support::Child<QLabel>(w, "Label9")->text().isEmpty());
        QVERIFY(!s.Bar().isVisible());
        QVERIFY(!s.Bar().AbortFlag());
        // The keyboard is back in the main window.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&w));
        w.close();
    }

    // "Tilføj System" from the keyboard leaves the keyboard in the new row's MASTER ID, where the
    // operator types next.
    void addSystemFromTheKeyboard() {
        Session s;
        ui::TDinCrtl& w = s.Win();
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        support::Child<QPushButton>(w, "AddSys")->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(),
                     static_cast<QWidget*>(support::Child<QPushButton>(w, "AddSys")));
        QVERIFY(Press(Qt::Key_Space));
        QCOMPARE(w.RowCount(), 2);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(support::MasterId(w, 2)));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("NOR"));
        QCOMPARE(support::MasterId(w, 2)->text(), QStringLiteral("NOR"));
        w.close();
    }

    void abortFromTheKeyboard_data() {
        QTest::addColumn<bool>("read");
        QTest::addColumn<QString>("stall"); // where the unit stops answering
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");

        const int alt = int(Qt::AltModifier);
        const int none = int(Qt::NoModifier);
        QTest::newRow("read, silent unit, Alt+A") << true << "silent" << int(Qt::Key_A) << alt;
        QTest::newRow("read, memory bytes, Alt+A") << true << "60 bytes" << int(Qt::Key_A) << alt;
        QTest::newRow("program, block prompt, Alt+A")
            << false << "5 blocks" << int(Qt::Key_A) << alt;
        QTest::newRow("read, memory bytes, Space on Afbryd")
            << true << "60 bytes" << int(Qt::Key_Space) << none;
    }

    // The unit stops answering, so only the abort can end the conversation: the key has to reach
    // "Afbryd" while the conversation waits.
    void abortFromTheKeyboard() {
        QFETCH(bool, read);
        QFETCH(QString, stall);
        QFETCH(int, key);
        QFETCH(int, modifiers);

        Session s;
        ui::TDinCrtl& w = s.Win();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        QWidget* target = nullptr;
        const auto press = [&] {
            target = QApplication::focusWidget();
            Press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        };
        if (stall == QLatin1String("silent")) {
            s.unit->options.silent = true;
            // As soon as the progress window has the keyboard.
            auto fired = std::make_shared<bool>(false);
            QObject::connect(qApp, &QApplication::focusChanged, &s.Bar(),
                             [&, fired](QWidget*, QWidget* now) {
                                 if (*fired || now != support::Child<QPushButton>(s.Bar(), "Panik"))
                                     return;
                                 *fired = true;
                                 QTimer::singleShot(0, press);
                             });
        } else if (stall == QLatin1String("60 bytes")) {
            s.unit->options.imageBytes = 60;
            AtBar(s.Bar(), 60, press);
        } else {
            // Once the unanswered block has gone out whole: a key that came while it was being
            // sent would close the port under the send, which is a write error, not this case.
            s.unit->options.answeredBlocks = 5;
            s.unit->options.fellSilent = [&] { QTimer::singleShot(0, press); };
        }

        (read ? support::Child<QPushButton>(w, "ReadUnit")
              : support::Child<QPushButton>(w, "WriteUnit"))
            ->click();

        QVERIFY2(!s.stuck, "the conversation did not end");
        QVERIFY(target != nullptr);
        QCOMPARE(target->window(), static_cast<QWidget*>(&s.Bar()));
        QVERIFY2(s.errors.isEmpty(), qPrintable(s.errors.join(QLatin1Char('\n'))));
        QVERIFY(s.Bar().AbortFlag());
        QVERIFY(!s.Bar().isVisible());
        QVERIFY(!s.program.ComUnit().PortOpen());
        QCOMPARE(w.RowCount(), 1);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(&w));
        w.close();
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
