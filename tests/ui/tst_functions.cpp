// The "Funktioner" menu apart from the check of the unit (tests/e2e/tst_e2e_check.cpp): comparing
// the window with a file, the journal viewer and the trace item, driven through the real main
// window with the dialogs answering through their test seams.

#include "app/Program.h"
#include "setup/Journal.h"
#include "setup/SetupFile.h"
#include "setup/SetupImage.h"
#include "setup/SetupText.h"
#include "support/Bytes.h"
#include "support/Controls.h"
#include "support/FileBytes.h"
#include "support/PortListings.h"
#include "support/SetupText.h"
#include "ui/CompareDialog.h"
#include "ui/ComparisonView.h"
#include "ui/FileDialog.h"
#include "ui/JournalDialog.h"
#include "ui/MessageBox.h"
#include "ui/PairRadioButton.h"
#include "ui/TDinCrtl.h"

#include "support/FakeDevice.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <memory>
#include <optional>

namespace {

QDateTime Utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// A master with two systems and 1 h 2 min 3 s; the last letter of the first MASTER ID tells one
// such setup from another.
setup::SetupImageBytes TwoSystems(char lastLetter) {
    setup::Setup s{setup::Mode::Master,
                   {{QStringLiteral("SY") + QLatin1Char(lastLetter), "A01"}, {"NRD", "B02"}},
                   1,
                   2,
                   3};
    return setup::CollectImage(s);
}

} // namespace

class TestFunctions : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<app::Program> program_;
    QStringList errors_;
    QStringList plain_;

    ui::TDinCrtl& Win() { return program_->DinCrtl(); }
    QAction* Item(const char* name) { return support::Child<QAction>(Win(), name); }
    void OpenMenu() { portlistings::OpenAndClose(support::Child<QMenu>(Win(), "Functions1")); }
    QString Path(const QString& name) const { return dir_->filePath(name); }

    // Types ABC/DEF into the first row: the window's setup is then one complete system.
    void TypeOneSystem() {
        QTest::keyClicks(support::MasterId(Win(), 1), QStringLiteral("ABC"));
        QTest::keyClicks(support::SlaveId(Win(), 1), QStringLiteral("DEF"));
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void menuItems();
    void compareWithFile_data();
    void compareWithFile();
    void firstDifferenceInViewFromTheTop();
    void compareFileErrorsAsReadFile_data();
    void compareFileErrorsAsReadFile();
    void journalViewer();
    void journalListVerdicts_data();
    void journalListVerdicts();
    void journalWithoutFolderOrUnreadable();
    void traceItem_data();
    void traceItem();
    void traceDialogSettings();
    void removeEmptyRows_data();
    void removeEmptyRows();
};

void TestFunctions::initTestCase() {
    // Local time one hour east of UTC all year, so that the list shows local time visibly.
    qputenv("TZ", "CET-1");
    tzset();
#ifdef Q_OS_WIN
    // Windows' own file dialog is no widget to look into; Qt's takes the same settings.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
#endif
}

void TestFunctions::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    errors_.clear();
    plain_.clear();
    ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
        (kind == ui::MessageBox::Kind::Error ? errors_ : plain_) << text;
    });
    program_ = std::make_unique<app::Program>(app::Options{}, std::make_unique<FakeDevice>());
    Win().setStartDir(dir_->path());
    Win().show();
}

void TestFunctions::cleanup() {
    ui::FileDialog::ClearNextFileName();
    ui::CompareDialog::SetTestHook(nullptr);
    ui::JournalDialog::SetTestHook(nullptr);
    program_.reset();
    ui::MessageBox::SetRecorder(nullptr);
}

// The menu follows "COMport" with its items in order; none of them touches the designed window.
void TestFunctions::menuItems() {
    auto* menu = support::Child<QMenu>(Win(), "Functions1");
    QCOMPARE(menu->title(), QStringLiteral("Funktioner"));
    const QList<QAction*> bar = Win().menuBar()->actions();
    QCOMPARE(bar.size(), 2);
    QCOMPARE(bar.at(0)->menu()->objectName(), QStringLiteral("COMport1"));
    QCOMPARE(bar.at(1)->menu(), menu);
    QStringList items;
    for (QAction* a : menu->actions())
        items << (a->isSeparator() ? QStringLiteral("-")
                                   : a->objectName() + QLatin1Char('=') + a->text());
    QCOMPARE(items,
             (QStringList{"CheckUnit1=Kontrollér enhed", "CompareFile1=Sammenlign med fil…",
                          "System1=Anlæg…", "InstallationPlan1=Anlægsplan…",
                          "Journal1=Journal (føres ikke)", "RemoveEmptyRows1=Fjern tomme rækker",
                          "-", "Trace1=Spor til fil…"}));
    QCOMPARE(Win().outerHeight(), ui::TDinCrtl::kClientHeight + ui::TDinCrtl::kOuterExtra);
}

void TestFunctions::compareWithFile_data() {
    QTest::addColumn<QList<int>>("changed"); // bytes of the window's image changed in the file
    QTest::addColumn<bool>("load");          // the operator takes the offer
    QTest::addColumn<QString>("text"); // after the file's line: summary, differing rows, notes

    QTest::newRow("equal") << QList<int>{} << false
                           << "Ingen forskel: vinduet og filen er ens i byte 0–127.";
    QTest::newRow("an ID and the last byte, not loaded")
        << QList<int>{19, 127} << false
        << "2 forskelle mellem vinduet og filen (byte 0–127):\n"
           "* System 1 SLAVE ID      \"DEF\" (44 45 46)  \"dEF\" (64 45 46)\n"
           "* Byte 127               FF                DF";
    QTest::newRow("an ID, loaded")
        << QList<int>{16} << true
        << "1 forskel mellem vinduet og filen (byte 0–127):\n"
           "* System 1 MASTER ID     \"ABC\" (41 42 43)  \"aBC\" (61 42 43)";
}

// The window against a file: the comparison in all 128 bytes, and the file loaded only when the
// operator asks for it.
void TestFunctions::compareWithFile() {
    QFETCH(QList<int>, changed);
    QFETCH(bool, load);
    QFETCH(QString, text);

    TypeOneSystem();
    const setup::Setup shown = Win().shownSetup();
    const setup::SetupImageBytes image = Win().image();
    setup::SetupImageBytes file = setup::CollectImage(shown);
    for (int at : changed)
        file[size_t(at)] ^= 0x20;
    const QString path = Path(QStringLiteral("other.eep"));
    PutFile(path, Bytes(file));

    QStringList texts;
    QStringList offers;
    bool readOnly = false;
    QString rowCopied;
    bool enterCloses = false;
    ui::CompareDialog::SetTestHook([&](ui::CompareDialog& dialog) {
        auto* view = support::Child<ui::ComparisonView>(dialog, "CompareTable");
        readOnly = view->editTriggers() == QAbstractItemView::NoEditTriggers;
        texts << dialog.windowTitle() + QLatin1Char('|') + support::ComparisonGist(dialog.text());
        auto* offer = dialog.findChild<QPushButton*>(QStringLiteral("TakeOver"));
        offers << (offer ? offer->text() : QString());
        // One row selected copies its cells; the table has the keyboard, yet Enter is "Luk".
        view->selectRow(0);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        rowCopied = QGuiApplication::clipboard()->text();
        if (load && offer) {
            QTest::mouseClick(offer, Qt::LeftButton);
        } else {
            dialog.show();
            QSignalSpy finished(&dialog, &QDialog::finished);
            QTest::keyClick(view, Qt::Key_Return);
            enterCloses = finished.size() == 1 && finished.at(0).at(0).toInt() == QDialog::Rejected;
        }
    });
    ui::FileDialog::SetNextFileName(path);

    Item("CompareFile1")->trigger();

    QCOMPARE(errors_, QStringList());
    QCOMPARE(ui::FileDialog::LastInitialDir(), setup::SetupFolder(dir_->path()));
    QCOMPARE(texts, QStringList{QStringLiteral("Sammenligning med fil|Fil: %1\n\n%2")
                                    .arg(QDir::toNativeSeparators(path), text)});
    QVERIFY(readOnly);
    QCOMPARE(rowCopied, QStringLiteral("Mode\tMaster (01)\tMaster (01)"));
    QCOMPARE(enterCloses, !load);
    QCOMPARE(offers, QStringList{changed.isEmpty() ? QString() : QStringLiteral("Indlæs filen")});
    if (load) {
        QCOMPARE(Bytes(Win().image()), Bytes(file));
        QCOMPARE(Win().shownSetup().rows.at(0).master, QStringLiteral("aBC"));
    } else {
        QCOMPARE(Win().shownSetup(), shown);
        QCOMPARE(Bytes(Win().image()), Bytes(image));
    }
}

// The first difference is in view however the view's size settles after it is filled, with the
// rows above it in view too where there is room for them; once the operator scrolls, the view
// stays where he put it.
void TestFunctions::firstDifferenceInViewFromTheTop() {
    setup::ComparisonTable table;
    table.nameA = QStringLiteral("vinduet");
    table.nameB = QStringLiteral("enheden");
    for (int r = 0; r < 24; ++r) {
        setup::TableRow row;
        row.label = QStringLiteral("Række %1").arg(r);
        row.valueA = row.valueB = QString::number(r);
        row.differs = r == 3;
        table.rows.push_back(row);
    }
    ui::ComparisonView view;
    view.resize(400, 60);
    view.show();
    view.setComparison(table);
    const auto inView = [&view](int row) {
        return view.viewport()->rect().contains(view.visualItemRect(view.item(row, 0)));
    };
    QVERIFY(inView(3));
    // Room for ten rows: the rows above the difference come into view.
    view.resize(400,
                view.horizontalHeader()->height() + view.rowHeight(0) * 10 + view.frameWidth() * 2);
    QApplication::processEvents();
    QVERIFY(inView(0));
    QVERIFY(inView(3));
    // A view lower than the rows up to the difference keeps the difference.
    view.resize(400, view.horizontalHeader()->height() + view.rowHeight(0) * 2);
    QApplication::processEvents();
    QVERIFY(inView(3));
    // The operator's own scroll wins over it.
    view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    view.resize(400, view.height() + 20);
    QApplication::processEvents();
    QVERIFY(!inView(3));
}

void TestFunctions::compareFileErrorsAsReadFile_data() {
    QTest::addColumn<QByteArray>("content"); // "<none>": no file
    QTest::newRow("missing file") << QByteArray("<none>");
    QTest::newRow("short file") << QByteArray(100, 'x');
}

// A file that cannot be read gives the box "Læs fil" gives, and no comparison.
void TestFunctions::compareFileErrorsAsReadFile() {
    QFETCH(QByteArray, content);
    const QString path = Path(QStringLiteral("bad.eep"));
    if (content != "<none>")
        PutFile(path, content);
    TypeOneSystem();
    const setup::Setup shown = Win().shownSetup();
    int compared = 0;
    ui::CompareDialog::SetTestHook([&](ui::CompareDialog&) { ++compared; });

    ui::FileDialog::SetNextFileName(path);
    QTest::mouseClick(support::Child<QPushButton>(Win(), "ReadFile"), Qt::LeftButton);
    const QStringList readFile = errors_;
    errors_.clear();
    const setup::SetupImageBytes image = Win().image();
    ui::FileDialog::SetNextFileName(path);
    Item("CompareFile1")->trigger();

    QCOMPARE(readFile.size(), 1);
    QCOMPARE(errors_, readFile);
    QCOMPARE(compared, 0);
    QCOMPARE(Win().shownSetup(), shown);
    QCOMPARE(Bytes(Win().image()), Bytes(image));
}

// A journal written by the journal's own writer, with a damaged line among its records.
void TestFunctions::journalViewer() {
    const QString folder = Path(QStringLiteral("journal"));
    const setup::Journal journal(folder);
    setup::JournalRecord read;
    read.time = Utc("2026-01-05T10:00:00.000Z");
    read.portName = QStringLiteral("COM1");
    read.devicePath = QStringLiteral("/dev/ttyUSB0");
    read.unitLine = QStringLiteral("DIN radiomodem SIM\r\n");
    read.action = setup::JournalAction::Read;
    read.image = TwoSystems('D');
    setup::JournalRecord program = read;
    program.time = Utc("2026-01-05T10:05:00.000Z");
    program.action = setup::JournalAction::Program;
    program.image = TwoSystems('X');
    setup::JournalRecord aborted = read;
    aborted.time = Utc("2026-01-05T10:10:00.000Z");
    aborted.ending = setup::JournalEnding::Aborted;
    aborted.image.reset();
    aborted.unitLine.clear();
    setup::JournalRecord failed = read;
    failed.time = Utc("2026-01-05T10:15:00.000Z");
    failed.action = setup::JournalAction::Check;
    failed.ending = setup::JournalEnding::Failed;
    failed.message = QStringLiteral("Write error (Error: 9) ");
    failed.image.reset();
    QVERIFY(journal.Append(read).written);
    QVERIFY(journal.Append(program).written);
    {
        QFile file(journal.FilePath());
        QVERIFY(file.open(QIODevice::Append));
        file.write("{\"v\":1,\"time\":\"damaged\"}\n");
    }
    QVERIFY(journal.Append(aborted).written);
    QVERIFY(journal.Append(failed).written);
    Win().setJournalFolder(folder);
    OpenMenu();
    QVERIFY(Item("Journal1")->isEnabled());
    QCOMPARE(Item("Journal1")->text(), QStringLiteral("Journal…"));

    QStringList lines;
    QString note;
    QStringList details;
    QList<bool> loadable;
    ui::JournalDialog::SetTestHook([&](ui::JournalDialog& dialog) {
        auto* list = support::Child<QListWidget>(dialog, "JournalList");
        note = support::Child<QLabel>(dialog, "JournalNote")->text();
        for (int i = 0; i < list->count(); ++i) {
            lines << list->item(i)->text();
            list->setCurrentRow(i);
            details << support::Child<QPlainTextEdit>(dialog, "JournalDetails")->toPlainText();
            loadable << support::Child<QPushButton>(dialog, "LoadRecord")->isEnabled();
        }
        list->setCurrentRow(2); // the programming
        QTest::mouseClick(support::Child<QPushButton>(dialog, "LoadRecord"), Qt::LeftButton);
    });

    Item("Journal1")->trigger();

    QCOMPARE(errors_, QStringList());
    QCOMPARE(note, QStringLiteral("1 beskadiget linje sprunget over."));
    // Newest first, in local time; a record with an image gives the fingerprint of its bytes.
    QCOMPARE(lines,
             (QStringList{
                 "2026-01-05 11:15:00   Kontrol   fejlet   COM1 (/dev/ttyUSB0)   DIN "
                 "radiomodem SIM",
                 "2026-01-05 11:10:00   Læs   afbrudt   COM1 (/dev/ttyUSB0)",
                 "2026-01-05 11:05:00   Prog.   fuldført   " + setup::Fingerprint(TwoSystems('X')) +
                     "   COM1 (/dev/ttyUSB0)   DIN radiomodem SIM",
                 "2026-01-05 11:00:00   Læs   fuldført   " + setup::Fingerprint(TwoSystems('D')) +
                     "   COM1 (/dev/ttyUSB0)   DIN radiomodem SIM",
             }));
    QVERIFY(setup::Fingerprint(TwoSystems('X')) != setup::Fingerprint(TwoSystems('D')));
    QCOMPARE(loadable, (QList<bool>{false, false, true, true}));
    QCOMPARE(details.at(0), QStringLiteral("Tid: 2026-01-05 11:15:00\n"
                                           "Handling: Kontrol, fejlet\n"
                                           "Port: COM1 (/dev/ttyUSB0)\n"
                                           "Enhedens linje: DIN radiomodem SIM\n"
                                           "Fejl: Write error (Error: 9) \n"
                                           "\n"
                                           "Intet billede"));
    QCOMPARE(details.at(2), QStringLiteral("Tid: 2026-01-05 11:05:00\n"
                                           "Handling: Prog., fuldført\n"
                                           "Port: COM1 (/dev/ttyUSB0)\n"
                                           "Enhedens linje: DIN radiomodem SIM\n"
                                           "Fil: %1\n\n")
                                    .arg(QDir::toNativeSeparators(journal.ImagePath(program))) +
                                setup::DescribeImage(*program.image));
    QVERIFY2(details.at(2).contains(QStringLiteral("System 1: MASTER ID \"SYX\"")),
             qPrintable(details.at(2)));
    // Loaded as "Læs fil" loads.
    QCOMPARE(Bytes(Win().image()), Bytes(*program.image));
    const setup::Setup expected{setup::Mode::Master, {{"SYX", "A01"}, {"NRD", "B02"}}, 1, 2, 3};
    QCOMPARE(Win().shownSetup(), expected);
}

void TestFunctions::journalListVerdicts_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("ending");
    QTest::addColumn<int>("verdict"); // -1: none kept, 0: differs, 1: equal
    QTest::addColumn<QString>("line");
    using A = setup::JournalAction;
    using E = setup::JournalEnding;
    const auto row = [](const char* name, A action, E ending, int verdict, const char* outcome) {
        QTest::newRow(name) << int(action) << int(ending) << verdict
                            << QStringLiteral(
                                   "2026-01-05 11:00:00   %1   %2   COM1 (/dev/ttyUSB0)   DIN "
                                   "radiomodem SIM")
                                   .arg(QString::fromUtf8(outcome),
                                        setup::Fingerprint(TwoSystems('D')));
    };
    // A check that found differences must not read as done: its verdict stands in the line.
    row("check differs", A::Check, E::Complete, 0, "Kontrol: forskel ✗");
    row("check equal", A::Check, E::Complete, 1, "Kontrol: ens ✓");
    // A check from before the verdict was kept says only that it ran.
    row("check without verdict", A::Check, E::Complete, -1, "Kontrol   fuldført");
    // A check that did not finish keeps its ending, whatever verdict the record holds.
    row("check aborted", A::Check, E::Aborted, -1, "Kontrol   afbrudt");
    row("check failed", A::Check, E::Failed, 0, "Kontrol   fejlet");
    row("read", A::Read, E::Complete, -1, "Læs   fuldført");
    row("program", A::Program, E::Complete, -1, "Prog.   fuldført");
    row("program aborted", A::Program, E::Aborted, -1, "Prog.   afbrudt");
}

// The list shows each record's outcome as the operator has to read it, verdict first.
void TestFunctions::journalListVerdicts() {
    QFETCH(int, action);
    QFETCH(int, ending);
    QFETCH(int, verdict);
    QFETCH(QString, line);
    const QString folder = Path(QStringLiteral("journal"));
    setup::JournalRecord record;
    record.time = Utc("2026-01-05T10:00:00.000Z");
    record.portName = QStringLiteral("COM1");
    record.devicePath = QStringLiteral("/dev/ttyUSB0");
    record.unitLine = QStringLiteral("DIN radiomodem SIM\r\n");
    record.action = setup::JournalAction(action);
    record.ending = setup::JournalEnding(ending);
    if (verdict >= 0)
        record.details.checkEqual = verdict == 1;
    record.image = TwoSystems('D');
    QVERIFY(setup::Journal(folder).Append(record).written);
    Win().setJournalFolder(folder);

    QStringList lines;
    ui::JournalDialog::SetTestHook([&](ui::JournalDialog& dialog) {
        auto* list = support::Child<QListWidget>(dialog, "JournalList");
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
    });
    Item("Journal1")->trigger();
    QCOMPARE(lines, QStringList{line});
}

// Without a folder the item says so; a journal file that cannot be read says its error.
void TestFunctions::journalWithoutFolderOrUnreadable() {
    bool shown = false;
    ui::JournalDialog::SetTestHook([&](ui::JournalDialog&) { shown = true; });
    OpenMenu();
    QVERIFY(!Item("Journal1")->isEnabled());
    QCOMPARE(Item("Journal1")->text(), QStringLiteral("Journal (føres ikke)"));

    // The journal file is a folder: it is there, but it cannot be read.
    const QString folder = Path(QStringLiteral("journal"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/journal.jsonl")));
    Win().setJournalFolder(folder);
    const setup::SetupImageBytes image = Win().image();
    Item("Journal1")->trigger();

    QVERIFY(!shown);
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_.at(0).startsWith(
                 QStringLiteral("Journalen %1 kan ikke læses: ")
                     .arg(QDir::toNativeSeparators(folder + QStringLiteral("/journal.jsonl")))),
             qPrintable(errors_.at(0)));
    QCOMPARE(Bytes(Win().image()), Bytes(image));
}

void TestFunctions::traceItem_data() {
    QTest::addColumn<QString>("answer");   // the dialog's answer, "" cancelled
    QTest::addColumn<QString>("refusal");  // what the callback returns
    QTest::addColumn<QString>("expected"); // the path the callback gets, "" not called
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("traced") << "trace.txt"
                            << ""
                            << "trace.txt" << QStringList();
    QTest::newRow("name without suffix") << "support"
                                         << ""
                                         << "support.txt" << QStringList();
    QTest::newRow("& in the name") << "a&b.txt"
                                   << ""
                                   << "a&b.txt" << QStringList();
    QTest::newRow("cancelled") << ""
                               << ""
                               << "" << QStringList();
    QTest::newRow("refused") << "trace.txt"
                             << "Sporet kan ikke skrives"
                             << "trace.txt" << QStringList{"Sporet kan ikke skrives."};
}

// "Spor til fil…": the chosen file goes to the callback; a trace that runs shows in the item, a
// refusal goes to the error box and leaves the item as it was.
void TestFunctions::traceItem() {
    QFETCH(QString, answer);
    QFETCH(QString, refusal);
    QFETCH(QString, expected);
    QFETCH(QStringList, errors);

    // The program wires its own callback; without one there is nothing to start a trace.
    Win().setTraceStarter(nullptr);
    OpenMenu();
    QVERIFY(!Item("Trace1")->isEnabled());
    QStringList requested;
    Win().setTraceStarter([&](const QString& path) {
        requested << path;
        return refusal;
    });
    OpenMenu();
    QVERIFY(Item("Trace1")->isEnabled());
    ui::FileDialog::SetNextFileName(answer.isEmpty() ? QString() : Path(answer));

    Item("Trace1")->trigger();

    QCOMPARE(ui::FileDialog::LastInitialDir(), QDir::homePath());
    QCOMPARE(ui::FileDialog::LastFileName(), QStringLiteral("dinsetup-trace.txt"));
    QCOMPARE(requested, expected.isEmpty() ? QStringList() : QStringList{Path(expected)});
    QCOMPARE(errors_, errors);
    const bool tracing = !expected.isEmpty() && refusal.isEmpty();
    OpenMenu();
    QAction* item = Item("Trace1");
    QCOMPARE(item->isChecked(), tracing);
    QCOMPARE(item->isEnabled(), !tracing);
    QCOMPARE(item->text(), tracing ? QStringLiteral("Spor til fil: %1")
                                         .arg(QDir::toNativeSeparators(Path(expected)))
                                         .replace(QLatin1Char('&'), QStringLiteral("&&"))
                                   : QStringLiteral("Spor til fil…"));
}

// The real save dialog, looked at once it is up, then cancelled.
void TestFunctions::traceDialogSettings() {
    bool called = false;
    Win().setTraceStarter([&](const QString&) {
        called = true;
        return QString();
    });
    QString seen;
    QTimer::singleShot(0, this, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            if (dialog == nullptr || !dialog->isVisible())
                continue;
            seen = QStringLiteral("%1, %2, %3, %4")
                       .arg(dialog->acceptMode() == QFileDialog::AcceptSave ? "save" : "open")
                       .arg(dialog->nameFilters().join('|'), dialog->defaultSuffix())
                       .arg(dialog->selectedFiles().value(0));
            dialog->reject();
        }
    });
    Item("Trace1")->trigger();

    QVERIFY(!called);
    QCOMPARE(seen, QStringLiteral("save, Tekstfiler (*.txt), txt, %1")
                       .arg(QDir::home().filePath(QStringLiteral("dinsetup-trace.txt"))));
}

void TestFunctions::removeEmptyRows_data() {
    QTest::addColumn<QStringList>("typed"); // the master's rows, "MASTER/SLAVE"
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("height"); // the window's outer height after
    QTest::addColumn<bool>("slave"); // the window in slave mode, where the item does nothing

    const int designed = ui::TDinCrtl::kClientHeight + ui::TDinCrtl::kOuterExtra;
    QTest::newRow("one too many") << QStringList{"ABC/DEF", "GHI/JKL", "/"}
                                  << QStringList{"ABC/DEF", "GHI/JKL"} << designed << false;
    // Nine rows made the window taller; the six left fit the designed one.
    QTest::newRow("between and after, from a taller window")
        << QStringList{"AAA/A01", "/",       "BBB/B02", "CCC/C03", "/",
                       "DDD/D04", "EEE/E05", "FFF/F06", "/"}
        << QStringList{"AAA/A01", "BBB/B02", "CCC/C03", "DDD/D04", "EEE/E05", "FFF/F06"} << designed
        << false;
    QTest::newRow("rows with one ID stay")
        << QStringList{"ABC/", "/", "/DEF"} << QStringList{"ABC/", "/DEF"} << designed << false;
    QTest::newRow("nothing to remove") << QStringList{"ABC/DEF", "GHI/JKL"}
                                       << QStringList{"ABC/DEF", "GHI/JKL"} << designed << false;
    QTest::newRow("eight rows stay eight")
        << QStringList{"A1A/001", "A2A/002", "A3A/003", "A4A/004", "A5A/005",
                       "A6A/006", "A7A/007", "A8A/008", "/"}
        << QStringList{"A1A/001", "A2A/002", "A3A/003", "A4A/004",
                       "A5A/005", "A6A/006", "A7A/007", "A8A/008"}
        << designed + 30 << false;
    // A slave keeps its one row: there is no "Tilføj System" to get it back with.
    QTest::newRow("a slave's row") << QStringList{"/"} << QStringList{"/"} << designed << true;
}

// "Fjern tomme rækker" removes the rows whose two IDs are both empty and leaves the others as
// typed, in their order; the window takes the height its rows give it, and the interval, the
// mode and the program's setup image stay.
void TestFunctions::removeEmptyRows() {
    QFETCH(QStringList, typed);
    QFETCH(QStringList, left);
    QFETCH(int, height);
    QFETCH(bool, slave);

    for (int r = 1; r <= typed.size(); ++r) {
        if (r > 1)
            QTest::mouseClick(support::Child<QPushButton>(Win(), "AddSys"), Qt::LeftButton);
        QTest::keyClicks(support::MasterId(Win(), r), typed[r - 1].section(QLatin1Char('/'), 0, 0));
        QTest::keyClicks(support::SlaveId(Win(), r), typed[r - 1].section(QLatin1Char('/'), 1));
    }
    support::Child<QComboBox>(Win(), "MinB")->setCurrentIndex(7);
    if (slave)
        QTest::mouseClick(support::Child<ui::PairRadioButton>(Win(), "Slave"), Qt::LeftButton);
    const setup::SetupImageBytes image = Win().image();
    setup::Setup expected = Win().shownSetup();
    expected.rows.clear();
    for (const QString& row : left)
        expected.rows.push_back(
            {row.section(QLatin1Char('/'), 0, 0), row.section(QLatin1Char('/'), 1)});

    OpenMenu();
    QCOMPARE(Item("RemoveEmptyRows1")->isEnabled(), !slave);
    Item("RemoveEmptyRows1")->trigger();

    QCOMPARE(Win().shownSetup(), expected);
    QCOMPARE(Win().RowCount(), int(left.size()));
    QCOMPARE(Win().outerHeight(), height);
    QCOMPARE(Bytes(Win().image()), Bytes(image));
    QCOMPARE(errors_, QStringList());
    QCOMPARE(plain_, QStringList());
}

QTEST_MAIN(TestFunctions)
#include "tst_functions.moc"
