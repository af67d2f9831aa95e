#include "ImageBytes.h"
#include "setup/Installation.h"
#include "support/SetupText.h"

#include <QTest>

using setup::Identification;
using setup::IdPair;
using setup::Mode;
using setup::Setup;
using setup::System;
using setup::UnitRole;

Q_DECLARE_METATYPE(std::vector<System>)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(setup::UnitRole)
Q_DECLARE_METATYPE(std::optional<setup::IdPair>)

namespace {

using Rows = std::vector<IdPair>;

Setup Master(const Rows& rows, int hour = 0, int min = 5, int sek = 0) {
    return Setup{Mode::Master, rows, hour, min, sek};
}

// Three systems; window row 2 is incomplete, so rows 3 and 4 are sent as systems 2 and 3.
Setup Installation() {
    return Master({{"SYD", "A01"}, {"AB", "X"}, {"NRD", "K02"}, {"ØST", "Å03"}});
}

QString Hex(const setup::SetupImageBytes& image) {
    return FromImage(image).toHex(' ');
}

QByteArray With(QByteArray image, std::initializer_list<std::pair<int, const char*>> runs) {
    for (const auto& [offset, hex] : runs) {
        const QByteArray bytes = QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
        image.replace(offset, bytes.size(), bytes);
    }
    return image;
}

// A slave unit as a slave window with one complete row programs it: SLAVE ID first.
QByteArray SlaveUnit(const char* slot) {
    return ImageWith({{1, "01"}, {4, "00 00 00"}, {16, slot}});
}

} // namespace

class TestInstallation : public QObject {
    Q_OBJECT

private slots:
    void systems_data();
    void systems();
    void slaveImageBytes();
    void noSuchSystem();
    void identify_data();
    void identify();
};

void TestInstallation::systems_data() {
    QTest::addColumn<Setup>("master");
    QTest::addColumn<std::vector<System>>("expected");

    QTest::newRow("one row") << Master({{"SYD", "A01"}})
                             << std::vector<System>{{1, 1, {"SYD", "A01"}}};
    QTest::newRow("incomplete row 2")
        << Installation()
        << std::vector<System>{
               {1, 1, {"SYD", "A01"}}, {2, 3, {"NRD", "K02"}}, {3, 4, {"ØST", "Å03"}}};
    QTest::newRow("incomplete rows of each kind")
        << Master({{}, {"ABC", ""}, {"ÆØÅ", "æøå"}, {QStringLiteral("AĀC"), "DEF"}, {"GHI", "JK"}})
        << std::vector<System>{{1, 3, {"ÆØÅ", "æøå"}}};
    Rows ten;
    std::vector<System> tenSystems;
    for (int r = 1; r <= setup::kMaxSystems; ++r) {
        const IdPair pair{QStringLiteral("M%1").arg(r, 2, 10, QLatin1Char('0')),
                          QStringLiteral("Ø%1").arg(r, 2, 10, QLatin1Char('0'))};
        ten.push_back(pair);
        tenSystems.push_back({r, r, pair});
    }
    QTest::newRow("ten rows") << Master(ten, 2, 59, 59) << tenSystems;
    QTest::newRow("no complete row") << Master({{"AB", "CDE"}}) << std::vector<System>{};
    QTest::newRow("no row") << Master({}) << std::vector<System>{};
}

// Every system's slave image is what the window collects in slave mode from that system's pair,
// and a window that loads it shows the pair again.
void TestInstallation::systems() {
    QFETCH(Setup, master);
    QFETCH(std::vector<System>, expected);

    const std::vector<System> systems = setup::Systems(master);
    QCOMPARE(systems, expected);
    // The numbers are the slots programming the master fills.
    const setup::SetupImageBytes image = setup::CollectImage(master);
    // (A window without rows collects no count at all.)
    if (!master.rows.empty()) {
        QCOMPARE(int(image[setup::kRowCountByte]), int(systems.size()));
    }
    const Setup shownMaster = setup::ShowImage(image, setup::WindowStartSetup());
    for (const System& system : systems) {
        QCOMPARE(shownMaster.rows.at(std::size_t(system.number) - 1), system.pair);

        const auto slave = setup::SlaveImage(master, system.number);
        QVERIFY(slave);
        // The interval lists of a slave window do not reach the image.
        const Setup window{Mode::Slave, {system.pair}, 1, 23, 45};
        QCOMPARE(Hex(*slave), Hex(setup::CollectImage(window)));
        QCOMPARE(Hex(*slave), Hex(setup::CollectImage(setup::SlaveSetup(system.pair))));
        QCOMPARE(setup::ShowImage(*slave, master), setup::SlaveSetup(system.pair));
    }
}

// The bytes themselves, for the system after an incomplete row with Danish letters.
void TestInstallation::slaveImageBytes() {
    const auto slave = setup::SlaveImage(Installation(), 3);
    QVERIFY(slave);
    QCOMPARE(Hex(*slave), Hex(ToImage(SlaveUnit("C5 30 33 D8 53 54 00 00"))));
}

void TestInstallation::noSuchSystem() {
    QString error;
    QVERIFY(!setup::SlaveImage(Installation(), 4, &error));
    QCOMPARE(error, QStringLiteral("no system 4: the master setup has systems 1 to 3"));
    QVERIFY(!setup::SlaveImage(Installation(), 0, &error));
    QCOMPARE(error, QStringLiteral("no system 0: the master setup has systems 1 to 3"));
    QVERIFY(!setup::SlaveImage(Master({{"AB", "CDE"}}), 1, &error));
    QCOMPARE(error, QStringLiteral("no system 1: the master setup has no complete row"));
    QVERIFY(!setup::SlaveImage(Installation(), 4)); // no error wanted
}

void TestInstallation::identify_data() {
    QTest::addColumn<Setup>("master");
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<UnitRole>("role");
    QTest::addColumn<std::vector<int>>("systems");
    QTest::addColumn<std::optional<IdPair>>("pair");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QString>("text");

    const Setup master = Installation();
    const QByteArray programmed = FromImage(setup::CollectImage(master));
    QTest::newRow("the master") << master << programmed << UnitRole::Master << std::vector<int>{}
                                << std::optional<IdPair>{} << true
                                << "Enheden er masteren og holder præcis det, der programmeres "
                                   "(byte 0–117).";
    QTest::newRow("the master, bytes 118..127 never programmed")
        << master << With(programmed, {{118, "00 01"}, {127, "7E"}}) << UnitRole::Master
        << std::vector<int>{} << std::optional<IdPair>{} << true
        << "Enheden er masteren og holder præcis det, der programmeres (byte 0–117).";
    QTest::newRow("a master that differs")
        << master << With(programmed, {{5, "E1"}, {29, "30"}}) << UnitRole::Master
        << std::vector<int>{} << std::optional<IdPair>{} << false
        << "Enheden er en master, men holder ikke det, der programmeres: 2 forskelle (byte "
           "0–117):\n"
           "Tid mellem tvangsuds.: ventet 0:05:00 = 1500 × 0,2 s (05 DC), enheden 0:05:01 = "
           "1505 × 0,2 s (05 E1)\n"
           "System 2, SLAVE ID: ventet \"K02\" (4B 30 32), enheden \"K00\" (4B 30 30)";

    QTest::newRow("slave of system 2")
        << master << SlaveUnit("4B 30 32 4E 52 44 00 00") << UnitRole::Slave << std::vector<int>{2}
        << std::optional<IdPair>{IdPair{"NRD", "K02"}} << true
        << "Enheden er slave til system 2 (MASTER ID \"NRD\", SLAVE ID \"K02\"). Den holder "
           "præcis slavens opsætning (byte 0–117).";
    // The pair fits, but the unit was not programmed from a slave window with it alone.
    QTest::newRow("slave of system 3 with more")
        << master << With(SlaveUnit("C5 30 33 D8 53 54 00 00"), {{1, "02"}, {30, "41"}})
        << UnitRole::Slave << std::vector<int>{3} << std::optional<IdPair>{IdPair{"ØST", "Å03"}}
        << false
        << "Enheden er slave til system 3 (MASTER ID \"ØST\", SLAVE ID \"Å03\"). Den holder "
           "ikke præcis slavens opsætning: 2 forskelle (byte 0–117):\n"
           "Antal systemer: ventet 1 (01), enheden 2 (02)\n"
           "Byte 30: ventet FF, enheden 41";
    QTest::newRow("a unit of another installation")
        << master << SlaveUnit("4B 30 39 58 59 5A 00 00") << UnitRole::NoSystem
        << std::vector<int>{} << std::optional<IdPair>{IdPair{"XYZ", "K09"}} << false
        << "Enheden passer ikke til noget system: den er slave med MASTER ID \"XYZ\", SLAVE ID "
           "\"K09\".";
    QTest::newRow("row 2's IDs are no system")
        << master << SlaveUnit("58 00 00 41 42 00 00 00") << UnitRole::NoSystem
        << std::vector<int>{} << std::optional<IdPair>{IdPair{"AB", "X"}} << false
        << "Enheden passer ikke til noget system: den er slave med MASTER ID \"AB\", SLAVE ID "
           "\"X\".";
    QTest::newRow("swapped pair")
        << master << SlaveUnit("4E 52 44 4B 30 32 00 00") << UnitRole::Swapped
        << std::vector<int>{2} << std::optional<IdPair>{IdPair{"K02", "NRD"}} << false
        << "Enheden passer ikke til noget system: den er slave med MASTER ID \"K02\", SLAVE ID "
           "\"NRD\", så MASTER ID og SLAVE ID er byttet om i forhold til system 2.";
    QTest::newRow("no system in its slot")
        << master << ImageWith({{1, "00"}, {4, "00 00 00"}}) << UnitRole::NoSystem
        << std::vector<int>{} << std::optional<IdPair>{} << false
        << "Enheden passer ikke til noget system: den er slave uden et system (byte 1 = 0).";
    // The unit's count says there is no system, though the slot still holds system 1's pair.
    QTest::newRow("a count of 0 hides a pair")
        << master << With(SlaveUnit("41 30 31 53 59 44 00 00"), {{1, "00"}}) << UnitRole::NoSystem
        << std::vector<int>{} << std::optional<IdPair>{} << false
        << "Enheden passer ikke til noget system: den er slave uden et system (byte 1 = 0).";

    const Setup duplicates =
        Master({{"SYD", "A01"}, {"NRD", "K02"}, {"SYD", "A01"}, {"K02", "NRD"}});
    QTest::newRow("duplicate pairs")
        << duplicates << SlaveUnit("41 30 31 53 59 44 00 00") << UnitRole::Several
        << std::vector<int>{1, 3} << std::optional<IdPair>{IdPair{"SYD", "A01"}} << true
        << "Enheden passer til flere systemer, 1 og 3 (MASTER ID \"SYD\", SLAVE ID \"A01\"): "
           "masteren har det samme par i dem alle. Den holder præcis slavens opsætning (byte "
           "0–117).";
    // A pair and its swapped twin are both systems: the exact one wins.
    QTest::newRow("a pair whose swap is a system too")
        << duplicates << SlaveUnit("4B 30 32 4E 52 44 00 00") << UnitRole::Slave
        << std::vector<int>{2} << std::optional<IdPair>{IdPair{"NRD", "K02"}} << true
        << "Enheden er slave til system 2 (MASTER ID \"NRD\", SLAVE ID \"K02\"). Den holder "
           "præcis slavens opsætning (byte 0–117).";
}

void TestInstallation::identify() {
    QFETCH(Setup, master);
    QFETCH(QByteArray, unit);
    QFETCH(UnitRole, role);
    QFETCH(std::vector<int>, systems);
    QFETCH(std::optional<IdPair>, pair);
    QFETCH(bool, exact);
    QFETCH(QString, text);

    const Identification found = setup::Identify(master, ToImage(unit));
    QCOMPARE(found.text, text);
    QCOMPARE(found.role, role);
    QCOMPARE(found.systems, systems);
    QCOMPARE(found.pair, pair);
    QCOMPARE(found.exact, exact);
    QCOMPARE(found.differences.empty(),
             exact || role == UnitRole::NoSystem || role == UnitRole::Swapped);
}

QTEST_APPLESS_MAIN(TestInstallation)
#include "tst_installation.moc"
