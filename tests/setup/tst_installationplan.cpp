// Installation plans as a spreadsheet saves them: the encodings, separators, quoting and line
// ends a Danish spreadsheet writes, the header in either language, and every fault with the line
// and column it is reported at; a plan with a fault makes nothing.

#include "setup/InstallationPlan.h"
#include "setup/SetupValues.h"
#include "setup/Win1252.h"

#include <QFile>
#include <QTest>

#include <algorithm>

using setup::IdPair;

namespace {

QByteArray Utf8(const char* text) {
    return QByteArray(text);
}

// The plan with its lines joined by CRLF, as a spreadsheet on Windows saves it.
QByteArray Crlf(const QByteArray& text) {
    // The text must come in with bare LF; a CRLF already in it would turn into CR CR LF. Line
    // breaks inside quoted fields are changed too.
    QByteArray crlf = text;
    crlf.replace("\n", "\r\n");
    return crlf;
}

// One installation as text, so that a failed comparison prints readable values. The pairs stand in
// file order and in the upper case the reader gives them.
struct Expected {
    QString name;
    QString note;
    QStringList pairs; // "NOR:K01"
    QString interval;  // "0:05:00"
};

// Keeps the order of the systems, so comparing two such texts checks order and number as well as
// the IDs.
QString PairsText(const std::vector<setup::PlannedSystem>& systems) {
    QStringList pairs;
    for (const auto& s : systems)
        pairs << s.pair.master + ':' + s.pair.slave;
    return pairs.join(' ');
}

QString FaultsText(const std::vector<setup::PlanFault>& faults) {
    QStringList lines;
    // The fault's text is put in last: a "%1" inside it, quoted from a plan's field, is then not
    // taken for a place marker by a later arg().
    for (const auto& f : faults)
        lines << QStringLiteral("%1:%2: %3").arg(f.line).arg(f.column).arg(f.text);
    return lines.join('\n');
}

} // namespace

// Lets a test column carry the list in a QVariant. It has to stand at global scope and after
// Expected, hence between the helpers and the class.
Q_DECLARE_METATYPE(QList<Expected>)

class TestInstallationPlan : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests in this order; a slot ending in _data is not a test
    // itself but fills the rows for the slot of the same name.
    void reads_data();
    void reads();
    void faults_data();
    void faults();
    void masterIsWhatNewMakes();
    void examplePlan();
    void safeFileNames_data();
    void safeFileNames();
};

void TestInstallationPlan::reads_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<Expected>>("expected");

    // The first four rows share this result, so encoding, separator, line ends and column order
    // must leave no trace in what is read.
    const QList<Expected> nord{{"Pumpestation Nord",
                                "Skab 4, Vandværksvej",
                                {"NOR:K01", "NOR:K02", "NOR:K03"},
                                "0:05:00"}};
    // The note holds a comma while the separator is a semicolon, and it stands on all three lines
    // yet is expected once: equal notes are not joined.
    const QByteArray plain = Utf8("Anlæg;Note;MASTER ID;SLAVE ID;Interval\n"
                                  "Pumpestation Nord;\"Skab 4, Vandværksvej\";NOR;K01;0:05:00\n"
                                  "Pumpestation Nord;\"Skab 4, Vandværksvej\";NOR;K02;0:05:00\n"
                                  "Pumpestation Nord;\"Skab 4, Vandværksvej\";NOR;K03;0:05:00\n");
    QTest::newRow("UTF-8, LF") << plain << nord;
    // The mark must be taken off before the header is read, or the first column would not be
    // recognised as "Anlæg".
    QTest::newRow("UTF-8 with BOM, CRLF") << QByteArray("\xEF\xBB\xBF") + Crlf(plain) << nord;
    // The reader gets bytes only and no word of their encoding. Here "æ" is the single byte 0xE6
    // followed by a plain letter, which is not valid UTF-8.
    QTest::newRow("Windows-1252, CRLF")
        << Crlf(setup::Win1252Encode(QString::fromUtf8(plain))) << nord;
    // With a comma as separator the note needs its quotes. The last line has no line end and must
    // still count, and the "x" under Remark must not reach the note.
    QTest::newRow("comma, English header in another order and case, extra column")
        << Utf8("slave id,Installation,Remark,master id,INTERVAL,note\n"
                "K01,Pumpestation Nord,x,NOR,0:05:00,\"Skab 4, Vandværksvej\"\n"
                "K02,Pumpestation Nord,,NOR,0:05:00,\"Skab 4, Vandværksvej\"\n"
                "K03,Pumpestation Nord,,NOR,0:05:00,\"Skab 4, Vandværksvej\"")
        << nord;
    // IDs as the window's fields take them; a quote inside a quoted field doubled; a line break
    // inside a quoted note; the interval only on one line, the installations' lines interleaved;
    // an empty line between.
    QTest::newRow("mixed") << Utf8("Anlæg;MASTER ID;SLAVE ID;Note;Interval\n"
                                   "Pumpestation Nord;nor;k01;\"Skab \"\"4\"\"\";\n"
                                   "Syd;æøå;a01;\"Mast\nved vejen\";1:00:00\n"
                                   ";;;;\n"
                                   "Pumpestation Nord;NOR;K02;Skab 5;0:5:0\n")
                           << QList<Expected>{{"Pumpestation Nord",
                                               "Skab \"4\"; Skab 5",
                                               {"NOR:K01", "NOR:K02"},
                                               "0:05:00"},
                                              {"Syd", "Mast\nved vejen", {"ÆØÅ:A01"}, "1:00:00"}};
    // Ten systems is the most that one installation takes; the eleventh is a fault, see "more than
    // ten systems" below.
    QTest::newRow("no interval column: the window's 0:05:00; ten systems")
        << Utf8("Anlæg;MASTER ID;SLAVE ID\n"
                "A;M01;S01\nA;M01;S02\nA;M01;S03\nA;M01;S04\nA;M01;S05\n"
                "A;M01;S06\nA;M01;S07\nA;M01;S08\nA;M01;S09\nA;M01;S10\n")
        << QList<Expected>{{"A",
                            "",
                            {"M01:S01", "M01:S02", "M01:S03", "M01:S04", "M01:S05", "M01:S06",
                             "M01:S07", "M01:S08", "M01:S09", "M01:S10"},
                            "0:05:00"}};
}

void TestInstallationPlan::reads() {
    QFETCH(QByteArray, file);
    QFETCH(QList<Expected>, expected);

    const setup::InstallationPlanContent plan = setup::ReadInstallationPlan(file);
    QVERIFY2(plan.Ok(), qPrintable(FaultsText(plan.faults)));
    // A failed check leaves the test here, which keeps the index below valid for both lists.
    QCOMPARE(plan.installations.size(), std::size_t(expected.size()));
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const setup::PlannedInstallation& got = plan.installations[std::size_t(i)];
        QCOMPARE(got.name, expected[i].name);
        QCOMPARE(got.note, expected[i].note);
        QCOMPARE(PairsText(got.systems), expected[i].pairs.join(' '));
        // Compared in the written-out form, so "0:5:0" in a plan has to come back as "0:05:00".
        QCOMPARE(setup::IntervalText(got.interval), expected[i].interval);
        // The master holds the systems in file order, and its plan has them as its units.
        const setup::CommissioningPlan units = got.Plan();
        QCOMPARE(units.Systems().size(), std::size_t(expected[i].pairs.size()));
        for (std::size_t s = 0; s < units.Systems().size(); ++s)
            QCOMPARE(units.Systems()[s].pair, got.systems[s].pair);
    }
}

void TestInstallationPlan::faults_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("where");       // line, column of each fault, in order
    QTest::addColumn<QStringList>("beginnings"); // of each fault's text

    const QByteArray header("Anlæg;Note;MASTER ID;SLAVE ID;Interval\n");
    // "™" is a Windows-1252 character (0x99), "→" is not; "ø" is upper-cased as typed.
    QTest::newRow("IDs") << header + "A;;NO;K01;\nA;;NOR;K0€1;\nA;;NOR;K\xE2\x84\xA2"
                                     "2;\n"
                         << QList<int>{2, 3, 3, 4}
                         << QStringList{"MASTER ID \"NO\" har 2 tegn (der skal være 3). Et ID er "
                                        "præcis 3 tegn, som findes i Windows-1252, f.eks. NOR.",
                                        "SLAVE ID \"K0€1\" har 4 tegn"};
    // The literal is split after \x92 because a hex escape runs on over every hex digit that
    // follows and would swallow the "2".
    QTest::newRow("empty ID and a character without a Windows-1252 byte")
        << header + "A;;;K01;\nA;;NOR;K\xE2\x86\x92"
                    "2;\n"
        << QList<int>{2, 3, 3, 4}
        << QStringList{"MASTER ID er tom", "SLAVE ID \"K→2\" har tegnet \"→\", som ikke findes i "
                                           "Windows-1252"};
    QTest::newRow("pair twice, SLAVE ID twice")
        << header + "A;;NOR;K01;\nA;;NOR;K02;\nB;;NOR;K01;\nA;;nor;k01;\nA;;SYD;K02;\n"
        << QList<int>{5, 4, 6, 4}
        << QStringList{"Parret NOR/K01 står også på linje 2 i anlægget \"A\"",
                       "SLAVE ID K02 står også på linje 3 (NOR/K02) i anlægget \"A\""};
    QByteArray eleven = header;
    // The number is padded to two digits, S01 to S12, since an ID must have three characters.
    for (int s = 1; s <= 12; ++s)
        eleven += QStringLiteral("Stor;;M01;S%1;\n").arg(s, 2, 10, QLatin1Char('0')).toUtf8();
    QTest::newRow("more than ten systems")
        << eleven << QList<int>{12, 1}
        << QStringList{"Anlægget \"Stor\" har mere end 10 systemer: denne linje ville være "
                       "system 11"};
    QTest::newRow("two intervals")
        << header + "A;;NOR;K01;0:05:00\nB;;SYD;K01;0:10:00\nA;;NOR;K02;\nA;;NOR;K03;0:10:00\n"
        << QList<int>{5, 5}
        << QStringList{"Anlægget \"A\" har to forskellige intervaller: 0:05:00 på linje 2 og "
                       "0:10:00 her"};
    // 0:05:00 is 300 s or 1500 steps of 0.2 s. An added 0.3 s gives 1501.5, reported as 1502; 0.4
    // s gives exactly 1502 but is refused all the same, as only whole seconds are taken. The
    // fraction may follow a comma or a point.
    QTest::newRow("intervals out of range, unreadable, between steps")
        << header +
               "A;;NOR;K01;3:00:00\nB;;NOR;K01;0:60:00\nC;;NOR;K01;5 min\nD;;NOR;K01;0:05:00,3\n"
               "E;;NOR;K01;0:05:00.4\n"
        << QList<int>{2, 5, 3, 5, 4, 5, 5, 5, 6, 5}
        << QStringList{"Interval \"3:00:00\" ligger uden for 0:00:00 til 2:59:59: timer 3, "
                       "listen har 0 til 2",
                       "Interval \"0:60:00\" ligger uden for 0:00:00 til 2:59:59: minutter 60",
                       "Interval \"5 min\" kan ikke læses. Skriv T:MM:SS",
                       "Interval \"0:05:00,3\" har en brøkdel af et sekund, som ikke er et helt "
                       "trin á 0,2 s: enheden ville få 0:05:00 + 0,4 s = 1502 × 0,2 s, men "
                       "vinduets lister viser kun hele sekunder. Skriv hele sekunder, f.eks. "
                       "0:05:00.",
                       "Interval \"0:05:00.4\" har en brøkdel af et sekund: enheden ville få "
                       "0:05:00 + 0,4 s = 1502 × 0,2 s"};
    // A name of spaces counts as none. The column reported is the file's own, here the third.
    QTest::newRow("no installation name; column given by the header's order")
        << QByteArray("SLAVE ID;MASTER ID;Anlæg\nK01;NOR;  \n") << QList<int>{2, 3}
        << QStringList{"Linjen har intet anlæg. Skriv anlæggets navn i kolonnen \"Anlæg\"."};
    // A missing column has no place of its own and is put at 1:1, a doubled one at its second
    // occurrence, compared without regard to case. The line below lacks a SLAVE ID but adds no
    // fault.
    QTest::newRow("missing and doubled columns")
        << QByteArray("Installation;Note;MASTER ID;note\nA;;NOR;;\n") << QList<int>{1, 1, 1, 4}
        << QStringList{"Kolonnen \"SLAVE ID\" mangler i første linje",
                       "Kolonnen \"note\" står to gange (kolonne 2 og 4)"};
    QTest::newRow("a quote never closed, on the line it opens")
        << header + "A;;NOR;K01;\nA;\"Skab 4;NOR;K02;\nA;;NOR;K03;\n"
        << QList<int>{3, 2} << QStringList{"Feltet begynder med \" men slutter aldrig"};
    QTest::newRow("empty file") << QByteArray() << QList<int>{1, 1}
                                << QStringList{"Planen er tom."};
    QTest::newRow("only the header")
        << Crlf(header) << QList<int>{1, 1} << QStringList{"Planen har ingen systemer"};
}

void TestInstallationPlan::faults() {
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, where);
    QFETCH(QStringList, beginnings);

    const setup::InstallationPlanContent plan = setup::ReadInstallationPlan(file);
    QVERIFY(plan.installations.empty()); // all or nothing
    QList<int> got;
    for (const auto& fault : plan.faults)
        got << fault.line << fault.column;
    // The whole list is compared, so an extra, missing or misplaced fault fails too, and the texts
    // are looked up only when the number of faults is right.
    QVERIFY2(got == where, qPrintable(FaultsText(plan.faults)));
    for (qsizetype i = 0; i < beginnings.size(); ++i) {
        if (beginnings[i].isEmpty())
            continue;
        QVERIFY2(plan.faults[std::size_t(i)].text.startsWith(beginnings[i]),
                 qPrintable(FaultsText(plan.faults)));
    }
}

// A plan and the command line must lead to the same master, both as values and as image bytes. The
// IDs differ in case on both sides, and the interval is the longest allowed.
void TestInstallationPlan::masterIsWhatNewMakes() {
    const setup::InstallationPlanContent plan = setup::ReadInstallationPlan(
        "Anlæg;MASTER ID;SLAVE ID;Interval\nA;nor;K01;2:59:59\nA;NOR;K02;2:59:59\n");
    QVERIFY2(plan.Ok(), qPrintable(FaultsText(plan.faults)));
    // dinsetup new master --interval 2:59:59 nor:K01 NOR:K02
    const auto made = setup::MasterSetupFrom(
        {*setup::ParsePair("nor:K01").value, *setup::ParsePair("NOR:K02").value},
        *setup::ParseInterval("2:59:59").value);
    // Has to come before made.value is dereferenced below.
    QVERIFY(made);
    QCOMPARE(plan.installations.front().master, *made.value);
    QCOMPARE(plan.installations.front().MasterImage(), setup::CollectImage(*made.value));
}

// The example the README points to reads as it says: UTF-8 with a byte-order mark, ";", CRLF.
void TestInstallationPlan::examplePlan() {
    // The macro must be defined by the build as a quoted path, since QStringLiteral takes only a
    // literal.
    QFile file(QStringLiteral(DINSETUP_EXAMPLE_PLAN));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // Every CRLF contains one LF, so equal counts mean that no line ends in a bare LF.
    QCOMPARE(bytes.count("\r\n"), bytes.count("\n"));
    const setup::InstallationPlanContent plan = setup::ReadInstallationPlan(bytes);
    QVERIFY2(plan.Ok(), qPrintable(FaultsText(plan.faults)));
    const auto nord = std::find_if(plan.installations.begin(), plan.installations.end(),
                                   [](const auto& i) { return i.name == "Pumpestation Nord"; });
    QVERIFY(nord != plan.installations.end());
    QCOMPARE(PairsText(nord->systems), QStringLiteral("NOR:K01 NOR:K02 NOR:K03"));
}

void TestInstallationPlan::safeFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "Pumpestation Nord-NOR-K02-slave.eep"
                           << "Pumpestation Nord-NOR-K02-slave.eep";
    // Each character is replaced by one underscore and runs are not merged: the ? and " side by
    // side give two.
    QTest::newRow("reserved characters") << "A/B:C*D?\"E<F>G|H\\I-master.eep"
                                         << "A_B_C_D__E_F_G_H_I-master.eep";
    QTest::newRow("control character") << QStringLiteral("A\tB") << "A_B";
    QTest::newRow("trailing dot") << "Nord."
                                  << "Nord_";
    // Windows reserves the device names in any case; the underscore is added and the case kept.
    QTest::newRow("device name") << "con"
                                 << "con_";
    // A device name stays reserved with an extension, so the underscore goes before the dot and
    // the extension survives.
    QTest::newRow("device name with extension") << "COM1.eep"
                                                << "COM1_.eep";
    // Only a whole name before the dot is a device name, not one that merely begins like it.
    QTest::newRow("not a device name") << "CON-master.eep"
                                       << "CON-master.eep";
    QTest::newRow("empty") << ""
                           << "_";
}

void TestInstallationPlan::safeFileNames() {
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(setup::SafeFileName(name), safe);
}

// Makes a main() without an application object. The .moc is included below because the Q_OBJECT
// class is defined in this source file, not in a header.
QTEST_APPLESS_MAIN(TestInstallationPlan)
#include "tst_installationplan.moc"
