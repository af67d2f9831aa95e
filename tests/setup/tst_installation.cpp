/*
 * Tests what is derived from one master setup: the numbered systems and their slave images, which
 * unit of the installation an image belongs to, the warnings before programming, the report on a
 * set of files, and the status of each unit according to the journal. Images come from the setup
 * functions or are written by hand with SlaveUnit and With. Journal records come from Made, which
 * takes a line of a commissioning plan, and are then altered by small helpers that each change one
 * property. Cases list their records oldest first, while a journal holds the newest first, so
 * tests that depend on the order reverse them.
 */
#include "ImageBytes.h"
#include "setup/Installation.h"
#include "setup/SetupCompare.h"
#include "setup/UnitStatus.h"
#include "support/SetupText.h"

#include <QTest>
#include <QTimeZone>

using setup::Identification;
using setup::IdPair;
using setup::Mode;
using setup::Setup;
using setup::System;
using setup::UnitRole;

// These types are columns of the test data, and QFETCH must name exactly the type the column was
// added with. A new column type may need its line here too.
Q_DECLARE_METATYPE(std::vector<System>)
Q_DECLARE_METATYPE(std::vector<int>)
Q_DECLARE_METATYPE(setup::UnitRole)
Q_DECLARE_METATYPE(std::optional<setup::IdPair>)
Q_DECLARE_METATYPE(std::vector<setup::ProgramWarning>)
Q_DECLARE_METATYPE(std::vector<setup::NamedImage>)
Q_DECLARE_METATYPE(std::vector<setup::JournalRecord>)
Q_DECLARE_METATYPE(setup::UnitState)

namespace {

using Rows = std::vector<IdPair>;

Setup Master(const Rows& rows, int hour = 0, int min = 5, int sek = 0) {
    return Setup{Mode::Master, rows, hour, min, sek};
}

// Three systems; window row 2 is incomplete, so rows 3 and 4 are sent as systems 2 and 3.
Setup Installation() {
    // Row numbers and system numbers part at row 2: window rows 1, 3 and 4 become systems 1, 2 and
    // 3. The cases that use this setup can therefore tell a mixed-up number from a right one.
    return Master({{"SYD", "A01"}, {"AB", "X"}, {"NRD", "K02"}, {"ØST", "Å03"}});
}

// Images are compared as text so that a failing QCOMPARE prints the bytes of both sides.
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

// A record a commissioning of plan made: line's unit programmed or checked at minute past 14:00
// on 16 December, with what the plan said of it; a check found the unit as it was to be.
setup::JournalRecord Made(const setup::CommissioningPlan& plan, int line,
                          setup::JournalAction action, int minute,
                          setup::JournalEnding ending = setup::JournalEnding::Complete) {
    const setup::PlannedUnit& unit = plan.Units()[std::size_t(line)];
    setup::JournalRecord record;
    record.time = QDateTime(QDate(2026, 12, 16), QTime(14, minute), QTimeZone::utc());
    record.portName = QStringLiteral("COM1");
    record.action = action;
    record.ending = ending;
    record.details = plan.DetailsFor(unit, QStringLiteral("Pumpestation Nord"));
    // Only a complete conversation leaves an image in the record. Helpers that change the image
    // therefore need a record made with the ending Complete, and checkEqual is set for checks
    // alone.
    if (ending == setup::JournalEnding::Complete) {
        record.image = unit.image;
        if (action == setup::JournalAction::Check)
            record.details.checkEqual = true;
    }
    return record;
}

// The same check finding the unit's last ID byte changed.
setup::JournalRecord Differing(setup::JournalRecord check) {
    (*check.image)[setup::kProgrammedBytes.last] ^= 0x01;
    // The flag has to follow the byte changed above, or the record would call an image equal that
    // is not. The planned bytes in the details stay as they were, and they still tell which unit
    // was checked.
    check.details.checkEqual = false;
    return check;
}

// As written before the planned bytes were kept.
setup::JournalRecord Older(setup::JournalRecord record) {
    // Without the planned bytes a record can be matched to a unit only by the image it holds.
    record.details.planned.clear();
    return record;
}

// The same record of a conversation with the simulated unit.
setup::JournalRecord Simulated(setup::JournalRecord record) {
    record.details.simulated = true;
    return record;
}

// A programming over a unit that was read first and held line's image of plan.
setup::JournalRecord Over(setup::JournalRecord program, const setup::CommissioningPlan& plan,
                          int line) {
    // Only the programmed part of the image is kept as what the unit held, the same form
    // unitsHolding passes to UnitsHolding.
    program.details.held = setup::ProgrammedPart(plan.Units()[std::size_t(line)].image);
    return program;
}

// "Checked 14:32" for each unit, "NotYet" for one with nothing on record.
QStringList StatusTexts(const std::vector<setup::UnitStatus>& statuses) {
    // The names are picked by the numeric value of the state, so their order has to follow the
    // declaration of UnitState. A state put in the middle there shifts the texts here without any
    // compile error.
    static const char* const names[] = {"NotYet",  "Programmed", "Checked",     "Differs",
                                        "Aborted", "Failed",     "Overwritten", "Mixed"};
    QStringList texts;
    for (const setup::UnitStatus& status : statuses) {
        QString text = QLatin1String(names[int(status.state)]);
        // Turned to UTC because Made writes its times in UTC; in local time the expected texts
        // would depend on the machine's time zone. A unit without a record has no valid time and
        // gets its name alone.
        if (status.time.isValid())
            text += status.time.toUTC().toString(QStringLiteral(" HH:mm"));
        texts << text;
    }
    return texts;
}

// A slave unit as a slave window with one complete row programs it: SLAVE ID first.
QByteArray SlaveUnit(const char* slot) {
    // The slot is eight bytes from byte 16: SLAVE ID, MASTER ID and two zeros, so "4B 30 32 4E 52
    // 44 00 00" is K02 of NRD. Byte 1 is the count, bytes 4 and 5 the interval a slave does not
    // use, and byte 6 at 00 makes it a slave.
    return ImageWith({{1, "01"}, {4, "00 00 00"}, {16, slot}});
}

} // namespace

// Each slot ending in _data feeds the test of the same name, once per row. slaveImageBytes,
// noSuchSystem, stateWords and unitsHolding have no rows and hold their whole case themselves.
class TestInstallation : public QObject {
    Q_OBJECT

private slots:
    void systems_data();
    void systems();
    void slaveImageBytes();
    void noSuchSystem();
    void identify_data();
    void identify();
    void warnings_data();
    void warnings();
    void pairs_data();
    void pairs();
    void journalStatuses_data();
    void journalStatuses();
    void simulatedRecords_data();
    void simulatedRecords();
    void statusText_data();
    void statusText();
    void stateWords();
    void readBeforeProgramming_data();
    void readBeforeProgramming();
    void unitsHolding();
};

// An expected System is its number, its window row and its pair. The number counts complete rows
// only, so {2, 3, ...} is the second system, taken from row 3.
void TestInstallation::systems_data() {
    QTest::addColumn<Setup>("master");
    QTest::addColumn<std::vector<System>>("expected");

    QTest::newRow("one row") << Master({{"SYD", "A01"}})
                             << std::vector<System>{{1, 1, {"SYD", "A01"}}};
    QTest::newRow("incomplete row 2")
        << Installation()
        << std::vector<System>{
               {1, 1, {"SYD", "A01"}}, {2, 3, {"NRD", "K02"}}, {3, 4, {"ØST", "Å03"}}};
    // The rows fail one by one for being empty, for an empty SLAVE ID, for a letter Windows-1252
    // does not have and for a SLAVE ID of two characters. Only row 3 remains, as system 1, which
    // also shows that lower-case Danish letters are accepted.
    QTest::newRow("incomplete rows of each kind")
        << Master({{}, {"ABC", ""}, {"ÆØÅ", "æøå"}, {QStringLiteral("AĀC"), "DEF"}, {"GHI", "JK"}})
        << std::vector<System>{{1, 3, {"ÆØÅ", "æøå"}}};
    Rows ten;
    std::vector<System> tenSystems;
    for (int r = 1; r <= setup::kMaxSystems; ++r) {
        // The number is padded to two digits, giving M01 and Ø01, because an ID must have exactly
        // three characters; M1 would make the row incomplete and drop the system.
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
        // The count byte must equal the number of systems, not of rows: Installation has four rows
        // and a count of 3.
        QCOMPARE(int(image[setup::kRowCountByte]), int(systems.size()));
    }
    const Setup shownMaster = setup::ShowImage(image, setup::WindowStartSetup());
    for (const System& system : systems) {
        // System n must be found in slot n of the master's image, which is row n once the image is
        // shown again. That row differs from the system's own row number as soon as an incomplete
        // row comes before it.
        QCOMPARE(shownMaster.rows.at(std::size_t(system.number) - 1), system.pair);

        const auto slave = setup::SlaveImage(master, system.number);
        QVERIFY(slave);
        // The interval lists of a slave window do not reach the image.
        const Setup window{Mode::Slave, {system.pair}, 1, 23, 45};
        // The window's lists stand at 1:23:45 on purpose. If the interval leaked into a slave
        // image, bytes 4 and 5 would differ from those of SlaveImage.
        QCOMPARE(Hex(*slave), Hex(setup::CollectImage(window)));
        QCOMPARE(Hex(*slave), Hex(setup::CollectImage(setup::SlaveSetup(system.pair))));
        // The master is given as the setup the window had before. The result must be the plain
        // slave setup, so neither the master's other rows nor its interval may remain, not even
        // the 2:59:59 of the ten-row case.
        QCOMPARE(setup::ShowImage(*slave, master), setup::SlaveSetup(system.pair));
    }
}

// The bytes themselves, for the system after an incomplete row with Danish letters.
void TestInstallation::slaveImageBytes() {
    // System 3 is window row 4, ØST with Å03. In Windows-1252 Å is C5 and Ø is D8, one byte each,
    // and the SLAVE ID comes first: C5 30 33, then D8 53 54.
    const auto slave = setup::SlaveImage(Installation(), 3);
    QVERIFY(slave);
    QCOMPARE(Hex(*slave), Hex(ToImage(SlaveUnit("C5 30 33 D8 53 54 00 00"))));
}

void TestInstallation::noSuchSystem() {
    // System numbers start at 1, so 0 is refused like a number past the last. The row count of the
    // setup does not help: Installation has four rows, but system 4 does not exist. With no
    // complete row the message has no range to name.
    QString error;
    QVERIFY(!setup::SlaveImage(Installation(), 4, &error));
    QCOMPARE(error, QStringLiteral("no system 4: the master setup has systems 1 to 3"));
    QVERIFY(!setup::SlaveImage(Installation(), 0, &error));
    QCOMPARE(error, QStringLiteral("no system 0: the master setup has systems 1 to 3"));
    QVERIFY(!setup::SlaveImage(Master({{"AB", "CDE"}}), 1, &error));
    QCOMPARE(error, QStringLiteral("no system 1: the master setup has no complete row"));
    QVERIFY(!setup::SlaveImage(Installation(), 4)); // no error wanted
}

// Several columns describe one answer: the role, the systems that fit, the pair the unit holds and
// whether its programmed bytes are exactly the expected ones. The pair is also given when it fits
// no system; it is absent for a master and for a slave whose count is 0.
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
    // 05 E1 is 1505 steps of 0.2 s, or 301 s, hence 0:05:01. Byte 29 is the sixth byte of slot 2
    // (24 to 31), the last character of its SLAVE ID, so K02 turns into K00.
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
    // The unit holds precisely what row 2 shows, AB and X, each filled up with zeros. The row is
    // incomplete and never became a system, so matching must go by systems and not by window rows.
    QTest::newRow("row 2's IDs are no system")
        << master << SlaveUnit("58 00 00 41 42 00 00 00") << UnitRole::NoSystem
        << std::vector<int>{} << std::optional<IdPair>{IdPair{"AB", "X"}} << false
        << "Enheden passer ikke til noget system: den er slave med MASTER ID \"AB\", SLAVE ID "
           "\"X\".";
    // Here the slot has NRD where a slave keeps its SLAVE ID. The pair is reported as the unit
    // holds it, K02 as MASTER ID, and the system named is the one it would fit if the two were
    // exchanged.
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

    // Rows 1 and 3 share a pair, and rows 2 and 4 are each other's swap. The first makes a unit
    // fit two systems at once; the second makes an exact match compete with a swapped one.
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

    // The text is compared first since it shows the most when a case fails: the first QCOMPARE
    // that fails ends the row.
    const Identification found = setup::Identify(master, ToImage(unit));
    QCOMPARE(found.text, text);
    QCOMPARE(found.role, role);
    QCOMPARE(found.systems, systems);
    QCOMPARE(found.pair, pair);
    QCOMPARE(found.exact, exact);
    // A list of differences needs an expected image to compare with. A unit that fits no system,
    // or only swapped, has none, so the list is empty there although exact is false.
    QCOMPARE(found.differences.empty(),
             exact || role == UnitRole::NoSystem || role == UnitRole::Swapped);
}

// Expected warnings are listed in the order they must come: unsent rows by row number, then shared
// pairs, then shared SLAVE IDs. The numbers in braces are window rows, not system numbers.
void TestInstallation::warnings_data() {
    using setup::ProgramWarning;
    using setup::WarningKind;
    using Warnings = std::vector<ProgramWarning>;
    QTest::addColumn<Setup>("master");
    QTest::addColumn<Warnings>("expected");

    QTest::newRow("a clean master")
        << Master({{"SYD", "A01"}, {"NRD", "K02"}}, 2, 59, 59) << Warnings{};
    QTest::newRow("the window's lower-case letters are IDs too")
        << Master({{"syd", "a01"}, {"SYD", "A01"}}) << Warnings{};
    // Every fault of a row goes into one warning, the MASTER ID's first. "Ω12" has the right
    // length and fails only for its letter. In row 6 the face takes two UTF-16 units and must
    // still be quoted as one character.
    QTest::newRow("incomplete rows")
        << Master({{"SYD", "A01"},
                   {"NRD", "K0"},
                   {"", "K03"},
                   {},
                   {QStringLiteral("Ω12"), "K05"},
                   {"ØSTE", QStringLiteral("K😀")}})
        << Warnings{{WarningKind::UnsentRow,
                     {2},
                     R"(Række 2 sendes ikke: SLAVE ID "K0" har 2 tegn (der skal være 3).)"},
                    {WarningKind::UnsentRow, {3}, "Række 3 sendes ikke: MASTER ID er tom."},
                    {WarningKind::UnsentRow,
                     {4},
                     "Række 4 sendes ikke: MASTER ID er tom, og SLAVE ID er tom."},
                    {WarningKind::UnsentRow,
                     {5},
                     R"(Række 5 sendes ikke: MASTER ID "Ω12" har tegnet "Ω", som ikke findes i )"
                     R"(Windows-1252.)"},
                    {WarningKind::UnsentRow,
                     {6},
                     R"(Række 6 sendes ikke: MASTER ID "ØSTE" har 4 tegn (der skal være 3), og )"
                     R"(SLAVE ID "K😀" har tegnet )"
                     R"("😀", som ikke findes i Windows-1252.)"}};
    // Rows 1, 4 and 5 also share their SLAVE ID, but one warning about the pair covers it. The
    // separate warning is for a SLAVE ID that appears under different MASTER IDs.
    QTest::newRow("the same pair twice")
        << Master({{"SYD", "A01"}, {"AB", ""}, {"NRD", "K02"}, {"SYD", "A01"}, {"SYD", "A01"}})
        << Warnings{{WarningKind::UnsentRow,
                     {2},
                     R"(Række 2 sendes ikke: MASTER ID "AB" har 2 tegn (der skal være 3), og )"
                     R"(SLAVE ID er tom.)"},
                    {WarningKind::DuplicatePair,
                     {1, 4, 5},
                     R"(Række 1, 4 og 5 har det samme par: MASTER ID "SYD", SLAVE ID "A01".)"}};
    // K03 stands in rows 3, 4 and 5 while only 4 and 5 share the whole pair. The pair warning
    // names those two, and the SLAVE ID warning still names all three, since row 3 has another
    // MASTER ID.
    QTest::newRow("the same SLAVE ID twice")
        << Master({{"SYD", "A01"}, {"NRD", "A01"}, {"ØST", "K03"}, {"VST", "K03"}, {"VST", "K03"}})
        << Warnings{{WarningKind::DuplicatePair,
                     {4, 5},
                     R"(Række 4 og 5 har det samme par: MASTER ID "VST", SLAVE ID "K03".)"},
                    {WarningKind::DuplicateSlaveId,
                     {1, 2},
                     R"(Række 1 og 2 har det samme SLAVE ID "A01".)"},
                    {WarningKind::DuplicateSlaveId,
                     {3, 4, 5},
                     R"(Række 3, 4 og 5 har det samme SLAVE ID "K03".)"}};
    // As a file with 3:00:06 leaves the lists.
    QTest::newRow("an hour the list cannot show")
        << Master({{"SYD", "A01"}}, -1, 0, 6)
        << Warnings{{WarningKind::IntervalNotShown,
                     {},
                     "Tid mellem tvangsuds. sendes ikke som vist: timelisten viser intet, så der "
                     "sendes 2:39:24 + 0,4 s = 47822 × 0,2 s."}};
    // The number fits lists that count as -1 each: -18000 - 300 - 5 = -18305 steps. Divided by 256
    // towards zero that is -71, remainder -129, stored as the bytes 185 and 127: 185 × 256 + 127 =
    // 47487 steps, or 9497.4 s. In the case above, -18000 + 30 = -17970 gives 186 and 206, so
    // 47822.
    QTest::newRow("no list shows anything")
        << Master({{"SYD", "A01"}}, -1, -1, -1)
        << Warnings{{WarningKind::IntervalNotShown,
                     {},
                     "Tid mellem tvangsuds. sendes ikke som vist: timelisten, minutlisten og "
                     "sekundlisten viser intet, så der sendes 2:38:17 + 0,4 s = 47487 × 0,2 s."}};
    QTest::newRow("a slave window's lists are not sent")
        << Setup{Mode::Slave, {{"SYD", "A01"}}, -1, -1, -1} << Warnings{};
    // An unsent row and a master without systems are reported separately. The second warning also
    // has to come when there is no row at all to complain about, as in the next case.
    QTest::newRow("no complete row")
        << Master({{"SYD", ""}})
        << Warnings{
               {WarningKind::UnsentRow, {1}, "Række 1 sendes ikke: SLAVE ID er tom."},
               {WarningKind::NoSystem, {}, "Ingen række er hel: masteren får ingen systemer."}};
    QTest::newRow("no row") << Master({})
                            << Warnings{{WarningKind::NoSystem,
                                         {},
                                         "Ingen række er hel: masteren får ingen "
                                         "systemer."}};
}

void TestInstallation::warnings() {
    QFETCH(Setup, master);
    QFETCH(std::vector<setup::ProgramWarning>, expected);

    const auto warnings = setup::ProgramWarnings(master);
    QStringList texts;
    for (const auto& w : warnings) {
        texts << w.text;
    }
    QStringList expectedTexts;
    for (const auto& w : expected) {
        expectedTexts << w.text;
    }
    // The texts go first because a failing list comparison names the entry that differs. The
    // comparison after it adds the kinds and the row numbers, for which a failure prints no
    // values.
    QCOMPARE(texts, expectedTexts);
    QVERIFY(warnings == expected);
}

void TestInstallation::pairs_data() {
    using Files = std::vector<setup::NamedImage>;
    QTest::addColumn<QByteArray>("master");
    QTest::addColumn<Files>("slaves");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("missing");
    QTest::addColumn<QList<int>>("duplicated");
    QTest::addColumn<QString>("text");

    const QByteArray master = FromImage(setup::CollectImage(Installation()));
    // The image is taken out of its optional without a check, so the system number has to exist in
    // Installation.
    const auto slave = [&](const char* name, int system) {
        return setup::NamedImage{name, *setup::SlaveImage(Installation(), system)};
    };
    const auto file = [](const char* name, const QByteArray& image) {
        return setup::NamedImage{name, ToImage(image)};
    };

    // The files are given out of order on purpose: the report first lists them as given and then
    // the systems by number.
    QTest::newRow("every system") << master
                                  << Files{slave("s3.eep", 3), slave("s1.eep", 1),
                                           slave("s2.eep", 2)}
                                  << true << QList<int>{} << QList<int>{}
                                  << "Master m.eep: 3 systemer.\n"
                                     "s3.eep: system 3 (MASTER ID \"ØST\", SLAVE ID \"Å03\").\n"
                                     "s1.eep: system 1 (MASTER ID \"SYD\", SLAVE ID \"A01\").\n"
                                     "s2.eep: system 2 (MASTER ID \"NRD\", SLAVE ID \"K02\").\n"
                                     "System 1 (MASTER ID \"SYD\", SLAVE ID \"A01\"): s1.eep\n"
                                     "System 2 (MASTER ID \"NRD\", SLAVE ID \"K02\"): s2.eep\n"
                                     "System 3 (MASTER ID \"ØST\", SLAVE ID \"Å03\"): s3.eep\n"
                                     "I orden: hver slavefil passer præcis til sit eget system.";
    // Missing systems are listed; the files given are still in order.
    QTest::newRow("a system missing")
        << master << Files{slave("s2.eep", 2)} << true << QList<int>{1, 3} << QList<int>{}
        << "Master m.eep: 3 systemer.\n"
           "s2.eep: system 2 (MASTER ID \"NRD\", SLAVE ID \"K02\").\n"
           "System 1 (MASTER ID \"SYD\", SLAVE ID \"A01\"): ingen fil\n"
           "System 2 (MASTER ID \"NRD\", SLAVE ID \"K02\"): s2.eep\n"
           "System 3 (MASTER ID \"ØST\", SLAVE ID \"Å03\"): ingen fil\n"
           "Ingen fil til system 1 og 3.\n"
           "I orden: hver slavefil passer præcis til sit eget system.";
    // Only a pair that fits counts as a file for its system. swap.eep does not serve system 2,
    // which stays missing, while c.eep serves system 3 although one byte is wrong. Faulty files, a
    // file that is a master and two files for system 1 each speak against the set.
    QTest::newRow("none, swapped, a master and a duplicate")
        << master
        << Files{file("x.eep", SlaveUnit("4B 30 39 58 59 5A 00 00")),
                 file("swap.eep", SlaveUnit("4E 52 44 4B 30 32 00 00")),
                 file("m2.eep", master),
                 slave("a.eep", 1),
                 slave("b.eep", 1),
                 file("c.eep", With(FromImage(*setup::SlaveImage(Installation(), 3)), {{0, "00"}})),
                 file("empty.eep", ImageWith({{1, "00"}, {4, "00 00 00"}}))}
        << false << QList<int>{2} << QList<int>{1}
        << "Master m.eep: 3 systemer.\n"
           "x.eep: intet system (MASTER ID \"XYZ\", SLAVE ID \"K09\").\n"
           "swap.eep: intet system (MASTER ID \"K02\", SLAVE ID \"NRD\"); MASTER ID og SLAVE "
           "ID er byttet om i forhold til system 2.\n"
           "m2.eep: er en master, ikke en slave.\n"
           "a.eep: system 1 (MASTER ID \"SYD\", SLAVE ID \"A01\").\n"
           "b.eep: system 1 (MASTER ID \"SYD\", SLAVE ID \"A01\").\n"
           "c.eep: system 3 (MASTER ID \"ØST\", SLAVE ID \"Å03\"), men filen er ikke præcis "
           "slavens opsætning: 1 forskel (byte 0–117):\n"
           "Byte 0: ventet FF, enheden 00\n"
           "empty.eep: intet system; filen er en slave uden et system (byte 1 = 0).\n"
           "System 1 (MASTER ID \"SYD\", SLAVE ID \"A01\"): a.eep, b.eep\n"
           "System 2 (MASTER ID \"NRD\", SLAVE ID \"K02\"): ingen fil\n"
           "System 3 (MASTER ID \"ØST\", SLAVE ID \"Å03\"): c.eep\n"
           "Ingen fil til system 2.\n"
           "Flere filer til system 1.\n"
           "Ikke i orden.";
    // The null text tells pairs() to leave the report's wording unchecked; this case is about the
    // verdict and the two lists.
    QTest::newRow("two files for one system")
        << master << Files{slave("a.eep", 3), slave("b.eep", 3)} << false << QList<int>{1, 2}
        << QList<int>{3} << QString();
    // One file fits both systems, so neither is missing and neither has two files. The set is
    // refused all the same, because the file does not say which of the two it is meant for.
    QTest::newRow("a slave fitting two systems")
        << FromImage(setup::CollectImage(Master({{"SYD", "A01"}, {"SYD", "A01"}})))
        << Files{file("s.eep", SlaveUnit("41 30 31 53 59 44 00 00"))} << false << QList<int>{}
        << QList<int>{}
        << "Master m.eep: 2 systemer.\n"
           "s.eep: passer til flere systemer, 1 og 2 (MASTER ID \"SYD\", SLAVE ID \"A01\").\n"
           "System 1 (MASTER ID \"SYD\", SLAVE ID \"A01\"): s.eep\n"
           "System 2 (MASTER ID \"SYD\", SLAVE ID \"A01\"): s.eep\n"
           "Ikke i orden.";
    // The window shows a slave file's one row, so the slave of that row fits it; still no master.
    QTest::newRow("a slave given as the master")
        << FromImage(*setup::SlaveImage(Installation(), 1)) << Files{slave("s1.eep", 1)} << false
        << QList<int>{} << QList<int>{}
        << "m.eep er ikke en master, men en slave.\n"
           "s1.eep: system 1 (MASTER ID \"SYD\", SLAVE ID \"A01\").\n"
           "System 1 (MASTER ID \"SYD\", SLAVE ID \"A01\"): s1.eep\n"
           "Ikke i orden.";
}

void TestInstallation::pairs() {
    QFETCH(QByteArray, master);
    QFETCH(std::vector<setup::NamedImage>, slaves);
    QFETCH(bool, ok);
    QFETCH(QList<int>, missing);
    QFETCH(QList<int>, duplicated);
    QFETCH(QString, text);

    const setup::PairsResult report =
        setup::PairsReport({QStringLiteral("m.eep"), ToImage(master)}, slaves);
    // Null, not empty: an expected empty report would still be compared.
    if (!text.isNull()) {
        QCOMPARE(report.text, text);
    }
    QCOMPARE(report.ok, ok);
    // Copied into a QList to match the type of the columns missing and duplicated.
    QCOMPARE(QList<int>(report.missing.begin(), report.missing.end()), missing);
    QCOMPARE(QList<int>(report.duplicated.begin(), report.duplicated.end()), duplicated);
    QCOMPARE(report.files.size(), slaves.size());
    for (std::size_t i = 0; i < slaves.size(); ++i) {
        QCOMPARE(report.files[i].name, slaves[i].name);
    }
}

void TestInstallation::journalStatuses_data() {
    using setup::JournalAction;
    using setup::JournalEnding;
    using Records = std::vector<setup::JournalRecord>;
    QTest::addColumn<Setup>("master");
    QTest::addColumn<Records>("records"); // oldest first
    QTest::addColumn<QStringList>("statuses");

    // Three systems give four lines, so every expected list has four entries: the master first,
    // then the slaves of systems 1 to 3.
    const Setup trial = Master({{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}});
    const auto plan = setup::CommissioningPlan::ForShown(trial);
    // P and C make a programming and a check of a plan line at a minute past 14:00, so P(2, 30) is
    // the slave of system 2 programmed at 14:30. The ending is Complete unless given.
    const auto P = [&](int line, int minute, JournalEnding ending = JournalEnding::Complete) {
        return Made(plan, line, JournalAction::Program, minute, ending);
    };
    const auto C = [&](int line, int minute, JournalEnding ending = JournalEnding::Complete) {
        return Made(plan, line, JournalAction::Check, minute, ending);
    };
    const QString notYet = QStringLiteral("NotYet");

    QTest::newRow("nothing on record") << trial << Records{} << QStringList(4, notYet);
    QTest::newRow("the master, and a slave programmed and checked")
        << trial << Records{P(0, 1), C(0, 2), P(2, 30), C(2, 32)}
        << QStringList{"Checked 14:02", notYet, "Checked 14:32", notYet};
    QTest::newRow("a check that found a difference, known by what it was checked against")
        << trial << Records{P(2, 30), Differing(C(2, 32))}
        << QStringList{notYet, notYet, "Differs 14:32", notYet};
    // Before the planned bytes were kept, a check is known by its image only where it was equal.
    QTest::newRow("older records")
        << trial
        << Records{Older(P(1, 10)), Older(C(1, 12)), Older(P(3, 18)), Older(Differing(C(3, 20)))}
        << QStringList{notYet, "Checked 14:12", notYet, "Programmed 14:18"};
    // The latest programming decides: a check at 14:05 says nothing about a unit that was written
    // to again at 14:06, even if that attempt was stopped.
    QTest::newRow("stopped and failed, after a check")
        << trial
        << Records{P(1, 4), C(1, 5), P(1, 6, JournalEnding::Aborted),
                   P(2, 7, JournalEnding::Failed)}
        << QStringList{notYet, "Aborted 14:06", "Failed 14:07", notYet};
    // A check that did not complete read nothing whole and changed nothing in the unit.
    QTest::newRow("a check stopped after a complete programming")
        << trial
        << Records{P(1, 4), C(1, 5, JournalEnding::Aborted), P(2, 6),
                   C(2, 7, JournalEnding::Failed), C(3, 8, JournalEnding::Aborted)}
        << QStringList{notYet, "Programmed 14:04", "Programmed 14:06", notYet};
    // How far a programming that stopped got: some blocks leave a mix, the end byte the new
    // setup whole.
    QTest::newRow("programmings stopped part of the way") << trial << [&] {
        // Three blocks without the end byte leave part of the new setup over the old one, hence
        // Mixed, whatever the ending says.
        setup::JournalRecord some = P(1, 4, JournalEnding::Failed);
        some.details.blocks = 3;
        setup::JournalRecord whole = P(2, 5, JournalEnding::Aborted);
        whole.details.blocks = 20;
        // The end byte went out, so the unit has the whole setup and counts as Programmed although
        // the conversation ended as Aborted.
        whole.details.endSent = true;
        setup::JournalRecord none = P(3, 6, JournalEnding::Aborted);
        // With no block sent the unit was not changed, so the status stays at the plain ending.
        // Compare the stopped records further up, which give no number of blocks and also keep
        // Aborted or Failed.
        none.details.blocks = 0;
        return Records{P(0, 1), C(0, 2), some, whole, none};
    }() << QStringList{"Checked 14:02", "Mixed 14:04", "Programmed 14:05", "Aborted 14:06"};
    QTest::newRow("reads and another installation's records do not count") << trial << [&] {
        setup::JournalRecord read = C(1, 3);
        read.action = JournalAction::Read;
        read.details = plan.IdentifyDetails(QString());
        const auto other = setup::CommissioningPlan::ForShown(Master({{"NOR", "K01"}}));
        return Records{read, Made(other, 1, JournalAction::Program, 8),
                       Made(other, 1, JournalAction::Check, 9)};
    }() << QStringList(4, notYet);
    // The installation's pairs are the same, the master's interval is not: its slaves' records
    // still count, the master's programming does not.
    QTest::newRow("the master's interval changed")
        << Master({{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}, 0, 6, 0)
        << Records{P(0, 1), C(0, 2), P(3, 3), C(3, 4)}
        << QStringList{notYet, notYet, notYet, "Checked 14:04"};
    // Two lines with the same pair: each has its own records.
    QTest::newRow("the same pair twice") << Master({{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K02"}})
                                         <<
        [] {
            const auto twice = setup::CommissioningPlan::ForShown(
                Master({{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K02"}}));
            return Records{Made(twice, 2, JournalAction::Program, 10),
                           Made(twice, 2, JournalAction::Check, 11)};
        }() << QStringList{notYet, notYet, "Checked 14:11", notYet};
    QTest::newRow("a finished unit programmed as another")
        << trial << Records{P(1, 10), C(1, 12), Over(P(3, 20), plan, 1), C(3, 21)}
        << QStringList{notYet, "Overwritten 14:20", notYet, "Checked 14:21"};
    QTest::newRow("overwritten, then done again")
        << trial << Records{P(1, 10), C(1, 12), Over(P(3, 20), plan, 1), P(1, 25), C(1, 27)}
        << QStringList{notYet, "Checked 14:27", notYet, "Programmed 14:20"};
    QTest::newRow("a unit with nothing on record has nothing to lose")
        << trial << Records{Over(P(3, 20, JournalEnding::Aborted), plan, 2)}
        << QStringList{notYet, notYet, notYet, "Aborted 14:20"};
    // The held setup is the line's own, so nothing is overwritten. The old check still no longer
    // counts, and the line falls back from Checked to Programmed until it is checked again.
    QTest::newRow("programmed again over its own setup")
        << trial << Records{P(1, 10), C(1, 12), Over(P(1, 20), plan, 1)}
        << QStringList{notYet, "Programmed 14:20", notYet, notYet};
}

// A line's status from the journal: the records of exactly that unit of this installation, and
// a programming of another unit over one that held its setup.
void TestInstallation::journalStatuses() {
    QFETCH(Setup, master);
    QFETCH(std::vector<setup::JournalRecord>, records);
    QFETCH(QStringList, statuses);

    setup::JournalContent journal;
    // Reversed, because the journal holds its newest record first. In the given order the oldest
    // record would pass for the latest.
    journal.records.assign(records.rbegin(), records.rend());
    QCOMPARE(
        StatusTexts(setup::JournalStatuses(journal, setup::CommissioningPlan::ForShown(master))),
        statuses);
}

void TestInstallation::simulatedRecords_data() {
    using setup::JournalAction;
    using Records = std::vector<setup::JournalRecord>;
    // Each case is judged twice from the same records, so a row shows side by side what leaving
    // the simulated unit out changes.
    QTest::addColumn<Records>("records");  // oldest first
    QTest::addColumn<QStringList>("real"); // for a run against real units
    QTest::addColumn<QStringList>("simulated");

    const auto plan = setup::CommissioningPlan::ForShown(
        Master({{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}));
    const auto P = [&](int line, int minute) {
        return Made(plan, line, JournalAction::Program, minute);
    };
    const auto C = [&](int line, int minute) {
        return Made(plan, line, JournalAction::Check, minute);
    };
    const QString notYet = QStringLiteral("NotYet");

    QTest::newRow("the simulated unit checked")
        << Records{Simulated(P(1, 1)), Simulated(C(1, 2))} << QStringList(4, notYet)
        << QStringList{notYet, "Checked 14:02", notYet, notYet};
    // The simulated record is the newer one. Against real units the status must fall back to the
    // check of 14:12 instead of becoming NotYet.
    QTest::newRow("a real check, then the simulated unit differing")
        << Records{P(2, 10), C(2, 12), Simulated(Differing(C(2, 40)))}
        << QStringList{notYet, notYet, "Checked 14:12", notYet}
        << QStringList{notYet, notYet, "Differs 14:40", notYet};
    // The simulated unit programmed as another while it held this unit's setup: a real unit has
    // not been touched.
    QTest::newRow("a real check, then the simulated unit programmed as another")
        << Records{P(1, 10), C(1, 12), Simulated(Over(P(3, 20), plan, 1)), Simulated(C(3, 21))}
        << QStringList{notYet, "Checked 14:12", notYet, notYet}
        << QStringList{notYet, "Overwritten 14:20", notYet, "Checked 14:21"};
}

// A run against real units leaves the simulated unit's records out; one against the simulated
// unit takes every record.
void TestInstallation::simulatedRecords() {
    QFETCH(std::vector<setup::JournalRecord>, records);
    QFETCH(QStringList, real);
    QFETCH(QStringList, simulated);

    setup::JournalContent journal;
    journal.records.assign(records.rbegin(), records.rend());
    const auto plan = setup::CommissioningPlan::ForShown(
        Master({{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}));
    QCOMPARE(StatusTexts(setup::JournalStatuses(journal, plan, setup::SimulatedRecords::Ignore)),
             real);
    QCOMPARE(StatusTexts(setup::JournalStatuses(journal, plan, setup::SimulatedRecords::Count)),
             simulated);
    // Without the last argument JournalStatuses counts simulated records as well, so a caller
    // dealing with real units has to ask for Ignore.
    QCOMPARE(StatusTexts(setup::JournalStatuses(journal, plan)), simulated);
}

void TestInstallation::statusText_data() {
    using setup::UnitState;
    QTest::addColumn<UnitState>("state");
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("text");

    // Has to be the date that statusText() uses as now, since the wording depends on the distance
    // between the two.
    const QDate today(2026, 4, 16);
    // These times are local. The one case in UTC converts such a time, so its expected 14:06 holds
    // in whatever time zone the test runs.
    const auto on = [](QDate day, int hour, int minute) {
        return QDateTime(day, QTime(hour, minute));
    };
    QTest::newRow("nothing yet") << UnitState::NotYet << QDateTime() << "ikke endnu";
    QTest::newRow("today") << UnitState::Checked << on(today, 14, 6) << "kontrolleret ✓ kl. 14:06";
    QTest::newRow("just after midnight")
        << UnitState::Programmed << on(today, 0, 1) << "programmeret kl. 00:01";
    // The calendar day decides, not the hours passed: 23:59 is only 15 hours and 1 minute before
    // now and is still given with its date. The year is added once it is not the current one.
    QTest::newRow("yesterday") << UnitState::Differs << on(today.addDays(-1), 23, 59)
                               << "forskel ✗ 15-04 23:59";
    QTest::newRow("this year") << UnitState::Aborted << on(QDate(2026, 1, 1), 9, 3)
                               << "afbrudt 01-01 09:03";
    QTest::newRow("last year") << UnitState::Failed << on(QDate(2025, 12, 31), 23, 58)
                               << "fejlet 31-12-2025 23:58";
    QTest::newRow("overwritten") << UnitState::Overwritten << on(today, 14, 9)
                                 << "overskrevet kl. 14:09";
    QTest::newRow("a mix of two setups")
        << UnitState::Mixed << on(today, 14, 8) << "blandet ✗ kl. 14:08";
    // The journal keeps its times in UTC; they are shown in local time, as now is.
    QTest::newRow("a time in UTC")
        << UnitState::Checked << on(today, 14, 6).toUTC() << "kontrolleret ✓ kl. 14:06";
}

// The status as the system dialog and the command line both show it.
void TestInstallation::statusText() {
    QFETCH(setup::UnitState, state);
    QFETCH(QDateTime, at);
    QFETCH(QString, text);

    // At 15:00 each of the times given for today lies in the past.
    const QDateTime now(QDate(2026, 4, 16), QTime(15, 0));
    QCOMPARE(setup::UnitStatusText(setup::UnitStatus{state, at}, now), text);
}

// Every state has its words in every list, and the room the dialog gives a status fits the longest.
void TestInstallation::stateWords() {
    using setup::UnitState;
    // The time is shown a year after it was recorded, which brings out the longest form, with day,
    // month and year.
    const QDateTime then(QDate(2000, 12, 28), QTime(23, 58));
    QStringList names;
    // The states are listed by hand, so a new one is tested only once it is added here. The names
    // must also differ from each other, which the growing list checks.
    for (const UnitState state :
         {UnitState::NotYet, UnitState::Programmed, UnitState::Checked, UnitState::Differs,
          UnitState::Aborted, UnitState::Failed, UnitState::Overwritten, UnitState::Mixed}) {
        QVERIFY(!setup::UnitStateName(state).isEmpty());
        QVERIFY(!names.contains(setup::UnitStateName(state)));
        names << setup::UnitStateName(state);
        QVERIFY(!setup::ReportStateText(state).isEmpty());
        // Lengths are counted in characters, not in pixels.
        QVERIFY2(setup::UnitStatusText(setup::UnitStatus{state, then}, then.addYears(1)).size() <=
                     setup::LongestUnitStatusText().size(),
                 qPrintable(setup::UnitStateName(state)));
    }
    QCOMPARE(setup::ReportStateText(UnitState::Programmed),
             QStringLiteral("programmeret, ikke kontrolleret"));
    QCOMPARE(setup::UnitStateName(UnitState::Mixed), QStringLiteral("mixed"));
    // The dialog's column is as wide as its longest status: a mix is no wider than a check.
    QCOMPARE(setup::LongestUnitStatusText(), QStringLiteral("kontrolleret ✓ 28-12-2000 23:58"));
}

void TestInstallation::readBeforeProgramming_data() {
    using setup::JournalAction;
    using setup::JournalEnding;
    using Records = std::vector<setup::JournalRecord>;
    QTest::addColumn<Records>("records");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<bool>("real"); // for a run against real units
    QTest::addColumn<bool>("simulated");

    const auto plan = setup::CommissioningPlan::ForShown(
        Master({{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}));
    const auto other = setup::CommissioningPlan::ForShown(Master({{"SYD", "K01"}}));
    // A complete check made into a read: it shows that a unit was seen, not that one was
    // programmed, and so must not demand a reading.
    setup::JournalRecord read = Made(plan, 1, JournalAction::Check, 3);
    read.action = JournalAction::Read;
    read.details = plan.IdentifyDetails(QString());

    QTest::newRow("nothing on record") << Records{} << false << false << false;
    QTest::newRow("a read and another installation's programming")
        << Records{read, Made(other, 1, JournalAction::Program, 4)} << false << false << false;
    // The aborted programming counts, since even a stopped one may have written to a unit. It
    // concerns one slave only, yet the answer is for the whole installation.
    QTest::newRow("a slave programmed, however it ended")
        << Records{Made(plan, 2, JournalAction::Program, 5, JournalEnding::Aborted)} << false
        << true << true;
    QTest::newRow("only the simulated unit programmed")
        << Records{Simulated(Made(plan, 0, JournalAction::Program, 5))} << false << false << true;
    QTest::newRow("a journal that cannot be read") << Records{} << true << true << true;
}

// Whether a unit must be read before it is programmed: once anything of the installation is on
// record as programmed, whatever this run has done.
void TestInstallation::readBeforeProgramming() {
    QFETCH(std::vector<setup::JournalRecord>, records);
    QFETCH(bool, damaged);
    QFETCH(bool, real);
    QFETCH(bool, simulated);

    setup::JournalContent journal;
    journal.records = records;
    // An error in the journal decides by itself: with no records to go by, the careful answer is
    // true, also for a run against real units.
    if (damaged)
        journal.error = QStringLiteral("Journalen kan ikke læses.");
    const auto plan = setup::CommissioningPlan::ForShown(
        Master({{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}));
    QCOMPARE(setup::ReadBeforeProgramming(journal, plan, setup::SimulatedRecords::Ignore), real);
    QCOMPARE(setup::ReadBeforeProgramming(journal, plan, setup::SimulatedRecords::Count),
             simulated);
}

// The units on record a unit on the port may be, by the setup it holds: any installation's, each
// once, newest first; not the unit it is about to become, nor a programming that did not get the
// setup in whole.
void TestInstallation::unitsHolding() {
    using setup::JournalAction;
    using setup::JournalEnding;
    const auto plan = setup::CommissioningPlan::ForShown(
        Master({{"NOR", "K01"}, {"NOR", "K02"}, {"NOR", "K03"}}));
    const auto other = setup::CommissioningPlan::ForShown(Master({{"NOR", "K01"}}));
    // Gives a line's setup in the form a unit is compared by, the programmed bytes alone, so it
    // does not matter what the bytes behind them hold.
    const auto part = [](const setup::CommissioningPlan& p, int line) {
        return setup::ProgrammedPart(p.Units()[std::size_t(line)].image);
    };
    setup::JournalRecord stopped = Made(plan, 2, JournalAction::Program, 1, JournalEnding::Aborted);
    stopped.details.blocks = 4;
    setup::JournalRecord whole = Made(plan, 2, JournalAction::Program, 2, JournalEnding::Aborted);
    whole.details.blocks = 20;
    whole.details.endSent = true;
    const std::vector<setup::JournalRecord> oldestFirst{
        Made(plan, 0, JournalAction::Program, 1),
        Made(plan, 0, JournalAction::Program, 5),
        Made(other, 1, JournalAction::Program, 6), // the same slave's pair, another installation
        Simulated(Made(plan, 1, JournalAction::Program, 7)),
        stopped,
    };
    setup::JournalContent journal;
    journal.records.assign(oldestFirst.rbegin(), oldestFirst.rend());

    // The master, held by a unit about to be programmed as system 3's slave: once, at its newest.
    const auto master = setup::UnitsHolding(journal, part(plan, 0), part(plan, 3));
    // The size is checked before the first element is used: a failing QCOMPARE leaves the
    // function, so an empty list is not indexed.
    QCOMPARE(master.size(), std::size_t(1));
    QVERIFY(master[0].master);
    QCOMPARE(master[0].installation, plan.InstallationText());
    QCOMPARE(master[0].time.toUTC().time().minute(), 5);
    QCOMPARE(setup::UnitOnRecordText(master[0]),
             QStringLiteral("masteren i NOR/K01 NOR/K02 NOR/K03 (Pumpestation Nord)"));
    // Programmed with what it holds: nobody loses anything.
    QVERIFY(setup::UnitsHolding(journal, part(plan, 0), part(plan, 0)).empty());
    // System 1's slave setup: this installation's only on the simulated unit, the other's for real.
    const auto slave =
        setup::UnitsHolding(journal, part(plan, 1), part(plan, 3), setup::SimulatedRecords::Ignore);
    QCOMPARE(slave.size(), std::size_t(1));
    QCOMPARE(slave[0].installation, other.InstallationText());
    QCOMPARE(setup::UnitOnRecordText(slave[0]),
             QStringLiteral("slaven for system 1 i NOR/K01 (Pumpestation Nord)"));
    // With simulated records counted, as they are by default, the same setup is known from two
    // installations, and both are returned.
    QCOMPARE(setup::UnitsHolding(journal, part(plan, 1), part(plan, 3)).size(), std::size_t(2));
    // A programming stopped after some blocks put nobody's setup in the unit; one that got the
    // end byte out did.
    QVERIFY(setup::UnitsHolding(journal, part(plan, 2), part(plan, 3)).empty());
    // Inserted at the front because that is where a journal has its newest record. The answer goes
    // from none to one, so the end byte decides and not the ending, which is Aborted in both
    // records.
    journal.records.insert(journal.records.begin(), whole);
    QCOMPARE(setup::UnitsHolding(journal, part(plan, 2), part(plan, 3)).size(), std::size_t(1));
}

QTEST_APPLESS_MAIN(TestInstallation)
#include "tst_installation.moc"
