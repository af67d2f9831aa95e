// "Programmér alle" in "Anlæg…" driven through the real windows: each line of the installation
// given a port of its own, each port a unit on a pseudo-terminal behind the real serial device,
// all of them programmed and then checked at once. What counts is what each unit ends up
// holding, what reached it, what the lines and the journal say, and that a refusal or an abort
// sends nothing more.

#include "support/Controls.h"
#include "support/ProgramRig.h"
#include "support/PtyUnit.h"

#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/UnitStatus.h"
#include "ui/BenchBar.h"
#include "ui/MessageBox.h"
#include "ui/PortChooser.h"
#include "ui/SystemDialog.h"
#include "ui/TDinCrtl.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr double kSpeed = 20.0;
const QDateTime kNow(QDate(2026, 12, 18), QTime(9, 30));
constexpr int kStatusColumn = 4;

// A port the test can act on: the events of every port in one order, and a hook at each DTR
// change.
struct Wire {
    QStringList events;        // "+N" / "-N": DTR raised / dropped on unit N
    std::map<int, int> writes; // the writes the program made to each unit's port
    std::function<void(int unit, bool raised)> atDtr;
    std::function<void(int unit, int writes)> atWrite;
};

class BenchPort : public PtyPort {
public:
    BenchPort(Wire& wire, int number) : wire_(wire), number_(number) {}
    int SetDtr(bool raised) override {
        const int error = PtyPort::SetDtr(raised);
        wire_.events << QStringLiteral("%1%2").arg(raised ? '+' : '-').arg(number_);
        if (wire_.atDtr)
            wire_.atDtr(number_, raised);
        return error;
    }
    WriteResult Write(const char* buffer, int n, int timeoutMs) override {
        const int made = ++wire_.writes[number_];
        const WriteResult result = PtyPort::Write(buffer, n, timeoutMs);
        if (wire_.atWrite)
            wire_.atWrite(number_, made);
        return result;
    }

private:
    Wire& wire_;
    int number_;
};

// The window with the simulated unit on its own port, and units on pseudo-terminals that the
// dialog's lines can be given as their ports.
struct BenchRig {
    QTemporaryDir scratch;
    comlink::TickClock unitClock{kSpeed};
    RecordingSimUnit* windowUnit = nullptr;
    std::unique_ptr<ProgramRig> rig;
    std::vector<std::unique_ptr<PtyUnit>> units;
    Wire wire;
    int devicesMade = 0;
    QStringList boxes; // every box and question, as "Kind: text"

    explicit BenchRig(int count) {
        for (int i = 0; i < count; ++i) {
            units.push_back(std::make_unique<PtyUnit>());
            units.back()->line = QByteArray("DIN radiomodem ") + QByteArray::number(i) + "\r\n";
        }
        auto owned = std::make_unique<RecordingSimUnit>(unitClock);
        windowUnit = owned.get();
        app::Options options;
        options.journalFolder = scratch.filePath(QStringLiteral("journal"));
        rig = std::make_unique<ProgramRig>(std::move(owned), kSpeed, options);
        Win().setStatusClock([] { return kNow; });
        QList<comlink::SerialPortEntry> listed;
        for (const auto& unit : units) {
            comlink::SerialPortEntry entry;
            entry.devicePath = unit->path;
            entry.description = QStringLiteral("PTY");
            listed << entry;
        }
        Win().setPortLister([listed] { return listed; });
        Win().setBenchDevices(
            [this](const QString& port) -> std::unique_ptr<comlink::SerialDevice> {
                ++devicesMade;
                const QString device = rig->Com().Comm1.DevicePath(port);
                for (std::size_t i = 0; i < units.size(); ++i) {
                    if (units[i]->path == device) {
                        auto made = std::make_unique<BenchPort>(wire, int(i));
                        made->unit = units[i].get();
                        return made;
                    }
                }
                return std::make_unique<BenchPort>(wire, -1);
            });
        ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
            const char* name = kind == ui::MessageBox::Kind::Error      ? "Error"
                               : kind == ui::MessageBox::Kind::Question ? "Question"
                                                                        : "Box";
            boxes << QStringLiteral("%1: %2").arg(QLatin1String(name), text);
        });
        ui::MessageBox::SetAnswerer([](const QString&) { return true; });
    }
    ~BenchRig() {
        ui::SystemDialog::SetTestHook(nullptr);
        ui::MessageBox::SetAnswerer(nullptr);
    }

    ui::TDinCrtl& Win() { return rig->Win(); }

    // The master the window shows: systems NOR/K01 and on, 0:05:00.
    void Type(int systems) {
        for (int r = 1; r <= systems; ++r) {
            if (r > 1)
                rig->Click(support::Child<QPushButton>(Win(), "AddSys"));
            QTest::keyClicks(support::MasterId(Win(), r), QStringLiteral("NOR"));
            QTest::keyClicks(support::SlaveId(Win(), r),
                             QStringLiteral("K%1").arg(r, 2, 10, QLatin1Char('0')));
        }
        support::Child<QComboBox>(Win(), "MinB")->setCurrentIndex(5);
    }
    setup::CommissioningPlan Plan() {
        return setup::CommissioningPlan::ForShown(Win().shownSetup());
    }

    void InDialog(const std::function<void(ui::SystemDialog&)>& body) {
        bool opened = false;
        ui::SystemDialog::SetTestHook([&](ui::SystemDialog& dialog) {
            opened = true;
            dialog.show();
            body(dialog);
            QTest::mouseClick(support::Child<QPushButton>(dialog, "CloseSystem"), Qt::LeftButton);
        });
        rig->Trigger(support::Child<QAction>(Win(), "System1"));
        QVERIFY(opened);
    }

    // Gives line the port port, as the operator chooses it from the line's list.
    static void Choose(ui::SystemDialog& dialog, int line, const QString& port) {
        auto* chooser = support::Child<ui::PortChooser>(dialog, QByteArray("LinePort") +
                                                                    QByteArray::number(line));
        const int index = chooser->findData(port);
        QVERIFY2(index >= 0, qPrintable(port));
        chooser->setCurrentIndex(index);
    }
    void Press(ui::SystemDialog& dialog, const char* name) {
        rig->Click(support::Child<QPushButton>(dialog, name));
    }
    static QString Status(ui::SystemDialog& dialog, int line) {
        return support::Child<QTableWidget>(dialog, "SystemTable")
            ->item(line, kStatusColumn)
            ->text();
    }
    static QString Outcome(ui::SystemDialog& dialog) {
        return support::Child<QLabel>(dialog, "SystemOutcome")->text();
    }
    // What the dialog shows after "Programmér alle" with line n given unit n's port.
    struct Shown {
        QStringList statuses;
        QString outcome;
        bool comparison = false;
    };
    Shown ProgramAll(int lines) {
        Shown shown;
        InDialog([&](ui::SystemDialog& dialog) {
            for (int line = 0; line < lines; ++line)
                Choose(dialog, line, units[std::size_t(line)]->path);
            Press(dialog, "ProgramAll");
            for (int line = 0; line < lines; ++line)
                shown.statuses << Status(dialog, line);
            shown.outcome = Outcome(dialog);
            shown.comparison = support::Child<QWidget>(dialog, "SystemComparison")->isVisible();
        });
        return shown;
    }
    std::vector<setup::JournalRecord> Records() const {
        return setup::Journal(scratch.filePath(QStringLiteral("journal"))).Read().records;
    }
    bool Holds(int unit, const setup::SetupImageBytes& image) const {
        return std::equal(image.begin(), image.begin() + setup::kProgrammedBytes.last + 1,
                          units[std::size_t(unit)]->memory.begin());
    }
};

} // namespace

// How the operator stops several units at once.
enum class Stop { Abort, DialogClosed, ProgramClosed };
Q_DECLARE_METATYPE(Stop)

class TestEndToEndBench : public QObject {
    Q_OBJECT

private slots:
    // A master and three slaves, each line on a unit of its own: every unit ends up holding
    // exactly its line's setup and is checked, the DTR pulses of each round start together under
    // one prompt in the bench's own progress window, and the journal keeps a programming and a
    // check of each unit on its port. The window's own unit hears nothing.
    void programsAndChecksEveryLineAtOnce() {
        BenchRig s(4);
        s.Type(3);
        const setup::CommissioningPlan plan = s.Plan();
        QStringList prompts;
        bool barInFront = false;
        int pulses = 0;
        s.wire.atDtr = [&](int unit, bool raised) {
            // A unit's raises alternate: a pulse's start, then the raise that ends the talk.
            const int raises = int(s.wire.events.filter(QStringLiteral("+%1").arg(unit)).size());
            auto* bar = s.Win().findChild<ui::BenchBar*>();
            if (!raised || raises % 2 == 0 || bar == nullptr)
                return;
            ++pulses;
            if (!prompts.contains(bar->statusText()))
                prompts << bar->statusText();
            barInFront = bar->isVisible();
        };
        const BenchRig::Shown shown = s.ProgramAll(4);
        const QStringList& statuses = shown.statuses;
        const QString& outcome = shown.outcome;

        for (int line = 0; line < 4; ++line) {
            QVERIFY2(s.Holds(line, plan.Units()[std::size_t(line)].image),
                     qPrintable(QString::number(line)));
            QVERIFY2(statuses[line].startsWith(QStringLiteral("kontrolleret ✓")),
                     qPrintable(statuses[line]));
        }
        QVERIFY2(outcome.startsWith(QStringLiteral("Programmér alle: 4 af 4 enheder programmeret "
                                                   "og kontrolleret, ens.")),
                 qPrintable(outcome));
        // Two rounds of four pulses, each round's four raised before any drops.
        const QStringList& events = s.wire.events;
        QVERIFY2(events.size() >= 8, qPrintable(events.join(' ')));
        for (int i = 0; i < 4; ++i)
            QVERIFY2(events[i].startsWith('+'), qPrintable(events.join(' ')));
        QCOMPARE(pulses, 8);
        QCOMPARE(prompts, QStringList{QStringLiteral("Sluk og tænd enhederne")});
        QVERIFY(barInFront);
        QCOMPARE(s.boxes.filter(QStringLiteral("Tilslut enhederne")).size(), 1);
        QCOMPARE(s.boxes.filter(QStringLiteral("Error")), QStringList());
        QCOMPARE(s.windowUnit->written, QByteArray());
        QCOMPARE(s.windowUnit->dtr, QString());

        const std::vector<setup::JournalRecord> records = s.Records();
        QCOMPARE(int(records.size()), 8);
        for (int line = 0; line < 4; ++line) {
            const QString path = s.units[std::size_t(line)]->path;
            int programs = 0;
            int checks = 0;
            for (const setup::JournalRecord& record : records) {
                if (record.portName != path)
                    continue;
                QCOMPARE(record.ending, setup::JournalEnding::Complete);
                QCOMPARE(record.details.master, line == 0);
                QCOMPARE(record.details.system, line);
                if (record.action == setup::JournalAction::Program)
                    ++programs;
                if (record.action == setup::JournalAction::Check) {
                    ++checks;
                    QCOMPARE(record.details.checkEqual, std::optional<bool>(true));
                }
            }
            QCOMPARE(programs, 1);
            QCOMPARE(checks, 1);
        }
        // What the dialog opened another day shows: every unit checked, by the journal alone.
        const std::vector<setup::UnitStatus> later = setup::JournalStatuses(
            setup::Journal(s.scratch.filePath(QStringLiteral("journal"))).Read(), plan,
            setup::SimulatedRecords::Ignore);
        QCOMPARE(int(later.size()), 4);
        for (const setup::UnitStatus& status : later)
            QCOMPARE(status.state, setup::UnitState::Checked);
    }

    // A unit that never answers and one pulled out in the middle of its programming end their
    // own conversations only: the others are programmed and checked, the two lines say they
    // failed and the outcome says why, and the silent unit is sent nothing after its pulse.
    void silentAndPulledOutUnitsLeaveTheOthersToFinish() {
        BenchRig s(4);
        s.Type(3);
        const setup::CommissioningPlan plan = s.Plan();
        s.units[1]->line.clear(); // silent: no line, so nothing is ever asked of it
        s.units[2]->vanish = PtyUnit::Vanish::OnBlock;
        s.units[2]->vanishAtBlock = 5;
        const BenchRig::Shown shown = s.ProgramAll(4);
        const QStringList& statuses = shown.statuses;
        const QString& outcome = shown.outcome;
        for (const int line : {0, 3}) {
            QVERIFY(s.Holds(line, plan.Units()[std::size_t(line)].image));
            QVERIFY2(statuses[line].startsWith(QStringLiteral("kontrolleret ✓")),
                     qPrintable(statuses[line]));
        }
        QVERIFY2(statuses[1].startsWith(QStringLiteral("fejlet")), qPrintable(statuses[1]));
        // Pulled out after four blocks: a mix of its old and new setup.
        QVERIFY2(statuses[2].startsWith(QStringLiteral("blandet ✗")), qPrintable(statuses[2]));
        QCOMPARE(s.units[1]->heard, QByteArray());
        QVERIFY(!s.Holds(2, plan.Units()[2].image));
        QVERIFY2(outcome.startsWith(QStringLiteral("Programmér alle: 2 af 4 enheder")),
                 qPrintable(outcome));
        QVERIFY2(outcome.contains(QStringLiteral("System 1 (NOR/K01) på %1: ikke programmeret: "
                                                 "Enheden svarede ikke")
                                      .arg(s.units[1]->path)),
                 qPrintable(outcome));
        QVERIFY2(outcome.contains(QStringLiteral("System 2 (NOR/K02) på %1: blandet opsætning, "
                                                 "programmér den igen:")
                                      .arg(s.units[2]->path)),
                 qPrintable(outcome));
        // No error box per unit: the outcome sums them up.
        QCOMPARE(s.boxes.filter(QStringLiteral("Error")), QStringList());
    }

    // A second run after the master is on record: every unit is read first, at once. The master,
    // left on system 2's port, is asked about by its port with "Tilbage" the default, and going
    // back leaves it as it is while the other units are programmed and checked.
    void aUnitOnRecordIsReadAndLeftUnasked() {
        BenchRig s(4);
        s.Type(3);
        const setup::CommissioningPlan plan = s.Plan();
        const BenchRig::Shown first = s.ProgramAll(1);
        QVERIFY2(first.statuses[0].startsWith(QStringLiteral("kontrolleret ✓")),
                 qPrintable(first.statuses[0]));
        const setup::SetupImageBytes& master = plan.Units()[0].image;
        std::copy(master.begin(), master.end(), s.units[2]->memory.begin());
        const comlink::SimUnit::MemoryBytes factory = comlink::SimUnit::FactoryMemory();
        std::copy(factory.begin(), factory.end(), s.units[0]->memory.begin());
        s.boxes.clear();
        ui::MessageBox::SetAnswerer([](const QString& question) {
            return !question.contains(QStringLiteral("holder allerede"));
        });
        const QByteArray heardBefore = s.units[2]->heard;

        const BenchRig::Shown shown = s.ProgramAll(4);

        QVERIFY2(s.boxes.contains(QStringLiteral("Question: Enheden på %1 holder allerede "
                                                 "opsætningen for Master (NOR/K01 NOR/K02 "
                                                 "NOR/K03), som er programmeret.\n\nOverskriv "
                                                 "den med System 2 (NOR/K02)?")
                                      .arg(s.units[2]->path)),
                 qPrintable(s.boxes.join(QLatin1Char('\n'))));
        // Only the read reached the master's unit.
        QCOMPARE(s.units[2]->heard, heardBefore + "1");
        QVERIFY(s.Holds(2, master));
        for (const int line : {0, 1, 3}) {
            QVERIFY(s.Holds(line, plan.Units()[std::size_t(line)].image));
            QVERIFY2(shown.statuses[line].startsWith(QStringLiteral("kontrolleret ✓")),
                     qPrintable(shown.statuses[line]));
        }
        QVERIFY2(shown.outcome.startsWith(QStringLiteral("Programmér alle: 3 af 4 enheder")),
                 qPrintable(shown.outcome));
        QVERIFY2(shown.outcome.contains(QStringLiteral("System 2 (NOR/K02) på %1: ikke gjort: "
                                                       "enheden holder en anden enheds "
                                                       "opsætning")
                                            .arg(s.units[2]->path)),
                 qPrintable(shown.outcome));
    }

    // A port given to two lines is refused before anything is sent, whether the two lines name
    // it alike or one names it by the window's port name that stands for it; so is a run with no
    // line given a port.
    void sharedOrMissingPortsAreRefusedWithNothingSent_data() {
        // Lines 0, 1 and 2: a unit's number, a port name or none.
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<QString>("said");
        QTest::newRow("the same device twice")
            << QStringList{"0", "", "0"} << QStringLiteral("har samme port");
        QTest::newRow("two port names for one device")
            << QStringList{"COM3", "COM4", ""} << QStringLiteral("har samme port");
        QTest::newRow("no line has a port")
            << QStringList{"", "", ""} << QStringLiteral("Ingen linje har en port");
    }
    void sharedOrMissingPortsAreRefusedWithNothingSent() {
        QFETCH(QStringList, ports);
        QFETCH(QString, said);
        BenchRig s(2);
        // Where the lines are given port names, COM3 and COM4 both stand for unit 0's device.
        if (ports.contains(QStringLiteral("COM3"))) {
            QMap<QString, QString> map = s.rig->Com().Comm1.PortMap();
            map.insert(QStringLiteral("COM3"), s.units[0]->path);
            map.insert(QStringLiteral("COM4"), s.units[0]->path);
            s.rig->Com().Comm1.SetPortMap(map);
        }
        s.Type(2);
        QStringList statuses;
        s.InDialog([&](ui::SystemDialog& dialog) {
            for (int line = 0; line < ports.size(); ++line) {
                if (ports[line].isEmpty())
                    continue;
                BenchRig::Choose(dialog, line,
                                 ports[line].startsWith(QStringLiteral("COM"))
                                     ? ports[line]
                                     : s.units[std::size_t(ports[line].toInt())]->path);
            }
            s.Press(dialog, "ProgramAll");
            for (int line = 0; line < 3; ++line)
                statuses << BenchRig::Status(dialog, line);
        });
        QCOMPARE(s.boxes.filter(said).size(), 1);
        QVERIFY2(s.boxes.filter(said).front().contains(QStringLiteral("Intet er sendt")),
                 qPrintable(s.boxes.join('\n')));
        QCOMPARE(s.boxes.filter(QStringLiteral("Tilslut")), QStringList());
        QCOMPARE(s.devicesMade, 0);
        QCOMPARE(s.wire.events, QStringList());
        for (const auto& unit : s.units)
            QCOMPARE(unit->heard, QByteArray());
        QCOMPARE(s.Records().size(), std::size_t(0));
        QCOMPARE(statuses, QStringList(3, QStringLiteral("ikke endnu")));
    }

    // "Afbryd" in the bench's progress window, or closing the dialog while the units are
    // programmed, stops every conversation: nothing more reaches any unit, no check follows, and
    // each line says it was stopped.
    void abortStopsEveryConversation_data() {
        QTest::addColumn<Stop>("stop");
        QTest::addColumn<QString>("recorded"); // what the journal says of each conversation
        QTest::newRow("Afbryd") << Stop::Abort << QStringLiteral("Afbrudt af operatøren");
        QTest::newRow("the dialog closed")
            << Stop::DialogClosed << QStringLiteral("Afbrudt af operatøren");
        QTest::newRow("the program closed")
            << Stop::ProgramClosed << QStringLiteral("Programmet blev lukket under samtalen");
    }
    void abortStopsEveryConversation() {
        QFETCH(Stop, stop);
        QFETCH(QString, recorded);
        const bool byClose = stop == Stop::DialogClosed;
        BenchRig s(3);
        s.Type(2);
        std::map<int, int> writesAtAbort;
        bool asked = false;
        ui::MessageBox::SetAnswerer([&](const QString& question) {
            if (question.contains(QStringLiteral("Afbryd samtalen")))
                asked = true;
            return true;
        });
        QStringList statuses;
        QString outcome;
        s.InDialog([&](ui::SystemDialog& dialog) {
            for (int line = 0; line < 3; ++line)
                BenchRig::Choose(dialog, line, s.units[std::size_t(line)]->path);
            // Once unit 1 has been sent its command and four blocks, the others are on their
            // way too; the operator stops them from the event loop's next turn.
            s.wire.atWrite = [&](int unit, int writes) {
                if (unit != 1 || writes != 5)
                    return;
                Soon([&] {
                    writesAtAbort = s.wire.writes;
                    if (stop == Stop::DialogClosed)
                        dialog.reject();
                    else if (stop == Stop::ProgramClosed)
                        s.Win().close();
                    else
                        QTest::mouseClick(support::Child<QPushButton>(
                                              *s.Win().findChild<ui::BenchBar*>(), "BenchAbort"),
                                          Qt::LeftButton);
                });
            };
            s.Press(dialog, "ProgramAll");
            for (int line = 0; line < 3; ++line)
                statuses << BenchRig::Status(dialog, line);
            outcome = BenchRig::Outcome(dialog);
        });
        QVERIFY(!writesAtAbort.empty());
        QCOMPARE(s.wire.writes, writesAtAbort);
        // One round of pulses only: no check after the abort.
        QCOMPARE(s.wire.events.filter(QStringLiteral("+")).size(), 3);
        QCOMPARE(asked, byClose);
        const std::vector<setup::JournalRecord> records = s.Records();
        QCOMPARE(int(records.size()), 3);
        for (const setup::JournalRecord& record : records) {
            QCOMPARE(record.ending, setup::JournalEnding::Aborted);
            QCOMPARE(record.message, recorded);
        }
        if (stop == Stop::Abort) {
            QCOMPARE(statuses, QStringList(3, statuses.value(0)));
            QVERIFY2(statuses.value(0).startsWith(QStringLiteral("afbrudt")),
                     qPrintable(statuses.join('|')));
            QVERIFY2(outcome.contains(QStringLiteral("Afbrudt: intet mere er sendt")),
                     qPrintable(outcome));
        }
    }

    // A unit that holds something else when it is checked is said to differ, with its
    // comparison; the run does not say it is done.
    void aUnitThatDiffersIsShownWithItsComparison() {
        BenchRig s(2);
        s.Type(1);
        const setup::CommissioningPlan plan = s.Plan();
        // Between its programming and its check, the slave's SLAVE ID changes in the unit.
        s.wire.atDtr = [&](int unit, bool raised) {
            if (unit == 1 && raised && s.wire.events.filter(QStringLiteral("+1")).size() == 2)
                s.units[1]->memory[21] = 'X';
        };
        const BenchRig::Shown shown = s.ProgramAll(2);
        const QStringList& statuses = shown.statuses;
        const QString& outcome = shown.outcome;
        const bool comparison = shown.comparison;
        QVERIFY2(statuses[0].startsWith(QStringLiteral("kontrolleret ✓")), qPrintable(statuses[0]));
        QVERIFY2(statuses[1].startsWith(QStringLiteral("forskel ✗")), qPrintable(statuses[1]));
        QVERIFY2(outcome.startsWith(QStringLiteral("Programmér alle: 1 af 2 enheder")),
                 qPrintable(outcome));
        QVERIFY2(outcome.contains(QStringLiteral("Nedenfor: System 1 (NOR/K01)")),
                 qPrintable(outcome));
        QVERIFY(comparison);
        bool recordedDifferent = false;
        for (const setup::JournalRecord& record : s.Records())
            if (record.action == setup::JournalAction::Check && record.details.system == 1)
                recordedDifferent = record.details.checkEqual == std::optional<bool>(false);
        QVERIFY(recordedDifferent);
        Q_UNUSED(plan);
    }

    // While the window traces its conversations, a run of several units traces its ports into a
    // file of its own beside the window's trace, every line naming its port, and the window's
    // trace says where.
    void aTracedWindowTracesTheBenchBesideIt() {
        BenchRig s(2);
        s.Type(1);
        const QString tracePath = s.scratch.filePath(QStringLiteral("spor.txt"));
        QCOMPARE(s.rig->program->StartTrace(tracePath), QString());
        s.ProgramAll(2);
        QFile window(tracePath);
        QVERIFY(window.open(QIODevice::ReadOnly));
        const QString windowTrace = QString::fromUtf8(window.readAll());
        const QRegularExpression named(
            QStringLiteral("NOTE Flere enheder på én gang: sporet i (.+)"));
        const QRegularExpressionMatch match = named.match(windowTrace);
        QVERIFY2(match.hasMatch(), qPrintable(windowTrace));
        const QString benchPath = match.captured(1).trimmed();
        QCOMPARE(QFileInfo(benchPath).absolutePath(), QFileInfo(tracePath).absolutePath());
        QVERIFY(benchPath != tracePath);
        QFile bench(benchPath);
        QVERIFY2(bench.open(QIODevice::ReadOnly), qPrintable(benchPath));
        const QList<QByteArray> lines = bench.readAll().split('\n');
        QCOMPARE(lines.value(0), QByteArray("# dinsetup trace 1 ports"));
        // Both rounds of both ports, each line naming its port.
        std::map<QByteArray, int> perPort;
        for (const QByteArray& line : lines.mid(2)) {
            if (line.isEmpty())
                continue;
            const QByteArray port = line.simplified().split(' ').value(1);
            QVERIFY2(port == s.units[0]->path.toUtf8() || port == s.units[1]->path.toUtf8(),
                     line.constData());
            ++perPort[port];
        }
        QCOMPARE(int(perPort.size()), 2);
        for (const auto& [port, count] : perPort)
            QVERIFY2(count > 20, port.constData());
    }

    // A line's own port is the one its "Programmér" talks on, and a line without one is on the
    // window's port: the port the last line left open is let go of, not talked on.
    void aLinesOwnButtonsUseItsPort() {
        BenchRig s(1);
        s.Type(1);
        const setup::CommissioningPlan plan = s.Plan();
        QStringList statuses;
        s.InDialog([&](ui::SystemDialog& dialog) {
            BenchRig::Choose(dialog, 1, s.units[0]->path);
            s.rig->Click(support::Child<QPushButton>(dialog, "ProgramLine0"));
            s.rig->Click(support::Child<QPushButton>(dialog, "ProgramLine1"));
            for (int line = 0; line < 2; ++line)
                statuses << BenchRig::Status(dialog, line);
            // The unit on the window's port, whatever the line before was on.
            s.rig->Click(support::Child<QPushButton>(dialog, "IdentifyUnit"));
        });
        // The window's device opens whatever it is given: what it was given tells the port.
        const QString com1 = s.rig->Com().Comm1.DevicePath(QStringLiteral("COM1"));
        QCOMPARE(s.windowUnit->opened, QStringList({com1, s.units[0]->path, com1}));
        QVERIFY2(statuses[1].startsWith(QStringLiteral("kontrolleret ✓")), qPrintable(statuses[1]));
        QVERIFY(std::equal(plan.Units()[1].image.begin(),
                           plan.Units()[1].image.begin() + setup::kProgrammedBytes.last + 1,
                           s.windowUnit->Memory().begin()));
    }
};

QTEST_MAIN(TestEndToEndBench)
#include "tst_e2e_bench.moc"
