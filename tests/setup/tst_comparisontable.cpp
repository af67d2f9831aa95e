/*
 * Tests the table that sets a window's setup beside a unit's or a file's image, or two images
 * beside each other, field by field. The data functions build setups with Master and Slave, turn
 * them into bytes with Collected and change single bytes with With; the tests then hold the
 * table's differing rows, flattened to text by Differing, against the expected lines. One further
 * test runs many windows against many images and checks the table's verdict against one worked out
 * separately from the byte comparison and ShowsTheSame. The last test fixes the printed text,
 * column widths and stars included.
 */
#include "ImageBytes.h"
#include "setup/SetupCompare.h"
#include "support/SetupText.h"

#include <QTest>

using setup::ByteRange;
using setup::ComparisonTable;
using setup::IdPair;
using setup::Mode;
using setup::Setup;
using setup::TableRow;

// Lets a ByteRange be a column of the test data: shown_data and images_data store it in a row and
// QFETCH takes it out again by the same type.
Q_DECLARE_METATYPE(setup::ByteRange)

namespace {

using Rows = std::vector<IdPair>;

// The default interval of 0:05:00 is 300 s, or 1500 steps of 0.2 s, so bytes 4 and 5 of a
// collected master hold 05 DC unless a case gives another time. Expected texts below rest on that
// value.
Setup Master(const Rows& rows, int hour = 0, int min = 5, int sek = 0) {
    return Setup{Mode::Master, rows, hour, min, sek};
}

Setup Slave(const IdPair& row) {
    return Setup{Mode::Slave, {row}, 0, 0, 0};
}

// The bytes that programming this setup sends. Rows that are not complete are left out, so the
// image can hold fewer systems than the setup has rows, and a later row then fills an earlier
// slot.
QByteArray Collected(const Setup& s) {
    return FromImage(setup::CollectImage(s));
}

// Works on its own copy, so one collected image can serve several cases. Each run replaces exactly
// as many bytes as it brings, which keeps the length and every later offset in place as long as
// the run lies inside the image.
QByteArray With(QByteArray image, std::initializer_list<std::pair<int, const char*>> runs) {
    for (const auto& [offset, hex] : runs) {
        const QByteArray bytes = QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
        image.replace(offset, bytes.size(), bytes);
    }
    return image;
}

// The differing rows of a table, one a line: "label: A | B", a raw byte's sides by their bytes.
QStringList Differing(const ComparisonTable& table) {
    // A row for a raw byte has no value text, only bytes, so its hex stands in. A field that is
    // not in use is not empty here: its value reads "ikke i brug".
    const auto side = [](const QString& value, const QByteArray& bytes) {
        return value.isEmpty() ? QString::fromLatin1(bytes.toHex(' ').toUpper()) : value;
    };
    QStringList lines;
    for (const TableRow& row : table.rows) {
        if (row.differs) {
            // The three texts go into one arg call, which fills the places in a single pass.
            // Chained calls would also replace a "%2" that happened to stand inside a label or an
            // ID.
            lines << QStringLiteral("%1: %2 | %3")
                         .arg(row.label, side(row.valueA, row.bytesA),
                              side(row.valueB, row.bytesB));
        }
    }
    return lines;
}

QStringList Labels(const ComparisonTable& table) {
    QStringList labels;
    for (const TableRow& row : table.rows) {
        labels << row.label;
    }
    return labels;
}

// Whether the window would show other exactly as it shows shown; a slave's interval lists are
// not part of what it programs.
bool ShowsTheSame(const Setup& shown, const setup::SetupImageBytes& other) {
    // Both copies go through the same two clean-ups before the comparison; doing it to one side
    // only would report differences that are none. Erasing empty pairs keeps the order of the
    // others, so rows SYD, empty, NRD equal SYD, NRD, while a row with one ID stays and counts.
    Setup a = shown;
    Setup b = setup::ShowImage(other, shown);
    for (Setup* s : {&a, &b}) {
        if (s->mode == Mode::Slave) {
            s->hour = s->min = s->sek = 0;
        }
        // A row with both IDs empty is no row.
        std::erase(s->rows, setup::IdPair{});
    }
    return a == b;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and runs a test once for each row
// of the slot that has its name with _data added. The names have to keep matching in these pairs.
// shownEqualOnlyWhenAllAgree and text have no data slot and run once.
class TestComparisonTable : public QObject {
    Q_OBJECT

private slots:
    void shown_data();
    void shown();
    void shownEqualOnlyWhenAllAgree();
    void images_data();
    void images();
    void text();
};

// A row streams its values in the order of these columns. It gives no separate verdict or count:
// shown() derives both from the list of differing lines, so a case with an empty list is also a
// case that must be equal.
void TestComparisonTable::shown_data() {
    QTest::addColumn<Setup>("shown");
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<ByteRange>("range");
    QTest::addColumn<QStringList>("differing");
    QTest::addColumn<QStringList>("notes");

    const ByteRange unit = setup::kProgrammedBytes;
    const ByteRange file = setup::kAllBytes;

    const Setup clean = Master({{"SYD", "A01"}, {"NRD", "K02"}});
    QTest::newRow("a clean window and the unit it programmed")
        << clean << Collected(clean) << unit << QStringList{} << QStringList{};
    QTest::newRow("bytes 118..127 of a unit never count")
        << clean << With(Collected(clean), {{118, "00"}, {120, "41 42 43"}}) << unit
        << QStringList{} << QStringList{};
    // A system's slot is eight bytes and the first starts at byte 16, so byte 120 = 16 + 13 × 8
    // opens system 14 and 41 42 43 is its MASTER ID. Byte 118 is the seventh byte of slot 13,
    // behind both IDs, and gets a raw row. The count reaches neither slot, so both sides read
    // "ikke i brug" and still differ.
    QTest::newRow("but a file holds them")
        << clean << With(Collected(clean), {{118, "00"}, {120, "41 42 43"}}) << file
        << QStringList{"System 14 MASTER ID: ikke i brug | ikke i brug", "Byte 118: FF | 00"}
        << QStringList{};

    // The unit got the two complete rows, exactly what programming this window sends.
    const Setup emptySlaveId = Master({{"SYD", "A01"}, {"ABC", ""}, {"NRD", "K02"}});
    // Rows are compared by position, not by content. NRD/K02 is row 3 in the window but system 2
    // in the unit, so one unsent row makes both IDs of systems 2 and 3 differ as well as the
    // count.
    QTest::newRow("row 2 with an empty SLAVE ID")
        << emptySlaveId << Collected(emptySlaveId) << unit
        << QStringList{"Antal systemer: 3 | 2", R"(System 2 MASTER ID: "ABC" | "NRD")",
                       R"(System 2 SLAVE ID: "" | "K02")",
                       R"(System 3 MASTER ID: "NRD" | ikke i brug)",
                       R"(System 3 SLAVE ID: "K02" | ikke i brug)"}
        << QStringList{"Række 2 sendes ikke: SLAVE ID er tom."};
    const Setup shortId = Master({{"SYD", "A01"}, {"NRD", "K0"}});
    QTest::newRow("row 2 with a two-character SLAVE ID")
        << shortId << Collected(shortId) << unit
        << QStringList{"Antal systemer: 2 | 1", R"(System 2 MASTER ID: "NRD" | ikke i brug)",
                       R"(System 2 SLAVE ID: "K0" | ikke i brug)"}
        << QStringList{R"(Række 2 sendes ikke: SLAVE ID "K0" har 2 tegn (der skal være 3).)"};
    // One "Tilføj System" too many, at the end or between rows: no row to send, no difference;
    // a row with one ID stays a row that is not sent.
    const Setup emptyLast = Master({{"SYD", "A01"}, {"NRD", "K02"}, {}});
    QTest::newRow("an empty last row") << emptyLast << Collected(clean) << unit << QStringList{}
                                       << QStringList{"Række 3 er tom og sendes ikke."};
    const Setup emptyBetween = Master({{"SYD", "A01"}, {}, {"NRD", "K02"}});
    QTest::newRow("an empty row between two")
        << emptyBetween << Collected(clean) << unit << QStringList{}
        << QStringList{"Række 2 er tom og sendes ikke."};
    const Setup oneId = Master({{"SYD", "A01"}, {"NRD", "K02"}, {"", "K03"}});
    QTest::newRow("a last row with one ID")
        << oneId << Collected(clean) << unit
        << QStringList{"Antal systemer: 3 | 2", R"(System 3 MASTER ID: "" | ikke i brug)",
                       R"(System 3 SLAVE ID: "K03" | ikke i brug)"}
        << QStringList{"Række 3 sendes ikke: MASTER ID er tom."};
    // Two slaves hold one pair each: its fields are named as the slave window names them.
    QTest::newRow("two slaves") << Slave({"NOR", "K02"}) << Collected(Slave({"NOR", "K03"})) << unit
                                << QStringList{R"(SLAVE ID: "K02" | "K03")"} << QStringList{};
    // The unit's ID ends at a zero byte and reads as the window's incomplete row does; the bytes
    // still tell them apart.
    const Setup typedShort = Master({{"AB", "K01"}});
    // The typed row is not complete, so its image has count 0 and leaves slot 1 at FF. The runs
    // set the count to 1 and the slot to AB, a zero, K01 and two zeros. Both sides then read the
    // same values, the rows differ by their bytes alone, and bytes 22 and 23 belong to no ID and
    // get raw rows.
    QTest::newRow("a short ID shown alike on both sides")
        << typedShort << With(Collected(typedShort), {{1, "01"}, {16, "41 42 00 4B 30 31 00 00"}})
        << unit
        << QStringList{"Antal systemer: 1 | 1", R"(System 1 MASTER ID: "AB" | "AB")",
                       R"(System 1 SLAVE ID: "K01" | "K01")", "Byte 22: FF | 00",
                       "Byte 23: FF | 00"}
        << QStringList{R"(Række 1 sendes ikke: MASTER ID "AB" har 2 tegn (der skal være 3).)"};
    QTest::newRow("a character without a Windows-1252 byte")
        << Master({{"SYD", "A01"}, {QStringLiteral("NĀD"), "K02"}})
        << Collected(Master({{"SYD", "A01"}})) << unit
        << QStringList{"Antal systemer: 2 | 1", R"(System 2 MASTER ID: "NĀD" | ikke i brug)",
                       R"(System 2 SLAVE ID: "K02" | ikke i brug)"}
        << QStringList{R"(Række 2 sendes ikke: MASTER ID "NĀD" har tegnet "Ā", som ikke )"
                       R"(findes i Windows-1252.)"};

    // 05 E0 is 1504 steps of 0.2 s, or 300.8 s. The lists hold whole seconds and show 0:05:00
    // either way, so the table has to spell out the remaining 0.8 s.
    QTest::newRow("a part second the lists drop")
        << clean << With(Collected(clean), {{4, "05 E0"}}) << unit
        << QStringList{"Tid mellem tvangsuds.: 0:05:00 | 0:05:00 + 0,8 s = 1504 × 0,2 s"}
        << QStringList{};
    // A file with three hours or more leaves the hour list showing nothing; the window then
    // sends something else.
    const QByteArray threeHours = With(Collected(clean), {{4, "D3 0E"}});
    // D3 0E is 54030 steps, or 10806 s: 3:00:06. The window is built from the file itself and
    // still differs from it, because its hour list has no item for 3.
    QTest::newRow("an hour the list cannot show")
        << setup::ShowImage(ToImage(threeHours), clean) << threeHours << file
        << QStringList{"Tid mellem tvangsuds.: –:00:06 | 3:00:06 = 54030 × 0,2 s, timer vises "
                       "ikke"}
        << QStringList{};
    QTest::newRow("minutes changed")
        << Master({{"SYD", "A01"}, {"NRD", "K02"}}, 0, 6, 0) << Collected(clean) << unit
        << QStringList{"Tid mellem tvangsuds.: 0:06:00 | 0:05:00 = 1500 × 0,2 s"} << QStringList{};

    QTest::newRow("a slave window and its unit")
        << Slave({"NRD", "K02"}) << Collected(Slave({"NRD", "K02"})) << unit << QStringList{}
        << QStringList{};
    // Whatever its lists hold, a slave window sends no interval.
    QTest::newRow("a slave window's lists")
        << Setup{Mode::Slave, {{"NRD", "K02"}}, 1, 2, 3} << Collected(Slave({"NRD", "K02"})) << unit
        << QStringList{} << QStringList{};
    QTest::newRow("an empty slave window and a unit without a system")
        << Slave({}) << Collected(Slave({})) << unit << QStringList{}
        << QStringList{"Række 1 er tom og sendes ikke."};
    // System 1 is not among the differences although its bytes are ordered differently: a slave
    // stores the SLAVE ID first, and each side is read by its own mode, so both give SYD and A01.
    // Bytes 30 and 31 are the two zeros that end the master's second slot.
    QTest::newRow("a slave window and a master unit")
        << Slave({"SYD", "A01"}) << Collected(clean) << unit
        << QStringList{"Mode: Slave | Master",
                       "Tid mellem tvangsuds.: bruges ikke | 0:05:00 = "
                       "1500 × 0,2 s",
                       "Antal systemer: 1 | 2",
                       R"(System 2 MASTER ID: ikke i brug | "NRD")",
                       R"(System 2 SLAVE ID: ikke i brug | "K02")",
                       "Byte 30: FF | 00",
                       "Byte 31: FF | 00"}
        << QStringList{};
    // A count byte of 0F reads as no system, not as 15. Both systems then drop out of use on the
    // unit's side although the bytes of their slots are unchanged.
    QTest::newRow("a master unit whose count names no row")
        << clean << With(Collected(clean), {{1, "0F"}}) << unit
        << QStringList{"Antal systemer: 2 | 0", R"(System 1 MASTER ID: "SYD" | ikke i brug)",
                       R"(System 1 SLAVE ID: "A01" | ikke i brug)",
                       R"(System 2 MASTER ID: "NRD" | ikke i brug)",
                       R"(System 2 SLAVE ID: "K02" | ikke i brug)"}
        << QStringList{};
    // Byte 6 carries the mode, and 01 and 03 both read as Master. The Mode row therefore stays
    // equal, and without a raw row the changed byte would go unseen.
    QTest::newRow("a byte no field shows")
        << clean << With(Collected(clean), {{0, "00"}, {6, "03"}}) << unit
        << QStringList{"Byte 0: FF | 00", "Byte 6: 01 | 03"} << QStringList{};
}

void TestComparisonTable::shown() {
    QFETCH(Setup, shown);
    QFETCH(QByteArray, other);
    QFETCH(ByteRange, range);
    QFETCH(QStringList, differing);
    QFETCH(QStringList, notes);

    const ComparisonTable table = setup::CompareShown(shown, ToImage(other), range);
    QCOMPARE(Differing(table), differing);
    QCOMPARE(table.notes, notes);
    QCOMPARE(table.Equal(), differing.isEmpty());
    QCOMPARE(table.DifferenceCount(), differing.size());
    // CompareShown is called without a name for the other side here, so this also checks its
    // default; text() passes "filen" instead.
    QCOMPARE(table.nameA, QStringLiteral("vinduet"));
    QCOMPARE(table.nameB, QStringLiteral("enheden"));

    // The fields in their order: mode, interval, count, systems by number, then raw bytes.
    QStringList order{"Mode", "Tid mellem tvangsuds.", "Antal systemer"};
    const QStringList labels = Labels(table);
    QCOMPARE(labels.mid(0, 3), order);
    // The numbers may repeat, since a system's MASTER ID and SLAVE ID rows share one, but may not
    // fall. Rows of other kinds are passed over.
    int lastSystem = 0;
    for (const TableRow& row : table.rows) {
        if (row.kind == setup::DifferenceKind::Id) {
            QVERIFY2(row.system >= lastSystem, qPrintable(labels.join(", ")));
            lastSystem = row.system;
        }
    }
}

// Over many windows and units: the table is equal exactly when the window would show the other
// as it shows itself and sends the other's bytes.
void TestComparisonTable::shownEqualOnlyWhenAllAgree() {
    // The list mixes complete and incomplete rows, an hour list showing nothing (-1), one empty
    // row beside no row at all, and a slave pair beside its swap. The first and the last slave
    // differ only in the minute list, so each must be equal to the other's unit.
    const std::vector<Setup> windows{
        Master({{"SYD", "A01"}, {"NRD", "K02"}}),
        Master({{"SYD", "A01"}, {"ABC", ""}, {"NRD", "K02"}}),
        Master({{"SYD", "A01"}, {"NRD", "K0"}}, 1, 0, 0),
        Master({{"AB", "K01"}}),
        Master({{"ÆØÅ", "æøå"}}, -1, 0, 6),
        Master({{}}, 0, 5, 0),
        Master({}, 2, 59, 59),
        Slave({"NRD", "K02"}),
        Slave({"K02", "NRD"}),
        Slave({"NR", "K02"}),
        Setup{Mode::Slave, {{"NRD", "K02"}}, 0, 5, 0},
    };
    // Each window gives six images: its own and five with one run changed. 05 DD is 1501 steps,
    // 0.2 s more than the lists can show; bytes 1, 6 and 17 touch the count, the mode and the
    // second character of the first ID; byte 120 counts only in the range of all bytes. That is 66
    // images, and with 11 windows and two ranges 1452 tables.
    std::vector<QByteArray> units;
    for (const Setup& w : windows) {
        const QByteArray image = Collected(w);
        units.push_back(image);
        units.push_back(With(image, {{4, "05 DD"}}));
        units.push_back(With(image, {{1, "00"}}));
        units.push_back(With(image, {{6, "00"}}));
        units.push_back(With(image, {{17, "00"}}));
        units.push_back(With(image, {{120, "00"}}));
    }
    for (const Setup& w : windows) {
        for (const QByteArray& other : units) {
            for (const ByteRange range : {setup::kProgrammedBytes, setup::kAllBytes}) {
                const auto image = ToImage(other);
                // Neither half is enough alone. A window with an unsent row sends the bytes the
                // unit holds but shows another row, and a raw byte can differ while everything
                // shown is the same.
                const bool bytesEqual =
                    setup::CompareImages(setup::CollectImage(w), image, range).empty();
                const ComparisonTable table = setup::CompareShown(w, image, range);
                QVERIFY2(table.Equal() == (bytesEqual && ShowsTheSame(w, image)),
                         qPrintable(setup::SetupText(w) + QLatin1Char('\n') + other.toHex(' ') +
                                    QLatin1Char('\n') + table.Text()));
            }
        }
    }
}

void TestComparisonTable::images_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<ByteRange>("range");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("differing");

    const QByteArray master = Collected(Master({{"ABC", "DEF"}, {"GHI", "JKL"}}));
    const QStringList twoSystems{"Mode",
                                 "Tid mellem tvangsuds.",
                                 "Antal systemer",
                                 "System 1 MASTER ID",
                                 "System 1 SLAVE ID",
                                 "System 2 MASTER ID",
                                 "System 2 SLAVE ID"};
    QTest::newRow("identical") << master << master << setup::kAllBytes << twoSystems
                               << QStringList{};
    // With byte 6 at 00 the same slot is read as a slave's, SLAVE ID first, so ABC and DEF change
    // places, and system 2 is out of use because a slave has one pair.
    QTest::newRow("mode and a raw byte")
        << master << With(master, {{0, "00"}, {6, "00"}}) << setup::kProgrammedBytes
        << twoSystems + QStringList{"Byte 0"}
        << QStringList{"Mode: Master | Slave",
                       R"(System 1 MASTER ID: "ABC" | "DEF")",
                       R"(System 1 SLAVE ID: "DEF" | "ABC")",
                       R"(System 2 MASTER ID: "GHI" | ikke i brug)",
                       R"(System 2 SLAVE ID: "JKL" | ikke i brug)",
                       "Byte 0: FF | 00"};
    // Byte 40 = 16 + 3 × 8 opens slot 4. A slot that neither image counts gets a row only because
    // its bytes differ.
    QTest::newRow("a slot neither uses")
        << master << With(master, {{40, "41"}}) << setup::kAllBytes
        << twoSystems + QStringList{"System 4 MASTER ID"}
        << QStringList{"System 4 MASTER ID: ikke i brug | ikke i brug"};
}

// A table of two images differs exactly where the byte comparison does.
void TestComparisonTable::images() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(ByteRange, range);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, differing);

    const ComparisonTable table = setup::CompareImagesTable(
        ToImage(a), ToImage(b), range, QStringLiteral("filen"), QStringLiteral("enheden"));
    QCOMPARE(Labels(table), labels);
    QCOMPARE(Differing(table), differing);
    QCOMPARE(std::size_t(table.DifferenceCount()),
             setup::CompareImages(ToImage(a), ToImage(b), range).size());
}

void TestComparisonTable::text() {
    // Row 2 is one character short, so the window shows three systems and sends two. The count and
    // both IDs of systems 2 and 3 differ, which makes the five starred lines, and "3 (02)" puts
    // the shown value beside the byte sent.
    const Setup window = Master({{"SYD", "A01"}, {"ÆØ", "K02"}, {"NRD", "K03"}});
    const ComparisonTable table = setup::CompareShown(window, setup::CollectImage(window),
                                                      setup::kAllBytes, QStringLiteral("filen"));
    QCOMPARE(table.Text(),
             QStringLiteral("5 forskelle mellem vinduet og filen (byte 0–127):\n"
                            "  Felt                   vinduet           filen\n"
                            "  Mode                   Master (01)       Master (01)\n"
                            "  Tid mellem tvangsuds.  0:05:00 (05 DC)   "
                            "0:05:00 = 1500 × 0,2 s (05 DC)\n"
                            "* Antal systemer         3 (02)            2\n"
                            "  System 1 MASTER ID     \"SYD\" (53 59 44)  \"SYD\" (53 59 44)\n"
                            "  System 1 SLAVE ID      \"A01\" (41 30 31)  \"A01\" (41 30 31)\n"
                            "* System 2 MASTER ID     \"ÆØ\" (C6 D8)      \"NRD\" (4E 52 44)\n"
                            "* System 2 SLAVE ID      \"K02\" (4B 30 32)  \"K03\" (4B 30 33)\n"
                            "* System 3 MASTER ID     \"NRD\" (4E 52 44)  ikke i brug\n"
                            "* System 3 SLAVE ID      \"K03\" (4B 30 33)  ikke i brug\n"
                            "Række 2 sendes ikke: MASTER ID \"ÆØ\" har 2 tegn (der skal være 3)."));

    const ComparisonTable equal = setup::CompareShown(
        Slave({"NRD", "K02"}), setup::CollectImage(Slave({"NRD", "K02"})), setup::kProgrammedBytes);
    QVERIFY(equal.Text().startsWith(
        QStringLiteral("Ingen forskel: vinduet og enheden er ens i byte 0–117.\n")));
}

QTEST_APPLESS_MAIN(TestComparisonTable)
#include "tst_comparisontable.moc"
