// "Udskriv etiketter…" in the system dialog, driven as the operator drives it: the name proposed
// (the plan's installation's, else the note), the sheet and the units chosen, the file saved and
// its codes read back from the rendered pages; a cancel writes nothing, a file that cannot be
// written is said in the error box.

#include "setup/InstallationPlan.h"
#include "setup/Label.h"
#include "setup/LabelSheets.h"
#include "support/PdfCodes.h"
#include "support/ProgramRig.h"
#include "ui/FileDialog.h"
#include "ui/LabelDialog.h"
#include "ui/MessageBox.h"
#include "ui/SystemDialog.h"
#include "ui/SystemStatus.h"
#include "ui/UnitTalk.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr double kSpeed = 200.0;
const QDateTime kNow(QDate(2026, 5, 4), QTime(14, 5));

setup::Setup Master() {
    const setup::Parsed<setup::Setup> master = setup::MasterSetupFrom(
        {{"SON", "K01"}, {"SON", "K02"}, {"SON", "K03"}}, setup::Interval{0, 10, 0});
    if (!master)
        qFatal("bad fixture: %s", qPrintable(master.error));
    return *master.value;
}

// The program's window over the simulated unit, and the system dialog opened on it as the
// window opens it, with opening's name and note.
struct LabelRig {
    comlink::TickClock unitClock{kSpeed};
    std::unique_ptr<ProgramRig> rig;
    ui::SystemStatusBook statuses;
    QStringList boxes; // "Error: text", "Box: text"

    LabelRig() {
        rig = std::make_unique<ProgramRig>(std::make_unique<RecordingSimUnit>(unitClock), kSpeed);
        ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
            boxes << QStringLiteral("%1: %2").arg(kind == ui::MessageBox::Kind::Error
                                                      ? QStringLiteral("Error")
                                                      : QStringLiteral("Box"),
                                                  text);
        });
        statuses.setClock([] { return kNow; });
    }
    ~LabelRig() {
        ui::LabelDialog::SetTestHook(nullptr);
        ui::FileDialog::ClearNextFileName();
    }
};

QStringList ExpectedCodes(const QString& name, const std::vector<int>& systems) {
    QStringList codes;
    for (const setup::UnitLabel& label : setup::InstallationLabels(
             name, setup::CommissioningPlan::ForShown(Master()), kNow.date(), systems))
        codes << label.CodeText();
    std::sort(codes.begin(), codes.end());
    return codes;
}

} // namespace

class TestE2eLabels : public QObject {
    Q_OBJECT
private slots:
    void printLabels_data();
    void printLabels();
    void cancelledOrUnwritable();
};

void TestE2eLabels::printLabels_data() {
    QTest::addColumn<QString>("installation"); // the plan's name the dialog opens with
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("typed"); // typed over the proposed name; empty: kept
    QTest::addColumn<int>("selectedLine");
    QTest::addColumn<bool>("onlySelected");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<int>("pages");

    QTest::newRow("from a plan: its name, every unit, A4 2 x 7")
        << "Søndre Havn"
        << "Skab 2"
        << "Søndre Havn" << QString() << 2 << false << "a4-2x7" << ExpectedCodes("Søndre Havn", {})
        << 1;
    QTest::newRow("the note proposed, another name typed, the selected slave, 62 x 29")
        << QString() << "Station 7, tavle 2"
        << "Station 7, tavle 2"
        << "Nordhavn P3; æøå" << 2 << true << "62x29" << ExpectedCodes("Nordhavn P3; æøå", {2})
        << 1;
    QTest::newRow("the selected master, A4 3 x 8")
        << QString() << "Station 7"
        << "Station 7" << QString() << 0 << true << "a4-3x8" << ExpectedCodes("Station 7", {0})
        << 1;
}

void TestE2eLabels::printLabels() {
    QFETCH(QString, installation);
    QFETCH(QString, note);
    QFETCH(QString, proposed);
    QFETCH(QString, typed);
    QFETCH(int, selectedLine);
    QFETCH(bool, onlySelected);
    QFETCH(QString, sheet);
    QFETCH(QStringList, codes);
    QFETCH(int, pages);
    if (const QString missing = MissingCodeReaders(); !missing.isEmpty())
        QSKIP(qPrintable(missing));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LabelRig s;
    ui::UnitTalk talk(s.rig->program->Runner(), s.rig->Bar(), s.rig->Win());
    ui::SystemOpening opening{Master(),  QStringLiteral("COM1"), note, dir.path(),
                              QString(), installation,           {},   {}};
    ui::SystemDialog dialog(s.rig->Win(), talk, s.statuses, opening);
    dialog.show();
    support::Child<QTableWidget>(dialog, "SystemTable")->selectRow(selectedLine);

    QString shownName;
    QString selectedText;
    ui::LabelDialog::SetTestHook([&](ui::LabelDialog& labels) {
        auto* name = support::Child<QLineEdit>(labels, "LabelName");
        shownName = name->text();
        if (!typed.isEmpty()) {
            name->clear();
            QTest::keyClicks(name, typed);
        }
        auto* sheets = support::Child<QComboBox>(labels, "LabelSheet");
        sheets->setCurrentIndex(sheets->findData(sheet));
        auto* selected = support::Child<QRadioButton>(labels, "LabelSelectedUnit");
        selectedText = selected->text();
        if (onlySelected)
            selected->click();
        QTest::mouseClick(support::Child<QPushButton>(labels, "LabelSave"), Qt::LeftButton);
    });
    const QString pdf = dir.filePath(QStringLiteral("etiketter.pdf"));
    ui::FileDialog::SetNextFileName(pdf);
    s.rig->Click(support::Child<QPushButton>(dialog, "PrintLabels"));

    QCOMPARE(support::Child<QPushButton>(dialog, "PrintLabels")->text(),
             QStringLiteral("Udskriv etiketter…"));
    QCOMPARE(shownName, proposed);
    QCOMPARE(selectedText,
             QStringLiteral("&Kun den valgte linje: %1")
                 .arg(selectedLine == 0 ? QStringLiteral("Master")
                                        : QStringLiteral("System %1").arg(selectedLine)));
    const QString name = typed.isEmpty() ? proposed : typed;
    QCOMPARE(ui::FileDialog::LastFileName(),
             setup::SafeFileName(QStringLiteral("etiketter-%1-2026-05-04.pdf").arg(name)));
    QCOMPARE(ui::FileDialog::LastInitialDir(), dir.path());
    QCOMPARE(s.boxes,
             QStringList{codes.size() == 1 ? QStringLiteral("Box: Etiketten er gemt i %1.")
                                                 .arg(QDir::toNativeSeparators(pdf))
                                           : QStringLiteral("Box: %1 etiketter er gemt i %2.")
                                                 .arg(codes.size())
                                                 .arg(QDir::toNativeSeparators(pdf))});
    const std::optional<PdfInfo> info = ReadPdfInfo(pdf);
    QVERIFY(info);
    QCOMPARE(info->pages, pages);
    const std::optional<QStringList> read = PdfCodes(pdf);
    QVERIFY(read);
    QCOMPARE(*read, codes);
}

// A cancel in the labels' dialog asks for no file and writes none; so does a cancelled file
// dialog; an empty name cannot be saved; a folder that is not there is said in the error box.
void TestE2eLabels::cancelledOrUnwritable() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    LabelRig s;
    ui::UnitTalk talk(s.rig->program->Runner(), s.rig->Bar(), s.rig->Win());
    ui::SystemOpening opening{
        Master(), QStringLiteral("COM1"), QString(), dir.path(), QString(), QString(), {}, {}};
    ui::SystemDialog dialog(s.rig->Win(), talk, s.statuses, opening);
    dialog.show();
    auto* print = support::Child<QPushButton>(dialog, "PrintLabels");

    bool saveEnabled = true;
    ui::LabelDialog::SetTestHook([&](ui::LabelDialog& labels) {
        // No note and no plan: no name proposed, and none to save the labels with.
        saveEnabled = support::Child<QPushButton>(labels, "LabelSave")->isEnabled();
        QTest::mouseClick(support::Child<QPushButton>(labels, "LabelCancel"), Qt::LeftButton);
    });
    const QString never = dir.filePath(QStringLiteral("never.pdf"));
    ui::FileDialog::SetNextFileName(never);
    s.rig->Click(print);
    QVERIFY(!saveEnabled);
    QVERIFY(!QFile::exists(never));
    // The file dialog was not shown, or never.pdf would hold the labels.
    ui::FileDialog::ClearNextFileName();

    ui::LabelDialog::SetTestHook([&](ui::LabelDialog& labels) {
        QTest::keyClicks(support::Child<QLineEdit>(labels, "LabelName"), QStringLiteral("P3"));
        QTest::mouseClick(support::Child<QPushButton>(labels, "LabelSave"), Qt::LeftButton);
    });
    ui::FileDialog::SetNextFileName(QString()); // the file dialog cancelled
    s.rig->Click(print);
    const QString missing = dir.filePath(QStringLiteral("mangler/etiketter.pdf"));
    ui::FileDialog::SetNextFileName(missing);
    s.rig->Click(print);

    QVERIFY(!QFile::exists(never));
    QVERIFY(!QFile::exists(missing));
    QCOMPARE(s.boxes.size(), 1);
    QVERIFY2(
        s.boxes[0].startsWith(
            QStringLiteral("Error: %1 kan ikke skrives: ").arg(QDir::toNativeSeparators(missing))),
        qPrintable(s.boxes.join('\n')));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
}

QTEST_MAIN(TestE2eLabels)
#include "tst_e2e_labels.moc"
