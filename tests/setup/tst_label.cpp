// A unit's label and the text its QR code holds: every label an installation gets reads back as
// the unit it was printed for, a scanned text that is not one of ours is refused with its
// reason, and a unit is equal to its label only when it holds exactly the setup the label names.

#include "setup/Installation.h"
#include "setup/Label.h"
#include "setup/SetupText.h"
#include "setup/SetupValues.h"

#include <QCryptographicHash>
#include <QTest>

using setup::IdPair;

namespace {

// Builds the plan that the tests take their units from. With no interval given it uses 0:05:00,
// which the last test relies on when it sets a plan of 0:10:00 against it.
setup::CommissioningPlan Plan(const std::vector<IdPair>& pairs,
                              setup::Interval interval = {0, 5, 0}) {
    const setup::Parsed<setup::Setup> master = setup::MasterSetupFrom(pairs, interval);
    // qFatal ends the whole run, so the dereference below is reached only with a valid master
    // setup. A plain QVERIFY would not do here, as it returns without a value and this function
    // must return a plan.
    if (!master)
        qFatal("bad fixture: %s", qPrintable(master.error));
    return setup::CommissioningPlan::ForShown(*master.value);
}

// The fingerprint computed here from the bytes a unit is programmed with, not by the program.
QString FingerprintOf(const setup::SetupImageBytes& image) {
    // Only the first 118 bytes go into the hash; a change to any byte of the image after them
    // would leave the fingerprint as it is.
    const QByteArray programmed(reinterpret_cast<const char*>(image.data()), 118);
    // SHA-256 gives 64 hex digits, of which the first 8 are kept in upper case.
    const QByteArray hex =
        QCryptographicHash::hash(programmed, QCryptographicHash::Sha256).toHex().toUpper().left(8);
    // The printed form has a dash in the middle: the digits 3F2A91C0 become 3F2A-91C0.
    return QString::fromLatin1(hex.left(4) + '-' + hex.mid(4));
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row.
class TestLabel : public QObject {
    Q_OBJECT
private slots:
    void labelsOfAnInstallation();
    void codesReadBack_data();
    void codesReadBack();
    void scannedTextsRefused_data();
    void scannedTextsRefused();
    void unitAgainstItsLabel();
};

void TestLabel::labelsOfAnInstallation() {
    // Three pairs make four units: the master at index 0, then one slave for each pair in the
    // order given, so a unit's index is also its system number.
    const setup::CommissioningPlan plan =
        Plan({{"NOR", "K01"}, {"NOR", "K02"}, {"SYD", "A01"}}, {1, 30, 15});
    const QDate date(2026, 12, 18);
    const std::vector<setup::UnitLabel> labels =
        setup::InstallationLabels("Nordhavn P3", plan, date);
    QCOMPARE(labels.size(), std::size_t(4));
    QCOMPARE(labels[0].RoleText(), QStringLiteral("Master"));
    QCOMPARE(labels[0].pairText, QStringLiteral("NOR/K01 NOR/K02 SYD/A01"));
    QCOMPARE(labels[0].interval, QStringLiteral("1:30:15"));
    QCOMPARE(labels[2].RoleText(), QStringLiteral("Slave, system 2"));
    QCOMPARE(labels[2].pairText, QStringLiteral("NOR/K02"));
    // A slave's label shows no interval; only the master's does.
    QVERIFY(labels[2].interval.isEmpty());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        QCOMPARE(labels[i].fingerprint, FingerprintOf(plan.Units()[i].image));
        QCOMPARE(labels[i].date, date);
    }
    // The code holds the same fingerprint as the label but without its dash, which is why the dash
    // is removed from the expected text.
    QCOMPARE(labels[2].CodeText(), QStringLiteral("DINSETUP1;Nordhavn P3;NOR/K02;S2;") +
                                       FingerprintOf(plan.Units()[2].image).remove('-'));

    // Only the units asked for, in the installation's order.
    const std::vector<setup::UnitLabel> some =
        setup::InstallationLabels("Nordhavn P3", plan, date, {3, 0});
    QCOMPARE(some.size(), std::size_t(2));
    QCOMPARE(some[0].system, 0);
    QCOMPARE(some[1].system, 3);
}

void TestLabel::codesReadBack_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("masterId");
    QTest::addColumn<QString>("slaveId");

    QTest::newRow("plain") << "Nordhavn P3"
                           << "NOR"
                           << "K02";
    QTest::newRow("danish letters") << "Ærø Øst, tavle 2"
                                    << "ÆRØ"
                                    << "Å01";
    // The C++ literal stands for A;B\C; so the name holds both the field separator and the escape
    // character, and ends in a separator.
    QTest::newRow("separators in the name") << "A;B\\C;"
                                            << "NOR"
                                            << "K02";
    // Written as a pair these IDs give N;/// ; before any escaping. Cutting at the first slash
    // would leave N; as the master's ID, and cutting at the space would split one pair in two.
    QTest::newRow("separators in the IDs") << "X"
                                           << "N;/"
                                           << "/ ;";
    // A space also stands between pairs in a master's code, and the slave's ID begins and ends
    // with one, so trimming the pair text would lose part of the ID.
    QTest::newRow("blank IDs' characters") << "X"
                                           << "A B"
                                           << " K ";
}

void TestLabel::codesReadBack() {
    QFETCH(QString, name);
    QFETCH(QString, masterId);
    QFETCH(QString, slaveId);
    // The fixed first pair makes the row's pair system 2, so the master's code has to be split
    // into two pairs with the row's characters in the last.
    const setup::CommissioningPlan plan = Plan({{"AAA", "BBB"}, {masterId, slaveId}});
    for (const setup::UnitLabel& label : setup::InstallationLabels(name, plan, QDate(2026, 1, 2))) {
        const setup::Parsed<setup::LabelCode> read = setup::ParseLabelCode(label.CodeText());
        QVERIFY2(read, qPrintable(label.CodeText() + ": " + read.error));
        QCOMPARE(read.value->installation, name);
        QCOMPARE(read.value->system, label.system);
        // The code has no dash in its fingerprint while the label has one, so this holds only if
        // the parser puts the fingerprint back into its printed form.
        QCOMPARE(read.value->fingerprint, label.fingerprint);
        // The master's code names every pair of the installation in order, a slave's only its own.
        const std::vector<IdPair> pairs =
            label.system == 0 ? std::vector<IdPair>{{"AAA", "BBB"}, {masterId, slaveId}}
                              : std::vector<IdPair>{plan.Units()[std::size_t(label.system)].pair};
        QCOMPARE(read.value->pairs, pairs);
    }
}

// The well-formed text behind most rows is DINSETUP1;X;NOR/K02;S2;3F2A91C0, that is form,
// installation, pairs, role and fingerprint. A row normally spoils one field, so that the reason
// can be pinned to it.
void TestLabel::scannedTextsRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason"); // a part of the reason given

    QTest::newRow("empty") << "  \r\n"
                           << "empty";
    QTest::newRow("another code") << "https://example.com/x"
                                  << "not a dinsetup label";
    QTest::newRow("later form") << "DINSETUP2;X;NOR/K02;S2;3F2A91C0"
                                << "does not know";
    // A scanner typing as a US keyboard on a Danish layout: every ";" comes out as "æ".
    QTest::newRow("keyboard layout") << "DINSETUP1æXæNOR/K02æS2æ3F2A91C0"
                                     << "has no ';' between its fields (DINSETUP1 holds \"æ\" "
                                        "where a ';' should be): set the scanner to the PC's "
                                        "keyboard layout";
    QTest::newRow("field missing") << "DINSETUP1;X;NOR/K02;3F2A91C0"
                                   << "5 fields";
    QTest::newRow("field too many") << "DINSETUP1;X;NOR/K02;S2;3F2A91C0;x"
                                    << "5 fields";
    // The literal ends in a single backslash with nothing after it to escape. The fingerprint is
    // also a digit short, but the reason must be the cut, not the fingerprint.
    QTest::newRow("cut short in an escape") << "DINSETUP1;X;NOR/K02;S2;3F2A91C\\"
                                            << "cut short";
    QTest::newRow("no installation") << "DINSETUP1; ;NOR/K02;S2;3F2A91C0"
                                     << "no installation";
    // Systems 0 and 11 lie just outside the range. The master, system 0 in the plan, is written M
    // and not S0.
    QTest::newRow("system 0") << "DINSETUP1;X;NOR/K02;S0;3F2A91C0"
                              << "role";
    QTest::newRow("system 11") << "DINSETUP1;X;NOR/K02;S11;3F2A91C0"
                               << "role";
    QTest::newRow("system with a zero") << "DINSETUP1;X;NOR/K02;S02;3F2A91C0"
                                        << "role";
    QTest::newRow("unknown role") << "DINSETUP1;X;NOR/K02;Q;3F2A91C0"
                                  << "role";
    QTest::newRow("short ID") << "DINSETUP1;X;NOR/K2;S2;3F2A91C0"
                              << "pairs";
    QTest::newRow("no slash") << "DINSETUP1;X;NORxK02;S2;3F2A91C0"
                              << "pairs";
    // The empty field still counts, so the text has its five fields and gets as far as the check
    // of the pairs.
    QTest::newRow("no pair") << "DINSETUP1;X;;M;3F2A91C0"
                             << "pairs";
    QTest::newRow("slave with two pairs") << "DINSETUP1;X;NOR/K01 NOR/K02;S2;3F2A91C0"
                                          << "one pair";
    // All eleven pairs are well formed, so only their number can be the reason.
    QTest::newRow("eleven pairs") << "DINSETUP1;X;" + QStringList(11, "NOR/K01").join(' ') +
                                         ";M;3F2A91C0"
                                  << "at most 10";
    QTest::newRow("short fingerprint") << "DINSETUP1;X;NOR/K02;S2;3F2A91C"
                                       << "fingerprint";
    // Eight characters, so the length is right and only the G is wrong.
    QTest::newRow("not hex") << "DINSETUP1;X;NOR/K02;S2;3F2A91CG"
                             << "fingerprint";
}

void TestLabel::scannedTextsRefused() {
    QFETCH(QString, text);
    QFETCH(QString, reason);
    const setup::Parsed<setup::LabelCode> read = setup::ParseLabelCode(text);
    QVERIFY2(!read, qPrintable(text));
    // Comparing a part lets the rest of a message be reworded without touching the table.
    QVERIFY2(read.error.contains(reason), qPrintable(read.error));
}

void TestLabel::unitAgainstItsLabel() {
    const setup::CommissioningPlan plan = Plan({{"NOR", "K01"}, {"NOR", "K02"}});
    const std::vector<setup::UnitLabel> labels =
        setup::InstallationLabels("Nordhavn P3", plan, QDate(2026, 12, 18));

    // As a scanner types it: with its Enter, the fingerprint as printed on the label.
    setup::Parsed<setup::LabelCode> slave2 =
        setup::ParseLabelCode(QStringLiteral("DINSETUP1;Nordhavn P3;NOR/K02;S2;%1\r\n")
                                  .arg(labels[2].fingerprint.toLower()));
    // The matches below dereference this value; QVERIFY2 returns from the test if the parse
    // failed.
    QVERIFY2(slave2, qPrintable(slave2.error));

    const setup::LabelMatch same = setup::MatchLabel(*slave2.value, plan.Units()[2].image);
    QVERIFY(same.equal);
    QVERIFY(same.text.contains(QStringLiteral("Slave, system 2 (NOR/K02) i anlægget Nordhavn P3")));
    QVERIFY(same.text.contains(QStringLiteral("holder præcis")));

    // The slave of the other system: another pair and another setup.
    const setup::LabelMatch other = setup::MatchLabel(*slave2.value, plan.Units()[1].image);
    QVERIFY(!other.equal);
    QVERIFY2(other.text.contains(QStringLiteral("Par: etiketten NOR/K02, enheden NOR/K01.")),
             qPrintable(other.text));
    QVERIFY(other.text.contains(QStringLiteral("IKKE")));

    // The master: its role differs as well.
    const setup::LabelMatch master = setup::MatchLabel(*slave2.value, plan.Units()[0].image);
    QVERIFY(!master.equal);
    QVERIFY(master.text.contains(QStringLiteral("Rolle: etiketten slave, enheden master.")));

    // The same pairs with another interval: only the fingerprint tells, and it must.
    const setup::CommissioningPlan later = Plan({{"NOR", "K01"}, {"NOR", "K02"}}, {0, 10, 0});
    // The code has no field for the interval, so a master's label can show a changed one only
    // through its fingerprint.
    const setup::Parsed<setup::LabelCode> masterLabel = setup::ParseLabelCode(labels[0].CodeText());
    QVERIFY(masterLabel);
    QVERIFY(setup::MatchLabel(*masterLabel.value, plan.Units()[0].image).equal);
    const setup::LabelMatch interval =
        setup::MatchLabel(*masterLabel.value, later.Units()[0].image);
    QVERIFY(!interval.equal);
    QVERIFY(interval.text.contains(
        QStringLiteral("Fingeraftryk: etiketten %1, enheden %2.")
            .arg(labels[0].fingerprint, FingerprintOf(later.Units()[0].image))));
    // The pairs agree here, so the text must not list them as a difference.
    QVERIFY(!interval.text.contains(QStringLiteral("Par:")));
}

QTEST_APPLESS_MAIN(TestLabel)
#include "tst_label.moc"
