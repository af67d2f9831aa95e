// "Anlæg…" driven through the real windows against the simulated unit on a fast clock: a master
// and its slaves programmed and checked from the dialog, each slave's setup derived from its row,
// "Hvilken enhed er dette?", the warnings before a programming, the journal's details, and aborts
// and a close in the middle of a conversation.

#include "link/SimUnit.h"
#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/Label.h"
#include "setup/SetupText.h"
#include "support/Bytes.h"
#include "support/Controls.h"
#include "support/PdfText.h"
#include "support/ProgramRig.h"
#include "ui/CompareDialog.h"
#include "ui/ComparisonView.h"
#include "ui/FileDialog.h"
#include "ui/JournalDialog.h"
#include "ui/MessageBox.h"
#include "ui/PairRadioButton.h"
#include "ui/PortChooser.h"
#include "ui/ReportDialog.h"
#include "ui/SystemDialog.h"
#include "ui/TDinCrtl.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <memory>
#include <optional>

using comlink::SimUnit;

namespace {

constexpr double kSpeed = 200.0;
const QDateTime kNow(QDate(2026, 5, 4), QTime(14, 5));
const QString kNote = QStringLiteral("Station 7, tavle 2");

QByteArray Programmed(const std::array<std::uint8_t, 128>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      setup::kProgrammedBytes.last + 1);
}

struct SystemRig {
    comlink::TickClock unitClock{kSpeed};
    RecordingSimUnit* unit = nullptr;
    std::unique_ptr<ProgramRig> rig;
    QTemporaryDir scratch;
    QString journalFolder; // the journal's folder: scratch's, unless an earlier run's is given
    // Every box and question, as "Kind: text".
    QStringList boxes;
    bool goOn = true; // the answer to every question answer leaves alone
    // The answer to a question, where it gives one; goOn where it gives none.
    std::function<std::optional<bool>(const QString& question)> answer;

    explicit SystemRig(const QString& journal = QString())
        : journalFolder(journal.isEmpty() ? scratch.path() : journal) {
        auto owned = std::make_unique<RecordingSimUnit>(unitClock);
        unit = owned.get();
        app::Options options;
        options.journalFolder = journalFolder;
        rig = std::make_unique<ProgramRig>(std::move(owned), kSpeed, options);
        ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
            const char* name = kind == ui::MessageBox::Kind::Error      ? "Error"
                               : kind == ui::MessageBox::Kind::Question ? "Question"
                                                                        : "Box";
            boxes << QStringLiteral("%1: %2").arg(QLatin1String(name), text);
        });
        ui::MessageBox::SetAnswerer([this](const QString& question) {
            const std::optional<bool> given = answer ? answer(question) : std::nullopt;
            return given.value_or(goOn);
        });
        Win().setStatusClock([] { return kNow; });
    }
    ~SystemRig() {
        ui::SystemDialog::SetTestHook(nullptr);
        ui::CompareDialog::SetTestHook(nullptr);
        ui::MessageBox::SetAnswerer(nullptr);
    }

    ui::TDinCrtl& Win() { return rig->Win(); }

    // The master's rows typed as an operator would, and 0:05:00.
    void Type(const QList<QPair<QString, QString>>& rows) {
        for (int r = 1; r <= rows.size(); ++r) {
            if (r > 1)
                rig->Click(support::Child<QPushButton>(Win(), "AddSys"));
            QTest::keyClicks(support::MasterId(Win(), r), rows[r - 1].first);
            QTest::keyClicks(support::SlaveId(Win(), r), rows[r - 1].second);
        }
        support::Child<QComboBox>(Win(), "MinB")->setCurrentIndex(5);
    }

    // Another unit connected in place of the one before: a unit fresh from the factory.
    void Swap(const SimUnit::MemoryBytes& memory = SimUnit::FactoryMemory()) {
        unit->Memory() = memory;
    }

    // Opens "Anlæg…" and runs body in it as the operator would; modal as the program runs it,
    // where the window is not to be changed under it.
    void InDialog(const std::function<void(ui::SystemDialog&)>& body, bool modal = false) {
        bool opened = false;
        ui::SystemDialog::SetTestHook([&](ui::SystemDialog& dialog) {
            opened = true;
            if (modal)
                dialog.setWindowModality(Qt::ApplicationModal);
            dialog.show();
            body(dialog);
            QTest::mouseClick(support::Child<QPushButton>(dialog, "CloseSystem"), Qt::LeftButton);
        });
        rig->Trigger(support::Child<QAction>(Win(), "System1"));
        QVERIFY(opened);
    }

    void Press(ui::SystemDialog& dialog, const char* button, int line) {
        const QByteArray name = QByteArray(button) + QByteArray::number(line);
        rig->Click(support::Child<QPushButton>(dialog, name.constData()));
    }

    // The text of a line's cell in the column headed heading.
    static QString Cell(ui::SystemDialog& dialog, int line, const QString& heading) {
        auto* table = support::Child<QTableWidget>(dialog, "SystemTable");
        for (int c = 0; c < table->columnCount(); ++c) {
            if (table->horizontalHeaderItem(c)->text() == heading)
                return table->item(line, c)->text();
        }
        return QStringLiteral("<no column %1>").arg(heading);
    }
    static QString Status(ui::SystemDialog& dialog, int line) {
        return Cell(dialog, line, QStringLiteral("Status"));
    }
    static QString Outcome(ui::SystemDialog& dialog) {
        return support::Child<QLabel>(dialog, "SystemOutcome")->text();
    }

    // What the window itself collects in slave mode with pair in its one row.
    QByteArray WindowSlaveImage(const setup::IdPair& pair) {
        const setup::Setup before = Win().shownSetup();
        QTest::mouseClick(support::Child<ui::PairRadioButton>(Win(), "Slave"), Qt::LeftButton);
        support::MasterId(Win(), 1)->clear();
        support::SlaveId(Win(), 1)->clear();
        QTest::keyClicks(support::MasterId(Win(), 1), pair.master);
        QTest::keyClicks(support::SlaveId(Win(), 1), pair.slave);
        Win().CollectImage();
        const QByteArray image = Programmed(Win().image());
        Win().showSetup(before);
        return image;
    }

    // The table's line for line as its cells read, "|" between them.
    static QString Line(ui::SystemDialog& dialog, int line) {
        QStringList cells;
        for (const char* heading : {"Enhed", "MASTER ID", "SLAVE ID", "Interval", "Status"})
            cells << Cell(dialog, line, QString::fromUtf8(heading));
        return cells.join(QLatin1Char('|'));
    }

    // Runs action inside the wait of the next conversation once the unit's DTR has been raised
    // and dropped: while it waits for the unit's text line.
    void InNextWait(std::function<void()> action) {
        auto fired = std::make_shared<bool>(false);
        unit->afterDtr = [fired, action](bool raised) {
            if (raised || *fired)
                return;
            *fired = true;
            Soon(action);
        };
    }
};

// Runs action on each real message box as soon as it is shown, from inside its modal loop.
class BoxWatcher : public QObject {
public:
    explicit BoxWatcher(std::function<void(QMessageBox&)> action) : action_(std::move(action)) {
        qApp->installEventFilter(this);
    }
    ~BoxWatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (auto* box = qobject_cast<QMessageBox*>(watched);
            box != nullptr && event->type() == QEvent::Show) {
            QPointer<QMessageBox> shown(box);
            Soon([this, shown] {
                if (shown != nullptr)
                    action_(*shown);
            });
        }
        return false;
    }

private:
    std::function<void(QMessageBox&)> action_;
};

// The slave image of system n of kThree, bytes 0..117.
QByteArray SlaveBytes(int n) {
    const setup::Setup master{
        setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}, 0, 5, 0};
    return Programmed(*setup::SlaveImage(master, n));
}

const QList<QPair<QString, QString>> kThree{{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}};
const QString kInstallation = QStringLiteral("NOR/K01 NOR/K02 NOR/K03");

// The question before each unit of kThree is programmed.
QString Connect(int line) {
    return line == 0 ? QStringLiteral("Question: Tilslut masteren (3 systemer), og tryk Fortsæt.")
                     : QStringLiteral("Question: Tilslut slaven for system %1 (MASTER ID NOR, "
                                      "SLAVE ID K0%1), og tryk Fortsæt.")
                           .arg(line);
}

} // namespace

class TestEndToEndSystem : public QObject {
    Q_OBJECT

private slots:
    void commissionMasterAndSlaves();
    void identify_data();
    void identify();
    void warningsBeforeProgramming_data();
    void warningsBeforeProgramming();
    void abortInEveryWait_data();
    void abortInEveryWait();
    void closingAbortsTheConversation_data();
    void closingAbortsTheConversation();
    void commissioningRecord();
    void printReport();
    void saveLineAndSlaveWindow();
    void dialogKeepsToItsOpening();
    void conversationsShownAsTheWindowsOwn();
    void progressWindowInFrontOfTheDialog_data();
    void progressWindowInFrontOfTheDialog();
    void statusBelongsToTheLine();
    void unitAskedForByName_data();
    void unitAskedForByName();
    void finishedUnitNotOverwrittenUnasked_data();
    void finishedUnitNotOverwrittenUnasked();
    void statusesFromTheJournal();
    void readsFirstOnceAnythingIsOnRecord();
    void statusesFollowTheNewestRecord();
    void labelReadOnItsLinesPort();
    void abortAtTheEndOfACheckIsQuiet();
    void silentUnitGivenUp();
    void warningsGoBackOnReturnAndEscape_data();
    void warningsGoBackOnReturnAndEscape();
    void wholeListAndComparisonInView();
    void linesComparisonsAndFileNames();
    void emptyRowIsNoDifference();
};

// The master, then each slave, programmed and checked from the dialog: each unit holds what the
// window would program for it, every status says so, the journal keeps who each was, and the
// window's fields and setup image are as they were.
void TestEndToEndSystem::commissionMasterAndSlaves() {
    SystemRig s;
    s.Type(kThree);
    const setup::Setup shown = s.Win().shownSetup();
    s.Win().CollectImage();
    const QByteArray masterImage = Programmed(s.Win().image());
    const setup::SetupImageBytes image = s.Win().image();

    QList<QByteArray> held; // the unit's bytes 0..117 after each line
    QStringList statuses;
    QStringList outcomes;
    QStringList prints;      // of the bytes each unit holds once programmed
    QStringList shownPrints; // each line's fingerprint as the dialog shows it
    s.InDialog([&](ui::SystemDialog& dialog) {
        QCOMPARE(dialog.lineCount(), 4);
        QTest::keyClicks(support::Child<QLineEdit>(dialog, "SystemNote"), kNote);
        for (int line = 0; line < 4; ++line) {
            QCOMPARE(SystemRig::Status(dialog, line), QStringLiteral("ikke endnu"));
            s.unit->dtr.clear();
            s.Swap();
            s.Press(dialog, "ProgramLine", line);
            // One power cycle for the programming and one for the check; once a unit is done,
            // one more before them for the read that makes sure it is not the one done.
            QCOMPARE(s.unit->dtr,
                     line == 0 ? QStringLiteral("+-++-+") : QStringLiteral("+-++-++-+"));
            held << Programmed(s.unit->Memory());
            outcomes << SystemRig::Outcome(dialog);
            prints << setup::Fingerprint(s.unit->Memory());
            shownPrints << SystemRig::Cell(dialog, line, QStringLiteral("Fingeraftryk"));
        }
        for (int line = 0; line < 4; ++line)
            statuses << SystemRig::Status(dialog, line);
        QVERIFY(support::Child<ui::ComparisonView>(dialog, "SystemComparison")->isVisible());
    });

    QCOMPARE(s.boxes, (QStringList{Connect(0), Connect(1), Connect(2), Connect(3)}));
    QCOMPARE(s.Win().shownSetup(), shown);
    QCOMPARE(Bytes(s.Win().image()), Bytes(image));
    QCOMPARE(held.at(0), masterImage);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(held.at(n), s.WindowSlaveImage({kThree[n - 1].first, kThree[n - 1].second}));
    QCOMPARE(statuses, QStringList(4, QStringLiteral("kontrolleret ✓ kl. 14:05")));
    // Each line shows the fingerprint of what its unit was programmed with, and the check names
    // the one of the bytes it read back.
    QCOMPARE(shownPrints, prints);
    QCOMPARE(outcomes.at(0),
             QStringLiteral("Fingeraftryk: enheden %1\n"
                            "Ingen forskel: vinduet og enheden er ens i byte 0–117.")
                 .arg(prints.at(0)));
    QCOMPARE(outcomes.at(2),
             QStringLiteral("Fingeraftryk: enheden %1\n"
                            "Ingen forskel: system 2 og enheden er ens i byte 0–117.")
                 .arg(prints.at(2)));
    QVERIFY(!s.Win().talking());
    QVERIFY(!s.rig->Com().PortOpen());

    // The statuses last for the run: the dialog opened again shows them.
    s.InDialog([&](ui::SystemDialog& dialog) {
        QCOMPARE(SystemRig::Status(dialog, 2), QStringLiteral("kontrolleret ✓ kl. 14:05"));
        QCOMPARE(support::Child<QLineEdit>(dialog, "SystemNote")->text(), kNote);
    });

    // The journal, oldest first: a programming and a check per unit, each saying who it was for
    // and what it was to hold; before each slave, the read of the unit that was connected, as
    // a read of the installation.
    const setup::JournalContent journal = setup::Journal(s.journalFolder).Read();
    const std::vector<setup::JournalRecord> records(journal.records.rbegin(),
                                                    journal.records.rend());
    QCOMPARE(records.size(), size_t(2 + 3 * 3));
    for (int line = 0; line < 4; ++line) {
        const std::size_t at = line == 0 ? 0 : std::size_t(3 * line);
        if (line > 0) {
            const setup::JournalRecord& read = records[at - 1];
            QCOMPARE(read.action, setup::JournalAction::Read);
            QCOMPARE(read.details.installation, kInstallation);
            QCOMPARE(read.details.note, kNote);
            QCOMPARE(read.details.system, 0);
            QVERIFY(!read.details.master);
            QCOMPARE(Programmed(*read.image), Bytes(SimUnit::FactoryMemory()).left(118));
        }
        const setup::JournalRecord& program = records[at];
        const setup::JournalRecord& check = records[at + 1];
        QCOMPARE(program.action, setup::JournalAction::Program);
        QCOMPARE(check.action, setup::JournalAction::Check);
        for (const setup::JournalRecord* r : {&program, &check}) {
            QCOMPARE(r->details.master, line == 0);
            QCOMPARE(r->details.system, line);
            QCOMPARE(r->details.installation, kInstallation);
            QCOMPARE(r->details.note, kNote);
            QCOMPARE(r->details.planned, held.at(line));
        }
        // The read before a programming says what the programming overwrote.
        QCOMPARE(program.details.held,
                 line == 0 ? QByteArray() : Bytes(SimUnit::FactoryMemory()).left(118));
        QCOMPARE(program.details.checkEqual, std::optional<bool>());
        QCOMPARE(check.details.checkEqual, std::optional<bool>(true));
        QCOMPARE(Programmed(*check.image), held.at(line));
        // "Journal…" shows them with the record.
        const QString shownText = ui::JournalDialog::RecordText(check, s.journalFolder);
        for (const QString& part :
             {line == 0 ? QStringLiteral("Rolle: master")
                        : QStringLiteral("Rolle: slave til system %1").arg(line),
              QStringLiteral("Anlæg: NOR/K01 NOR/K02 NOR/K03"), QStringLiteral("Kontrol: ens ✓"),
              QStringLiteral("Note: ") + kNote})
            QVERIFY2(shownText.contains(part), qPrintable(shownText));
    }
}

void TestEndToEndSystem::identify_data() {
    QTest::addColumn<QByteArray>("unit"); // bytes 0..117 the unit holds
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selected"); // the line selected, -1 none

    const setup::Setup master{
        setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}, 0, 5, 0};
    const auto bytes = [](const setup::SetupImageBytes& image) {
        return QByteArray(reinterpret_cast<const char*>(image.data()), int(image.size()));
    };
    QTest::newRow("the master")
        << bytes(setup::CollectImage(master))
        << "Enheden er masteren og holder præcis det, der programmeres (byte 0–117)." << 0;
    QTest::newRow("slave 2") << bytes(*setup::SlaveImage(master, 2))
                             << "Enheden er slave til system 2 (MASTER ID \"NOR\", SLAVE ID "
                                "\"K02\"). Den holder præcis slavens opsætning (byte 0–117)."
                             << 2;
    QTest::newRow("another installation")
        << bytes(setup::CollectImage(setup::SlaveSetup({"SYD", "A01"})))
        << "Enheden passer ikke til noget system: den er slave med MASTER ID \"SYD\", SLAVE ID "
           "\"A01\"."
        << -1;
    QTest::newRow("swapped") << bytes(setup::CollectImage(setup::SlaveSetup({"K03", "NOR"})))
                             << "Enheden passer ikke til noget system: den er slave med MASTER "
                                "ID \"K03\", SLAVE ID \"NOR\", så MASTER ID og SLAVE ID er byttet "
                                "om i forhold til system 3."
                             << -1;
}

// "Hvilken enhed er dette?" reads the unit into a buffer of its own and says which unit of the
// installation it is; nothing is programmed and the window stays as it was.
void TestEndToEndSystem::identify() {
    QFETCH(QByteArray, unit);
    QFETCH(QString, text);
    QFETCH(int, selected);

    SystemRig s;
    s.Type(kThree);
    for (int i = 0; i < unit.size(); ++i)
        s.unit->Memory()[size_t(i)] = std::uint8_t(unit[i]);
    const SimUnit::MemoryBytes memory = s.unit->Memory();
    const setup::Setup shown = s.Win().shownSetup();
    const setup::SetupImageBytes image = s.Win().image();

    QString outcome;
    int row = -2;
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.rig->Click(support::Child<QPushButton>(dialog, "IdentifyUnit"));
        outcome = SystemRig::Outcome(dialog);
        const auto rows =
            support::Child<QTableWidget>(dialog, "SystemTable")->selectionModel()->selectedRows();
        row = rows.isEmpty() ? -1 : rows.front().row();
    });

    QCOMPARE(s.boxes, QStringList());
    // What the unit is, and the fingerprint of what it holds, to hold against its label.
    QCOMPARE(outcome,
             text + QStringLiteral("\nFingeraftryk: enheden ") + setup::Fingerprint(memory));
    QCOMPARE(row, selected);
    QCOMPARE(s.unit->written, QByteArray("1"));
    QCOMPARE(Bytes(s.unit->Memory()), Bytes(memory));
    QCOMPARE(s.Win().shownSetup(), shown);
    QCOMPARE(Bytes(s.Win().image()), Bytes(image));
}

void TestEndToEndSystem::warningsBeforeProgramming_data() {
    QTest::addColumn<QStringList>("rows"); // "MASTER/SLAVE" as typed
    QTest::addColumn<QString>("warning");

    QTest::newRow("empty SLAVE ID in row 2")
        << QStringList{"NOR/K01", "NOR/", "NOR/K03"} << "Række 2 sendes ikke: SLAVE ID er tom.";
    QTest::newRow("two-character ID in row 2")
        << QStringList{"NOR/K01", "NOR/K0", "NOR/K03"}
        << "Række 2 sendes ikke: SLAVE ID \"K0\" har 2 tegn (der skal være 3).";
    QTest::newRow("duplicate pairs")
        << QStringList{"NOR/K01", "NOR/K01", "NOR/K03"}
        << "Række 1 og 2 har det samme par: MASTER ID \"NOR\", SLAVE ID \"K01\".";
}

// Before anything is programmed from the dialog the operator is told what the window shows that
// will not be programmed as shown. "Tilbage" sends nothing; "Fortsæt" programs, and a check (from
// the dialog and from "Kontrollér enhed") then names the row instead of saying "Ingen forskel".
void TestEndToEndSystem::warningsBeforeProgramming() {
    QFETCH(QStringList, rows);
    QFETCH(QString, warning);

    SystemRig s;
    QList<QPair<QString, QString>> typed;
    for (const QString& row : rows)
        typed << qMakePair(row.section(QLatin1Char('/'), 0, 0), row.section(QLatin1Char('/'), 1));
    s.Type(typed);
    const bool unsent = !warning.contains(QStringLiteral("samme par"));

    QString statusBack;
    QString statusOn;
    QString outcome;
    QStringList notes;
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.goOn = false;
        s.Press(dialog, "ProgramLine", 0);
        statusBack = SystemRig::Status(dialog, 0);
        QCOMPARE(s.unit->written, QByteArray());
        s.goOn = true;
        s.Press(dialog, "ProgramLine", 0);
        statusOn = SystemRig::Status(dialog, 0);
        outcome = SystemRig::Outcome(dialog);
        notes = support::Child<ui::ComparisonView>(dialog, "SystemComparison")->comparison().notes;
    });

    // The warnings each time, and the unit asked for only when the operator goes on.
    QCOMPARE(s.boxes.size(), 3);
    for (const QString& box : {s.boxes.at(0), s.boxes.at(1)}) {
        QVERIFY2(box.startsWith(QStringLiteral("Question: ")), qPrintable(box));
        QVERIFY2(box.contains(warning), qPrintable(box));
    }
    QVERIFY2(s.boxes.at(2).startsWith(QStringLiteral("Question: Tilslut masteren")),
             qPrintable(s.boxes.at(2)));
    QCOMPARE(statusBack, QStringLiteral("ikke endnu"));
    if (!unsent) {
        QCOMPARE(statusOn, QStringLiteral("kontrolleret ✓ kl. 14:05"));
        return;
    }
    QCOMPARE(statusOn, QStringLiteral("forskel ✗ kl. 14:05"));
    QVERIFY2(!outcome.contains(QStringLiteral("Ingen forskel")), qPrintable(outcome));
    QVERIFY(notes.join(QLatin1Char('\n')).contains(warning));

    // "Kontrollér enhed" of the same unit says the same.
    QStringList texts;
    ui::CompareDialog::SetTestHook([&](ui::CompareDialog& dialog) { texts << dialog.text(); });
    s.rig->Trigger(support::Child<QAction>(s.Win(), "CheckUnit1"));
    QCOMPARE(texts.size(), 1);
    QVERIFY2(!texts[0].startsWith(QStringLiteral("Ingen forskel")), qPrintable(texts[0]));
    QVERIFY2(texts[0].contains(warning), qPrintable(texts[0]));
    QVERIFY2(texts[0].contains(QStringLiteral("* System 2 SLAVE ID")), qPrintable(texts[0]));
}

void TestEndToEndSystem::abortInEveryWait_data() {
    QTest::addColumn<QString>("point");   // where "Afbryd" is pressed
    QTest::addColumn<bool>("checked");    // the check had begun: a third raise of DTR
    QTest::addColumn<bool>("programmed"); // the unit holds slave 2 afterwards
    QTest::addColumn<bool>("identify");   // "Hvilken enhed er dette?" instead of "Programmér"
    QTest::addColumn<QString>("status");  // the line's afterwards

    const QString aborted = QStringLiteral("afbrudt kl. 14:05");
    QTest::newRow("programming, DTR pulse") << "dtr + 1" << false << false << false << aborted;
    QTest::newRow("programming, unit line") << "dtr - 1" << false << false << false << aborted;
    // Some blocks in and the rest not: the unit holds neither setup.
    QTest::newRow("programming, mid-image")
        << "bar 60" << false << false << false << QStringLiteral("blandet ✗ kl. 14:05");
    // A stopped check changed nothing in the unit: it is programmed, not checked.
    QTest::newRow("check, DTR pulse")
        << "dtr + 2" << true << true << false << QStringLiteral("programmeret kl. 14:05");
    QTest::newRow("check, unit line")
        << "dtr - 2" << true << true << false << QStringLiteral("programmeret kl. 14:05");
    // An aborted read says nothing of the unit, as "Læs enhed" shows nothing.
    QTest::newRow("identify, DTR pulse")
        << "dtr + 1" << false << false << true << QStringLiteral("ikke endnu");
    QTest::newRow("identify, mid-image")
        << "bar 40" << false << false << true << QStringLiteral("ikke endnu");
}

// "Afbryd" in the waits of a slave's program-and-check and of "Hvilken enhed er dette?": the
// status says what the unit is left with (an identification leaves none), nothing more is sent,
// the port is closed, and the window and its setup image are as they were.
void TestEndToEndSystem::abortInEveryWait() {
    QFETCH(QString, point);
    QFETCH(bool, checked);
    QFETCH(bool, programmed);
    QFETCH(bool, identify);
    QFETCH(QString, status);

    SystemRig s;
    s.Type(kThree);
    s.unit->Memory() = OwnSetup();
    const SimUnit::MemoryBytes memory = s.unit->Memory();
    const setup::Setup shown = s.Win().shownSetup();
    const setup::SetupImageBytes image = s.Win().image();

    bool aborted = false;
    const auto abort = [&] {
        aborted = true;
        QTest::mouseClick(support::Child<QPushButton>(s.rig->Bar(), "Panik"), Qt::LeftButton);
    };
    const QStringList parts = point.split(QLatin1Char(' '));
    if (parts[0] == QLatin1String("dtr")) {
        const bool raised = parts[1] == QLatin1String("+");
        const int pulse = parts[2].toInt();
        auto seen = std::make_shared<int>(0);
        s.unit->afterDtr = [seen, raised, pulse, abort](bool r) {
            if (r != raised)
                return;
            if (++*seen == (raised ? 2 * pulse - 1 : pulse))
                Soon(abort);
        };
    } else {
        s.rig->AtBar(parts[1].toInt(), abort);
    }

    QString shownStatus;
    QString outcome;
    s.InDialog([&](ui::SystemDialog& dialog) {
        if (identify)
            s.rig->Click(support::Child<QPushButton>(dialog, "IdentifyUnit"));
        else
            s.Press(dialog, "ProgramLine", 2);
        shownStatus = SystemRig::Status(dialog, 2);
        outcome = SystemRig::Outcome(dialog);
    });

    QVERIFY(!s.rig->stuck);
    QVERIFY(aborted);
    QCOMPARE(shownStatus, status);
    QCOMPARE(outcome, QString());
    QCOMPARE(s.unit->dtr.count(QLatin1Char('+')) > 2, checked);
    QCOMPARE(s.Win().shownSetup(), shown);
    QCOMPARE(Bytes(s.Win().image()), Bytes(image));
    QVERIFY(!s.rig->Bar().isVisible());
    QVERIFY(!s.rig->Com().PortOpen());
    QVERIFY(!s.Win().talking());
    if (programmed) {
        QCOMPARE(Programmed(s.unit->Memory()),
                 s.WindowSlaveImage({QStringLiteral("NOR"), QStringLiteral("K02")}));
    } else if (parts[0] == QLatin1String("dtr") || identify) {
        QCOMPARE(Bytes(s.unit->Memory()), Bytes(memory));
    }
}

void TestEndToEndSystem::closingAbortsTheConversation_data() {
    QTest::addColumn<bool>("stop"); // the operator's answer to the question
    QTest::newRow("Afbryd og luk") << true;
    QTest::newRow("Tilbage") << false;
}

// Closing the dialog while it programs asks first. "Afbryd og luk" stops the conversation: the
// port is closed, no check follows, nothing is left talking to the unit, and the line says it
// was stopped. "Tilbage" leaves the dialog open and the programming and its check going on.
void TestEndToEndSystem::closingAbortsTheConversation() {
    QFETCH(bool, stop);

    SystemRig s;
    s.Type(kThree);
    s.answer = [stop](const QString& question) -> std::optional<bool> {
        if (question.startsWith(QStringLiteral("Dialogen taler med enheden")))
            return stop;
        return std::nullopt;
    };
    QString status;
    bool closed = false;
    bool visible = false;
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.unit->afterDtr = [&](bool raised) {
            if (raised || closed)
                return;
            closed = true;
            Soon([&dialog] { dialog.close(); });
        };
        s.Press(dialog, "ProgramLine", 1);
        status = SystemRig::Status(dialog, 1);
        visible = dialog.isVisible();
    });
    QVERIFY(closed);
    QVERIFY(!s.rig->stuck);
    QCOMPARE(s.boxes, (QStringList{Connect(1), QStringLiteral("Question: Dialogen taler med "
                                                              "enheden nu. Afbryd samtalen og "
                                                              "luk?")}));
    QCOMPARE(visible, !stop);
    QVERIFY(!s.rig->Com().PortOpen());
    QVERIFY(!s.Win().talking());
    QVERIFY(!s.rig->Bar().isVisible());
    if (!stop) {
        QCOMPARE(status, QStringLiteral("kontrolleret ✓ kl. 14:05"));
        QCOMPARE(Programmed(s.unit->Memory()), SlaveBytes(1));
        return;
    }
    QCOMPARE(status, QStringLiteral("afbrudt kl. 14:05"));
    // Stopped in the programming's DTR pulse: nothing was sent, and no check began.
    QCOMPARE(s.unit->dtr, QStringLiteral("+-"));
    QCOMPARE(s.unit->written, QByteArray());
}

// Runs a poppler tool; its standard output, or a failure.
static QByteArray RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return QByteArray("<failed>");
    }
    return process.readAllStandardOutput();
}

// "Journal…" selects a day, this run or records by hand and exports them as a commissioning
// record: a CSV file a spreadsheet reads and a PDF beside it with the same lines.
void TestEndToEndSystem::commissioningRecord() {
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty(),
             "pdftoppm is missing: scripts/install-deps test installs poppler-utils");
    SystemRig s;
    // A read from an earlier day and an earlier run.
    setup::JournalRecord old;
    old.time = QDateTime(QDate(2026, 1, 5), QTime(10, 0), QTimeZone::utc());
    old.portName = QStringLiteral("COM2");
    old.unitLine = QStringLiteral("DIN radiomodem\r\n");
    old.image = setup::CollectImage(setup::SlaveSetup({"SYD", "A01"}));
    QVERIFY(setup::Journal(s.journalFolder).Append(old).written);

    s.Type(kThree);
    s.InDialog([&](ui::SystemDialog& dialog) {
        QTest::keyClicks(support::Child<QLineEdit>(dialog, "SystemNote"), kNote);
        s.Press(dialog, "ProgramLine", 0);
        s.Swap(setup::CollectImage(setup::SlaveSetup({"VST", "A09"})));
        s.Press(dialog, "ProgramLine", 2);
    });

    QTemporaryDir out;
    const QString csvPath = out.filePath(QStringLiteral("anlaeg.csv"));
    int dayCount = -1;
    int runCount = -1;
    ui::JournalDialog::SetTestHook([&](ui::JournalDialog& dialog) {
        auto* list = support::Child<QListWidget>(dialog, "JournalList");
        list->setCurrentRow(list->count() - 1);
        QTest::mouseClick(support::Child<QPushButton>(dialog, "SelectDay"), Qt::LeftButton);
        dayCount = int(dialog.selectedRecords().size());
        QTest::mouseClick(support::Child<QPushButton>(dialog, "SelectRun"), Qt::LeftButton);
        runCount = int(dialog.selectedRecords().size());
        ui::FileDialog::SetNextFileName(csvPath);
        QTest::mouseClick(support::Child<QPushButton>(dialog, "ExportRecords"), Qt::LeftButton);
    });
    const auto unhook = qScopeGuard([] { ui::JournalDialog::SetTestHook(nullptr); });
    s.rig->Trigger(support::Child<QAction>(s.Win(), "Journal1"));

    QCOMPARE(dayCount, 1);
    // The master's programming and check; the read of the unit connected next, made sure not to
    // be the master; the slave's programming and check.
    QCOMPARE(runCount, 5);
    const QString pdfPath = out.filePath(QStringLiteral("anlaeg.pdf"));
    QCOMPARE(
        s.boxes,
        (QStringList{
            Connect(0), Connect(2),
            QStringLiteral("Box: Idriftsættelsen er gemt i %1 og %2.").arg(csvPath, pdfPath)}));

    // The CSV: a header and the five records of this run, oldest first.
    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csvFile.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines.last(), QString());
    const QStringList header = lines[0].split(QLatin1Char(';'));
    QCOMPARE(header, (QStringList{"Dato", "Tid", "Note", "Rolle", "Par", "Interval", "Handling",
                                  "Udfald", "Port", "Kontrol", "Fingeraftryk", "Simuleret"}));
    QStringList rows;
    for (int i = 1; i <= 5; ++i) {
        const QStringList f = lines[i].split(QLatin1Char(';'));
        QCOMPARE(f.size(), header.size());
        // Stamped by the window's clock, as the statuses are.
        QCOMPARE(f[0], kNow.toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(f[2], kNote);
        QVERIFY(f[8].startsWith(QStringLiteral("COM1")));
        rows << QStringList{f[3], f[4], f[5], f[6], f[7], f[9], f[10]}.join(QLatin1Char('|'));
    }
    const QString interval = QStringLiteral("0:05:00 = 1500 × 0,2 s");
    // Each record's fingerprint is that of the bytes it sent or read.
    const QString master = setup::Fingerprint(setup::CollectImage(s.Win().shownSetup()));
    const QString slave = setup::Fingerprint(*setup::SlaveImage(s.Win().shownSetup(), 2));
    const QString read = setup::Fingerprint(setup::CollectImage(setup::SlaveSetup({"VST", "A09"})));
    QCOMPARE(rows,
             (QStringList{
                 "Master|NOR/K01 NOR/K02 NOR/K03|" + interval + "|Prog.|fuldført||" + master,
                 "Master|NOR/K01 NOR/K02 NOR/K03|" + interval + "|Kontrol|fuldført|ens ✓|" + master,
                 "Slave|VST/A09||Læs|fuldført||" + read,
                 "Slave, system 2|NOR/K02||Prog.|fuldført||" + slave,
                 "Slave, system 2|NOR/K02||Kontrol|fuldført|ens ✓|" + slave,
             }));

    // The PDF renders to a page with something on it, and its text holds the same lines.
    const QString png = out.filePath(QStringLiteral("page"));
    QCOMPARE(RunTool(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"),
                      QStringLiteral("-singlefile"), pdfPath, png}),
             QByteArray());
    const QImage page(png + QStringLiteral(".png"));
    QVERIFY(!page.isNull());
    QVERIFY(page.width() > page.height()); // landscape, for the table's width
    int dark = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
    }
    QVERIFY2(dark > 500, qPrintable(QString::number(dark)));
    const QString text = QString::fromUtf8(RunTool(
        QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfPath, QStringLiteral("-")}));
    for (const QString& expected :
         {QStringLiteral("Idriftsættelse af radiomodemer"), QStringLiteral("Note: ") + kNote,
          QStringLiteral("Anlæg: NOR/K01 NOR/K02 NOR/K03"), QStringLiteral("Slave, system 2"),
          QStringLiteral("NOR/K02"), QStringLiteral("ens ✓"), QStringLiteral("Kontrol")})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" in:\n") + text));
    QVERIFY2(!text.contains(QStringLiteral("SYD/A01")), qPrintable(text));
}

// "Udskriv rapport…" asks for the technician, proposes a file name and saves the installation's
// record from the journal as the name says: a CSV file or a PDF. The name typed is proposed again;
// a cancelled question saves nothing.
void TestEndToEndSystem::printReport() {
    SystemRig s;
    s.Type(kThree);
    QTemporaryDir out;
    const QString csvPath = out.filePath(QStringLiteral("anlaeg.csv"));
    const QString pdfPath = out.filePath(QStringLiteral("anlaeg"));
    QStringList proposedNames;
    QStringList proposedTechnicians;
    ui::ReportDialog::SetTestHook([&](ui::ReportDialog& dialog) {
        auto* name = support::Child<QLineEdit>(dialog, "ReportTechnician");
        proposedTechnicians << name->text();
        if (proposedTechnicians.size() == 3) {
            QTest::mouseClick(support::Child<QPushButton>(dialog, "ReportCancel"), Qt::LeftButton);
            return;
        }
        name->clear();
        QTest::keyClicks(name, QStringLiteral("Søren Ærø"));
        QTest::mouseClick(support::Child<QPushButton>(dialog, "ReportSave"), Qt::LeftButton);
    });
    const auto unhook = qScopeGuard([] { ui::ReportDialog::SetTestHook(nullptr); });
    QString buttonText;
    s.InDialog([&](ui::SystemDialog& dialog) {
        QTest::keyClicks(support::Child<QLineEdit>(dialog, "SystemNote"), kNote);
        s.Press(dialog, "ProgramLine", 0);
        s.Swap();
        s.Press(dialog, "ProgramLine", 2);
        auto* report = support::Child<QPushButton>(dialog, "PrintReport");
        buttonText = report->text();
        ui::FileDialog::SetNextFileName(csvPath);
        s.rig->Click(report);
        proposedNames << ui::FileDialog::LastFileName();
        ui::FileDialog::SetNextFileName(pdfPath);
        s.rig->Click(report);
        // Cancelled before the file dialog, which keeps its answer unused.
        ui::FileDialog::SetNextFileName(out.filePath(QStringLiteral("never.csv")));
        s.rig->Click(report);
        ui::FileDialog::ClearNextFileName();
    });

    QCOMPARE(buttonText, QStringLiteral("Udskriv rapport…"));
    QCOMPARE(proposedTechnicians, (QStringList{QString(), "Søren Ærø", "Søren Ærø"}));
    QCOMPARE(proposedNames, QStringList{QStringLiteral("rapport-NOR-2026-05-04.pdf")});
    QCOMPARE(s.boxes,
             (QStringList{Connect(0), Connect(2),
                          QStringLiteral("Box: Rapporten er gemt i %1.").arg(csvPath),
                          QStringLiteral("Box: Rapporten er gemt i %1.pdf.").arg(pdfPath)}));
    QVERIFY(!QFile::exists(out.filePath(QStringLiteral("never.csv"))));

    QFile csvFile(csvPath);
    QVERIFY(csvFile.open(QIODevice::ReadOnly));
    const QByteArray csv = csvFile.readAll();
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    for (const QString& field :
         {QStringLiteral("Anlæg;NOR/K01 NOR/K02 NOR/K03"), QStringLiteral("Note;") + kNote,
          QStringLiteral("Tekniker;Søren Ærø"), QStringLiteral("Interval;0:05:00 = 1500 × 0,2 s")})
        QVERIFY2(lines.contains(field), qPrintable(field + "\n" + lines.join('\n')));
    const qsizetype heading = lines.indexOf(
        QStringLiteral("Enhed;Par;Fingeraftryk;Status;Tid;Port;Enhedens linje;Simuleret"));
    QVERIFY2(heading > 0, qPrintable(lines.join('\n')));
    const QString done =
        QStringLiteral(";kontrolleret ✓;\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d;COM1 \\(COM1\\);"
                       "[^;]+;nej");
    // Each unit's fingerprint: that of the setup it is programmed with.
    const setup::Setup master = s.Win().shownSetup();
    const auto slave = [&](int n) { return setup::Fingerprint(*setup::SlaveImage(master, n)); };
    const QStringList expected{"Master;NOR/K01 NOR/K02 NOR/K03;" +
                                   setup::Fingerprint(setup::CollectImage(master)) + done,
                               "System 1;NOR/K01;" + slave(1) + ";ikke gjort;;;;nej",
                               "System 2;NOR/K02;" + slave(2) + done,
                               "System 3;NOR/K03;" + slave(3) + ";ikke gjort;;;;nej"};
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(QRegularExpression("^" + expected[i] + "$")
                     .match(lines.value(heading + 1 + i))
                     .hasMatch(),
                 qPrintable(lines.value(heading + 1 + i) + " against " + expected[i]));

    const QString text = PdfPages(pdfPath + QStringLiteral(".pdf")).join(QLatin1Char('\f'));
    for (const QString& shown :
         {QStringLiteral("Idriftsættelsesrapport"), QStringLiteral("Tekniker: Søren Ærø"),
          QStringLiteral("Note: ") + kNote, QStringLiteral("System 3: NOR/K03"),
          QStringLiteral("kontrolleret ✓"), QStringLiteral("ikke gjort"),
          QStringLiteral("Bilag: forsøg")})
        QVERIFY2(text.contains(shown), qPrintable(shown + QStringLiteral(" in:\n") + text));
    QVERIFY2(!text.contains(QStringLiteral("SIMULERET")), qPrintable(text));
}

// "Gem fil…" of a line saves the image its unit is to hold, as "Gem fil" of the window would;
// nothing talks to the unit. A window in slave mode has no installation to show.
void TestEndToEndSystem::saveLineAndSlaveWindow() {
    SystemRig s;
    s.Type(kThree);
    QTemporaryDir out;
    const QString master = out.filePath(QStringLiteral("master.eep"));
    const QString slave = out.filePath(QStringLiteral("slave3"));
    s.InDialog([&](ui::SystemDialog& dialog) {
        ui::FileDialog::SetNextFileName(master);
        s.Press(dialog, "SaveLine", 0);
        ui::FileDialog::SetNextFileName(slave);
        s.Press(dialog, "SaveLine", 3);
    });
    QCOMPARE(s.boxes, QStringList());
    QCOMPARE(s.unit->dtr, QString());
    const auto content = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    };
    s.Win().CollectImage();
    QCOMPARE(content(master), Bytes(s.Win().image()));
    const QByteArray slaveFile = content(slave + QStringLiteral(".eep"));
    QCOMPARE(slaveFile.left(setup::kProgrammedBytes.last + 1),
             s.WindowSlaveImage({QStringLiteral("NOR"), QStringLiteral("K03")}));

    QTest::mouseClick(support::Child<ui::PairRadioButton>(s.Win(), "Slave"), Qt::LeftButton);
    bool opened = false;
    ui::SystemDialog::SetTestHook([&](ui::SystemDialog&) { opened = true; });
    s.rig->Trigger(support::Child<QAction>(s.Win(), "System1"));
    QVERIFY(!opened);
    QCOMPARE(s.boxes, QStringList{QStringLiteral("Box: Anlægget udgår fra en master: vælg Master "
                                                 "i vinduet og skriv systemerne ind.")});
}

// The dialog keeps to what it was opened with. The window changed under the open dialog (another
// pair in row 2, another interval, a fourth row, another port) changes nothing the dialog shows
// or programs: the units get the images of the installation it opened with, over its port.
void TestEndToEndSystem::dialogKeepsToItsOpening() {
    SystemRig s;
    s.Type(kThree);
    s.Win().CollectImage();
    const QByteArray masterImage = Programmed(s.Win().image());

    QList<QByteArray> held;
    QStringList statuses;
    QString pair2;
    s.InDialog([&](ui::SystemDialog& dialog) {
        support::SlaveId(s.Win(), 2)->clear();
        QTest::keyClicks(support::SlaveId(s.Win(), 2), QStringLiteral("X99"));
        support::Child<QComboBox>(s.Win(), "MinB")->setCurrentIndex(7);
        s.rig->Click(support::Child<QPushButton>(s.Win(), "AddSys"));
        support::Child<QAction>(s.Win(), "COM2")->trigger();
        QCOMPARE(s.Win().PortName(), QStringLiteral("COM2"));

        QCOMPARE(dialog.lineCount(), 4);
        pair2 = support::Child<QTableWidget>(dialog, "SystemTable")->item(2, 2)->text();
        for (const int line : {0, 2}) {
            s.Swap();
            s.Press(dialog, "ProgramLine", line);
            held << Programmed(s.unit->Memory());
            statuses << SystemRig::Status(dialog, line);
        }
    });

    QCOMPARE(s.boxes, (QStringList{Connect(0), Connect(2)}));
    QCOMPARE(pair2, QStringLiteral("K02"));
    QCOMPARE(held.at(0), masterImage);
    QCOMPARE(held.at(1), s.WindowSlaveImage({QStringLiteral("NOR"), QStringLiteral("K02")}));
    QCOMPARE(statuses, QStringList(2, QStringLiteral("kontrolleret ✓ kl. 14:05")));
    QStringList opened = s.unit->opened;
    opened.removeDuplicates();
    QCOMPARE(opened, QStringList{QStringLiteral("COM1")});
}

// The dialog's conversations are shown as the window's own, by the same owner: the unit's line
// goes to the window's Label9, and a journal that cannot be written, said once after the window's
// read, is not said again after the dialog's programming.
void TestEndToEndSystem::conversationsShownAsTheWindowsOwn() {
    SystemRig s;
    QTemporaryDir dir;
    QFile plain(dir.filePath(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    s.Win().setJournalFolder(plain.fileName() + QStringLiteral("/journal"));

    s.rig->Click(support::Child<QPushButton>(s.Win(), "ReadUnit"));
    QCOMPARE(s.boxes.size(), 1);
    QVERIFY2(s.boxes.at(0).startsWith(QStringLiteral("Box: Journalen kunne ikke skrives i ")),
             qPrintable(s.boxes.at(0)));
    s.boxes.clear();
    s.Win().showSetup({setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}}, 0, 5, 0});

    s.unit->options.line = "DIN radiomodem 7\r\n";
    QString status;
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.Press(dialog, "ProgramLine", 1);
        status = SystemRig::Status(dialog, 1);
    });

    QCOMPARE(s.boxes, QStringList{QStringLiteral("Question: Tilslut slaven for system 1 (MASTER "
                                                 "ID NOR, SLAVE ID K01), og tryk Fortsæt.")});
    QCOMPARE(status, QStringLiteral("kontrolleret ✓ kl. 14:05"));
    QCOMPARE(support::Child<QLabel>(s.Win(), "Label9")->text(),
             QStringLiteral("DIN radiomodem 7\r\n"));
}

void TestEndToEndSystem::progressWindowInFrontOfTheDialog_data() {
    QTest::addColumn<QString>("button");  // the line's button that starts the conversation
    QTest::addColumn<bool>("keys");       // Alt+A where the keyboard is, instead of a click
    QTest::addColumn<QString>("talking"); // the line's status while it runs

    QTest::newRow("programming, Afbryd clicked") << "ProgramLine" << false << "programmeres …";
    QTest::newRow("programming, Alt+A") << "ProgramLine" << true << "programmeres …";
    QTest::newRow("check, Afbryd clicked") << "CheckLine" << false << "kontrolleres …";
}

// The dialog runs modally, as the program runs it. The progress window of its conversation is
// its own: it has the keyboard while the unit is waited for, "Afbryd" and Alt+A stop the
// conversation there as they do from the main window, and the line says that it talks.
void TestEndToEndSystem::progressWindowInFrontOfTheDialog() {
    QFETCH(QString, button);
    QFETCH(bool, keys);
    QFETCH(QString, talking);

    SystemRig s;
    s.Type(kThree);
    // Only the abort ends the conversation, as with a unit not yet switched off and on and a
    // technician who does not wait for the silence limit.
    s.unit->options.silent = true;
    s.Win().setDialogSilence(std::nullopt);
    QString during;
    QWidget* active = nullptr;
    bool aborted = false;
    QString status;
    s.InDialog(
        [&](ui::SystemDialog& dialog) {
            s.InNextWait([&] {
                during = SystemRig::Status(dialog, 2);
                active = QApplication::activeWindow();
                if (keys) {
                    QWidget* focus = QApplication::focusWidget();
                    if (focus != nullptr)
                        QTest::keyClick(focus, Qt::Key_A, Qt::AltModifier);
                } else {
                    QTest::mouseClick(support::Child<QPushButton>(s.rig->Bar(), "Panik"),
                                      Qt::LeftButton);
                }
                aborted = true;
            });
            s.Press(dialog, button.toLatin1().constData(), 2);
            status = SystemRig::Status(dialog, 2);
        },
        true);

    QVERIFY(aborted);
    QVERIFY(!s.rig->stuck);
    QCOMPARE(during, talking);
    QCOMPARE(active, static_cast<QWidget*>(&s.rig->Bar()));
    // A programming stopped before any block: aborted; a stopped check changed nothing.
    QCOMPARE(status, button == QLatin1String("CheckLine") ? QStringLiteral("ikke endnu")
                                                          : QStringLiteral("afbrudt kl. 14:05"));
    // Stopped while the unit's line was awaited: nothing reached the unit, and no check followed.
    QCOMPARE(s.unit->written, QByteArray());
    QCOMPARE(s.unit->dtr, QStringLiteral("+-"));
    QVERIFY(!s.rig->Bar().isVisible());
    QVERIFY(!s.rig->Com().PortOpen());
    // The progress window is the designed window of its own again once the dialog is gone.
    QCOMPARE(s.rig->Bar().parentWidget(), nullptr);
    QVERIFY(s.rig->Bar().isWindow());
}

// Two lines that are to hold the same pair (the master repeats NOR/K02) keep statuses of their
// own: system 2 programmed and checked, stopped later, leaves system 4 "ikke endnu"; and the
// unit system 2 was programmed on is not taken for system 4's without the operator saying so.
void TestEndToEndSystem::statusBelongsToTheLine() {
    SystemRig s;
    s.Type({{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}, {"NOR", "K02"}});
    QStringList after;
    s.answer = [](const QString& question) -> std::optional<bool> {
        if (question.startsWith(QStringLiteral("Enheden holder allerede")))
            return false;
        return std::nullopt;
    };
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.Press(dialog, "ProgramLine", 2);
        after << SystemRig::Status(dialog, 2) + QStringLiteral(" | ") +
                     SystemRig::Status(dialog, 4);
        s.Press(dialog, "ProgramLine", 4);
        after << SystemRig::Status(dialog, 2) + QStringLiteral(" | ") +
                     SystemRig::Status(dialog, 4);
        // The unit is read first (the installation has a unit on record), then stopped in its
        // programming's wait for the unit's line.
        auto drops = std::make_shared<int>(0);
        ui::TBar* bar = &s.rig->Bar();
        s.unit->afterDtr = [drops, bar](bool raised) {
            if (!raised && ++*drops == 2)
                Soon([bar] {
                    QTest::mouseClick(support::Child<QPushButton>(*bar, "Panik"), Qt::LeftButton);
                });
        };
        s.Press(dialog, "ProgramLine", 2);
        after << SystemRig::Status(dialog, 2) + QStringLiteral(" | ") +
                     SystemRig::Status(dialog, 4);
    });

    QVERIFY(!s.rig->stuck);
    QCOMPARE(after, (QStringList{"kontrolleret ✓ kl. 14:05 | ikke endnu",
                                 "kontrolleret ✓ kl. 14:05 | ikke endnu",
                                 "afbrudt kl. 14:05 | ikke endnu"}));
    QVERIFY2(s.boxes.contains(QStringLiteral(
                 "Question: Enheden holder allerede opsætningen for System 2 (NOR/K02), som er "
                 "programmeret.\n\nOverskriv den med System 4 (NOR/K02)?")),
             qPrintable(s.boxes.join(QLatin1Char('\n'))));
}

void TestEndToEndSystem::unitAskedForByName_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("question");
    QTest::newRow("the master") << 0 << "Tilslut masteren (3 systemer), og tryk Fortsæt.";
    QTest::newRow("system 2")
        << 2 << "Tilslut slaven for system 2 (MASTER ID NOR, SLAVE ID K02), og tryk Fortsæt.";
}

// Before a unit is programmed the operator is asked to connect it by name; "Tilbage" leaves the
// unit alone.
void TestEndToEndSystem::unitAskedForByName() {
    QFETCH(int, line);
    QFETCH(QString, question);

    SystemRig s;
    s.Type(kThree);
    s.goOn = false;
    const SimUnit::MemoryBytes memory = s.unit->Memory();
    QString status;
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.Press(dialog, "ProgramLine", line);
        status = SystemRig::Status(dialog, line);
    });
    QCOMPARE(s.boxes, QStringList{QStringLiteral("Question: ") + question});
    QCOMPARE(s.unit->dtr, QString());
    QCOMPARE(Bytes(s.unit->Memory()), Bytes(memory));
    QCOMPARE(status, QStringLiteral("ikke endnu"));
}

void TestEndToEndSystem::finishedUnitNotOverwrittenUnasked_data() {
    QTest::addColumn<bool>("overwrite"); // the operator's answer

    QTest::newRow("Tilbage") << false;
    QTest::newRow("Overskriv") << true;
}

// System 1's unit programmed and checked, and still connected when system 2 is programmed, as
// when a change of cable is forgotten: the unit is read first, and the operator is told that it
// is system 1's. "Tilbage" leaves it as it is; "Overskriv" programs it, and system 1 no longer
// claims its check, in this run nor, from the journal, in the next.
void TestEndToEndSystem::finishedUnitNotOverwrittenUnasked() {
    QFETCH(bool, overwrite);

    QTemporaryDir journal;
    const QStringList expected = overwrite
                                     ? QStringList{"System 1|NOR|K01||overskrevet kl. 14:05",
                                                   "System 2|NOR|K02||kontrolleret ✓ kl. 14:05"}
                                     : QStringList{"System 1|NOR|K01||kontrolleret ✓ kl. 14:05",
                                                   "System 2|NOR|K02||ikke endnu"};
    {
        SystemRig s(journal.path());
        s.Type(kThree);
        s.answer = [overwrite](const QString& question) -> std::optional<bool> {
            if (question.startsWith(QStringLiteral("Enheden holder allerede")))
                return overwrite;
            return std::nullopt;
        };
        QStringList lines;
        QString dtr;
        QString outcome;
        s.InDialog([&](ui::SystemDialog& dialog) {
            s.Swap();
            s.Press(dialog, "ProgramLine", 1);
            s.unit->dtr.clear();
            s.Press(dialog, "ProgramLine", 2);
            dtr = s.unit->dtr;
            outcome = SystemRig::Outcome(dialog);
            lines << SystemRig::Line(dialog, 1) << SystemRig::Line(dialog, 2);
        });

        QCOMPARE(s.boxes, (QStringList{Connect(1), Connect(2),
                                       QStringLiteral("Question: Enheden holder allerede "
                                                      "opsætningen for System 1 (NOR/K01), som er "
                                                      "programmeret.\n\nOverskriv den med System "
                                                      "2 (NOR/K02)?")}));
        QCOMPARE(lines, expected);
        QCOMPARE(Programmed(s.unit->Memory()), SlaveBytes(overwrite ? 2 : 1));
        QCOMPARE(dtr, overwrite ? QStringLiteral("+-++-++-+") : QStringLiteral("+-+"));
        if (!overwrite)
            QCOMPARE(outcome,
                     QStringLiteral("Intet er programmeret: enheden er ikke overskrevet."));

        // The read is a record of its own, of the installation; the programming keeps what the
        // unit held before it.
        const auto records = setup::Journal(journal.path()).Read().records;
        const setup::JournalRecord& read = records[overwrite ? 2 : 0];
        QCOMPARE(read.action, setup::JournalAction::Read);
        QCOMPARE(read.details.installation, kInstallation);
        QCOMPARE(Programmed(*read.image), SlaveBytes(1));
        if (overwrite) {
            QCOMPARE(records[1].action, setup::JournalAction::Program);
            QCOMPARE(records[1].details.held, SlaveBytes(1));
        }
    }

    // The next run of the program has only the journal to go by.
    SystemRig next(journal.path());
    next.Type(kThree);
    QStringList lines;
    next.InDialog([&](ui::SystemDialog& dialog) {
        lines << SystemRig::Line(dialog, 1) << SystemRig::Line(dialog, 2);
    });
    QCOMPARE(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // The journal's times are the clock's of the run; only the state is the same.
        const QString state =
            expected[i].section(QLatin1Char('|'), 4).section(QStringLiteral(" kl."), 0, 0);
        QVERIFY2(lines[i].section(QLatin1Char('|'), 4).startsWith(state), qPrintable(lines[i]));
    }
}

// The statuses of an earlier day come from the journal: each line's last record of exactly that
// unit of this installation, with its date; this run's own statuses take over where they are.
void TestEndToEndSystem::statusesFromTheJournal() {
    QTemporaryDir journal;
    const setup::Setup trial{
        setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}, 0, 5, 0};
    const auto plan = setup::CommissioningPlan::ForShown(trial);
    const auto record = [&](int line, setup::JournalAction action, const QDateTime& time,
                            setup::JournalEnding ending, std::optional<bool> equal,
                            bool simulated = false) {
        setup::JournalRecord r;
        r.time = time;
        r.portName = QStringLiteral("COM1");
        r.action = action;
        r.ending = ending;
        r.details = plan.DetailsFor(plan.Units()[std::size_t(line)], kNote);
        r.details.checkEqual = equal;
        r.details.simulated = simulated;
        r.image = plan.Units()[std::size_t(line)].image;
        if (equal == false)
            (*r.image)[20] ^= 0x01;
        QVERIFY(setup::Journal(journal.path()).Append(r).written);
    };
    using setup::JournalAction;
    using setup::JournalEnding;
    const QDateTime earlier(QDate(2026, 4, 16), QTime(14, 30));
    record(0, JournalAction::Program, earlier, JournalEnding::Complete, std::nullopt);
    record(0, JournalAction::Check, earlier.addSecs(120), JournalEnding::Complete, true);
    record(1, JournalAction::Program, earlier.addSecs(600), JournalEnding::Complete, std::nullopt);
    record(1, JournalAction::Check, earlier.addSecs(660), JournalEnding::Complete, false);
    record(2, JournalAction::Program, earlier.addSecs(1200), JournalEnding::Aborted, std::nullopt);
    // A trial against the simulated unit says nothing of the real one this window talks to.
    record(2, JournalAction::Check, earlier.addSecs(1300), JournalEnding::Complete, true, true);
    record(3, JournalAction::Check, QDateTime(QDate(2025, 12, 16), QTime(9, 3)),
           JournalEnding::Complete, true);

    SystemRig s(journal.path());
    s.Type(kThree);
    QStringList before;
    QStringList after;
    s.InDialog([&](ui::SystemDialog& dialog) {
        for (int line = 0; line < 4; ++line)
            before << SystemRig::Status(dialog, line);
        s.Swap();
        s.Press(dialog, "ProgramLine", 2);
        for (int line = 0; line < 4; ++line)
            after << SystemRig::Status(dialog, line);
    });
    QCOMPARE(before, (QStringList{"kontrolleret ✓ 16-04 14:32", "forskel ✗ 16-04 14:41",
                                  "afbrudt 16-04 14:50", "kontrolleret ✓ 16-12-2025 09:03"}));
    QCOMPARE(after, (QStringList{"kontrolleret ✓ 16-04 14:32", "forskel ✗ 16-04 14:41",
                                 "kontrolleret ✓ kl. 14:05", "kontrolleret ✓ 16-12-2025 09:03"}));
}

void TestEndToEndSystem::warningsGoBackOnReturnAndEscape_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

// The warnings before a programming, in the real question box: neither Return nor Escape goes
// on, and the box's text can be selected and copied.
void TestEndToEndSystem::warningsGoBackOnReturnAndEscape() {
    QFETCH(int, key);

    SystemRig s;
    s.Type({{"NOR", "K01"}, {"NOR", ""}, {"NOR", "K03"}});
    ui::MessageBox::SetRecorder(nullptr);
    QString shown;
    QString copied;
    int boxes = 0;
    const BoxWatcher watcher([&](QMessageBox& box) {
        ++boxes;
        shown = box.text();
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            label->setSelection(0, int(label->text().size()));
            QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
            copied = QApplication::clipboard()->text();
        }
        // Where the keyboard is: on the button that is the box's default.
        QTest::keyClick(&box, Qt::Key(key));
    });
    s.InDialog([&](ui::SystemDialog& dialog) { s.Press(dialog, "ProgramLine", 0); });
    QCOMPARE(boxes, 1);
    QVERIFY2(shown.contains(QStringLiteral("Række 2 sendes ikke: SLAVE ID er tom.")),
             qPrintable(shown));
    QCOMPARE(copied, shown);
    QCOMPARE(s.unit->dtr, QString());
    QCOMPARE(s.unit->written, QByteArray());
}

// On a screen of 800 x 600 the list shows every line of ten systems and the comparison every
// row of a master with three; a comparison too long for the screen shows its first difference.
void TestEndToEndSystem::wholeListAndComparisonInView() {
    const auto inView = [](QTableWidget* table, int row) {
        const QRect cell = table->visualItemRect(table->item(row, 0));
        return table->viewport()->rect().contains(cell);
    };
    const auto allInView = [&](QTableWidget* table) {
        for (int row = 0; row < table->rowCount(); ++row) {
            if (!inView(table, row))
                return false;
        }
        return true;
    };

    SystemRig s;
    s.Type(kThree);
    bool list = false;
    bool comparison = false;
    int rows = 0;
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.Press(dialog, "ProgramLine", 0);
        QApplication::processEvents();
        auto* view = support::Child<ui::ComparisonView>(dialog, "SystemComparison");
        rows = view->rowCount();
        list = allInView(support::Child<QTableWidget>(dialog, "SystemTable"));
        comparison = allInView(view);
    });
    QCOMPARE(rows, 9);
    QVERIFY(list);
    QVERIFY(comparison);

    // Ten systems; the unit holds the master but for system 10's SLAVE ID.
    SystemRig ten;
    QList<QPair<QString, QString>> systems;
    for (int n = 1; n <= 10; ++n)
        systems << qMakePair(QStringLiteral("NOR"),
                             QStringLiteral("K%1").arg(n, 2, 10, QLatin1Char('0')));
    ten.Type(systems);
    ten.Win().CollectImage();
    SimUnit::MemoryBytes unit = ten.Win().image();
    unit[16 + 8 * 9 + 5] = 'X';
    ten.unit->Memory() = unit;
    bool firstDifference = false;
    QString outcome;
    ten.InDialog([&](ui::SystemDialog& dialog) {
        ten.Press(dialog, "CheckLine", 0);
        outcome = SystemRig::Outcome(dialog);
        QApplication::processEvents();
        auto* view = support::Child<ui::ComparisonView>(dialog, "SystemComparison");
        list = allInView(support::Child<QTableWidget>(dialog, "SystemTable"));
        int first = -1;
        for (int row = 0; row < view->rowCount() && first < 0; ++row) {
            if (view->marked(row))
                first = row;
        }
        firstDifference = first >= 0 && inView(view, first);
        // A window manager that settles on a lower dialog after it is shown: the difference
        // stays in view. Once the operator scrolls, the view stays where he put it.
        const QSize settled = dialog.size();
        for (const int lower : {40, 80}) {
            view->setMinimumHeight(view->height() - lower);
            dialog.resize(dialog.width(), dialog.height() - lower);
            QApplication::processEvents();
            QVERIFY2(first >= 0 && inView(view, first),
                     qPrintable(QStringLiteral("%1 px lower").arg(lower)));
        }
        view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        dialog.resize(settled);
        QApplication::processEvents();
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        const QRect screen = dialog.screen()->availableGeometry();
        QVERIFY2(screen.contains(dialog.geometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                    .arg(dialog.x())
                                                                    .arg(dialog.y())
                                                                    .arg(dialog.width())
                                                                    .arg(dialog.height())));
    });
    QVERIFY(list);
    QVERIFY(firstDifference);
    // A unit that holds another setup than its line's: both fingerprints, the one it holds first.
    QVERIFY2(outcome.startsWith(
                 QStringLiteral("Fingeraftryk: enheden %1, Master skal have %2\n")
                     .arg(setup::Fingerprint(unit), setup::Fingerprint(ten.Win().image()))),
             qPrintable(outcome));
}

// The master's line names its systems and its interval, each slave's line its pair; a slave's
// comparison names its fields as the slave window does, and a master's its number of systems
// without the count's byte. "Gem fil…" proposes a name that says which unit it is.
void TestEndToEndSystem::linesComparisonsAndFileNames() {
    SystemRig s;
    s.Type(kThree);
    QStringList lines;
    QStringList labels;
    QString count;
    QStringList names;
    s.InDialog([&](ui::SystemDialog& dialog) {
        for (int line = 0; line < 4; ++line)
            lines << SystemRig::Line(dialog, line);
        auto* view = support::Child<ui::ComparisonView>(dialog, "SystemComparison");
        s.Press(dialog, "ProgramLine", 0);
        count = view->item(2, 1)->text();
        s.Swap();
        s.Press(dialog, "ProgramLine", 2);
        for (int row = 0; row < view->rowCount(); ++row)
            labels << view->item(row, 0)->text();
        for (const int line : {0, 2}) {
            ui::FileDialog::SetNextFileName(QString());
            s.Press(dialog, "SaveLine", line);
            names << ui::FileDialog::LastFileName();
        }
    });
    QCOMPARE(lines, (QStringList{"Master (3 systemer)|||0:05:00|ikke endnu",
                                 "System 1|NOR|K01||ikke endnu", "System 2|NOR|K02||ikke endnu",
                                 "System 3|NOR|K03||ikke endnu"}));
    QCOMPARE(count, QStringLiteral("3"));
    QCOMPARE(labels, (QStringList{"Mode", "Tid mellem tvangsuds.", "Antal systemer", "MASTER ID",
                                  "SLAVE ID"}));
    QCOMPARE(names, (QStringList{"NOR-master.eep", "NOR-K02-slave.eep"}));
}

// One "Tilføj System" too many leaves an empty row: the master's check from the dialog finds no
// difference and says why the row was not sent; a row with one ID is still one.
void TestEndToEndSystem::emptyRowIsNoDifference() {
    for (const bool oneId : {false, true}) {
        SystemRig s;
        s.Type({{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}, {oneId ? "NOR" : "", ""}});
        QString status;
        QStringList notes;
        s.InDialog([&](ui::SystemDialog& dialog) {
            s.Press(dialog, "ProgramLine", 0);
            status = SystemRig::Status(dialog, 0);
            notes =
                support::Child<ui::ComparisonView>(dialog, "SystemComparison")->comparison().notes;
        });
        QCOMPARE(status, oneId ? QStringLiteral("forskel ✗ kl. 14:05")
                               : QStringLiteral("kontrolleret ✓ kl. 14:05"));
        QCOMPARE(notes, QStringList{oneId ? QStringLiteral("Række 4 sendes ikke: SLAVE ID er tom.")
                                          : QStringLiteral("Række 4 er tom og sendes ikke.")});
    }
}

// The next morning, a new run of the program: the master is on record as programmed and checked
// and still on the cable. "Programmér" on system 3 reads the unit first and asks, "Tilbage" the
// default; going back leaves the master as it was.
void TestEndToEndSystem::readsFirstOnceAnythingIsOnRecord() {
    QTemporaryDir journal;
    {
        SystemRig yesterday(journal.path());
        yesterday.Type(kThree);
        yesterday.InDialog(
            [&](ui::SystemDialog& dialog) { yesterday.Press(dialog, "ProgramLine", 0); });
        QCOMPARE(yesterday.boxes, QStringList{Connect(0)});
    }
    SystemRig s(journal.path());
    s.Type(kThree);
    const auto plan = setup::CommissioningPlan::ForShown(s.Win().shownSetup());
    s.unit->Memory() = plan.Units()[0].image;
    s.unit->written.clear();
    s.answer = [](const QString& question) -> std::optional<bool> {
        if (question.startsWith(QStringLiteral("Enheden holder allerede")))
            return false;
        return std::nullopt;
    };
    QString status;
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.Press(dialog, "ProgramLine", 3);
        status = SystemRig::Status(dialog, 0);
    });

    QCOMPARE(s.boxes, (QStringList{Connect(3),
                                   QStringLiteral("Question: Enheden holder allerede opsætningen "
                                                  "for Master (NOR/K01 NOR/K02 NOR/K03), som er "
                                                  "programmeret.\n\nOverskriv den med System 3 "
                                                  "(NOR/K03)?")}));
    // Only the read's command reached the unit; the master is still checked.
    QCOMPARE(s.unit->written, QByteArray("1"));
    QCOMPARE(Programmed(s.unit->Memory()), Programmed(plan.Units()[0].image));
    QCOMPARE(status, QStringLiteral("kontrolleret ✓ kl. 14:05"));
}

// A record another program made after the dialog's own (the command line's replace found a
// difference): the dialog opened again shows the newest record's state, not its own run's.
void TestEndToEndSystem::statusesFollowTheNewestRecord() {
    SystemRig s;
    s.Type(kThree);
    QStringList seen;
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.Press(dialog, "ProgramLine", 1);
        seen << SystemRig::Status(dialog, 1);
    });
    const auto plan = setup::CommissioningPlan::ForShown(s.Win().shownSetup());
    setup::JournalRecord check;
    check.time = kNow.addSecs(17 * 60).toUTC();
    check.portName = QStringLiteral("/dev/ttyUSB0");
    check.action = setup::JournalAction::Check;
    check.details = plan.DetailsFor(plan.Units()[1], QString());
    check.details.checkEqual = false;
    check.image = plan.Units()[1].image;
    (*check.image)[20] ^= 0x01;
    QVERIFY(setup::Journal(s.journalFolder).Append(check).written);
    s.InDialog([&](ui::SystemDialog& dialog) { seen << SystemRig::Status(dialog, 1); });

    QCOMPARE(seen, (QStringList{"kontrolleret ✓ kl. 14:05", "forskel ✗ kl. 14:22"}));
}

// "Kontrollér etiket" reads the unit the label names on that line's own port, and the record
// carries that unit's fingerprint under the label's unit.
void TestEndToEndSystem::labelReadOnItsLinesPort() {
    SystemRig s;
    s.Type(kThree);
    const auto plan = setup::CommissioningPlan::ForShown(s.Win().shownSetup());
    s.unit->Memory() = plan.Units()[2].image;
    const QString label =
        setup::InstallationLabels(QStringLiteral("Nord"), plan, QDate(2026, 5, 4), {2})
            .front()
            .CodeText();
    QString outcome;
    s.InDialog([&](ui::SystemDialog& dialog) {
        support::Child<ui::PortChooser>(dialog, "LinePort2")->setPort(QStringLiteral("COM3"));
        QTest::keyClicks(support::Child<QLineEdit>(dialog, "LabelText"), label);
        s.rig->Click(support::Child<QPushButton>(dialog, "CheckLabel"));
        outcome = SystemRig::Outcome(dialog);
    });

    QCOMPARE(s.unit->opened, QStringList{QStringLiteral("COM3")});
    const std::vector<setup::JournalRecord> records =
        setup::Journal(s.journalFolder).Read().records;
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].portName, QStringLiteral("COM3"));
    QCOMPARE(records[0].details.checkEqual, std::optional<bool>(true));
    QVERIFY2(outcome.contains(QStringLiteral("System 2 (NOR/K02)")), qPrintable(outcome));
}

// "Afbryd" once the unit has sent its whole memory, in the check's last wait: the check ends
// quietly, with no box in the link's words, and the line keeps what the programming left.
void TestEndToEndSystem::abortAtTheEndOfACheckIsQuiet() {
    SystemRig s;
    s.Type(kThree);
    auto full = std::make_shared<bool>(false);
    auto fired = std::make_shared<bool>(false);
    auto* progress = support::Child<QProgressBar>(s.rig->Bar(), "DataProgress");
    ui::TBar* bar = &s.rig->Bar();
    // Only the check's bar reaches its end, at the 127th byte; the 128th takes it round to 0.
    QObject::connect(
        progress, &QProgressBar::valueChanged, progress, [full, fired, bar, progress](int now) {
            if (now == progress->maximum()) {
                *full = true;
            } else if (now == 0 && *full && !*fired) {
                *fired = true;
                Soon([bar] {
                    QTest::mouseClick(support::Child<QPushButton>(*bar, "Panik"), Qt::LeftButton);
                });
            }
        });
    QString status;
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.Press(dialog, "ProgramLine", 1);
        status = SystemRig::Status(dialog, 1);
    });

    QVERIFY(!s.rig->stuck);
    QVERIFY(*fired);
    QCOMPARE(s.boxes, QStringList{Connect(1)});
    QCOMPARE(status, QStringLiteral("programmeret kl. 14:05"));
}

// A unit that stops answering in the middle of a line's programming is given up after the
// silence limit, the reason in the error box, and the line says it holds a mix.
void TestEndToEndSystem::silentUnitGivenUp() {
    SystemRig s;
    s.Type(kThree);
    s.unit->options.answeredBlocks = 3;
    QString status;
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.Press(dialog, "ProgramLine", 2);
        status = SystemRig::Status(dialog, 2);
    });

    QVERIFY(!s.rig->stuck);
    QCOMPARE(s.boxes,
             (QStringList{Connect(2), QStringLiteral("Error: Enheden svarede ikke i 10 s.")}));
    QCOMPARE(status, QStringLiteral("blandet ✗ kl. 14:05"));
    const std::vector<setup::JournalRecord> records =
        setup::Journal(s.journalFolder).Read().records;
    QCOMPARE(records.front().ending, setup::JournalEnding::Failed);
    QCOMPARE(records.front().message, QStringLiteral("Enheden svarede ikke i 10 s"));
    QCOMPARE(records.front().details.blocks, std::optional<int>(3));
}

QTEST_MAIN(TestEndToEndSystem)
#include "tst_e2e_system.moc"
