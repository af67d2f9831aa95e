// The record of one installation as setup/ makes it for the window and the command line: each
// unit's final state by the journal's own rule, the appendix of attempts, the records taken from
// a day on, and the CSV file a Danish spreadsheet opens.

#include "setup/CommissioningRecord.h"
#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/SetupImage.h"
#include "setup/SetupText.h"

#include <QTest>
#include <QTimeZone>

#include <ctime>

namespace {

setup::Setup Master() {
    return setup::Setup{
        setup::Mode::Master,
        {{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}, {QStringLiteral("ÆRØ"), "K04"}},
        0,
        5,
        0};
}

// The image unit 0 (the master) or n (system n's slave) of Master() is programmed with, made here
// from the setup rather than taken from the plan.
setup::SetupImageBytes UnitImage(int unit) {
    return unit == 0 ? setup::CollectImage(Master()) : *setup::SlaveImage(Master(), unit);
}

QDateTime At(int day, int hour, int minute) {
    return QDateTime(QDate(2026, 1, day), QTime(hour, minute), QTimeZone::utc());
}

// The journal of the fixture's installation, newest first as the journal reads it.
class JournalRig {
public:
    explicit JournalRig(const setup::CommissioningPlan& plan) : plan_(plan) {}

    setup::JournalRecord& Add(int unit, setup::JournalAction action, const QDateTime& time,
                              std::optional<bool> equal = std::nullopt) {
        const setup::PlannedUnit& planned = plan_.Units()[std::size_t(unit)];
        setup::JournalRecord record;
        record.time = time;
        record.portName = QStringLiteral("COM1");
        record.devicePath = QStringLiteral("/dev/ttyUSB0");
        record.unitLine = QStringLiteral("DIN radiomodem %1\r\n").arg(unit);
        record.action = action;
        record.image = planned.image;
        record.details = plan_.DetailsFor(planned, QStringLiteral("Skab 4; tavle \"B\""));
        record.details.checkEqual = equal;
        if (equal == false)
            (*record.image)[20] ^= 0x20;
        content_.records.insert(content_.records.begin(), record);
        return content_.records.front();
    }
    const setup::JournalContent& Content() const { return content_; }

private:
    const setup::CommissioningPlan& plan_;
    setup::JournalContent content_;
};

// Master checked equal; system 1 checked and found different; system 2 done on an earlier day
// only; system 3 programmed, not checked; system 4 programmed and checked, then overwritten by
// system 3's programming; a read of another installation and a simulated master check among
// them.
setup::JournalContent Fixture(const setup::CommissioningPlan& plan) {
    using A = setup::JournalAction;
    JournalRig rig(plan);
    rig.Add(2, A::Program, At(4, 9, 0));
    rig.Add(2, A::Check, At(4, 9, 1), true);
    rig.Add(0, A::Program, At(5, 10, 0));
    rig.Add(0, A::Check, At(5, 10, 1), true).details.simulated = true;
    rig.Add(1, A::Program, At(5, 10, 10));
    rig.Add(1, A::Check, At(5, 10, 11), false);
    rig.Add(4, A::Program, At(5, 10, 20));
    rig.Add(4, A::Check, At(5, 10, 21), true);
    setup::JournalRecord& over = rig.Add(3, A::Program, At(5, 10, 30));
    over.details.held = setup::ProgrammedPart(plan.Units()[4].image);
    setup::JournalContent content = rig.Content();
    setup::JournalRecord other;
    other.time = At(5, 10, 40);
    other.portName = QStringLiteral("COM2");
    other.details.installation = QStringLiteral("SYD/A01");
    content.records.insert(content.records.begin(), other);
    return content;
}

// The CSV's table of units: the lines below its heading up to the empty line.
QStringList UnitRows(const QString& csv) {
    const QStringList lines = csv.split(QStringLiteral("\r\n"));
    const qsizetype heading =
        lines.indexOf(QStringLiteral("Enhed;Par;Fingeraftryk;Status;Tid;Port;Enhedens linje;"
                                     "Simuleret"));
    if (heading < 0)
        return {QStringLiteral("<no table of units>")};
    QStringList rows;
    for (qsizetype i = heading + 1; i < lines.size() && !lines[i].isEmpty(); ++i)
        rows << lines[i];
    return rows;
}

} // namespace

class TestReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        qputenv("TZ", "CET-1");
        tzset();
    }

    void unitLines_data();
    void unitLines();
    void csvFile();
    void sinceAndAttempts();
    void dates_data();
    void dates();
};

void TestReport::unitLines_data() {
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("row");
    const QString port = QStringLiteral("COM1 (/dev/ttyUSB0)");
    QTest::newRow("checked equal")
        << 0
        << QStringLiteral(
               "Master;NOR/K01 NOR/K02 NOR/K03 ÆRØ/K04;FP;kontrolleret ✓;2026-01-05 11:01:00;%1;"
               "DIN radiomodem 0;ja")
               .arg(port);
    QTest::newRow("differs") << 1
                             << QStringLiteral(
                                    "System 1;NOR/K01;FP;forskel ✗;2026-01-05 11:11:00;%1;"
                                    "DIN radiomodem 1;nej")
                                    .arg(port);
    // Done on the day before the report's first day: not done, as far as the report goes.
    QTest::newRow("never done") << 2 << QStringLiteral("System 2;NOR/K02;FP;ikke gjort;;;;nej");
    QTest::newRow("programmed, not checked")
        << 3
        << QStringLiteral(
               "System 3;NOR/K03;FP;programmeret, ikke kontrolleret;2026-01-05 11:30:00;%1;"
               "DIN radiomodem 3;nej")
               .arg(port);
    // The programming of system 3 went over the unit that held system 4's setup: that
    // programming's record says so.
    QTest::newRow("overwritten")
        << 4
        << QStringLiteral(
               "System 4;ÆRØ/K04;FP;overskrevet;2026-01-05 11:30:00;%1;DIN radiomodem 3;nej")
               .arg(port);
}

// One CSV line a unit, in the plan's order, with the state the journal's rule gives it.
void TestReport::unitLines() {
    QFETCH(int, unit);
    QFETCH(QString, row);
    const auto plan = setup::CommissioningPlan::ForShown(Master());
    const setup::InstallationReport report = setup::MakeInstallationReport(
        plan, Fixture(plan), QDate(2026, 1, 5), QStringLiteral("Ole"));
    const QStringList rows = UnitRows(QString::fromUtf8(setup::InstallationReportCsv(report)));
    QCOMPARE(rows.size(), 5);
    // Each unit's fingerprint is that of the setup it is programmed with, whatever its state.
    QCOMPARE(rows[unit],
             QString(row).replace(QStringLiteral(";FP;"), QLatin1Char(';') +
                                                              setup::Fingerprint(UnitImage(unit)) +
                                                              QLatin1Char(';')));
}

// The file opens right in a Danish spreadsheet: a byte-order mark, ";" between fields, the
// header's fields, and a field with ";" or a quote quoted.
void TestReport::csvFile() {
    const auto plan = setup::CommissioningPlan::ForShown(Master());
    const setup::InstallationReport report = setup::MakeInstallationReport(
        plan, Fixture(plan), QDate(2026, 1, 5), QStringLiteral("Søren Ærø"));
    const QByteArray csv = setup::InstallationReportCsv(report);
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!csv.mid(3).contains("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(csv.mid(3)).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.first(), QStringLiteral("Idriftsættelsesrapport"));
    for (const QString& expected :
         {QStringLiteral("SIMULERET;poster fra den simulerede enhed, ikke en rigtig enhed"),
          QStringLiteral("Anlæg;NOR/K01 NOR/K02 NOR/K03 ÆRØ/K04"),
          QStringLiteral("System;System 4: ÆRØ/K04"),
          QStringLiteral("Interval;0:05:00 = 1500 × 0,2 s"),
          QStringLiteral("Note;\"Skab 4; tavle \"\"B\"\"\""), QStringLiteral("Tekniker;Søren Ærø"),
          QStringLiteral("Poster;fra 2026-01-05")})
        QVERIFY2(lines.contains(expected),
                 qPrintable(expected + QStringLiteral(" in:\n") + lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.last(), QString());
}

// The attempts are every record of this installation from the first day on, oldest first, each
// with its verdict and whether it was simulated; without a first day, every record counts.
void TestReport::sinceAndAttempts() {
    const auto plan = setup::CommissioningPlan::ForShown(Master());
    const setup::JournalContent journal = Fixture(plan);
    const setup::InstallationReport fromDay =
        setup::MakeInstallationReport(plan, journal, QDate(2026, 1, 5), QString());
    QStringList attempts;
    for (const setup::JournalRecord& record : fromDay.attempts) {
        const setup::CommissioningLine line = setup::LineOf(record);
        attempts << QStringList{line.time,  line.role,        line.action,
                                line.check, line.fingerprint, setup::SimulatedText(line.simulated)}
                        .join(QLatin1Char('|'));
    }
    // An attempt's fingerprint is that of the bytes it sent or read: the check that found
    // system 1 different read its setup with byte 20 changed.
    const auto print = [](int unit) { return setup::Fingerprint(UnitImage(unit)); };
    setup::SetupImageBytes misread = UnitImage(1);
    misread[20] ^= 0x20;
    QCOMPARE(attempts, (QStringList{
                           "11:00:00|Master|Prog.||" + print(0) + "|nej",
                           "11:01:00|Master|Kontrol|ens ✓|" + print(0) + "|ja",
                           "11:10:00|Slave, system 1|Prog.||" + print(1) + "|nej",
                           "11:11:00|Slave, system 1|Kontrol|forskel ✗|" +
                               setup::Fingerprint(misread) + "|nej",
                           "11:20:00|Slave, system 4|Prog.||" + print(4) + "|nej",
                           "11:21:00|Slave, system 4|Kontrol|ens ✓|" + print(4) + "|nej",
                           "11:30:00|Slave, system 3|Prog.||" + print(3) + "|nej",
                       }));
    QVERIFY(print(1) != setup::Fingerprint(misread));
    QVERIFY(fromDay.simulated);
    QCOMPARE(fromDay.since, QStringLiteral("fra 2026-01-05"));

    const setup::InstallationReport all =
        setup::MakeInstallationReport(plan, journal, QDate(), QString());
    QCOMPARE(all.attempts.size(), std::size_t(9));
    QCOMPARE(all.units[2].stateText, QStringLiteral("kontrolleret ✓"));
    QCOMPARE(all.since, QStringLiteral("alle poster"));

    // A report of the real units alone is not marked.
    setup::JournalContent real = journal;
    for (setup::JournalRecord& record : real.records)
        record.details.simulated = false;
    QVERIFY(!setup::MakeInstallationReport(plan, real, QDate(), QString()).simulated);
    QVERIFY(
        !setup::InstallationReportCsv(setup::MakeInstallationReport(plan, real, QDate(), QString()))
             .contains("SIMULERET"));
}

void TestReport::dates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("iso") << "2026-01-05" << QDate(2026, 1, 5);
    QTest::newRow("danish") << "05-01-2026" << QDate(2026, 1, 5);
    QTest::newRow("no such day") << "2026-02-30" << QDate();
    QTest::newRow("month first") << "2026-13-01" << QDate();
    QTest::newRow("slashes") << "05/01/2026" << QDate();
    QTest::newRow("short year") << "05-01-26" << QDate();
    QTest::newRow("empty") << "" << QDate();
}

void TestReport::dates() {
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(setup::ParseReportDate(text), date);
}

QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
