#include "link/DataCom.h"
#include "link/SimUnit.h"
#include "link/UnitTalk.h"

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

// The windows as a conversation sees them, with a log of what it asked of them.
class FakeUi : public comlink::ConversationUi {
public:
    QStringList calls;
    bool abort = false;
    bool shown = false;
    QString port = QStringLiteral("COM1");
    std::function<void()> collect;
    std::function<void(const QString& call, int count)> onCall;

    void Prepare() override {
        abort = false;
        Log(QStringLiteral("Prepare"));
    }
    void ShowBar() override {
        shown = true;
        Log(QStringLiteral("ShowBar"));
    }
    void HideBar() override {
        shown = false;
        Log(QStringLiteral("HideBar"));
    }
    void SetBarPosition(int position) override { Log(QStringLiteral("Position %1").arg(position)); }
    void SetBarStep(int step) override { Log(QStringLiteral("Step %1").arg(step)); }
    void SetBarMax(int max) override { Log(QStringLiteral("Max %1").arg(max)); }
    void StepIt() override { Log(QStringLiteral("StepIt")); }
    void SetStatusText(const QString& text) override { Log(QStringLiteral("Status ") + text); }
    bool AbortFlag() const override { return abort; }
    QString GetPortName() const override { return port; }
    void SetUnitText(const QString& text) override { Log(QStringLiteral("UnitText ") + text); }
    void CollectImage() override {
        if (collect)
            collect();
        Log(QStringLiteral("CollectImage"));
    }
    void ClearAndShowImage() override { Log(QStringLiteral("ShowImage")); }

    int Count(const QString& call) const { return int(calls.count(call)); }

private:
    void Log(const QString& call) {
        calls.append(call);
        if (onCall)
            onCall(call, Count(call));
    }
};

// A conversation's whole world: the link over a simulated unit, the windows and the image.
struct Rig {
    comlink::TickClock clock{kSpeed};
    comlink::MessagePump pump;
    RecordingSimUnit* unit;
    comlink::TComUnit com;
    FakeUi ui;
    setup::SetupImageBytes image;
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
    void Abort() {
        ui.shown = false;
        ui.abort = true;
        com.ClosePort();
    }
    // What closing the main window does.
    void CloseWindow() {
        com.ClosePort();
        pump.Terminate();
    }

    // Runs a conversation; the link's error that ended it, if any.
    QString Run(bool read) {
        try {
            comlink::UnitTalk talk(com, ui, image);
            read ? talk.ReadUnit() : talk.WriteUnit();
        } catch (const comlink::ECommError& e) {
            return e.Message();
        }
        if (stuck)
            return QStringLiteral("the conversation did not end");
        return {};
    }

    // Makes action run inside the conversation's next wait once it has reached the point:
    // "dtr +" / "dtr -" (a DTR change), "written n" (n bytes on the wire), "silent after c" (the
    // unit stops answering from the byte c on, action unused), or a call of the windows with
    // the count it must reach ("StepIt 20", "UnitText").
    void At(const QString& point, std::function<void()> action) {
        const QStringList parts = point.split(QLatin1Char(' '));
        auto fired = std::make_shared<bool>(false);
        auto once = [this, fired, action] {
            if (!*fired) {
                *fired = true;
                reachedAt = clock.ElapsedMs();
                Soon(action);
            }
        };
        if (parts[0] == QLatin1String("dtr")) {
            const bool raised = parts[1] == QLatin1String("+");
            unit->afterDtr = [once, raised](bool r) {
                if (r == raised)
                    once();
            };
        } else if (parts[0] == QLatin1String("written")) {
            const int n = parts[1].toInt();
            unit->afterWrite = [this, once, n] {
                if (unit->written.size() == n)
                    once();
            };
        } else {
            const int n = parts.size() > 1 ? parts[1].toInt() : 1;
            ui.onCall = [once, name = parts[0], n](const QString& call, int count) {
                if (call.startsWith(name) && count == n)
                    once();
            };
        }
    }

    void SilentFrom(char command) {
        unit->beforeByte = [this, command](char byte) {
            if (byte == command)
                unit->options.silent = true;
        };
    }
};

QByteArray Bytes(const setup::SetupImageBytes& image, int from = 0, int count = 128) {
    return QByteArray(reinterpret_cast<const char*>(image.data()) + from, count);
}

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
    QStringList calls{QStringLiteral("Prepare"),
                      QStringLiteral("ShowBar"),
                      QStringLiteral("Position 0"),
                      QStringLiteral("Step 1"),
                      QStringLiteral("Status ") + kReading,
                      QStringLiteral("UnitText ") + line};
    for (int i = 0; i < steps; ++i)
        calls << QStringLiteral("StepIt");
    return calls;
}

QStringList WriteCalls(const QString& line, int steps = 20) {
    QStringList calls{QStringLiteral("CollectImage"),
                      QStringLiteral("Prepare"),
                      QStringLiteral("ShowBar"),
                      QStringLiteral("Max 127"),
                      QStringLiteral("Position 0"),
                      QStringLiteral("Step 6"),
                      QStringLiteral("Status ") + kProgramming,
                      QStringLiteral("UnitText ") + line};
    for (int i = 0; i < steps; ++i)
        calls << QStringLiteral("StepIt");
    return calls;
}

QStringList Opening() {
    return {QStringLiteral("Prepare"), QStringLiteral("ShowBar"), QStringLiteral("Position 0"),
            QStringLiteral("Step 1")};
}

} // namespace

Q_DECLARE_METATYPE(SimUnit::Options)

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

    QCOMPARE(rig.image, memory);
    QCOMPARE(rig.unit->written, QByteArray("1"));
    QCOMPARE(rig.unit->dtr, QStringLiteral("+-+"));
    QCOMPARE(rig.ui.calls, ReadCalls(shownLine)
                               << QStringLiteral("ShowImage") << QStringLiteral("HideBar"));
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
    QCOMPARE(rig.image, sent);
    QCOMPARE(rig.ui.calls, ReadCalls(QStringLiteral("prehello\r\n"))
                               << QStringLiteral("ShowImage") << QStringLiteral("HideBar"));
    // What came after the image waits in the ring for the next conversation to empty it.
    QCOMPARE(int(rig.com.RxCount), 4);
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

    // Loading a file while the conversation waits rewrites the image; the unit still gets the
    // setup that was collected.
    QTest::newRow("image rewritten while it waits") << plain << true;
}

void TestUnitTalk::write() {
    QFETCH(SimUnit::Options, options);
    QFETCH(bool, rewriteImageMeanwhile);

    Rig rig;
    rig.unit->options = options;
    const SimUnit::MemoryBytes before = rig.unit->Memory();
    const setup::SetupImageBytes collected = Pattern();
    rig.ui.collect = [&] { rig.image = collected; };
    if (rewriteImageMeanwhile)
        rig.At(QStringLiteral("StepIt 3"), [&] { rig.image.fill(0x55); });

    QCOMPARE(rig.Run(false), QString());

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
    QCOMPARE(rig.ui.calls, WriteCalls(QString::fromLatin1(options.line))
                               << QStringLiteral("HideBar"));
    QVERIFY(rig.com.PortOpen());
}

// An abort closes the port and hides the window. A timed wait runs to its end, a wait for the unit
// returns, and the conversation stops at the abort test that follows, sending nothing more and
// leaving the window to the abort; an abort that falls before a write or a DTR change instead
// ends the conversation with the error of the closed port.
void TestUnitTalk::abort_data() {
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("point");
    QTest::addColumn<char>("silentFrom"); // 0: the unit answers; 's': silent from the start
    QTest::addColumn<int>("imageBytes");
    QTest::addColumn<int>("answeredBlocks");
    QTest::addColumn<int>("runsOnMs"); // a timed wait runs to its end after the abort
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("dtr");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("error");

    const QString line = QStringLiteral("DIN radiomodem SIM\r\n");
    const setup::SetupImageBytes collected = Pattern();
    const QByteArray all = QByteArray("2") + Blocks(collected);

    QTest::newRow("read: DTR pulse") << true << "dtr +" << char(0) << 128 << -1 << 2000
                                     << QByteArray() << "+" << Opening() << QString();
    QTest::newRow("read: text line") << true << "dtr -" << 's' << 128 << -1 << 0 << QByteArray()
                                     << "+-" << Opening() << QString();
    QTest::newRow("read: wait after the text line")
        << true << "UnitText" << char(0) << 128 << -1 << 500 << QByteArray() << "+-"
        << ReadCalls(line, 0) << kWriteError;
    QTest::newRow("read: wait for R") << true << "written 1" << '1' << 128 << -1 << 0
                                      << QByteArray("1") << "+-" << ReadCalls(line, 0) << QString();
    QTest::newRow("read: byte loop, unit stopped")
        << true << "StepIt 40" << char(0) << 40 << -1 << 0 << QByteArray("1") << "+-"
        << ReadCalls(line, 40) << QString();
    QTest::newRow("read: byte loop, bytes waiting")
        << true << "StepIt 20" << char(0) << 128 << -1 << 0 << QByteArray("1") << "+-"
        << ReadCalls(line, 20) << QString();
    QTest::newRow("read: final wait")
        << true << "ShowImage" << char(0) << 128 << -1 << 500 << QByteArray("1") << "+-"
        << (ReadCalls(line) << QStringLiteral("ShowImage")) << kNotOpen;

    QStringList writeOpening{QStringLiteral("CollectImage"), QStringLiteral("Prepare"),
                             QStringLiteral("ShowBar"),      QStringLiteral("Max 127"),
                             QStringLiteral("Position 0"),   QStringLiteral("Step 6")};
    QTest::newRow("write: DTR pulse") << false << "dtr +" << char(0) << 128 << -1 << 2000
                                      << QByteArray() << "+" << writeOpening << QString();
    QTest::newRow("write: text line") << false << "dtr -" << 's' << 128 << -1 << 0 << QByteArray()
                                      << "+-" << writeOpening << QString();
    QTest::newRow("write: wait after the text line")
        << false << "UnitText" << char(0) << 128 << -1 << 500 << QByteArray() << "+-"
        << WriteCalls(line, 0) << kWriteError;
    QTest::newRow("write: first prompt")
        << false << "written 1" << '2' << 128 << -1 << 0 << QByteArray("2") << "+-"
        << WriteCalls(line, 0) << QString();
    QTest::newRow("write: sending a block")
        << false << "StepIt 5" << char(0) << 128 << -1 << 0 << all.left(1 + 5 * 8) << "+-"
        << WriteCalls(line, 5) << kWriteError;
    QTest::newRow("write: block prompt")
        << false << "written 49" << char(0) << 128 << 5 << 0 << all.left(1 + 6 * 8) << "+-"
        << WriteCalls(line, 5) << QString();
    QTest::newRow("write: end byte sent, final wait")
        << false << "written 162" << char(0) << 128 << -1 << 500 << all + char(0xFF) << "+-"
        << WriteCalls(line) << kNotOpen;
}

void TestUnitTalk::abort() {
    QFETCH(bool, read);
    QFETCH(QString, point);
    QFETCH(char, silentFrom);
    QFETCH(int, imageBytes);
    QFETCH(int, answeredBlocks);
    QFETCH(int, runsOnMs);
    QFETCH(QByteArray, written);
    QFETCH(QString, dtr);
    QFETCH(QStringList, calls);
    QFETCH(QString, error);

    Rig rig;
    const setup::SetupImageBytes earlier = rig.image;
    rig.ui.collect = [&] { rig.image = Pattern(); };
    rig.unit->options.silent = silentFrom == 's';
    if (silentFrom != 0 && silentFrom != 's')
        rig.SilentFrom(silentFrom);
    rig.unit->options.imageBytes = imageBytes;
    rig.unit->options.answeredBlocks = answeredBlocks;
    bool aborted = false;
    rig.At(point, [&] {
        aborted = true;
        rig.Abort();
    });

    QCOMPARE(rig.Run(read), error);

    QVERIFY(aborted);
    QVERIFY(rig.clock.ElapsedMs() - rig.reachedAt >= runsOnMs);
    QCOMPARE(rig.unit->written, written);
    QCOMPARE(rig.unit->dtr, dtr);
    QCOMPARE(rig.ui.calls, calls);
    QVERIFY(!rig.ui.shown);
    QVERIFY(!rig.com.PortOpen());
    if (read) {
        // The bytes that came are stored; the rest of the image is as it was.
        const int steps = rig.ui.Count(QStringLiteral("StepIt"));
        QCOMPARE(Bytes(rig.image, 0, steps), Bytes(rig.unit->Memory(), 0, steps));
        QCOMPARE(Bytes(rig.image, steps, 128 - steps), Bytes(earlier, steps, 128 - steps));
    }
}

// Closing the main window closes the port and ends the program: whatever the conversation was
// waiting for, it sends nothing more, touches neither DTR nor the windows, and reports nothing.
void TestUnitTalk::closingTheWindow_data() {
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("point");
    QTest::addColumn<char>("silentFrom");
    QTest::addColumn<int>("answeredBlocks");

    QTest::newRow("read: DTR pulse") << true << "dtr +" << char(0) << -1;
    QTest::newRow("read: text line") << true << "dtr -" << 's' << -1;
    QTest::newRow("read: wait after the text line") << true << "UnitText" << char(0) << -1;
    QTest::newRow("read: wait for R") << true << "written 1" << '1' << -1;
    QTest::newRow("read: byte loop") << true << "StepIt 64" << char(0) << -1;
    QTest::newRow("read: final wait") << true << "ShowImage" << char(0) << -1;
    QTest::newRow("write: DTR pulse") << false << "dtr +" << char(0) << -1;
    QTest::newRow("write: first prompt") << false << "written 1" << '2' << -1;
    QTest::newRow("write: sending a block") << false << "StepIt 7" << char(0) << -1;
    QTest::newRow("write: block prompt") << false << "written 49" << char(0) << 5;
    QTest::newRow("write: final wait") << false << "written 162" << char(0) << -1;
}

void TestUnitTalk::closingTheWindow() {
    QFETCH(bool, read);
    QFETCH(QString, point);
    QFETCH(char, silentFrom);
    QFETCH(int, answeredBlocks);

    Rig rig;
    rig.ui.collect = [&] { rig.image = Pattern(); };
    rig.unit->options.silent = silentFrom == 's';
    if (silentFrom != 0 && silentFrom != 's')
        rig.SilentFrom(silentFrom);
    rig.unit->options.answeredBlocks = answeredBlocks;
    QByteArray writtenAtClose;
    QString dtrAtClose;
    QStringList callsAtClose;
    bool closed = false;
    rig.At(point, [&] {
        closed = true;
        rig.CloseWindow();
        writtenAtClose = rig.unit->written;
        dtrAtClose = rig.unit->dtr;
        callsAtClose = rig.ui.calls;
    });

    QCOMPARE(rig.Run(read), QString());

    QVERIFY(closed);
    QCOMPARE(rig.unit->written, writtenAtClose);
    QCOMPARE(rig.unit->dtr, dtrAtClose);
    QCOMPARE(rig.ui.calls, callsAtClose);
    QVERIFY(!rig.ui.calls.contains(QStringLiteral("HideBar")));
}

void TestUnitTalk::openError_data() {
    QTest::addColumn<bool>("read");
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("read") << true << Opening();
    QTest::newRow("write") << false
                           << QStringList{QStringLiteral("CollectImage"), QStringLiteral("Prepare"),
                                          QStringLiteral("ShowBar"),      QStringLiteral("Max 127"),
                                          QStringLiteral("Position 0"),   QStringLiteral("Step 6")};
}

// A port that cannot be opened ends the conversation before anything is sent, with the progress
// window still shown and asking for the unit to be switched off and on.
void TestUnitTalk::openError() {
    QFETCH(bool, read);
    QFETCH(QStringList, calls);

    auto device = std::make_unique<FakeDevice>();
    device->openError = ENOENT;
    FakeDevice& fake = *device;
    Rig rig(std::move(device));
    rig.ui.port = QStringLiteral("COM4");
    rig.ui.collect = [&] { rig.image = Pattern(); };

    QCOMPARE(rig.Run(read),
             QStringLiteral("Error accessing specified device (Error: %1) ").arg(ENOENT));
    QCOMPARE(fake.openedPath, QStringLiteral("COM4"));
    QCOMPARE(rig.ui.calls, calls);
    QVERIFY(rig.ui.shown);
    QVERIFY(fake.written.isEmpty());
    QVERIFY(fake.dtr.isEmpty());
    QVERIFY(!rig.com.PortOpen());
}

// The port stays open after a conversation and is used whatever port has been chosen since; once
// an abort has closed it, the next conversation opens the port chosen now.
void TestUnitTalk::usesThePortThatIsOpen() {
    Rig rig;
    QCOMPARE(rig.Run(true), QString());
    rig.ui.port = QStringLiteral("COM3");
    QCOMPARE(rig.Run(true), QString());
    QCOMPARE(rig.unit->opened, QStringList{QStringLiteral("COM1")});
    QCOMPARE(rig.unit->written, QByteArray("11"));

    rig.ui.calls.clear();
    rig.At(QStringLiteral("StepIt 3"), [&] { rig.Abort(); });
    QCOMPARE(rig.Run(true), QString());
    QCOMPARE(rig.Run(true), QString());
    QCOMPARE(rig.unit->opened, (QStringList{QStringLiteral("COM1"), QStringLiteral("COM3")}));
    QCOMPARE(rig.image, rig.unit->Memory());
}

QTEST_GUILESS_MAIN(TestUnitTalk)
#include "tst_unittalk.moc"
