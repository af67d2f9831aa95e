// The journal as the program keeps it: each of the window's conversations leaves its record, and
// a journal that cannot be written changes nothing the operator sees of a conversation; it is
// said once, after the conversation.

#include "link/SimUnit.h"
#include "setup/Journal.h"
#include "setup/SetupFile.h"
#include "support/Bytes.h"
#include "support/Controls.h"
#include "support/ProgramRig.h"
#include "ui/CompareDialog.h"
#include "ui/MessageBox.h"
#include "ui/TDinCrtl.h"

#include <QAction>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

namespace {

constexpr double kSpeed = 200.0;

// Every box the program shows, as "Kind: text".
struct Boxes {
    QStringList shown;
    void Install() {
        ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
            const char* name = kind == ui::MessageBox::Kind::Error     ? "Error"
                               : kind == ui::MessageBox::Kind::Warning ? "Warning"
                                                                       : "Plain";
            shown << QStringLiteral("%1: %2").arg(QLatin1String(name), text);
        });
    }
};

struct JournalRig {
    comlink::TickClock unitClock{kSpeed};
    RecordingSimUnit* unit = nullptr;
    std::unique_ptr<ProgramRig> rig;
    Boxes boxes;

    explicit JournalRig(const QString& journalFolder) {
        auto owned = std::make_unique<RecordingSimUnit>(unitClock);
        unit = owned.get();
        unit->Memory() = OwnSetup();
        app::Options options;
        options.journalFolder = journalFolder;
        options.portMap = {{QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB7")}};
        rig = std::make_unique<ProgramRig>(std::move(owned), kSpeed, options);
        // The rig records the error boxes; all of them are wanted here.
        boxes.Install();
        ui::CompareDialog::SetTestHook([](ui::CompareDialog&) {});
    }
    ~JournalRig() { ui::CompareDialog::SetTestHook(nullptr); }

    ui::TDinCrtl& Win() { return rig->Win(); }
    void Click(const char* button) { rig->Click(support::Child<QPushButton>(Win(), button)); }
    void Choose(const char* item) { rig->Trigger(support::Child<QAction>(Win(), item)); }
    void AbortAtBar(int value) {
        rig->AtBar(value, [this] {
            QTest::mouseClick(support::Child<QPushButton>(rig->Bar(), "Panik"), Qt::LeftButton);
        });
    }
};

// Fails every write as a full disk does.
class FullDisk : public setup::FileCalls {
public:
    ssize_t Write(int, const void*, size_t) override {
        errno = ENOSPC;
        return -1;
    }
};

// Notes what the operator sees when the journal's first file is opened: the disk is reached only
// after the conversation's end has been shown, however slow the disk is.
class Watching : public setup::FileCalls {
public:
    std::function<QString()> look;
    QStringList seen;
    int Open(const char* path, int flags, mode_t mode) override {
        if (look)
            seen << look();
        return FileCalls::Open(path, flags, mode);
    }
};

enum class Broken { NoFolder, FullDisk };

} // namespace

Q_DECLARE_METATYPE(Broken)

class TestEndToEndJournal : public QObject {
    Q_OBJECT

private slots:
    void eachConversationIsRecorded();
    void writtenOnceTheEndIsShown_data();
    void writtenOnceTheEndIsShown();
    void journalThatCannotBeWritten_data();
    void journalThatCannotBeWritten();
};

// "Læs enhed", "Prog. enhed" and "Kontrollér enhed" each leave a record, newest first, with the
// image read or sent; the read's image file puts back exactly what the unit held.
void TestEndToEndJournal::eachConversationIsRecorded() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("journal"));
    JournalRig j(folder);
    const setup::SetupImageBytes held = j.unit->Memory();

    j.Click("ReadUnit");
    support::SlaveId(j.Win(), 1)->setText(QStringLiteral("NEW"));
    j.Click("WriteUnit");
    const setup::SetupImageBytes sent = j.Win().image();
    j.Choose("CheckUnit1");
    QVERIFY(!j.rig->stuck);
    QCOMPARE(j.boxes.shown, QStringList());

    const setup::Journal journal(folder);
    const setup::JournalContent content = journal.Read();
    QCOMPARE(content.records.size(), std::size_t(3));
    const auto& check = content.records[0];
    const auto& program = content.records[1];
    const auto& read = content.records[2];
    QCOMPARE(check.action, setup::JournalAction::Check);
    QCOMPARE(program.action, setup::JournalAction::Program);
    QCOMPARE(read.action, setup::JournalAction::Read);
    for (const auto& r : content.records) {
        QCOMPARE(r.ending, setup::JournalEnding::Complete);
        QCOMPARE(r.portName, QStringLiteral("COM1"));
        QCOMPARE(r.devicePath, QStringLiteral("/dev/ttyUSB7"));
        QCOMPARE(r.unitLine, QStringLiteral("DIN radiomodem SIM\r\n"));
    }
    QCOMPARE(Bytes(*read.image), Bytes(held));
    QCOMPARE(Bytes(*program.image), Bytes(sent));
    QCOMPARE(Bytes(*check.image), Bytes(j.unit->Memory()));

    setup::SetupImageBytes restored{};
    setup::ReadSetupFile(journal.ImagePath(read), restored);
    QCOMPARE(Bytes(restored), Bytes(held));
}

void TestEndToEndJournal::writtenOnceTheEndIsShown_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("abortAt"); // the bar's value at which "Afbryd" is clicked; -1: none
    QTest::addColumn<QString>("box"); // the conversation's own box, shown before the journal
    QTest::newRow("complete read") << "ReadUnit" << -1 << "";
    QTest::newRow("aborted read") << "ReadUnit" << 40 << "";
    QTest::newRow("complete programming") << "WriteUnit" << -1 << "";
    // The abort closes the port; the next block meets it and the error box tells so.
    QTest::newRow("aborted programming") << "WriteUnit" << 18 << "Error: Write error (Error: 9) ";
}

// The record is written after the progress window has gone and the conversation's box has been
// shown: a slow or stuck disk never holds the progress window up or delays the operator's box.
void TestEndToEndJournal::writtenOnceTheEndIsShown() {
    QFETCH(QString, button);
    QFETCH(int, abortAt);
    QFETCH(QString, box);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("journal"));
    JournalRig j(folder);
    Watching watching;
    watching.look = [&j] {
        return QStringLiteral("bar %1, boxes [%2]")
            .arg(j.rig->Bar().isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"),
                 j.boxes.shown.join(QLatin1Char('|')));
    };
    setup::FileCalls* before = setup::SetFileCalls(&watching);
    if (abortAt >= 0)
        j.AbortAtBar(abortAt);
    j.Click(button.toLatin1().constData());
    setup::SetFileCalls(before);
    QVERIFY(!j.rig->stuck);

    QVERIFY(!watching.seen.isEmpty());
    QCOMPARE(watching.seen.first(), QStringLiteral("bar hidden, boxes [%1]").arg(box));
    QCOMPARE(setup::Journal(folder).Read().records.size(), std::size_t(1));
}

void TestEndToEndJournal::journalThatCannotBeWritten_data() {
    QTest::addColumn<Broken>("broken");
    QTest::addColumn<int>("abortAt"); // the bar's value at which the read is aborted; -1: none
    QTest::newRow("no folder, complete read") << Broken::NoFolder << -1;
    QTest::newRow("no folder, aborted read") << Broken::NoFolder << 40;
    QTest::newRow("full disk, complete read") << Broken::FullDisk << -1;
    QTest::newRow("full disk, aborted read") << Broken::FullDisk << 40;
}

// Two reads with a journal that takes nothing against the same reads without a journal: the same
// boxes, the same window and image; then the journal's failure, said once only.
void TestEndToEndJournal::journalThatCannotBeWritten() {
    QFETCH(Broken, broken);
    QFETCH(int, abortAt);

    const auto runTwice = [abortAt](JournalRig& j) {
        QStringList seen;
        for (int n = 0; n < 2; ++n) {
            if (abortAt >= 0)
                j.AbortAtBar(abortAt);
            j.Click("ReadUnit");
            seen << j.boxes.shown.join(QLatin1Char('|'));
            j.boxes.shown.clear();
        }
        return seen;
    };

    QStringList plainBoxes;
    setup::Setup plainShown;
    setup::SetupImageBytes plainImage{};
    {
        JournalRig j{QString()};
        plainBoxes = runTwice(j);
        QVERIFY(!j.rig->stuck);
        plainShown = j.Win().shownSetup();
        plainImage = j.Win().image();
    }

    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("journal"));
    FullDisk full;
    setup::FileCalls* before = nullptr;
    if (broken == Broken::NoFolder) {
        QFile plain(dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        folder = plain.fileName() + QStringLiteral("/journal");
    } else {
        before = setup::SetFileCalls(&full);
    }
    QStringList boxes;
    {
        JournalRig j(folder);
        boxes = runTwice(j);
        QVERIFY(!j.rig->stuck);
        QCOMPARE(j.Win().shownSetup(), plainShown);
        QCOMPARE(Bytes(j.Win().image()), Bytes(plainImage));
    }
    if (broken == Broken::FullDisk)
        setup::SetFileCalls(before);

    // The first read's boxes, then the journal's warning; the second read's boxes alone.
    QCOMPARE(boxes.size(), 2);
    const QString first = plainBoxes[0];
    const QString warningPrefix = QStringLiteral("Warning: Journalen kunne ikke skrives i ");
    QVERIFY2(boxes[0].startsWith(first.isEmpty() ? warningPrefix : first + '|' + warningPrefix),
             qPrintable(boxes[0]));
    QVERIFY2(boxes[0].endsWith(QStringLiteral("Samtalen med enheden er ikke berørt af det.")),
             qPrintable(boxes[0]));
    QCOMPARE(boxes[1], plainBoxes[1]);
}

QTEST_MAIN(TestEndToEndJournal)
#include "tst_e2e_journal.moc"
