#include "ImageBytes.h"
#include "setup/Journal.h"
#include "setup/SetupFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using setup::Journal;
using setup::JournalAction;
using setup::JournalEnding;
using setup::JournalRecord;

namespace {

setup::SetupImageBytes Pattern(int variant) {
    setup::SetupImageBytes image{};
    for (int i = 0; i < setup::kImageSize; ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7 + variant);
    }
    return image;
}

JournalRecord Record(JournalAction action, JournalEnding ending, int variant,
                     bool withImage = true) {
    JournalRecord r;
    r.time = QDateTime(QDate(2026, 12, 17), QTime(6, 40, 12, 345 + variant), Qt::UTC);
    r.portName = QStringLiteral("COM1");
    r.devicePath = QStringLiteral("/dev/ttyUSB0");
    r.unitLine = QStringLiteral("SKARNOVA DIN 2.1 \"æøå\"\t<%1>").arg(variant);
    r.action = action;
    r.ending = ending;
    if (ending == JournalEnding::Failed) {
        r.message = QStringLiteral("Skrivning til porten mislykkedes.\nLinje 2");
    }
    if (withImage) {
        r.image = Pattern(variant);
    }
    return r;
}

QByteArray FileContent(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void AppendBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QCOMPARE(file.write(bytes), bytes.size());
}

#ifndef Q_OS_WIN
// The system's own calls, except that the n-th open or write fails as told.
class FailingCalls : public setup::FileCalls {
public:
    int failOpen = 0;  // 1: the first open, ...
    int failWrite = 0; // 1: the image file's write, 2: the journal line's
    bool failFsync = false;
    int err = ENOSPC;
    ssize_t takes = -1; // >= 0: the failing write takes this many bytes instead of an error

    int Open(const char* path, int flags, mode_t mode) override {
        if (++opens == failOpen) {
            errno = err;
            return -1;
        }
        return FileCalls::Open(path, flags, mode);
    }
    ssize_t Write(int fd, const void* buffer, size_t count) override {
        if (++writes == failWrite) {
            if (takes < 0) {
                errno = err;
                return -1;
            }
            return FileCalls::Write(fd, buffer, std::min(count, size_t(takes)));
        }
        return FileCalls::Write(fd, buffer, count);
    }
    int Fsync(int fd) override {
        if (failFsync) {
            errno = EIO;
            return -1;
        }
        return FileCalls::Fsync(fd);
    }

private:
    int opens = 0;
    int writes = 0;
};

class InstalledCalls {
public:
    explicit InstalledCalls(setup::FileCalls* calls) : previous_(setup::SetFileCalls(calls)) {}
    ~InstalledCalls() { setup::SetFileCalls(previous_); }

private:
    setup::FileCalls* previous_;
};
#endif

} // namespace

class TestJournal : public QObject {
    Q_OBJECT

private slots:
    void everyEndingRoundTrips();
    void damagedLinesAreSkipped();
    void detailsOfAnotherKindAreDamage_data();
    void detailsOfAnotherKindAreDamage();
    void recordsBeforeAndAfterTheLabel();
    void recordWithoutTime();
    void unwritableFolder();
#ifdef Q_OS_WIN
    void fileHeldByAnotherProgram();
#else
    void failedWrites_data();
    void failedWrites();
#endif
};

// Each kind of conversation and ending comes back as it was written, newest first, with its
// image both in the record and in the .eep file beside it.
void TestJournal::everyEndingRoundTrips() {
    QTemporaryDir dir;
    const Journal journal(dir.path() + QStringLiteral("/journal"));
    std::vector<JournalRecord> written{
        Record(JournalAction::Read, JournalEnding::Complete, 1),
        Record(JournalAction::Read, JournalEnding::Aborted, 2, false),
        Record(JournalAction::Program, JournalEnding::Failed, 3),
        Record(JournalAction::Check, JournalEnding::Complete, 4),
        Record(JournalAction::Program, JournalEnding::Aborted, 4), // same time as the check
        Record(JournalAction::Program, JournalEnding::Complete, 5),
        Record(JournalAction::Check, JournalEnding::Complete, 6),
    };
    // What a commissioning keeps beside the bytes: a slave programmed on the simulated unit for
    // system 2 with the operator's note over a unit that held something else, and the master's
    // check that found a difference, with what it was checked against.
    const QByteArray sent = FromImage(Pattern(5)).left(118);
    written[5].details = setup::JournalDetails{true,
                                               std::nullopt,
                                               2,
                                               false,
                                               QStringLiteral("NOR/K01 NOR/K02"),
                                               QStringLiteral("Pumpestation 3, tavle \"A\""),
                                               sent,
                                               FromImage(Pattern(9)).left(118),
                                               {},
                                               {},
                                               false};
    written[6].details = setup::JournalDetails{false,
                                               false,
                                               0,
                                               true,
                                               QStringLiteral("NOR/K01 NOR/K02"),
                                               {},
                                               FromImage(Pattern(8)).left(118),
                                               {},
                                               {},
                                               {},
                                               false};
    // A slave checked against its label, whose text holds the escapes of a label's fields.
    written[3].details.label = QStringLiteral("DINSETUP1;Ø\\st\\;1;NOR/K02;S2;3F2A91C0");
    written[3].details.system = 2;
    written[3].details.checkEqual = true;
    // Programmings that stopped: how far each got, the blocks the unit took and the end byte.
    written[2].details.blocks = 3;
    written[4].details.blocks = 20;
    written[4].details.endSent = true;
    for (JournalRecord& r : written) {
        const auto result = journal.Append(r);
        QVERIFY2(result.written, qPrintable(result.message));
        QCOMPARE(r.imageFile.isEmpty(), !r.image.has_value());
    }
    QCOMPARE(written[0].imageFile, QStringLiteral("20261217T064012346Z-read.eep"));

    const auto content = journal.Read();
    QCOMPARE(content.skipped, 0);
    QCOMPARE(content.records.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i) {
        const JournalRecord& back = content.records[written.size() - 1 - i];
        QCOMPARE(back, written[i]);
        if (back.image) {
            QCOMPARE(FileContent(journal.ImagePath(back)), FromImage(*back.image));
        }
    }
    // Two images of one millisecond keep their own files.
    QVERIFY(written[3].imageFile != written[4].imageFile);
    QCOMPARE(FileContent(journal.ImagePath(written[4])), FromImage(Pattern(4)));
}

// Lines that a crash cut short or that were damaged are counted, the rest read, and the next
// record written after a cut-short line is whole.
void TestJournal::damagedLinesAreSkipped() {
    QTemporaryDir dir;
    const Journal journal(dir.path());
    JournalRecord first = Record(JournalAction::Read, JournalEnding::Complete, 1);
    JournalRecord second = Record(JournalAction::Program, JournalEnding::Complete, 2);
    QVERIFY(journal.Append(first).written);
    AppendBytes(journal.FilePath(), "garbage\n{\"v\":1}\n\n");
    QByteArray flipped = setup::JournalLine(second);
    flipped[40] = flipped[40] ^ 0x01;
    AppendBytes(journal.FilePath(), flipped);
    QVERIFY(journal.Append(second).written);
    // A line cut short, as the last thing in the file.
    const QByteArray third =
        setup::JournalLine(Record(JournalAction::Check, JournalEnding::Complete, 3));
    AppendBytes(journal.FilePath(), third.left(third.size() / 2));

    auto content = journal.Read();
    QCOMPARE(content.skipped, 4);
    QCOMPARE(content.records.size(), std::size_t(2));
    QCOMPARE(content.records[0], second);
    QCOMPARE(content.records[1], first);

    JournalRecord fourth = Record(JournalAction::Check, JournalEnding::Aborted, 4, false);
    QVERIFY(journal.Append(fourth).written);
    content = journal.Read();
    QCOMPARE(content.skipped, 4);
    QCOMPARE(content.records.size(), std::size_t(3));
    QCOMPARE(content.records[0], fourth);
}

void TestJournal::detailsOfAnotherKindAreDamage_data() {
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("simulated as text") << QByteArray("\"simulated\":\"yes\"");
    QTest::newRow("check of no verdict") << QByteArray("\"check\":\"maybe\"");
    QTest::newRow("system 0") << QByteArray("\"system\":0");
    QTest::newRow("system past the slots") << QByteArray("\"system\":15");
    QTest::newRow("system in part") << QByteArray("\"system\":2.5");
    QTest::newRow("note as a number") << QByteArray("\"note\":7");
    QTest::newRow("label as a number") << QByteArray("\"label\":7");
    QTest::newRow("blocks as text") << QByteArray("\"blocks\":\"3\"");
    QTest::newRow("blocks below none") << QByteArray("\"blocks\":-1");
    QTest::newRow("blocks in part") << QByteArray("\"blocks\":2.5");
    QTest::newRow("end as text") << QByteArray("\"end\":\"yes\"");
    // The planned and the held bytes are bytes 0..117 exactly, as the writer writes them.
    const QByteArray bytes = FromImage(Pattern(1)).left(118).toHex();
    QTest::newRow("planned as a number") << QByteArray("\"planned\":7");
    QTest::newRow("planned cut short") << "\"planned\":\"" + bytes.left(234) + '"';
    QTest::newRow("planned in capitals") << "\"planned\":\"" + bytes.toUpper() + '"';
    QTest::newRow("held past byte 117") << "\"held\":\"" + bytes + "ff\"";
    QTest::newRow("held not hex") << "\"held\":\"" + bytes.left(234) + "zz\"";
}

// A record whose details are not of their kind is no record, even with a right checksum: it is
// skipped and counted like any damaged line, and the records around it are read.
void TestJournal::detailsOfAnotherKindAreDamage() {
    QFETCH(QByteArray, field);
    const JournalRecord plain = Record(JournalAction::Program, JournalEnding::Complete, 1);
    QByteArray body = setup::JournalLine(plain);
    body = body.left(body.indexOf(",\"sum\":"));
    body += ',' + field;
    const QByteArray sum =
        QByteArray::number(setup::JournalChecksum(body), 16).rightJustified(8, '0');
    const QByteArray line = body + ",\"sum\":\"" + sum + "\"}";
    QVERIFY(!setup::ParseJournalLine(line));
    const setup::JournalContent content =
        setup::ParseJournal(setup::JournalLine(plain) + line + '\n' + setup::JournalLine(plain));
    QCOMPARE(content.skipped, 1);
    QCOMPARE(content.records.size(), std::size_t(2));
}

// The label a check was held against is one key more: a record written before there was one reads
// with none, and a key this reader does not know (as a later program may add, and as an earlier
// one sees the label) is passed over, the record read as it is.
void TestJournal::recordsBeforeAndAfterTheLabel() {
    JournalRecord labelled = Record(JournalAction::Check, JournalEnding::Complete, 1);
    labelled.details.checkEqual = true;
    labelled.details.label = QStringLiteral("DINSETUP1;Nordhavn P3;NOR/K02;S2;3F2A91C0");
    const auto resummed = [](QByteArray body) {
        const QByteArray sum =
            QByteArray::number(setup::JournalChecksum(body), 16).rightJustified(8, '0');
        return body + ",\"sum\":\"" + sum + "\"}";
    };
    const QByteArray line = setup::JournalLine(labelled).chopped(1);
    QCOMPARE(setup::ParseJournalLine(line), std::optional<JournalRecord>(labelled));
    QVERIFY(line.contains("\"label\":\"DINSETUP1;Nordhavn P3;NOR/K02;S2;3F2A91C0\""));

    // As written before: the same record without its label.
    JournalRecord before = labelled;
    before.details.label.clear();
    const QByteArray body = line.left(line.indexOf(",\"sum\":"));
    QByteArray older = body;
    const qsizetype at = older.indexOf(",\"label\":");
    older.remove(at, older.indexOf('"', older.indexOf(':', at) + 2) + 1 - at);
    QVERIFY(!older.contains("label"));
    QCOMPARE(setup::ParseJournalLine(resummed(older)), std::optional<JournalRecord>(before));
    QCOMPARE(setup::JournalLine(before).chopped(1), resummed(older));

    // A key of a later program.
    QCOMPARE(setup::ParseJournalLine(resummed(body + ",\"later\":{\"x\":1}")),
             std::optional<JournalRecord>(labelled));
}

// A caller that forgot the time still gets a record the reader takes.
void TestJournal::recordWithoutTime() {
    QTemporaryDir dir;
    const Journal journal(dir.path());
    JournalRecord r = Record(JournalAction::Read, JournalEnding::Complete, 1);
    r.time = QDateTime();
    QVERIFY(journal.Append(r).written);
    QVERIFY(r.time.isValid());
    const auto content = journal.Read();
    QCOMPARE(content.skipped, 0);
    QCOMPARE(content.records.size(), std::size_t(1));
    QCOMPARE(content.records.front(), r);
}

// A folder that cannot be made is said, not thrown; earlier records elsewhere are not touched.
void TestJournal::unwritableFolder() {
    QTemporaryDir dir;
    const QString plainFile = dir.path() + QStringLiteral("/not-a-folder");
    AppendBytes(plainFile, "x");
    const Journal journal(plainFile + QStringLiteral("/journal"));
    JournalRecord r = Record(JournalAction::Read, JournalEnding::Complete, 1);
    const auto result = journal.Append(r);
    QVERIFY(!result.written);
    QCOMPARE(result.message,
             QStringLiteral("Journalen kunne ikke skrives i %1: mappen kan ikke oprettes. "
                            "Samtalen med enheden er ikke berørt af det.")
                 .arg(QDir::toNativeSeparators(plainFile + "/journal")));
    QCOMPARE(FileContent(plainFile), QByteArray("x"));
    QVERIFY(journal.Read().records.empty());

    // A journal file that is no file is said when it is read.
    QVERIFY(QDir().mkpath(dir.path() + QStringLiteral("/odd/journal.jsonl")));
    const auto content = Journal(dir.path() + QStringLiteral("/odd")).Read();
    QVERIFY(content.records.empty());
    QVERIFY2(content.error.startsWith(
                 QStringLiteral("Journalen %1 kan ikke læses: ")
                     .arg(QDir::toNativeSeparators(dir.path() + "/odd/journal.jsonl"))),
             qPrintable(content.error));
}

#ifdef Q_OS_WIN
// A journal file that another program holds without sharing it: the failure is said, the file
// keeps its records, and the next record goes in once the file is free.
void TestJournal::fileHeldByAnotherProgram() {
    QTemporaryDir dir;
    const Journal journal(dir.path());
    JournalRecord earlier = Record(JournalAction::Read, JournalEnding::Complete, 1);
    QVERIFY(journal.Append(earlier).written);
    const QByteArray before = FileContent(journal.FilePath());

    const HANDLE other = ::CreateFileW(
        QDir::toNativeSeparators(journal.FilePath()).toStdWString().c_str(),
        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(other != INVALID_HANDLE_VALUE);
    JournalRecord r = Record(JournalAction::Program, JournalEnding::Complete, 2, false);
    const auto result = journal.Append(r);
    ::CloseHandle(other);
    QVERIFY(!result.written);
    QCOMPARE(result.message,
             QStringLiteral("Journalen kunne ikke skrives i %1: ingen skriveadgang til mappen. "
                            "Samtalen med enheden er ikke berørt af det.")
                 .arg(QDir::toNativeSeparators(dir.path())));
    QCOMPARE(FileContent(journal.FilePath()), before);

    JournalRecord later = Record(JournalAction::Check, JournalEnding::Complete, 3);
    QVERIFY(journal.Append(later).written);
    const auto content = journal.Read();
    QCOMPARE(content.skipped, 0);
    QCOMPARE(int(content.records.size()), 2);
    QCOMPARE(content.records.front(), later);
    QCOMPARE(content.records.back(), earlier);
}
#else
void TestJournal::failedWrites_data() {
    QTest::addColumn<int>("failOpen");
    QTest::addColumn<int>("failWrite");
    QTest::addColumn<bool>("failFsync");
    QTest::addColumn<int>("err");
    QTest::addColumn<int>("takes");
    QTest::addColumn<QString>("reason");

    const QString full = QStringLiteral("disken er fuld; frigør plads");
    // Opens: the image's temporary file, then the journal file.
    QTest::newRow("image file, disk full") << 0 << 1 << false << ENOSPC << -1 << full;
    QTest::newRow("image file takes nothing") << 0 << 1 << false << 0 << 0 << full;
    QTest::newRow("journal file, no access")
        << 2 << 0 << false << EACCES << -1 << QStringLiteral("ingen skriveadgang til mappen");
    QTest::newRow("line, disk full") << 0 << 2 << false << ENOSPC << -1 << full;
    QTest::newRow("line takes nothing") << 0 << 2 << false << 0 << 0 << full;
    QTest::newRow("line takes part") << 0 << 2 << false << 0 << 100 << full;
    QTest::newRow("line, I/O error")
        << 0 << 2 << false << EIO << -1 << QStringLiteral("skrivefejl: I/O error 5");
    QTest::newRow("fsync fails") << 0 << 0 << true << 0 << -1
                                 << QStringLiteral("skrivefejl: I/O error 5");
}

// A failing system call returns its message; the journal keeps its earlier records, whole, and
// takes the next record once the fault is gone.
void TestJournal::failedWrites() {
    QFETCH(int, failOpen);
    QFETCH(int, failWrite);
    QFETCH(bool, failFsync);
    QFETCH(int, err);
    QFETCH(int, takes);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const Journal journal(dir.path());
    JournalRecord earlier = Record(JournalAction::Read, JournalEnding::Complete, 1);
    QVERIFY(journal.Append(earlier).written);
    const QByteArray before = FileContent(journal.FilePath());

    JournalRecord r = Record(JournalAction::Program, JournalEnding::Complete, 2);
    {
        FailingCalls calls;
        calls.failOpen = failOpen;
        calls.failWrite = failWrite;
        calls.failFsync = failFsync;
        calls.err = err;
        calls.takes = takes;
        InstalledCalls installed(&calls);
        const auto result = journal.Append(r);
        QVERIFY(!result.written);
        QCOMPARE(result.message,
                 QStringLiteral("Journalen kunne ikke skrives i %1: %2. Samtalen med enheden er "
                                "ikke berørt af det.")
                     .arg(dir.path(), reason));
    }
    if (!failFsync) {
        // Nothing of the failed record is in the journal file, not even part of a line.
        QCOMPARE(FileContent(journal.FilePath()), before);
    }
    auto content = journal.Read();
    QCOMPARE(content.skipped, 0);
    QVERIFY(!content.records.empty());
    QCOMPARE(content.records.back(), earlier);

    JournalRecord later = Record(JournalAction::Check, JournalEnding::Complete, 3);
    QVERIFY(journal.Append(later).written);
    content = journal.Read();
    QCOMPARE(content.skipped, 0);
    QCOMPARE(content.records.front(), later);
    QCOMPARE(content.records.back(), earlier);
}
#endif

QTEST_APPLESS_MAIN(TestJournal)
#include "tst_journal.moc"
