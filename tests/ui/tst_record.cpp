// The commissioning records' PDFs as printed: a record that holds anything from the simulated
// unit says so at the top of every page, and each simulated line in its own row, however many
// pages the record takes; a record of real units says nothing of the kind.

#include "setup/CommissioningRecord.h"
#include "setup/Installation.h"
#include "setup/SetupImage.h"
#include "support/PdfText.h"
#include "ui/CommissioningRecord.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>

namespace {

const setup::Setup kMaster{setup::Mode::Master, {{"NOR", "K01"}, {"NOR", "K02"}}, 0, 5, 0};

// count checks of system 2's slave a minute apart, oldest first; the one at simulatedAt (-1:
// none) from the simulated unit.
std::vector<setup::JournalRecord> Records(int count, int simulatedAt) {
    const auto plan = setup::CommissioningPlan::ForShown(kMaster);
    const setup::PlannedUnit& unit = plan.Units()[2];
    std::vector<setup::JournalRecord> records;
    for (int i = 0; i < count; ++i) {
        setup::JournalRecord record;
        record.time = QDateTime(QDate(2026, 1, 5), QTime(8, 0), QTimeZone::utc()).addSecs(60 * i);
        record.portName = QStringLiteral("COM1");
        record.devicePath = QStringLiteral("/dev/ttyUSB0");
        record.unitLine = QStringLiteral("DIN radiomodem");
        record.action = setup::JournalAction::Check;
        record.image = unit.image;
        record.details = plan.DetailsFor(unit, QStringLiteral("Skab 4"));
        record.details.checkEqual = true;
        record.details.simulated = i == simulatedAt;
        records.push_back(record);
    }
    return records;
}

// The journal with the records newest first, as the journal reads it.
setup::JournalContent Journal(const std::vector<setup::JournalRecord>& records) {
    return setup::JournalContent{{records.rbegin(), records.rend()}, 0, {}};
}

// The line that shows the check of local time (HH:mm:ss) among the records, or a note that none
// does.
QString LineWith(const QStringList& pages, const QString& time) {
    for (const QString& page : pages) {
        for (const QString& line : page.split(QLatin1Char('\n'))) {
            if (line.contains(time) && line.contains(QStringLiteral("Kontrol ")))
                return line;
        }
    }
    return QStringLiteral("<no line with %1>").arg(time);
}

} // namespace

class TestRecord : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initTestCase() {
        qputenv("TZ", "CET-1");
        tzset();
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
                 "pdftotext is missing: scripts/install-deps test installs poppler-utils");
        QVERIFY(dir_.isValid());
    }

    void simulatedOnEveryPage_data();
    void simulatedOnEveryPage();
};

void TestRecord::simulatedOnEveryPage_data() {
    QTest::addColumn<bool>("report"); // the installation's report, or the chosen records
    QTest::addColumn<int>("simulatedAt");
    // The one simulated record last: the pages before it hold real records only, and still say
    // that the record is simulated.
    QTest::newRow("chosen records, one simulated") << false << 59;
    QTest::newRow("report, one simulated") << true << 59;
    QTest::newRow("chosen records, none simulated") << false << -1;
    QTest::newRow("report, none simulated") << true << -1;
}

void TestRecord::simulatedOnEveryPage() {
    QFETCH(bool, report);
    QFETCH(int, simulatedAt);
    const std::vector<setup::JournalRecord> records = Records(60, simulatedAt);
    const QString path = dir_.filePath(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
    const QString error =
        report
            ? ui::WriteInstallationReportPdf(
                  path, setup::MakeInstallationReport(setup::CommissioningPlan::ForShown(kMaster),
                                                      Journal(records), QDate(), QString()))
            : ui::WriteCommissioningPdf(path, records);
    QCOMPARE(error, QString());

    const QStringList pages = PdfPages(path);
    QVERIFY2(pages.size() >= 2, qPrintable(QString::number(pages.size())));
    const QString mark = QStringLiteral("SIMULERET – ikke en rigtig enhed");
    for (int p = 0; p < pages.size(); ++p) {
        QVERIFY2(pages[p].contains(QStringLiteral("Side %1 af %2").arg(p + 1).arg(pages.size())),
                 qPrintable(pages[p]));
        // At the top: among the page's first lines, before any record.
        const QString top = pages[p].section(QLatin1Char('\n'), 0, 3);
        QVERIFY2(top.contains(mark) == (simulatedAt >= 0), qPrintable(pages[p]));
        QCOMPARE(pages[p].count(mark), simulatedAt >= 0 ? 1 : 0);
    }
    // Each record's own row says whether it is simulated; the real ones say nothing.
    for (const int i : {0, 30, 58, 59}) {
        const QString time = QTime(9, 0).addSecs(60 * i).toString(QStringLiteral("HH:mm:ss"));
        const QString line = LineWith(pages, time);
        QVERIFY2(line.contains(QStringLiteral("ens ✓")), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("SIMULERET")) == (i == simulatedAt),
                 qPrintable(line));
    }
}

QTEST_MAIN(TestRecord)
#include "tst_record.moc"
