#include "link/Conversation.h"
#include "link/SimUnit.h"
#include "link/TComUnit.h"
#include "support/Bytes.h"

#include "support/FakeDevice.h"
#include "support/RecordingSimUnit.h"

#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using comlink::SimUnit;

namespace {

constexpr double kSpeed = 200.0;
const QString kReading = QStringLiteral("Læser opsætningsdata");
const QString kProgramming = QStringLiteral("Målestation programmeres");
const QString kNotOpen = QStringLiteral("Port not open, unable to complete operation (Error: -1) ");
const QString kWriteError = QStringLiteral("Write error (Error: 9) ");

// A point of a conversation at which a test acts.
struct Point {
    enum class Kind {
        DtrRaised,  // DTR raised
        DtrDropped, // DTR dropped
        Written,    // count bytes on the wire
        Reported,   // the count-th report whose log entry starts with report
    };
    Kind kind = Kind::DtrRaised;
    int count = 1;
    QString report;
};

Point AtDtr(bool raised) {
    return {raised ? Point::Kind::DtrRaised : Point::Kind::DtrDropped, 1, {}};
}
Point AtWritten(int count) {
    return {Point::Kind::Written, count, {}};
}
Point AtReport(const QString& report, int count = 1) {
    return {Point::Kind::Reported, count, report};
}

// From which byte on the unit stops answering.
enum class Silence {
    None,        // it answers throughout
    FromStart,   // it never answers, not even with its text line
    FromRead,    // from the read command "1" on
    FromProgram, // from the program command "2" on
};

// A conversation's whole world: the link over a simulated unit, and a log of what the
// conversation reported, in its order.
struct Rig {
    comlink::TickClock clock{kSpeed};
    comlink::MessagePump pump;
    RecordingSimUnit* unit;
    comlink::TComUnit com;
    QString port = QStringLiteral("COM1");
    // The image a programming is given; the image a read got.
    setup::SetupImageBytes image;
    QStringList reports;
    int stepsDone = 0;
    int stepsTotal = 0;
    comlink::Ending ending = comlink::Ending::Complete;
    QString error;
    comlink::Conversation* running = nullptr;
    std::function<void(const QString& report, int count)> onReport;
    qint64 reachedAt = -1; // tick-clock time at which the point given to At was reached

    QTimer safetyNet;
    bool stuck = false;

    explicit Rig(std::unique_ptr<comlink::SerialDevice> device = nullptr)
        : unit(device ? nullptr : new RecordingSimUnit(clock)),
          com(device ? std::move(device) : std::unique_ptr<comlink::SerialDevice>(unit), pump,
              clock) {
        image.fill(0x77);
        // A conversation that never ends fails its test instead of hanging the suite; one that
        // works never meets this.
        safetyNet.setSingleShot(true);
        QObject::connect(&safetyNet, &QTimer::timeout, [this] {
            stuck = true;
            pump.Terminate();
        });
        safetyNet.start(10000);
    }

    // What the abort button does.
    void abort() { running->abort(); }
    // What closing the main window does.
    void CloseWindow() {
        com.ClosePort();
        pump.Terminate();
    }

    // Runs a conversation; the link's error that ended it, if any.
    QString Run(bool read) {
        reports.clear();
        comlink::ReadConversation reader(com, port);
        comlink::ProgramConversation programmer(com, port, image);
        comlink::Conversation& talk =
            read ? static_cast<comlink::Conversation&>(reader) : programmer;
        Listen(talk);
        QObject::connect(
            &reader, &comlink::ReadConversation::imageRead,
            [this](const setup::SetupImageBytes&) { Log(QStringLiteral("ShowImage")); });
        running = &talk;
        const comlink::Ending returned = talk.run();
        running = nullptr;
        if (read)
            image = reader.image();
        if (returned != ending)
            return QStringLiteral("run and ended disagree");
        if (stuck)
            return QStringLiteral("the conversation did not end");
        return error;
    }

    void Listen(comlink::Conversation& talk) {
        using comlink::Conversation;
        QObject::connect(&talk, &Conversation::started, [this](int total) {
            stepsDone = 0;
            stepsTotal = total;
            Log(QStringLiteral("Started %1").arg(total));
        });
        // Each step is the next of the total the start announced.
        QObject::connect(&talk, &Conversation::progressed, [this](int done, int total) {
            Log(done == ++stepsDone && total == stepsTotal
                    ? QStringLiteral("StepIt")
                    : QStringLiteral("Step %1 of %2 out of turn").arg(done).arg(total));
        });
        QObject::connect(&talk, &Conversation::phaseChanged, [this](comlink::Phase phase) {
            Log(QStringLiteral("Status ") + comlink::PhaseText(phase));
        });
        QObject::connect(&talk, &Conversation::unitText,
                         [this](const QString& text) { Log(QStringLiteral("UnitText ") + text); });
        QObject::connect(&talk, &Conversation::ended,
                         [this](comlink::Ending how, const QString& message, const QString&) {
                             ending = how;
                             error = message;
                         });
    }

    int Count(const QString& report) const { return int(reports.count(report)); }

    void Log(const QString& report) {
        reports.append(report);
        if (onReport)
            onReport(report, int(reports.count(report)));
    }

    // Makes action run inside the conversation's next wait once it has reached the point.
    void At(const Point& point, std::function<void()> action) {
        auto fired = std::make_shared<bool>(false);
        auto once = [this, fired, action] {
            if (!*fired) {
                *fired = true;
                reachedAt = clock.ElapsedMs();
                Soon(action);
            }
        };
        switch (point.kind) {
        case Point::Kind::DtrRaised:
        case Point::Kind::DtrDropped: {
            const bool raised = point.kind == Point::Kind::DtrRaised;
            unit->afterDtr = [once, raised](bool r) {
                if (r == raised)
                    once();
            };
            break;
        }
        case Point::Kind::Written:
            unit->afterWrite = [this, once, n = point.count] {
                if (unit->written.size() == n)
                    once();
            };
            break;
        case Point::Kind::Reported:
            onReport = [once, name = point.report, n = point.count](const QString& report,
                                                                    int count) {
                if (report.startsWith(name) && count == n)
                    once();
            };
            break;
        }
    }

    void Silent(Silence silence) {
        unit->options.silent = silence == Silence::FromStart;
        if (silence != Silence::FromRead && silence != Silence::FromProgram)
            return;
        const char command = silence == Silence::FromRead ? '1' : '2';
        unit->beforeByte = [this, command](char byte) {
            if (byte == command)
                unit->options.silent = true;
        };
    }
};

// The blocks as the unit must get them, written out from the addresses the unit expects.
QByteArray Blocks(const setup::SetupImageBytes& image, int count = 20) {
    static const int addresses[] = {0x00, 0x04, 0x0A, 0x10, 0x16, 0x1C, 0x22, 0x28, 0x2E, 0x34,
                                    0x3A, 0x40, 0x46, 0x4C, 0x52, 0x58, 0x5E, 0x64, 0x6A, 0x70};
    QByteArray wire;
    for (int b = 0; b < count; ++b)
        wire += QByteArray(1, char(0xA0)) + char(addresses[b]) + Bytes(image, addresses[b], 6);
    return wire;
}

// An image whose every byte tells where it came from, with the bytes that mean something on the
// wire (line feed, prompt, block marker, end byte) placed inside the blocks.
setup::SetupImageBytes Pattern() {
    setup::SetupImageBytes image;
    for (int i = 0; i < 128; ++i)
        image[std::size_t(i)] = std::uint8_t(0x80 + i);
    image[2] = 0xA0;
    image[3] = 0xFF;
    image[7] = 0x3E;
    image[9] = 0x0A;
    image[117] = 0xFF;
    return image;
}

QStringList ReadCalls(const QString& line, int steps = 128) {
    QStringList calls{QStringLiteral("Started 128"), QStringLiteral("Status ") + kReading,
                      QStringLiteral("UnitText ") + line};
    for (int i = 0; i < steps; ++i)
        calls << QStringLiteral("StepIt");
    return calls;
}

QStringList WriteOpening() {
    return {QStringLiteral("Started 20")};
}

QStringList WriteCalls(const QString& line, int steps = 20) {
    QStringList calls = WriteOpening();
    calls << QStringLiteral("Status ") + kProgramming << QStringLiteral("UnitText ") + line;
    for (int i = 0; i < steps; ++i)
        calls << QStringLiteral("StepIt");
    return calls;
}

QStringList Opening() {
    return {QStringLiteral("Started 128")};
}

// One abort: where it falls and what the conversation must have done by its end.
struct AbortCase {
    bool read = true;
    Point point;
    Silence silence = Silence::None;
    int imageBytes = 128;    // bytes of its memory the unit sends
    int answeredBlocks = -1; // blocks the unit answers, -1 all
    int runsOnMs = 0;        // a timed wait runs to its end after the abort
    QByteArray written{};    // the wire at the end
    QString dtr{};           // DTR changes at the end
    QStringList reports{};   // what the conversation reported
    QString error{};         // the closed port's error that ended it, or none
};

// Closing the main window at a point of a conversation.
struct CloseCase {
    bool read = true;
    Point point;
    Silence silence = Silence::None;
    int answeredBlocks = -1;
};

} // namespace

Q_DECLARE_METATYPE(SimUnit::Options)
Q_DECLARE_METATYPE(AbortCase)
Q_DECLARE_METATYPE(CloseCase)

class TestUnitTalk : public QObject {
    Q_OBJECT

private slots:
    void read_data();
    void read();
    void readAnswerAndImageInOneEvent();
    void write_data();
    void write();
    void abort_data();
    void abort();
    void closingTheWindow_data();
    void closingTheWindow();
    void openError_data();
    void openError();
    void usesThePortThatIsOpen();
};

void TestUnitTalk::read_data() {
    QTest::addColumn<SimUnit::Options>("options");
    QTest::addColumn<QString>("shownLine");

    const SimUnit::Options plain;
    QTest::newRow("plain") << plain << QStringLiteral("DIN radiomodem SIM\r\n");

    SimUnit::Options win1252 = plain;
    win1252.line = QByteArray("M\xE5lestation\0 \x80 \xC6\r\n", 18);
    QTest::newRow("Windows-1252 line with a zero byte")
        << win1252 << QStringLiteral("Målestation € Æ\r\n");

    SimUnit::Options noisy = plain;
    noisy.noiseBeforeLine = "~~";
    noisy.noiseBeforeReadAnswer = QByteArray("\n>\0\xFFx", 5);
    QTest::newRow("noise before the line and before R")
        << noisy << QStringLiteral("~~DIN radiomodem SIM\r\n");

    SimUnit::Options late = plain;
    late.answerDelayMs = 3000;
    QTest::newRow("answers later than every delay")
        << late << QStringLiteral("DIN radiomodem SIM\r\n");
}

// The unit's memory holds every byte that could be mistaken for part of the protocol: it is
// stored as it comes.
void TestUnitTalk::read() {
    QFETCH(SimUnit::Options, options);
    QFETCH(QString, shownLine);

    Rig rig;
    rig.unit->options = options;
    auto& memory = rig.unit->Memory();
    memory[0] = 'R';
    memory[1] = 0x00;
    memory[2] = 0x0A;
    memory[3] = 0x3E;
    memory[127] = 0xFF;
    memory[126] = 0x00;

    QCOMPARE(rig.Run(true), QString());

    QCOMPARE(rig.ending, comlink::Ending::Complete);
    QCOMPARE(rig.image, memory);
    QCOMPARE(rig.unit->written, QByteArray("1"));
    QCOMPARE(rig.unit->dtr, QStringLiteral("+-+"));
    QCOMPARE(rig.reports, ReadCalls(shownLine) << QStringLiteral("ShowImage"));
    QVERIFY(rig.com.PortOpen());
}

void TestUnitTalk::readAnswerAndImageInOneEvent() {
    // A device that gives its whole answer in one receive event, with bytes after the image, and
    // that receives bytes already while DTR is raised.
    class OneShot : public FakeDevice {
    public:
        QByteArray answer;
        int SetDtr(bool raised) override {
            const int error = FakeDevice::SetDtr(raised);
            if (raised && dtr.size() == 1)
                Receive(QByteArray("\0pre", 4));
            else if (!raised)
                Receive("hello\r\n");
            return error;
        }
        WriteResult Write(const char* buffer, int n, int timeoutMs) override {
            const WriteResult result = FakeDevice::Write(buffer, n, timeoutMs);
            if (QByteArray(buffer, n) == "1")
                Receive(answer);
            return result;
        }
    };
    auto device = std::make_unique<OneShot>();
    setup::SetupImageBytes sent = Pattern();
    device->answer = QByteArray("\n>z") + "R" + Bytes(sent) + "tail";
    Rig rig(std::move(device));

    QCOMPARE(rig.Run(true), QString());
    QCOMPARE(rig.ending, comlink::Ending::Complete);
    QCOMPARE(rig.image, sent);
    QCOMPARE(rig.reports, ReadCalls(QStringLiteral("prehello\r\n")) << QStringLiteral("ShowImage"));
    // What came after the image waits for the next conversation, which empties the ring first.
    QCOMPARE(rig.com.takeByte(), std::optional<std::uint8_t>('t'));
}

void TestUnitTalk::write_data() {
    QTest::addColumn<SimUnit::Options>("options");
    QTest::addColumn<bool>("rewriteImageMeanwhile");

    const SimUnit::Options plain;
    QTest::newRow("plain") << plain << false;

    SimUnit::Options noisy = plain;
    noisy.noiseBeforePrompt = QByteArray("\nR\0x", 4);
    QTest::newRow("noise before every prompt") << noisy << false;

    SimUnit::Options twice = plain;
    twice.promptTwice = true;
    QTest::newRow("every prompt twice") << twice << false;

    SimUnit::Options late = plain;
    late.answerDelayMs = 3000;
    QTest::newRow("answers later than every delay") << late << false;

    // Loading a file while the conversation waits rewrites the program's image; the unit still
    // gets the setup that the conversation was given.
    QTest::newRow("image rewritten while it waits") << plain << true;
}

void TestUnitTalk::write() {
    QFETCH(SimUnit::Options, options);
    QFETCH(bool, rewriteImageMeanwhile);

    Rig rig;
    rig.unit->options = options;
    const SimUnit::MemoryBytes before = rig.unit->Memory();
    const setup::SetupImageBytes collected = Pattern();
    rig.image = collected;
    if (rewriteImageMeanwhile)
        rig.At(AtReport(QStringLiteral("StepIt"), 3), [&] { rig.image.fill(0x55); });

    QCOMPARE(rig.Run(false), QString());

    QCOMPARE(rig.ending, comlink::Ending::Complete);
    const QByteArray wire = rig.unit->written;
    QCOMPARE(wire, QByteArray("2") + Blocks(collected) + char(0xFF));
    // Read the wire as the unit does: the block at 10 carries 0x0A as its address, bytes 4 and
    // 5 go out twice, 118..127 never, and 0xFF is a marker only once, at the end.
    QCOMPARE(wire.mid(1 + 2 * 8, 2), QByteArray("\xA0\x0A"));
    QCOMPARE(wire.mid(1 + 6, 2), Bytes(collected, 4, 2));
    QCOMPARE(wire.mid(1 + 8 + 2, 2), Bytes(collected, 4, 2));
    QCOMPARE(wire.mid(1 + 19 * 8), QByteArray("\xA0\x70") + Bytes(collected, 112, 6) + "\xFF");
    for (int b = 0; b < 20; ++b)
        QCOMPARE(quint8(wire[1 + 8 * b]), quint8(0xA0));

    const auto& memory = rig.unit->Memory();
    QCOMPARE(Bytes(memory, 0, 118), Bytes(collected, 0, 118));
    QCOMPARE(Bytes(memory, 118, 10), Bytes(before, 118, 10));

    QCOMPARE(rig.unit->dtr, QStringLiteral("+-+"));
    QCOMPARE(rig.reports, WriteCalls(QString::fromLatin1(options.line)));
    QVERIFY(rig.com.PortOpen());
}

// An abort closes the port. A timed wait runs to its end, a wait for the unit returns, and the
// conversation stops at the abort test that follows, sending nothing more and reporting nothing
// more; an abort that falls before a write or a DTR change instead ends the conversation with the
// error of the closed port.
void TestUnitTalk::abort_data() {
    QTest::addColumn<AbortCase>("c");

    const QString line = QStringLiteral("DIN radiomodem SIM\r\n");
    const setup::SetupImageBytes collected = Pattern();
    const QByteArray all = QByteArray("2") + Blocks(collected);
    const auto row = [](const char* name, const AbortCase& c) { QTest::newRow(name) << c; };

    row("read: DTR pulse",
        {.point = AtDtr(true), .runsOnMs = 2000, .dtr = "+", .reports = Opening()});
    row("read: text line",
        {.point = AtDtr(false), .silence = Silence::FromStart, .dtr = "+-", .reports = Opening()});
    row("read: wait after the text line", {.point = AtReport(QStringLiteral("UnitText")),
                                           .runsOnMs = 500,
                                           .dtr = "+-",
                                           .reports = ReadCalls(line, 0),
                                           .error = kWriteError});
    row("read: wait for R", {.point = AtWritten(1),
                             .silence = Silence::FromRead,
                             .written = "1",
                             .dtr = "+-",
                             .reports = ReadCalls(line, 0)});
    row("read: byte loop, unit stopped", {.point = AtReport(QStringLiteral("StepIt"), 40),
                                          .imageBytes = 40,
                                          .written = "1",
                                          .dtr = "+-",
                                          .reports = ReadCalls(line, 40)});
    row("read: byte loop, bytes waiting", {.point = AtReport(QStringLiteral("StepIt"), 20),
                                           .written = "1",
                                           .dtr = "+-",
                                           .reports = ReadCalls(line, 20)});
    row("read: final wait", {.point = AtReport(QStringLiteral("ShowImage")),
                             .runsOnMs = 500,
                             .written = "1",
                             .dtr = "+-",
                             .reports = ReadCalls(line) << QStringLiteral("ShowImage"),
                             .error = kNotOpen});

    row("write: DTR pulse", {.read = false,
                             .point = AtDtr(true),
                             .runsOnMs = 2000,
                             .dtr = "+",
                             .reports = WriteOpening()});
    row("write: text line", {.read = false,
                             .point = AtDtr(false),
                             .silence = Silence::FromStart,
                             .dtr = "+-",
                             .reports = WriteOpening()});
    row("write: wait after the text line", {.read = false,
                                            .point = AtReport(QStringLiteral("UnitText")),
                                            .runsOnMs = 500,
                                            .dtr = "+-",
                                            .reports = WriteCalls(line, 0),
                                            .error = kWriteError});
    row("write: first prompt", {.read = false,
                                .point = AtWritten(1),
                                .silence = Silence::FromProgram,
                                .written = "2",
                                .dtr = "+-",
                                .reports = WriteCalls(line, 0)});
    row("write: sending a block", {.read = false,
                                   .point = AtReport(QStringLiteral("StepIt"), 5),
                                   .written = all.left(1 + 5 * 8),
                                   .dtr = "+-",
                                   .reports = WriteCalls(line, 5),
                                   .error = kWriteError});
    row("write: block prompt", {.read = false,
                                .point = AtWritten(49),
                                .answeredBlocks = 5,
                                .written = all.left(1 + 6 * 8),
                                .dtr = "+-",
                                .reports = WriteCalls(line, 5)});
    row("write: end byte sent, final wait", {.read = false,
                                             .point = AtWritten(162),
                                             .runsOnMs = 500,
                                             .written = all + char(0xFF),
                                             .dtr = "+-",
                                             .reports = WriteCalls(line),
                                             .error = kNotOpen});
}

void TestUnitTalk::abort() {
    QFETCH(AbortCase, c);

    Rig rig;
    rig.image = Pattern();
    rig.Silent(c.silence);
    rig.unit->options.imageBytes = c.imageBytes;
    rig.unit->options.answeredBlocks = c.answeredBlocks;
    bool aborted = false;
    rig.At(c.point, [&] {
        aborted = true;
        rig.abort();
    });

    QCOMPARE(rig.Run(c.read), c.error);

    QVERIFY(aborted);
    QCOMPARE(rig.ending, c.error.isEmpty() ? comlink::Ending::Aborted : comlink::Ending::Failed);
    QVERIFY(rig.clock.ElapsedMs() - rig.reachedAt >= c.runsOnMs);
    QCOMPARE(rig.unit->written, c.written);
    QCOMPARE(rig.unit->dtr, c.dtr);
    QCOMPARE(rig.reports, c.reports);
    QVERIFY(!rig.com.PortOpen());
    if (c.read) {
        // The bytes that came are stored as they came.
        const int steps = rig.Count(QStringLiteral("StepIt"));
        QCOMPARE(Bytes(rig.image, 0, steps), Bytes(rig.unit->Memory(), 0, steps));
    }
}

// Closing the main window closes the port and ends the program: whatever the conversation was
// waiting for, it sends nothing more, touches DTR no more, reports nothing more and ends as
// terminated, without an error.
void TestUnitTalk::closingTheWindow_data() {
    QTest::addColumn<CloseCase>("c");
    const auto row = [](const char* name, const CloseCase& c) { QTest::newRow(name) << c; };

    row("read: DTR pulse", {.point = AtDtr(true)});
    row("read: text line", {.point = AtDtr(false), .silence = Silence::FromStart});
    row("read: wait after the text line", {.point = AtReport(QStringLiteral("UnitText"))});
    row("read: wait for R", {.point = AtWritten(1), .silence = Silence::FromRead});
    row("read: byte loop", {.point = AtReport(QStringLiteral("StepIt"), 64)});
    row("read: final wait", {.point = AtReport(QStringLiteral("ShowImage"))});
    row("write: DTR pulse", {.read = false, .point = AtDtr(true)});
    row("write: first prompt",
        {.read = false, .point = AtWritten(1), .silence = Silence::FromProgram});
    row("write: sending a block", {.read = false, .point = AtReport(QStringLiteral("StepIt"), 7)});
    row("write: block prompt", {.read = false, .point = AtWritten(49), .answeredBlocks = 5});
    row("write: final wait", {.read = false, .point = AtWritten(162)});
}

void TestUnitTalk::closingTheWindow() {
    QFETCH(CloseCase, c);

    Rig rig;
    rig.image = Pattern();
    rig.Silent(c.silence);
    rig.unit->options.answeredBlocks = c.answeredBlocks;
    QByteArray writtenAtClose;
    QString dtrAtClose;
    QStringList reportsAtClose;
    bool closed = false;
    rig.At(c.point, [&] {
        closed = true;
        rig.CloseWindow();
        writtenAtClose = rig.unit->written;
        dtrAtClose = rig.unit->dtr;
        reportsAtClose = rig.reports;
    });

    QCOMPARE(rig.Run(c.read), QString());

    QVERIFY(closed);
    QCOMPARE(rig.ending, comlink::Ending::Terminated);
    QCOMPARE(rig.unit->written, writtenAtClose);
    QCOMPARE(rig.unit->dtr, dtrAtClose);
    QCOMPARE(rig.reports, reportsAtClose);
}

void TestUnitTalk::openError_data() {
    QTest::addColumn<bool>("read");
    QTest::addColumn<QStringList>("reports");

    QTest::newRow("read") << true << Opening();
    QTest::newRow("write") << false << WriteOpening();
}

// A port that cannot be opened ends the conversation before anything is sent, with the progress
// window (started, never ended) still asking for the unit to be switched off and on.
void TestUnitTalk::openError() {
    QFETCH(bool, read);
    QFETCH(QStringList, reports);

    auto device = std::make_unique<FakeDevice>();
    device->openError = ENOENT;
    FakeDevice& fake = *device;
    Rig rig(std::move(device));
    rig.port = QStringLiteral("COM4");

    QCOMPARE(rig.Run(read),
             QStringLiteral("Error accessing specified device (Error: %1) ").arg(ENOENT));
    QCOMPARE(rig.ending, comlink::Ending::Failed);
    QCOMPARE(fake.openedPath, QStringLiteral("COM4"));
    QCOMPARE(rig.reports, reports);
    QVERIFY(fake.written.isEmpty());
    QVERIFY(fake.dtr.isEmpty());
    QVERIFY(!rig.com.PortOpen());
}

// The port stays open after a conversation and is used whatever port has been chosen since; once
// an abort has closed it, the next conversation opens the port chosen now.
void TestUnitTalk::usesThePortThatIsOpen() {
    Rig rig;
    QCOMPARE(rig.Run(true), QString());
    rig.port = QStringLiteral("COM3");
    QCOMPARE(rig.Run(true), QString());
    QCOMPARE(rig.unit->opened, QStringList{QStringLiteral("COM1")});
    QCOMPARE(rig.unit->written, QByteArray("11"));

    rig.At(AtReport(QStringLiteral("StepIt"), 3), [&] { rig.abort(); });
    QCOMPARE(rig.Run(true), QString());
    QCOMPARE(rig.ending, comlink::Ending::Aborted);
    QCOMPARE(rig.Run(true), QString());
    QCOMPARE(rig.ending, comlink::Ending::Complete);
    QCOMPARE(rig.unit->opened, (QStringList{QStringLiteral("COM1"), QStringLiteral("COM3")}));
    QCOMPARE(rig.image, rig.unit->Memory());
}

QTEST_GUILESS_MAIN(TestUnitTalk)
#include "tst_unittalk.moc"
