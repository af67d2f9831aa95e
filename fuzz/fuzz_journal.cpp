// Any bytes as a journal file: read as they are and with each line's checksum made right, so that
// the parts behind the checksum are reached too. Every record read is written again through the
// journal's own writer and must read back the same.

#include "FuzzSupport.h"

#include "setup/Journal.h"
#include "setup/SetupFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {

// The journal's fsync costs milliseconds a record and proves nothing here.
class NoSyncCalls : public setup::FileCalls {
public:
    int Fsync(int) override { return 0; }
};

QByteArray Resealed(const QByteArray& content) {
    const QByteArray field = QByteArrayLiteral(",\"sum\":\"");
    QList<QByteArray> lines = content.split('\n');
    for (QByteArray& line : lines) {
        const qsizetype at = line.lastIndexOf(field);
        if (at < 0)
            continue;
        const QByteArray body = line.left(at);
        line = body + field +
               QByteArray::number(setup::JournalChecksum(body), 16).rightJustified(8, '0') +
               line.mid(at + field.size() + 8);
    }
    return lines.join('\n');
}

void Check(const QByteArray& content) {
    const auto detail = [&] { return QString::fromUtf8(content.toPercentEncoding(" {}\":,")); };
    const setup::JournalContent parsed = setup::ParseJournal(content);
    FUZZ_CHECK(parsed.skipped >= 0 && parsed.skipped <= content.count('\n') + 1, detail());

    for (const setup::JournalRecord& record : parsed.records) {
        QByteArray line = setup::JournalLine(record);
        FUZZ_CHECK(line.endsWith('\n') && line.count('\n') == 1, detail());
        line.chop(1);
        const auto again = setup::ParseJournalLine(line);
        FUZZ_CHECK(again.has_value() && *again == record, detail() + QStringLiteral("\n") + line);
    }

    // The same through files: the journal as it would lie in its folder, and a new journal that
    // the records found are appended to.
    QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid(), dir.errorString());
    const setup::Journal found(dir.path() + QStringLiteral("/found"));
    const setup::Journal rewritten(dir.path() + QStringLiteral("/rewritten"));
    FUZZ_CHECK(QDir().mkpath(found.Folder()), found.Folder());
    {
        QFile file(found.FilePath());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(content) == content.size(),
                   file.errorString());
    }
    const setup::JournalContent read = found.Read();
    FUZZ_CHECK(read.skipped == parsed.skipped && read.records == parsed.records, detail());

    constexpr std::size_t kRewritten = 4; // files cost time; the lines above cover the rest
    std::vector<setup::JournalRecord> written;
    for (std::size_t i = 0; i < parsed.records.size() && i < kRewritten; ++i) {
        setup::JournalRecord record = parsed.records[parsed.records.size() - 1 - i];
        const auto result = rewritten.Append(record);
        FUZZ_CHECK(result.written, result.message);
        written.insert(written.begin(), record);
    }
    const setup::JournalContent back = rewritten.Read();
    FUZZ_CHECK(back.skipped == 0 && back.records == written, detail());
    for (const setup::JournalRecord& record : back.records) {
        if (!record.image)
            continue;
        QFile file(rewritten.ImagePath(record));
        FUZZ_CHECK(file.open(QIODevice::ReadOnly) && file.readAll() == Bytes(*record.image),
                   detail());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static NoSyncCalls calls;
    setup::SetFileCalls(&calls);
    const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    Check(content);
    const QByteArray resealed = Resealed(content);
    if (resealed != content)
        Check(resealed);
    return 0;
}
