// "Kontrollér enhed" driven through the real windows against the simulated unit on a fast clock:
// what the comparison says after a programming, that the window and the setup image stay as they
// were, "Overtag enhedens opsætning", and an abort in every wait of the read it runs.

#include "link/SimUnit.h"
#include "setup/SetupImage.h"
#include "support/Bytes.h"
#include "support/Controls.h"
#include "support/ProgramRig.h"
#include "support/SetupText.h"
#include "ui/CompareDialog.h"
#include "ui/ComparisonView.h"
#include "ui/IdEdit.h"
#include "ui/JournalDialog.h"
#include "ui/TDinCrtl.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using comlink::SimUnit;

namespace {

constexpr double kSpeed = 200.0;
const QString kNotOpen = QStringLiteral("Port not open, unable to complete operation (Error: -1) ");
const QString kWriteError = QStringLiteral("Write error (Error: 9) ");
const QString kEqual = QStringLiteral("Ingen forskel: vinduet og enheden er ens i byte 0–117.");

// The program over the simulated unit, with the comparisons it showed.
struct CheckRig {
    comlink::TickClock unitClock{kSpeed};
    RecordingSimUnit* unit = nullptr;
    std::unique_ptr<ProgramRig> rig;
    // Each comparison shown: its caption, its text and the offer's button text ("" for none).
    QStringList captions;
    QStringList texts;
    QStringList offers;
    // What select all and copy gave where it was not the whole comparison.
    QStringList copyFailures;
    // The field cells of the rows the last comparison marked as differing.
    QStringList marked;
    bool takeOver = false;

    CheckRig() {
        auto owned = std::make_unique<RecordingSimUnit>(unitClock);
        unit = owned.get();
        rig = std::make_unique<ProgramRig>(std::move(owned), kSpeed);
        ui::CompareDialog::SetTestHook([this](ui::CompareDialog& dialog) {
            captions << dialog.windowTitle();
            // The result as the operator takes it for an e-mail: select all, copy.
            auto* view = support::Child<ui::ComparisonView>(dialog, "CompareTable");
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
            const QString copied = QGuiApplication::clipboard()->text();
            if (copied != view->comparison().Text())
                copyFailures << copied;
            texts << support::ComparisonGist(copied);
            marked.clear();
            for (int r = 0; r < view->rowCount(); ++r) {
                if (view->marked(r))
                    marked << view->item(r, 0)->text();
            }
            auto* offer = dialog.findChild<QPushButton*>(QStringLiteral("TakeOver"));
            offers << (offer != nullptr ? offer->text() : QString());
            if (takeOver && offer != nullptr)
                QTest::mouseClick(offer, Qt::LeftButton);
        });
    }
    ~CheckRig() { ui::CompareDialog::SetTestHook(nullptr); }

    ui::TDinCrtl& Win() { return rig->Win(); }

    // Chooses a menu item as the operator does: from the running event loop, with the safety
    // net that ends a conversation that never ends.
    void Choose(const char* item) { rig->Trigger(support::Child<QAction>(Win(), item)); }

    // Two systems, ABC/DEF and GHI/JKL, and 1 h 2 min 3 s, typed as an operator would.
    void TypeSetup() {
        QTest::keyClicks(support::MasterId(Win(), 1), QStringLiteral("abc"));
        QTest::keyClicks(support::SlaveId(Win(), 1), QStringLiteral("DEF"));
        rig->Click(support::Child<QPushButton>(Win(), "AddSys"));
        QTest::keyClicks(support::MasterId(Win(), 2), QStringLiteral("GHI"));
        QTest::keyClicks(support::SlaveId(Win(), 2), QStringLiteral("jkl"));
        support::Child<QComboBox>(Win(), "HourB")->setCurrentIndex(1);
        support::Child<QComboBox>(Win(), "MinB")->setCurrentIndex(2);
        support::Child<QComboBox>(Win(), "SekB")->setCurrentIndex(3);
    }
};

// Runs action whenever the watched widget is resized.
class OnResize : public QObject {
public:
    OnResize(QObject* parent, std::function<void()> action)
        : QObject(parent), action_(std::move(action)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            action_();
        return false;
    }

private:
    std::function<void()> action_;
};

const setup::Setup kTyped{setup::Mode::Master, {{"ABC", "DEF"}, {"GHI", "JKL"}}, 1, 2, 3};

} // namespace

class TestEndToEndCheck : public QObject {
    Q_OBJECT

private slots:
    void checkAfterProgramming_data();
    void checkAfterProgramming();
    void checkNamesRowsNotSent_data();
    void checkNamesRowsNotSent();
    void takeOverShowsTheUnitsSetup();
    void refusedWhileTalking();
    void abortInEveryWait_data();
    void abortInEveryWait();
};

void TestEndToEndCheck::checkAfterProgramming_data() {
    QTest::addColumn<int>("wrongBlock");
    QTest::addColumn<QString>("text");       // the summary, the differing rows and the notes
    QTest::addColumn<QStringList>("marked"); // the table's rows marked as differing

    const QString one = QStringLiteral("1 forskel mellem vinduet og enheden (byte 0–117):\n");
    QTest::newRow("stored as sent") << -1 << kEqual << QStringList();
    QTest::newRow("block 16: system 1, MASTER ID")
        << 16
        << one + QStringLiteral("* System 1 MASTER ID     \"ABC\" (41 42 43)  \"aBC\" (61 42 43)")
        << QStringList{QStringLiteral("* System 1 MASTER ID")};
    QTest::newRow("block 28: system 2, SLAVE ID")
        << 28
        << one + QStringLiteral("* System 2 SLAVE ID      \"JKL\" (4A 4B 4C)  \"JkL\" (4A 6B 4C)")
        << QStringList{QStringLiteral("* System 2 SLAVE ID")};
    QTest::newRow("block 4: interval")
        << 4
        << one + QStringLiteral("* Tid mellem tvangsuds.  1:02:03 (48 B7)   1:29:21 + 0,4 s = "
                                "26807 × 0,2 s (68 B7)")
        << QStringList{QStringLiteral("* Tid mellem tvangsuds.")};
}

// "Prog. enhed", then "Kontrollér enhed": the unit is read back and compared with what the
// window shows, and nothing in the window or the setup image changes. Select all and copy gives
// the whole comparison.
void TestEndToEndCheck::checkAfterProgramming() {
    QFETCH(int, wrongBlock);
    QFETCH(QString, text);
    QFETCH(QStringList, marked);

    CheckRig c;
    c.unit->options.wrongBlockAddress = wrongBlock;
    c.TypeSetup();
    c.rig->Click(support::Child<QPushButton>(c.Win(), "WriteUnit"));
    QCOMPARE(c.rig->errors, QStringList());
    QCOMPARE(c.Win().shownSetup(), kTyped);
    const setup::SetupImageBytes image = c.Win().image();
    const SimUnit::MemoryBytes memory = c.unit->Memory();
    c.unit->written.clear();

    c.Choose("CheckUnit1");

    QVERIFY(!c.rig->stuck);
    QCOMPARE(c.rig->errors, QStringList());
    QCOMPARE(c.unit->written, QByteArray("1"));
    QCOMPARE(c.texts, QStringList{text});
    QCOMPARE(c.copyFailures, QStringList());
    QCOMPARE(c.marked, marked);
    QCOMPARE(c.captions, QStringList{QStringLiteral("Kontrol af enheden")});
    QCOMPARE(c.offers, QStringList{wrongBlock < 0 ? QString()
                                                  : QStringLiteral("Overtag enhedens opsætning")});
    QCOMPARE(c.Win().shownSetup(), kTyped);
    QCOMPARE(Bytes(c.Win().image()), Bytes(image));
    QCOMPARE(Bytes(c.unit->Memory()), Bytes(memory));
    QVERIFY(!c.rig->Bar().isVisible());
    QVERIFY(!c.Win().talking());
}

void TestEndToEndCheck::checkNamesRowsNotSent_data() {
    QTest::addColumn<QString>("slaveId2"); // row 2's SLAVE ID as typed
    QTest::addColumn<QString>("text");

    const QString rows =
        QStringLiteral("5 forskelle mellem vinduet og enheden (byte 0–117):\n"
                       "* Antal systemer         3 (02)            2\n"
                       "* System 2 MASTER ID     \"GHI\" (47 48 49)  \"MNO\" (4D 4E 4F)\n"
                       "%1\n"
                       "* System 3 MASTER ID     \"MNO\" (4D 4E 4F)  ikke i brug\n"
                       "* System 3 SLAVE ID      \"PQR\" (50 51 52)  ikke i brug\n"
                       "%2");
    QTest::newRow("empty SLAVE ID")
        << QString()
        << rows.arg(
               QStringLiteral("* System 2 SLAVE ID      \"\"                \"PQR\" (50 51 52)"),
               QStringLiteral("Række 2 sendes ikke: SLAVE ID er tom."));
    QTest::newRow("two characters")
        << QStringLiteral("JK")
        << rows.arg(
               QStringLiteral("* System 2 SLAVE ID      \"JK\" (4A 4B)      \"PQR\" (50 51 52)"),
               QStringLiteral(
                   "Række 2 sendes ikke: SLAVE ID \"JK\" har 2 tegn (der skal være 3)."));
}

// Row 2 of three is incomplete: "Prog. enhed" leaves it out as designed and moves row 3 up. The
// check then names row 2 and why, and never says "Ingen forskel" over what the window shows.
void TestEndToEndCheck::checkNamesRowsNotSent() {
    QFETCH(QString, slaveId2);
    QFETCH(QString, text);

    CheckRig c;
    QTest::keyClicks(support::MasterId(c.Win(), 1), QStringLiteral("ABC"));
    QTest::keyClicks(support::SlaveId(c.Win(), 1), QStringLiteral("DEF"));
    c.rig->Click(support::Child<QPushButton>(c.Win(), "AddSys"));
    QTest::keyClicks(support::MasterId(c.Win(), 2), QStringLiteral("GHI"));
    QTest::keyClicks(support::SlaveId(c.Win(), 2), slaveId2);
    c.rig->Click(support::Child<QPushButton>(c.Win(), "AddSys"));
    QTest::keyClicks(support::MasterId(c.Win(), 3), QStringLiteral("MNO"));
    QTest::keyClicks(support::SlaveId(c.Win(), 3), QStringLiteral("PQR"));
    c.rig->Click(support::Child<QPushButton>(c.Win(), "WriteUnit"));
    QCOMPARE(c.rig->errors, QStringList());

    c.Choose("CheckUnit1");

    QCOMPARE(c.texts.size(), 1);
    QCOMPARE(c.texts[0], text);
    QCOMPARE(c.copyFailures, QStringList());
    QCOMPARE(c.offers, QStringList{QStringLiteral("Overtag enhedens opsætning")});
}

// "Overtag enhedens opsætning" loads what the check read, as "Læs enhed" would; a second check
// then finds nothing.
void TestEndToEndCheck::takeOverShowsTheUnitsSetup() {
    CheckRig c;
    c.unit->options.wrongBlockAddress = 16;
    c.TypeSetup();
    c.rig->Click(support::Child<QPushButton>(c.Win(), "WriteUnit"));
    c.takeOver = true;

    c.Choose("CheckUnit1");

    QCOMPARE(c.rig->errors, QStringList());
    QCOMPARE(c.texts.size(), 1);
    const setup::Setup unitShown{setup::Mode::Master, {{"aBC", "DEF"}, {"GHI", "JKL"}}, 1, 2, 3};
    QCOMPARE(c.Win().shownSetup(), unitShown);
    QCOMPARE(Bytes(c.Win().image()), Bytes(c.unit->Memory()));

    c.Choose("CheckUnit1");
    QCOMPARE(c.texts.size(), 2);
    QCOMPARE(c.texts.last(), kEqual);
    QCOMPARE(c.offers.last(), QString());
}

// One conversation at a time: the check beeps while a read runs, and a read while a check runs.
void TestEndToEndCheck::refusedWhileTalking() {
    CheckRig c;
    QTemporaryDir journal;
    c.Win().setJournalFolder(journal.path());
    int journalShown = 0;
    ui::JournalDialog::SetTestHook([&](ui::JournalDialog&) { ++journalShown; });
    const auto unhook = qScopeGuard([] { ui::JournalDialog::SetTestHook(nullptr); });
    bool refused = false;
    c.unit->afterDtr = [&](bool raised) {
        if (!raised)
            return;
        c.unit->afterDtr = nullptr;
        Soon([&] {
            support::Child<QAction>(c.Win(), "CheckUnit1")->trigger();
            support::Child<QAction>(c.Win(), "Journal1")->trigger();
            QTest::mouseClick(support::Child<QPushButton>(c.Win(), "ReadUnit"), Qt::LeftButton);
            refused = c.unit->written.isEmpty() && c.unit->dtr == QStringLiteral("+") &&
                      c.texts.isEmpty() && c.Win().talking();
        });
    };
    c.Choose("CheckUnit1");

    QVERIFY(refused);
    QCOMPARE(c.rig->errors, QStringList());
    QCOMPARE(c.unit->written, QByteArray("1"));
    QCOMPARE(c.unit->dtr, QStringLiteral("+-+"));
    QCOMPARE(c.texts.size(), 1);
    QCOMPARE(journalShown, 0);
}

void TestEndToEndCheck::abortInEveryWait_data() {
    QTest::addColumn<QString>("point");
    QTest::addColumn<int>("imageBytes"); // what the unit sends of its memory
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<int>("written");

    // The errors are those "Læs enhed" shows when it is aborted at the same point.
    QTest::newRow("DTR pulse") << "dtr +" << 128 << QStringList() << 0;
    QTest::newRow("unit line") << "dtr -" << 128 << QStringList() << 0;
    QTest::newRow("after the unit line") << "line" << 128 << QStringList{kWriteError} << 0;
    QTest::newRow("read answer") << "written 1" << 128 << QStringList() << 1;
    QTest::newRow("mid-image") << "bar 40" << 128 << QStringList() << 1;
    QTest::newRow("image cut short") << "bar 50" << 50 << QStringList() << 1;
    QTest::newRow("final wait") << "bar 0" << 128 << QStringList{kNotOpen} << 1;
}

// "Afbryd" in each wait of the check: no comparison, and the window, the setup image and the
// unit's memory stay as they were.
void TestEndToEndCheck::abortInEveryWait() {
    QFETCH(QString, point);
    QFETCH(int, imageBytes);
    QFETCH(QStringList, errors);
    QFETCH(int, written);

    CheckRig c;
    // The unit holds a setup unlike the window's.
    c.unit->Memory() = OwnSetup();
    c.unit->options.imageBytes = imageBytes;
    c.TypeSetup();
    const setup::SetupImageBytes image = c.Win().image();
    const SimUnit::MemoryBytes memory = c.unit->Memory();

    bool aborted = false;
    const auto abort = [&] {
        aborted = true;
        QTest::mouseClick(support::Child<QPushButton>(c.rig->Bar(), "Panik"), Qt::LeftButton);
    };
    auto fired = std::make_shared<bool>(false);
    const auto once = [fired, abort] {
        if (!*fired) {
            *fired = true;
            Soon(abort);
        }
    };
    const QStringList parts = point.split(QLatin1Char(' '));
    if (parts[0] == QLatin1String("dtr")) {
        const bool raised = parts[1] == QLatin1String("+");
        c.unit->afterDtr = [once, raised](bool r) {
            if (r == raised)
                once();
        };
    } else if (parts[0] == QLatin1String("written")) {
        c.unit->afterWrite = [&c, once] {
            if (c.unit->written.size() == 1)
                once();
        };
    } else if (parts[0] == QLatin1String("line")) {
        // The unit's line reaches Label9, which takes its size, just before the wait after it.
        QLabel* label = support::Child<QLabel>(c.Win(), "Label9");
        label->installEventFilter(new OnResize(label, [label, once] {
            if (label->text().endsWith(QLatin1Char('\n')))
                once();
        }));
    } else {
        c.rig->AtBar(parts[1].toInt(), abort);
    }

    c.Choose("CheckUnit1");

    QVERIFY(!c.rig->stuck);
    QVERIFY(aborted);
    QCOMPARE(c.rig->errors, errors);
    QCOMPARE(int(c.unit->written.size()), written);
    QCOMPARE(c.texts, QStringList());
    QCOMPARE(c.Win().shownSetup(), kTyped);
    QCOMPARE(Bytes(c.Win().image()), Bytes(image));
    QCOMPARE(Bytes(c.unit->Memory()), Bytes(memory));
    QVERIFY(!c.rig->Bar().isVisible());
    QVERIFY(c.rig->Bar().AbortFlag());
    QVERIFY(!c.rig->Com().PortOpen());
    QVERIFY(!c.Win().talking());
}

QTEST_MAIN(TestEndToEndCheck)
#include "tst_e2e_check.moc"
