// A unit held against its label, as the built dinsetup does it: the program as a child process
// without a display, against the simulated unit kept in a file. What it says, its exit code, what
// the journal keeps of the check, and a scanned text that is not one of our labels.

#include "setup/ImageBytes.h"
#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/Label.h"
#include "setup/SetupJson.h"
#include "setup/SetupText.h"
#include "setup/SetupValues.h"
#include "support/FileBytes.h"
#include "support/ProcessResult.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

QString Show(const Result& r) {
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(r.code)
        .arg(QString::fromUtf8(r.out), QString::fromUtf8(r.err));
}

const QString kName = QStringLiteral("Nordhavn P3");

// The installation the labels are printed for: two systems of NOR, the master at interval.
setup::CommissioningPlan Nordhavn(setup::Interval interval = {0, 5, 0}) {
    const setup::Parsed<setup::Setup> master =
        setup::MasterSetupFrom({{QStringLiteral("NOR"), QStringLiteral("K01")},
                                {QStringLiteral("NOR"), QStringLiteral("K02")}},
                               interval);
    if (!master)
        qFatal("bad fixture: %s", qPrintable(master.error));
    return setup::CommissioningPlan::ForShown(*master.value);
}

// The text of the label of unit (0 the master) of Nordhavn at interval.
QString LabelText(int unit, setup::Interval interval = {0, 5, 0}) {
    return setup::InstallationLabels(kName, Nordhavn(interval), QDate(2026, 12, 18), {unit})
        .front()
        .CodeText();
}

// What the unit holds: unit (0 the master) of Nordhavn at its planned interval.
QByteArray Held(int unit) {
    return FromImage(Nordhavn().Units()[std::size_t(unit)].image);
}

} // namespace

class TestByLabel : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    QString Path(const QString& name) const { return dir_->filePath(name); }
    QString JournalFolder() const { return Path(QStringLiteral("data/dinsetup/journal")); }

    Result Run(const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
        env.insert(QStringLiteral("DINSETUP_TEST_CLOCK_SPEED"), QStringLiteral("50"));
        tool.setProcessEnvironment(env);
        tool.setWorkingDirectory(dir_->path());
        tool.setProgram(QStringLiteral(DINSETUP_EXE));
        tool.setArguments(arguments);
        tool.setStandardInputFile(QProcess::nullDevice());
        tool.start();
        return Finish(tool, 60000);
    }

    std::vector<setup::JournalRecord> Records() const {
        std::vector<setup::JournalRecord> records = setup::Journal(JournalFolder()).Read().records;
        std::reverse(records.begin(), records.end()); // oldest first
        return records;
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
    }

    void checkAgainstLabel_data();
    void checkAgainstLabel();
    void checkAsJson();
    void labelNotOurs_data();
    void labelNotOurs();
};

void TestByLabel::checkAgainstLabel_data() {
    QTest::addColumn<QByteArray>("unit");   // what the unit holds
    QTest::addColumn<QString>("label");     // the label's text, as the scanner types it
    QTest::addColumn<int>("code");          // the exit code
    QTest::addColumn<QStringList>("lines"); // what the verdict says after the label's line

    const setup::CommissioningPlan plan = Nordhavn();
    const QString k01 = setup::Fingerprint(plan.Units()[1].image);
    const QString k02 = setup::Fingerprint(plan.Units()[2].image);
    const QString master = setup::Fingerprint(plan.Units()[0].image);

    QTest::newRow("equal, with the scanner's Enter")
        << Held(2) << LabelText(2) + QStringLiteral("\r\n") << 0
        << QStringList{QStringLiteral("Enheden holder præcis opsætningen på etiketten.")};
    QTest::newRow("another system's slave")
        << Held(1) << LabelText(2) << 1
        << QStringList{QStringLiteral("Enheden holder IKKE opsætningen på etiketten."),
                       QStringLiteral("Fingeraftryk: etiketten %1, enheden %2.").arg(k02, k01),
                       QStringLiteral("Par: etiketten NOR/K02, enheden NOR/K01.")};
    // The same pairs and role: only the fingerprint tells the master of another interval.
    const QString tenMinutes = setup::Fingerprint(Nordhavn({0, 10, 0}).Units()[0].image);
    QTest::newRow("the master's pairs at another interval")
        << Held(0) << LabelText(0, {0, 10, 0}) << 1
        << QStringList{
               QStringLiteral("Enheden holder IKKE opsætningen på etiketten."),
               QStringLiteral("Fingeraftryk: etiketten %1, enheden %2.").arg(tenMinutes, master)};
    QTest::newRow("a master against a slave's label")
        << Held(0) << LabelText(1) << 1
        << QStringList{QStringLiteral("Enheden holder IKKE opsætningen på etiketten."),
                       QStringLiteral("Fingeraftryk: etiketten %1, enheden %2.").arg(k01, master),
                       QStringLiteral("Rolle: etiketten slave, enheden master."),
                       QStringLiteral("Par: etiketten NOR/K01, enheden NOR/K01 NOR/K02.")};
}

// The unit is read and held against the label: the label's unit named, the verdict and what
// differs, and the exit code a check of a file gives; the journal keeps the check with its
// verdict and the label it was held against.
void TestByLabel::checkAgainstLabel() {
    QFETCH(QByteArray, unit);
    QFETCH(QString, label);
    QFETCH(int, code);
    QFETCH(QStringList, lines);
    PutFile(Path("unit.eep"), unit);

    const Result r =
        Run({"check", "--label", label, "--simulate=unit.eep", "-q", "--note", "tavle 4"});

    QVERIFY2(r.code == code, qPrintable(Show(r)));
    const setup::LabelCode parsed = *setup::ParseLabelCode(label).value;
    const QStringList expected =
        QStringList{QStringLiteral("Etiketten angiver %1.").arg(parsed.Description())}
        << lines
        << QStringLiteral("Fingeraftryk: enheden %1").arg(setup::Fingerprint(ToImage(unit)));
    QCOMPARE(QString::fromUtf8(r.out), expected.join('\n') + '\n');
    QVERIFY(parsed.Description().contains(kName));

    const std::vector<setup::JournalRecord> records = Records();
    QCOMPARE(records.size(), std::size_t(1));
    const setup::JournalRecord& record = records.back();
    QCOMPARE(record.action, setup::JournalAction::Check);
    QCOMPARE(record.details.checkEqual, std::optional<bool>(code == 0));
    QCOMPARE(record.details.label, label.trimmed());
    QCOMPARE(record.details.note, QStringLiteral("tavle 4"));
    QCOMPARE(record.details.master, parsed.system == 0);
    QCOMPARE(record.details.system, parsed.system);
    QVERIFY(record.image);
    QCOMPARE(FromImage(*record.image), unit);
    // Nothing was programmed: the unit holds what it held.
    QCOMPARE(FileBytes(Path("unit.eep")), unit);
}

// --json: the label's fields, the unit's fingerprint and setup, and the verdict.
void TestByLabel::checkAsJson() {
    PutFile(Path("unit.eep"), Held(1));
    const QString label = LabelText(2);

    const Result r = Run({"check", "--label", label, "--simulate=unit.eep", "-q", "--json"});

    QVERIFY2(r.code == 1, qPrintable(Show(r)));
    QJsonParseError error{};
    const QJsonObject object = QJsonDocument::fromJson(r.out, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(Show(r)));
    const QJsonObject fields = object.value("label").toObject();
    QCOMPARE(fields.value("text").toString(), label);
    QCOMPARE(fields.value("installation").toString(), kName);
    QCOMPARE(fields.value("system").toInt(), 2);
    QCOMPARE(fields.value("role").toString(), QStringLiteral("slave"));
    QCOMPARE(fields.value("pairs").toArray(), QJsonArray{QStringLiteral("NOR/K02")});
    QCOMPARE(fields.value("fingerprint").toString(),
             setup::Fingerprint(Nordhavn().Units()[2].image));
    const QJsonObject held = object.value("unit").toObject();
    QCOMPARE(held.value("fingerprint").toString(), setup::Fingerprint(ToImage(Held(1))));
    QCOMPARE(held.value("setup").toObject(),
             QJsonDocument::fromJson(setup::SetupJson(ToImage(Held(1)))).object());
    QCOMPARE(object.value("equal"), QJsonValue(false));
    QVERIFY(object.value("text").toString().contains("Par: etiketten NOR/K02, enheden NOR/K01."));

    // The journal's JSON names the label the check was held against.
    const Result journal = Run({"journal", "--json"});
    QVERIFY2(journal.code == 0, qPrintable(Show(journal)));
    const QJsonObject record = QJsonDocument::fromJson(journal.out).array().at(0).toObject();
    QCOMPARE(record.value("label").toString(), label);
    QCOMPARE(record.value("checkEqual"), QJsonValue(false));
}

void TestByLabel::labelNotOurs_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("reason"); // part of ParseLabelCode's reason, on standard error

    QTest::newRow("a text of another kind") << "4006381333931"
                                            << "is not a dinsetup label";
    QTest::newRow("typed on the wrong keyboard layout")
        << LabelText(2).replace(';', QStringLiteral("æ"))
        << "set the scanner to the PC's keyboard layout";
    QTest::newRow("a field short") << "DINSETUP1;Nordhavn P3;NOR/K02;S2"
                                   << "a label has 5 fields";
    QTest::newRow("empty") << ""
                           << "the label text is empty";
}

// A text that is not one of our labels is a usage error with the reason, before anything is
// sent: the unit is not asked for, and the journal has no record.
void TestByLabel::labelNotOurs() {
    QFETCH(QString, label);
    QFETCH(QString, reason);
    PutFile(Path("unit.eep"), Held(2));

    const Result r =
        Run({"check", "--label", label, "--simulate=unit.eep", "--trace", "trace.txt"});

    QVERIFY2(r.code == 2, qPrintable(Show(r)));
    QVERIFY2(QString::fromUtf8(r.err).contains(reason), qPrintable(Show(r)));
    QVERIFY2(!r.err.contains("Sluk og tænd"), qPrintable(Show(r)));
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFile::exists(Path("trace.txt")));
    QVERIFY(Records().empty());
}

QTEST_GUILESS_MAIN(TestByLabel)
#include "tst_bylabel.moc"
