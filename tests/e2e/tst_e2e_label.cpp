// A unit held against its label from "Anlæg…", driven through the real windows against the
// simulated unit on a fast clock: the label scanned into "Etiket:" (the scanner's Enter) or typed
// and checked with "Kontrollér etiket", the verdict and the line of the installation the label
// names, a text that is not one of our labels (nothing sent), "Hvilken enhed er dette?" with a
// label in the field, and what the journal keeps.

#include "link/SimUnit.h"
#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/Label.h"
#include "setup/SetupText.h"
#include "support/Bytes.h"
#include "support/Controls.h"
#include "support/ProgramRig.h"
#include "ui/MessageBox.h"
#include "ui/SystemDialog.h"
#include "ui/TDinCrtl.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using comlink::SimUnit;

namespace {

constexpr double kSpeed = 200.0;
const QDateTime kNow(QDate(2026, 5, 4), QTime(14, 5));
const QString kName = QStringLiteral("Nordhavn P3");

// The installation the window shows: three systems of NOR at 0:05:00.
setup::Setup Nor() {
    return setup::Setup{
        setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}, 0, 5, 0};
}

setup::SetupImageBytes UnitImage(int line) {
    return setup::CommissioningPlan::ForShown(Nor()).Units()[std::size_t(line)].image;
}

// The label of line (0 the master) of the installation master, as printed for it.
QString LabelOf(const QString& name, const setup::Setup& master, int line) {
    return setup::InstallationLabels(name, setup::CommissioningPlan::ForShown(master),
                                     QDate(2026, 5, 4), {line})
        .front()
        .CodeText();
}

struct LabelRig {
    comlink::TickClock unitClock{kSpeed};
    RecordingSimUnit* unit = nullptr;
    std::unique_ptr<ProgramRig> rig;
    QTemporaryDir journal;
    QStringList boxes; // every box and question, as "Kind: text"

    LabelRig() {
        auto owned = std::make_unique<RecordingSimUnit>(unitClock);
        unit = owned.get();
        app::Options options;
        options.journalFolder = journal.path();
        rig = std::make_unique<ProgramRig>(std::move(owned), kSpeed, options);
        ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
            boxes << QStringLiteral("%1: %2").arg(int(kind)).arg(text);
        });
        ui::MessageBox::SetAnswerer([](const QString&) { return true; });
        Win().setStatusClock([] { return kNow; });
        // The master NOR/K01..K03 typed as an operator would, at 0:05:00.
        for (int r = 1; r <= 3; ++r) {
            if (r > 1)
                rig->Click(support::Child<QPushButton>(Win(), "AddSys"));
            QTest::keyClicks(support::MasterId(Win(), r), QStringLiteral("NOR"));
            QTest::keyClicks(support::SlaveId(Win(), r), QStringLiteral("K0%1").arg(r));
        }
        support::Child<QComboBox>(Win(), "MinB")->setCurrentIndex(5);
    }
    ~LabelRig() {
        ui::SystemDialog::SetTestHook(nullptr);
        ui::MessageBox::SetAnswerer(nullptr);
    }

    ui::TDinCrtl& Win() { return rig->Win(); }

    void Hold(const setup::SetupImageBytes& image) {
        std::copy(image.begin(), image.end(), unit->Memory().begin());
    }

    // Opens "Anlæg…" and runs body in it as the operator would.
    void InDialog(const std::function<void(ui::SystemDialog&)>& body) {
        bool opened = false;
        ui::SystemDialog::SetTestHook([&](ui::SystemDialog& dialog) {
            opened = true;
            dialog.show();
            body(dialog);
            QTest::mouseClick(support::Child<QPushButton>(dialog, "CloseSystem"), Qt::LeftButton);
        });
        rig->Trigger(support::Child<QAction>(Win(), "System1"));
        QVERIFY(opened);
    }

    // Types text into the label's field and presses Enter after it, as a scanner does; from the
    // running event loop, as a click.
    void Scan(ui::SystemDialog& dialog, const QString& text) {
        auto* field = support::Child<QLineEdit>(dialog, "LabelText");
        field->clear();
        QTest::keyClicks(field, text);
        rig->safetyNet.start(ProgramRig::kSafetyNetMs);
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&loop, field] {
            QTest::keyClick(field, Qt::Key_Return);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        rig->safetyNet.stop();
    }

    static QString Outcome(ui::SystemDialog& dialog) {
        return support::Child<QLabel>(dialog, "SystemOutcome")->text();
    }
    static int Selected(ui::SystemDialog& dialog) {
        const auto rows =
            support::Child<QTableWidget>(dialog, "SystemTable")->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.front().row();
    }

    std::vector<setup::JournalRecord> Records() const {
        return setup::Journal(journal.path()).Read().records; // newest first
    }
};

} // namespace

class TestEndToEndLabel : public QObject {
    Q_OBJECT
private slots:
    void labelChecked_data();
    void labelChecked();
    void notALabel_data();
    void notALabel();
    void identifyWithLabel();
    void abortedLabelCheck();
};

void TestEndToEndLabel::labelChecked_data() {
    QTest::addColumn<int>("held");      // the line whose image the unit holds
    QTest::addColumn<QString>("label"); // the label's text
    QTest::addColumn<bool>("scanned");  // Enter in the field; otherwise "Kontrollér etiket"
    QTest::addColumn<bool>("equal");
    QTest::addColumn<int>("line");       // the line the label names and the dialog selects; -1 none
    QTest::addColumn<QString>("status"); // line 2's status afterwards

    QTest::newRow("equal, scanned")
        << 2 << LabelOf(kName, Nor(), 2) << true << true << 2 << "kontrolleret ✓ kl. 14:05";
    QTest::newRow("another system's slave, typed")
        << 1 << LabelOf(kName, Nor(), 2) << false << false << 2 << "ikke endnu";
    QTest::newRow("the master of another interval")
        << 0
        << LabelOf(
               kName,
               setup::Setup{
                   setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}, 0, 10, 0},
               0)
        << true << false << 0 << "ikke endnu";
    // A unit of another installation that holds exactly its own label's setup.
    const setup::Setup syd{setup::Mode::Master, {{"SYD", "A01"}}, 0, 5, 0};
    QTest::newRow("another installation's slave")
        << -1 << LabelOf(QStringLiteral("Sydhavn"), syd, 1) << true << true << -1 << "ikke endnu";
}

// The unit is read as "Hvilken enhed er dette?" reads it and held against the label: the verdict,
// what differs, the line of this installation the label names (selected), or that it is another
// installation's; the journal keeps the read as a check against the label with its verdict.
void TestEndToEndLabel::labelChecked() {
    QFETCH(int, held);
    QFETCH(QString, label);
    QFETCH(bool, scanned);
    QFETCH(bool, equal);
    QFETCH(int, line);
    QFETCH(QString, status);

    LabelRig s;
    const setup::SetupImageBytes image =
        held >= 0
            ? UnitImage(held)
            : *setup::SlaveImage(setup::Setup{setup::Mode::Master, {{"SYD", "A01"}}, 0, 5, 0}, 1);
    s.Hold(image);
    const SimUnit::MemoryBytes memory = s.unit->Memory();
    const setup::Setup shown = s.Win().shownSetup();

    QString outcome;
    int selected = -2;
    QString lineStatus;
    bool open = false;
    s.InDialog([&](ui::SystemDialog& dialog) {
        if (scanned) {
            s.Scan(dialog, label);
        } else {
            QTest::keyClicks(support::Child<QLineEdit>(dialog, "LabelText"), label);
            s.rig->Click(support::Child<QPushButton>(dialog, "CheckLabel"));
        }
        outcome = LabelRig::Outcome(dialog);
        selected = LabelRig::Selected(dialog);
        open = dialog.isVisible();
        auto* table = support::Child<QTableWidget>(dialog, "SystemTable");
        for (int c = 0; c < table->columnCount(); ++c) {
            if (table->horizontalHeaderItem(c)->text() == QStringLiteral("Status"))
                lineStatus = table->item(2, c)->text();
        }
    });

    const setup::LabelCode code = *setup::ParseLabelCode(label).value;
    const setup::LabelMatch match = setup::MatchLabel(code, image);
    QCOMPARE(match.equal, equal);
    const QString where =
        line == 0   ? QStringLiteral("Etiketten hører til linjen Master (NOR/K01 NOR/K02 NOR/K03) "
                                       "i dette anlæg.")
        : line == 2 ? QStringLiteral("Etiketten hører til linjen System 2 (NOR/K02) i dette anlæg.")
                    : QStringLiteral("Etiketten hører IKKE til dette anlæg: den angiver anlægget "
                                     "Sydhavn, og ingen af linjerne her har dens rolle og par.");
    QCOMPARE(outcome, match.text + '\n' + where);
    QCOMPARE(selected, line);
    QVERIFY(open); // the scanner's Enter does not close the dialog
    QCOMPARE(lineStatus, status);
    QCOMPARE(s.boxes, QStringList());
    QCOMPARE(s.unit->written, QByteArray("1")); // a read, nothing programmed
    QCOMPARE(Bytes(s.unit->Memory()), Bytes(memory));
    QCOMPARE(s.Win().shownSetup(), shown);

    const std::vector<setup::JournalRecord> records = s.Records();
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].action, setup::JournalAction::Check);
    QCOMPARE(records[0].details.checkEqual, std::optional<bool>(equal));
    QCOMPARE(records[0].details.label, label);
    QCOMPARE(records[0].details.system, code.system);
    QCOMPARE(records[0].details.master, code.system == 0);
    // The record is this installation's where the label names one of its lines.
    QCOMPARE(records[0].details.installation,
             line >= 0 ? setup::CommissioningPlan::ForShown(Nor()).InstallationText() : QString());
}

void TestEndToEndLabel::notALabel_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("said"); // part of the outcome
    QTest::newRow("another kind of code") << "4006381333931"
                                          << "ikke en etiket fra dinsetup";
    // A scanner typing as a US keyboard into a Danish layout: ";" comes out as "æ".
    QTest::newRow("wrong keyboard layout")
        << LabelOf(kName, Nor(), 2).replace(';', QStringLiteral("æ"))
        << "Skriver skanneren æ i stedet for ;, er den sat til et andet tastaturlayout end pc'en.";
    QTest::newRow("empty") << ""
                           << "Feltet Etiket er tomt";
}

// A text that is not one of our labels says why in the dialog, and nothing is sent: no DTR
// pulse, no byte, no record.
void TestEndToEndLabel::notALabel() {
    QFETCH(QString, text);
    QFETCH(QString, said);
    LabelRig s;
    s.Hold(UnitImage(2));

    QString outcome;
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.Scan(dialog, text);
        outcome = LabelRig::Outcome(dialog);
    });

    QVERIFY2(outcome.contains(said), qPrintable(outcome));
    QVERIFY2(outcome.endsWith(QStringLiteral(" Intet er sendt til enheden.")), qPrintable(outcome));
    QCOMPARE(s.boxes, QStringList());
    QCOMPARE(s.unit->written, QByteArray());
    QCOMPARE(s.unit->dtr, QString());
    QVERIFY(s.Records().empty());
}

// "Hvilken enhed er dette?" with a label in the field: which unit it is, then the label's
// verdict; the read goes on record as a check against the label.
void TestEndToEndLabel::identifyWithLabel() {
    LabelRig s;
    s.Hold(UnitImage(1));
    const QString label = LabelOf(kName, Nor(), 2);

    QString outcome;
    int selected = -2;
    s.InDialog([&](ui::SystemDialog& dialog) {
        QTest::keyClicks(support::Child<QLineEdit>(dialog, "LabelText"), label);
        s.rig->Click(support::Child<QPushButton>(dialog, "IdentifyUnit"));
        outcome = LabelRig::Outcome(dialog);
        selected = LabelRig::Selected(dialog);
    });

    const setup::CommissioningPlan plan = setup::CommissioningPlan::ForShown(Nor());
    const setup::LabelMatch match =
        setup::MatchLabel(*setup::ParseLabelCode(label).value, UnitImage(1));
    QVERIFY(!match.equal);
    QCOMPARE(outcome, plan.Identify(UnitImage(1)).text + QStringLiteral("\n\n") + match.text +
                          QStringLiteral("\nEtiketten hører til linjen System 2 (NOR/K02) i "
                                         "dette anlæg."));
    // The line of the unit that is there, as "Hvilken enhed er dette?" selects it.
    QCOMPARE(selected, 1);
    const std::vector<setup::JournalRecord> records = s.Records();
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].action, setup::JournalAction::Check);
    QCOMPARE(records[0].details.checkEqual, std::optional<bool>(false));
    QCOMPARE(records[0].details.label, label);
}

// "Afbryd" in the progress window in the middle of the label's read: no verdict, nothing more
// sent, the port closed, and the journal keeps the aborted check with its label.
void TestEndToEndLabel::abortedLabelCheck() {
    LabelRig s;
    s.Hold(UnitImage(2));
    const SimUnit::MemoryBytes memory = s.unit->Memory();
    const QString label = LabelOf(kName, Nor(), 2);
    bool aborted = false;
    s.rig->AtBar(40, [&] {
        aborted = s.rig->Bar().isVisible();
        QTest::mouseClick(support::Child<QPushButton>(s.rig->Bar(), "Panik"), Qt::LeftButton);
    });

    QString outcome = QStringLiteral("<not run>");
    s.InDialog([&](ui::SystemDialog& dialog) {
        s.Scan(dialog, label);
        outcome = LabelRig::Outcome(dialog);
    });

    QVERIFY(!s.rig->stuck);
    QVERIFY(aborted); // in the progress window, shown while the unit was read
    QCOMPARE(outcome, QString());
    QVERIFY(!s.rig->Bar().isVisible());
    QVERIFY(!s.rig->Com().PortOpen());
    QCOMPARE(s.unit->written, QByteArray("1"));
    QCOMPARE(Bytes(s.unit->Memory()), Bytes(memory));
    const std::vector<setup::JournalRecord> records = s.Records();
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(records[0].action, setup::JournalAction::Check);
    QCOMPARE(records[0].ending, setup::JournalEnding::Aborted);
    QCOMPARE(records[0].details.checkEqual, std::nullopt);
    QCOMPARE(records[0].details.label, label);
}

QTEST_MAIN(TestEndToEndLabel)
#include "tst_e2e_label.moc"
