// "Funktioner" → "Anlægsplan…" driven through the real main window: a plan's installations listed
// with what the journal has of them, the one chosen shown in the window and handed to the system
// dialog with the plan's note, and a plan with faults refused without touching the window.

#include "app/Program.h"
#include "setup/Installation.h"
#include "setup/InstallationPlan.h"
#include "setup/Journal.h"
#include "setup/SetupImage.h"
#include "setup/SetupText.h"
#include "support/Bytes.h"
#include "support/Controls.h"
#include "ui/FileDialog.h"
#include "ui/LabelDialog.h"
#include "ui/MessageBox.h"
#include "ui/PlanDialog.h"
#include "ui/SystemDialog.h"
#include "ui/TDinCrtl.h"

#include "support/FakeDevice.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Two installations as a Danish spreadsheet saves them, their lines mixed: Pumpehus without note
// or interval; Station 7's two systems with a note each and ten minutes.
const QByteArray kPlan = QByteArrayLiteral("\xEF\xBB\xBF"
                                           "Anlæg;Note;MASTER ID;SLAVE ID;Interval\r\n"
                                           "Pumpehus;;SYD;A01;\r\n"
                                           "Station 7;Tavle 2;NOR;K01;0:10:00\r\n"
                                           "Pumpehus;;SYD;A02;\r\n"
                                           "Station 7;Tavle 3;NOR;K02;0:10:00\r\n");

// Station 7's master as the window shows it: its two rows, 0 h 10 min 0 s.
setup::Setup Station7() {
    return {setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}}, 0, 10, 0};
}

QDateTime Utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// Rows of the plan window's table as "Anlæg|Note|Systemer|Interval|I journalen".
QStringList Rows(const QTableWidget& table) {
    QStringList rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table.columnCount(); ++c)
            cells << table.item(r, c)->text();
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

class TestPlanWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<app::Program> program_;
    QStringList errors_;
    int systemOpenings_ = 0;

    ui::TDinCrtl& Win() { return program_->DinCrtl(); }
    QString Path(const QString& name) const { return dir_->filePath(name); }
    QString JournalFolder() const { return Path(QStringLiteral("journal")); }

    void Start(bool simulate) {
        app::Options options;
        options.journalFolder = JournalFolder();
        options.simulate = simulate;
        program_ = simulate
                       ? std::make_unique<app::Program>(options)
                       : std::make_unique<app::Program>(options, std::make_unique<FakeDevice>());
        Win().setStartDir(dir_->path());
        Win().show();
    }

    QString WritePlan(const QByteArray& bytes) {
        const QString path = Path(QStringLiteral("plan.csv"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the plan");
        return path;
    }

    // Unsaved work in the window: ABC/DEF typed into its row.
    void TypeOneSystem() {
        QTest::keyClicks(support::MasterId(Win(), 1), QStringLiteral("ABC"));
        QTest::keyClicks(support::SlaveId(Win(), 1), QStringLiteral("DEF"));
    }

    void OpenPlan(const QString& path) {
        ui::FileDialog::SetNextFileName(path);
        support::Child<QAction>(Win(), "InstallationPlan1")->trigger();
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        errors_.clear();
        systemOpenings_ = 0;
        ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
            if (kind == ui::MessageBox::Kind::Error)
                errors_ << text;
        });
    }

    void cleanup() {
        ui::FileDialog::ClearNextFileName();
        ui::PlanDialog::SetTestHook(nullptr);
        ui::SystemDialog::SetTestHook(nullptr);
        program_.reset();
        ui::MessageBox::SetRecorder(nullptr);
    }

    void listsInstallationsWithTheJournal_data() {
        QTest::addColumn<bool>("simulate");
        QTest::addColumn<QString>("station7");
        // A check of the simulated unit says nothing of a real one.
        QTest::newRow("real port") << false << "2 af 3 enheder kontrolleret";
        QTest::newRow("simulated unit") << true << "3 af 3 enheder kontrolleret";
    }

    // Each installation's line, its progress by the journal's rule: Station 7's master and first
    // slave checked, its second slave programmed on a real unit and checked on the simulated one.
    void listsInstallationsWithTheJournal() {
        QFETCH(bool, simulate);
        QFETCH(QString, station7);
        const setup::CommissioningPlan plan =
            setup::CommissioningPlan::ForImage(setup::CollectImage(Station7()));
        const setup::Journal journal(JournalFolder());
        int minute = 0;
        const auto record = [&](int unit, setup::JournalAction action, bool simulated) {
            const setup::PlannedUnit& planned = plan.Units()[std::size_t(unit)];
            setup::JournalRecord r;
            r.time = Utc("2026-01-05T10:00:00Z").addSecs(60 * minute++);
            r.portName = QStringLiteral("COM1");
            r.action = action;
            r.image = planned.image;
            r.details = plan.DetailsFor(planned, QStringLiteral("Tavle 2"));
            r.details.simulated = simulated;
            if (action == setup::JournalAction::Check)
                r.details.checkEqual = true;
            QVERIFY(journal.Append(r).written);
        };
        record(0, setup::JournalAction::Program, false);
        record(0, setup::JournalAction::Check, false);
        record(1, setup::JournalAction::Check, false);
        record(2, setup::JournalAction::Program, false);
        record(2, setup::JournalAction::Check, true);
        Start(simulate);

        QStringList rows;
        QString file;
        bool noteShown = true;
        ui::PlanDialog::SetTestHook([&](ui::PlanDialog& dialog) {
            rows = Rows(*support::Child<QTableWidget>(dialog, "PlanTable"));
            file = support::Child<QLabel>(dialog, "PlanFile")->text();
            noteShown = !support::Child<QLabel>(dialog, "PlanJournalNote")->isHidden();
        });
        const QString path = WritePlan(kPlan);
        OpenPlan(path);

        QCOMPARE(errors_, QStringList());
        QCOMPARE(ui::FileDialog::LastFilter(),
                 QStringLiteral("Anlægsplaner (*.csv);;Alle filer (*)"));
        QCOMPARE(file, QStringLiteral("Plan: %1").arg(QDir::toNativeSeparators(path)));
        QVERIFY(!noteShown);
        QCOMPARE(rows, (QStringList{"Pumpehus||2|0:05:00|0 af 3 enheder kontrolleret",
                                    "Station 7|Tavle 2; Tavle 3|2|0:10:00|" + station7}));
        // Closed without a choice: nothing opens and the window is as it was.
        QCOMPARE(Win().RowCount(), 1);
        QCOMPARE(support::MasterId(Win(), 1)->text(), QString());
    }

    void choosingShowsTheMasterAndOpensTheSystemDialog_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Vælg") << "button";
        QTest::newRow("Return") << "return";
        QTest::newRow("double-click") << "double-click";
        QTest::newRow("Luk") << "close";
    }

    // The installation chosen replaces unsaved work as "Læs fil" does: the window shows its
    // master, the setup image is the bytes new master makes of it, and the system dialog opens
    // on it with the plan's note. Closed instead, nothing changes.
    void choosingShowsTheMasterAndOpensTheSystemDialog() {
        QFETCH(QString, how);
        Start(false);
        TypeOneSystem();
        const setup::SetupImageBytes before = Win().image();

        QString note;
        QString labelName;
        QStringList units;
        QStringList fingerprints;
        ui::SystemDialog::SetTestHook([&](ui::SystemDialog& dialog) {
            ++systemOpenings_;
            note = support::Child<QLineEdit>(dialog, "SystemNote")->text();
            // The labels are named after the plan's installation, not its note.
            ui::LabelDialog::SetTestHook([&](ui::LabelDialog& labels) {
                labelName = support::Child<QLineEdit>(labels, "LabelName")->text();
                labels.reject();
            });
            QTest::mouseClick(support::Child<QPushButton>(dialog, "PrintLabels"), Qt::LeftButton);
            ui::LabelDialog::SetTestHook(nullptr);
            auto* table = support::Child<QTableWidget>(dialog, "SystemTable");
            for (int r = 0; r < table->rowCount(); ++r) {
                units << table->item(r, 0)->text() + QLatin1Char('|') + table->item(r, 1)->text() +
                             QLatin1Char('|') + table->item(r, 2)->text() + QLatin1Char('|') +
                             table->item(r, 3)->text();
                for (int c = 0; c < table->columnCount(); ++c) {
                    if (table->horizontalHeaderItem(c)->text() == QStringLiteral("Fingeraftryk"))
                        fingerprints << table->item(r, c)->text();
                }
            }
        });
        ui::PlanDialog::SetTestHook([&](ui::PlanDialog& dialog) {
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            auto* table = support::Child<QTableWidget>(dialog, "PlanTable");
            QCOMPARE(table->rowCount(), 2);
            // Station 7: not the first, which is selected when the window opens.
            table->selectRow(1);
            if (how == QLatin1String("button")) {
                QTest::mouseClick(support::Child<QPushButton>(dialog, "ChooseInstallation"),
                                  Qt::LeftButton);
            } else if (how == QLatin1String("return")) {
                QTest::keyClick(table, Qt::Key_Return);
            } else if (how == QLatin1String("double-click")) {
                const QPoint at = table->visualItemRect(table->item(1, 1)).center();
                // A double-click as the platform delivers it: a press and release, then the
                // double-click on the same cell.
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
                QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
            } else {
                QTest::mouseClick(support::Child<QPushButton>(dialog, "ClosePlan"), Qt::LeftButton);
            }
            if (dialog.isVisible())
                dialog.reject();
        });
        OpenPlan(WritePlan(kPlan));

        QCOMPARE(errors_, QStringList());
        if (how == QLatin1String("close")) {
            QCOMPARE(systemOpenings_, 0);
            QCOMPARE(support::MasterId(Win(), 1)->text(), QStringLiteral("ABC"));
            QCOMPARE(Bytes(Win().image()), Bytes(before));
            return;
        }
        QCOMPARE(systemOpenings_, 1);
        // The window's fields show Station 7's master.
        QCOMPARE(Win().shownSetup(), Station7());
        QCOMPARE(Win().RowCount(), 2);
        QCOMPARE(support::MasterId(Win(), 1)->text(), QStringLiteral("NOR"));
        QCOMPARE(support::SlaveId(Win(), 1)->text(), QStringLiteral("K01"));
        QCOMPARE(support::MasterId(Win(), 2)->text(), QStringLiteral("NOR"));
        QCOMPARE(support::SlaveId(Win(), 2)->text(), QStringLiteral("K02"));
        QCOMPARE(support::Child<QComboBox>(Win(), "HourB")->currentText(), QStringLiteral("0"));
        QCOMPARE(support::Child<QComboBox>(Win(), "MinB")->currentText(), QStringLiteral("10"));
        QCOMPARE(support::Child<QComboBox>(Win(), "SekB")->currentText(), QStringLiteral("0"));
        const setup::SetupImageBytes master = setup::CollectImage(Station7());
        QCOMPARE(Bytes(Win().image()), Bytes(master));
        // The dialog opened on that master, with the plan's note.
        QCOMPARE(note, QStringLiteral("Tavle 2; Tavle 3"));
        QCOMPARE(labelName, QStringLiteral("Station 7"));
        QCOMPARE(units, (QStringList{"Master (2 systemer)|||0:10:00", "System 1|NOR|K01|",
                                     "System 2|NOR|K02|"}));
        QCOMPARE(fingerprints,
                 (QStringList{setup::Fingerprint(master),
                              setup::Fingerprint(*setup::SlaveImage(Station7(), 1)),
                              setup::Fingerprint(*setup::SlaveImage(Station7(), 2))}));
    }

    // A journal that cannot be read: the installations are listed all the same, and the window
    // says why it shows nothing of what was done instead of showing "0 af 3".
    void unreadableJournal() {
        QVERIFY(QDir().mkpath(JournalFolder() + QStringLiteral("/journal.jsonl")));
        Start(false);
        QStringList rows;
        QString note;
        bool noteShown = false;
        ui::PlanDialog::SetTestHook([&](ui::PlanDialog& dialog) {
            rows = Rows(*support::Child<QTableWidget>(dialog, "PlanTable"));
            auto* label = support::Child<QLabel>(dialog, "PlanJournalNote");
            note = label->text();
            noteShown = !label->isHidden();
        });
        OpenPlan(WritePlan(kPlan));

        QCOMPARE(errors_, QStringList());
        QCOMPARE(rows,
                 (QStringList{"Pumpehus||2|0:05:00|", "Station 7|Tavle 2; Tavle 3|2|0:10:00|"}));
        QVERIFY(noteShown);
        QVERIFY2(note.startsWith(QStringLiteral("Journalen %1 kan ikke læses: ")
                                     .arg(QDir::toNativeSeparators(
                                         JournalFolder() + QStringLiteral("/journal.jsonl")))),
                 qPrintable(note));
        QVERIFY2(note.endsWith(QStringLiteral(" Planen viser ikke, hvad der er gjort.")),
                 qPrintable(note));
    }

    void faultyPlanChangesNothing_data() {
        QTest::addColumn<QByteArray>("plan");   // empty: no file at all
        QTest::addColumn<QStringList>("where"); // "Linje L, kolonne C" of each fault, in order
        QTest::newRow("two faults")
            << QByteArrayLiteral("Anlæg;Note;MASTER ID;SLAVE ID;Interval\r\n"
                                 "Station 7;;NOR;K01;0:10:00\r\n"
                                 "Station 7;;NO;K02;0:10:00\r\n"
                                 "Pumpehus;;SYD;A01;9:99:99\r\n")
            << QStringList{"Linje 3, kolonne 3", "Linje 4, kolonne 5"};
        QTest::newRow("missing file") << QByteArray() << QStringList();
    }

    // A plan with faults is refused in one error box that gives each fault at its line and
    // column; nothing is listed, nothing opens, and the window keeps the work typed into it.
    void faultyPlanChangesNothing() {
        QFETCH(QByteArray, plan);
        QFETCH(QStringList, where);
        Start(false);
        TypeOneSystem();
        const setup::Setup shown = Win().shownSetup();
        const setup::SetupImageBytes image = Win().image();
        bool listed = false;
        ui::PlanDialog::SetTestHook([&](ui::PlanDialog&) { listed = true; });
        ui::SystemDialog::SetTestHook([&](ui::SystemDialog&) { ++systemOpenings_; });
        const QString path = plan.isEmpty() ? Path(QStringLiteral("missing.csv")) : WritePlan(plan);

        OpenPlan(path);

        QCOMPARE(errors_.size(), 1);
        const QString error = errors_.at(0);
        if (plan.isEmpty()) {
            QVERIFY2(error.startsWith(QStringLiteral("Anlægsplanen %1 kan ikke læses: ")
                                          .arg(QDir::toNativeSeparators(path))),
                     qPrintable(error));
        } else {
            const setup::InstallationPlanContent read = setup::ReadInstallationPlan(plan);
            QCOMPARE(int(read.faults.size()), where.size());
            QVERIFY2(error.startsWith(QStringLiteral("Anlægsplanen %1 har %2 fejl, og intet er "
                                                     "taget fra den.")
                                          .arg(QDir::toNativeSeparators(path))
                                          .arg(where.size())),
                     qPrintable(error));
            const QStringList lines = error.split(QLatin1Char('\n'));
            for (int i = 0; i < where.size(); ++i) {
                const QString fault = where[i] + QStringLiteral(": ") +
                                      QString(read.faults[std::size_t(i)].text)
                                          .replace(QLatin1Char('\n'), QLatin1Char(' '));
                QVERIFY2(lines.contains(fault), qPrintable(error));
            }
        }
        QVERIFY(!listed);
        QCOMPARE(systemOpenings_, 0);
        QCOMPARE(Win().shownSetup(), shown);
        QCOMPARE(Bytes(Win().image()), Bytes(image));
    }
};

QTEST_MAIN(TestPlanWindow)
#include "tst_planwindow.moc"
