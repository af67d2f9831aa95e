// The journal's record of each conversation: what it holds for every kind of ending, that the
// image it keeps is the one read or sent, and that a journal that cannot be written changes
// nothing about the conversation.

#include "link/Conversation.h"
#include "link/JournalRecorder.h"
#include "link/TComUnit.h"
#include "setup/Journal.h"
#include "setup/SetupFile.h"

#include "WaitGuard.h"
#include "support/ScriptedUnit.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <memory>

using comlink::Ending;
using setup::JournalAction;
using setup::JournalEnding;

Q_DECLARE_METATYPE(setup::JournalAction)
Q_DECLARE_METATYPE(setup::JournalEnding)

namespace {

setup::SetupImageBytes Numbered(std::uint8_t first) {
    setup::SetupImageBytes image;
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t(first + i);
    return image;
}

// Where the test steps in.
enum class Upset {
    None,
    AbortMidImage, // the operator aborts after the tenth byte of a read
    AbortAtBlock3, // the operator aborts after the third block of a programming
    AbortInPulse,  // the operator aborts during the DTR pulse
    LineFails,     // the adapter is pulled after the unit's line
    PortMissing,   // the port cannot be opened: the unit is never reached
};

struct Rig {
    comlink::TickClock clock{1000.0};
    comlink::MessagePump pump;
    ScriptedUnit* unit = new ScriptedUnit;
    comlink::TComUnit com{std::unique_ptr<comlink::SerialDevice>(unit), pump, clock};
    WaitGuard guard{pump};

    Rig() {
        unit->memory = Numbered(0x40);
        com.Comm1.SetPortMap({{QStringLiteral("COM2"), QStringLiteral("/dev/ttyUSB1")}});
    }

    // A conversation of action with upset arranged on it.
    std::unique_ptr<comlink::Conversation> make(JournalAction action, Upset upset) {
        std::unique_ptr<comlink::Conversation> c;
        if (action == JournalAction::Program)
            c = std::make_unique<comlink::ProgramConversation>(com, QStringLiteral("COM2"),
                                                               Numbered(0x90));
        else
            c = std::make_unique<comlink::ReadConversation>(com, QStringLiteral("COM2"));
        comlink::Conversation* conversation = c.get();
        int steps = 0;
        switch (upset) {
        case Upset::None:
            break;
        case Upset::AbortMidImage:
        case Upset::AbortAtBlock3:
            QObject::connect(conversation, &comlink::Conversation::progressed, conversation,
                             [conversation, upset, steps]() mutable {
                                 if (++steps == (upset == Upset::AbortMidImage ? 10 : 3))
                                     conversation->abort();
                             });
            break;
        case Upset::AbortInPulse:
            QObject::connect(conversation, &comlink::Conversation::portOpened, conversation,
                             [conversation] {
                                 QMetaObject::invokeMethod(
                                     conversation, [conversation] { conversation->abort(); },
                                     Qt::QueuedConnection);
                             });
            break;
        case Upset::LineFails:
            QObject::connect(conversation, &comlink::Conversation::unitText, conversation, [this] {
                unit->failure = EIO;
                unit->Receive("x");
            });
            break;
        case Upset::PortMissing:
            unit->openError = ENOENT;
            break;
        }
        return c;
    }
};

// What listeners of a conversation see, in order, for comparing a run with and without a journal.
std::shared_ptr<QStringList> Watch(comlink::Conversation& conversation, comlink::TComUnit& com) {
    auto log = std::make_shared<QStringList>();
    QObject::connect(&conversation, &comlink::Conversation::unitText, &conversation,
                     [log](const QString& t) { *log << QStringLiteral("unit ") + t; });
    QObject::connect(&conversation, &comlink::Conversation::progressed, &conversation,
                     [log] { *log << QStringLiteral("step"); });
    QObject::connect(&conversation, &comlink::Conversation::ended, &conversation,
                     [log](Ending e, const QString& message, const QString& hint) {
                         *log << QStringLiteral("ended %1 %2 %3").arg(int(e)).arg(message, hint);
                     });
    QObject::connect(&com, &comlink::TComUnit::lineFailed, &conversation,
                     [log](const QString& m) { *log << QStringLiteral("line ") + m; });
    return log;
}

#ifndef Q_OS_WIN
// Fails every write to the journal's file as a full disk does.
class FullDisk : public setup::FileCalls {
public:
    ssize_t Write(int, const void*, size_t) override {
        errno = ENOSPC;
        return -1;
    }
};

struct InstalledCalls {
    explicit InstalledCalls(setup::FileCalls* calls) : before(setup::SetFileCalls(calls)) {}
    ~InstalledCalls() { setup::SetFileCalls(before); }
    setup::FileCalls* before;
};
#endif

} // namespace

class TestJournalRecorder : public QObject {
    Q_OBJECT

private slots:
    void endings_data();
    void endings();
    void imageComesBack();
    void journalThatCannotBeWritten_data();
    void journalThatCannotBeWritten();
};

void TestJournalRecorder::endings_data() {
    QTest::addColumn<JournalAction>("action");
    QTest::addColumn<Upset>("upset");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<JournalEnding>("ending");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("unitLine");
    QTest::addColumn<int>("image"); // 0: none, else the first byte of the numbered image kept

    const QString line = QStringLiteral("SIM 1\r\n");
    const QString operatorAbort = QStringLiteral("Afbrudt af operatøren");
    QTest::newRow("read complete") << JournalAction::Read << Upset::None << true
                                   << JournalEnding::Complete << QString() << line << 0x40;
    QTest::newRow("check complete") << JournalAction::Check << Upset::None << true
                                    << JournalEnding::Complete << QString() << line << 0x40;
    QTest::newRow("program complete") << JournalAction::Program << Upset::None << true
                                      << JournalEnding::Complete << QString() << line << 0x90;
    QTest::newRow("read aborted mid-image: no image")
        << JournalAction::Read << Upset::AbortMidImage << true << JournalEnding::Aborted
        << operatorAbort << line << 0;
    QTest::newRow("read aborted in the pulse: no line")
        << JournalAction::Read << Upset::AbortInPulse << true << JournalEnding::Aborted
        << operatorAbort << QString() << 0;
    QTest::newRow("program aborted: the image it was sending")
        << JournalAction::Program << Upset::AbortAtBlock3 << true << JournalEnding::Aborted
        << operatorAbort << line << 0x90;
    QTest::newRow("line lost during a read")
        << JournalAction::Read << Upset::LineFails << true << JournalEnding::Failed
        << QStringLiteral("Read error (Error: 5) ") << line << 0;
    QTest::newRow("port missing: never reached the unit")
        << JournalAction::Read << Upset::PortMissing << false << JournalEnding::Failed << QString()
        << QString() << 0;
}

void TestJournalRecorder::endings() {
    QFETCH(JournalAction, action);
    QFETCH(Upset, upset);
    QFETCH(bool, recorded);
    QFETCH(JournalEnding, ending);
    QFETCH(QString, message);
    QFETCH(QString, unitLine);
    QFETCH(int, image);

    QTemporaryDir dir;
    const setup::Journal journal(dir.path());
    Rig rig;
    auto conversation = rig.make(action, upset);
    comlink::JournalRecorder recorder(*conversation, journal, action);
    const QDateTime before = QDateTime::currentDateTimeUtc();
    conversation->run();
    // Nothing reaches the disk until the owner says so, once the conversation's end is handled.
    QVERIFY(!recorder.result());
    QVERIFY(!QFile::exists(journal.FilePath()));
    recorder.write();
    QVERIFY(!rig.guard.fired);

    const setup::JournalContent content = journal.Read();
    QVERIFY2(content.error.isEmpty(), qPrintable(content.error));
    if (!recorded) {
        QVERIFY(!recorder.result());
        QVERIFY(content.records.empty());
        QVERIFY(!QFile::exists(journal.FilePath()));
        return;
    }
    QVERIFY(recorder.result());
    QVERIFY2(recorder.result()->written, qPrintable(recorder.result()->message));
    QCOMPARE(content.records.size(), std::size_t(1));
    const setup::JournalRecord& r = content.records.front();
    QCOMPARE(r, *recorder.record());
    QCOMPARE(r.action, action);
    QCOMPARE(r.ending, ending);
    QCOMPARE(r.message, message);
    QCOMPARE(r.unitLine, unitLine);
    QCOMPARE(r.portName, QStringLiteral("COM2"));
    QCOMPARE(r.devicePath, QStringLiteral("/dev/ttyUSB1"));
    QVERIFY(r.time >= before.addMSecs(-1) && r.time <= QDateTime::currentDateTimeUtc());
    QCOMPARE(r.image.has_value(), image != 0);
    if (image != 0)
        QCOMPARE(*r.image, Numbered(std::uint8_t(image)));
}

// What a read found can be put back: the record's image file holds the unit's memory exactly,
// as an ordinary setup file, and the newest record comes first.
void TestJournalRecorder::imageComesBack() {
    QTemporaryDir dir;
    const setup::Journal journal(dir.path());
    Rig rig;
    for (const std::uint8_t first : {std::uint8_t(0x10), std::uint8_t(0x20)}) {
        rig.unit->memory = Numbered(first);
        comlink::ReadConversation read(rig.com, QStringLiteral("COM2"));
        comlink::JournalRecorder recorder(read, journal, JournalAction::Read);
        QCOMPARE(read.run(), Ending::Complete);
        recorder.write();
    }
    const setup::JournalContent content = journal.Read();
    QCOMPARE(content.records.size(), std::size_t(2));
    const QList<std::uint8_t> firsts{0x20, 0x10};
    for (std::size_t n = 0; n < 2; ++n) {
        setup::SetupImageBytes fromFile{};
        setup::ReadSetupFile(journal.ImagePath(content.records[n]), fromFile);
        QCOMPARE(fromFile, Numbered(firsts[qsizetype(n)]));
    }
}

void TestJournalRecorder::journalThatCannotBeWritten_data() {
    QTest::addColumn<JournalAction>("action");
    QTest::addColumn<Upset>("upset");
    QTest::addColumn<bool>("fullDisk"); // else the folder is below a plain file
#ifdef Q_OS_WIN
    // The full disk is made by failing the POSIX file calls.
    for (const bool full : {false}) {
#else
    for (const bool full : {false, true}) {
#endif
        const char* how = full ? "full disk" : "no folder";
        QTest::addRow("%s, read", how) << JournalAction::Read << Upset::None << full;
        QTest::addRow("%s, program", how) << JournalAction::Program << Upset::None << full;
        QTest::addRow("%s, aborted read", how)
            << JournalAction::Read << Upset::AbortMidImage << full;
        QTest::addRow("%s, lost line", how) << JournalAction::Read << Upset::LineFails << full;
    }
}

// The same conversation with a journal that takes nothing and without any journal: the same
// reports in the same order, the same unit memory; the failure is kept to be said afterwards, and
// the records written before stay readable.
void TestJournalRecorder::journalThatCannotBeWritten() {
    QFETCH(JournalAction, action);
    QFETCH(Upset, upset);
    QFETCH(bool, fullDisk);

    QStringList plainLog;
    setup::SetupImageBytes plainMemory{};
    {
        Rig rig;
        auto conversation = rig.make(action, upset);
        const auto log = Watch(*conversation, rig.com);
        conversation->run();
        plainLog = *log;
        plainMemory = rig.unit->memory;
    }

    QTemporaryDir dir;
    QString folder = dir.path() + QStringLiteral("/journal");
    if (!fullDisk) {
        QFile plain(dir.path() + QStringLiteral("/plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        folder = plain.fileName() + QStringLiteral("/journal");
    }
    const setup::Journal journal(folder);
    if (fullDisk) {
        setup::JournalRecord earlier;
        earlier.portName = QStringLiteral("COM1");
        earlier.image = Numbered(0);
        QVERIFY(journal.Append(earlier).written);
    }

    Rig rig;
    auto conversation = rig.make(action, upset);
    const auto log = Watch(*conversation, rig.com);
    comlink::JournalRecorder recorder(*conversation, journal, action);
    {
#ifndef Q_OS_WIN
        FullDisk full;
        InstalledCalls installed(fullDisk ? &full : nullptr);
#endif
        conversation->run();
        recorder.write();
    }
    QVERIFY(!rig.guard.fired);
    QVERIFY(!plainLog.isEmpty() && plainLog.last().startsWith(QStringLiteral("ended")));
    QCOMPARE(*log, plainLog);
    QCOMPARE(rig.unit->memory, plainMemory);
    QVERIFY(recorder.result());
    QVERIFY(!recorder.result()->written);
    QVERIFY(recorder.result()->message.startsWith(QStringLiteral("Journalen kunne ikke skrives")));
    if (fullDisk) {
        QVERIFY(recorder.result()->message.contains(QStringLiteral("disken er fuld")));
        const setup::JournalContent content = journal.Read();
        QCOMPARE(content.records.size(), std::size_t(1));
        QCOMPARE(content.records.front().portName, QStringLiteral("COM1"));
        QCOMPARE(content.skipped, 0);
    }
}

QTEST_GUILESS_MAIN(TestJournalRecorder)
#include "tst_journalrecorder.moc"
