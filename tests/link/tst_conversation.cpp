// Both conversations with the simulated unit and no window at all: the link library and a plain
// event loop are all a conversation needs.

#include "link/Conversation.h"
#include "link/SimUnit.h"
#include "link/TComUnit.h"

#include "WaitGuard.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The unit's delays pass this much faster than real time.
constexpr double kSpeed = 500.0;

setup::SetupImageBytes Numbered(std::uint8_t first) {
    setup::SetupImageBytes image;
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t(first + i);
    return image;
}

struct Link {
    comlink::TickClock clock{kSpeed};
    comlink::MessagePump pump;
    comlink::SimUnit* unit = new comlink::SimUnit(clock);
    comlink::TComUnit com{std::unique_ptr<comlink::SerialDevice>(unit), pump, clock};
    WaitGuard guard{pump};
};

} // namespace

class TestConversation : public QObject {
    Q_OBJECT

private slots:
    void readThenProgram();
    void abortFromASignalHandler();
};

// A read delivers the unit's memory; a programming leaves bytes 0..117 of the unit equal to the
// image it was given and 118..127 as they were; a read afterwards gets the new setup back.
void TestConversation::readThenProgram() {
    Link link;
    link.unit->Memory() = Numbered(0x40);
    const comlink::SimUnit::MemoryBytes before = link.unit->Memory();

    comlink::ReadConversation read(link.com, QStringLiteral("COM1"));
    QSignalSpy imageRead(&read, &comlink::ReadConversation::imageRead);
    QSignalSpy ended(&read, &comlink::Conversation::ended);
    QCOMPARE(read.run(), comlink::Ending::Complete);
    QCOMPARE(read.image(), before);
    QCOMPARE(imageRead.size(), 1);
    QCOMPARE(imageRead[0][0].value<setup::SetupImageBytes>(), before);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].value<comlink::Ending>(), comlink::Ending::Complete);

    const setup::SetupImageBytes given = Numbered(0x90);
    comlink::ProgramConversation program(link.com, QStringLiteral("COM1"), given);
    QSignalSpy steps(&program, &comlink::Conversation::progressed);
    QCOMPARE(program.run(), comlink::Ending::Complete);
    QCOMPARE(steps.size(), 20);
    const auto& memory = link.unit->Memory();
    QVERIFY(std::equal(memory.begin(), memory.begin() + 118, given.begin()));
    QVERIFY(std::equal(memory.begin() + 118, memory.end(), before.begin() + 118));

    comlink::ReadConversation again(link.com, QStringLiteral("COM1"));
    QCOMPARE(again.run(), comlink::Ending::Complete);
    QCOMPARE(again.image(), memory);
    QVERIFY(!link.guard.fired);
}

// An abort asked for from a listener stops the read at its next abort test, with the port closed
// and DTR left low; in a programming the next block then meets the closed port.
void TestConversation::abortFromASignalHandler() {
    Link link;
    comlink::ReadConversation read(link.com, QStringLiteral("COM1"));
    QSignalSpy imageRead(&read, &comlink::ReadConversation::imageRead);
    int steps = 0;
    connect(&read, &comlink::Conversation::progressed, &read, [&] {
        if (++steps == 10)
            read.abort();
    });
    QCOMPARE(read.run(), comlink::Ending::Aborted);
    QCOMPARE(steps, 10);
    QCOMPARE(imageRead.size(), 0);
    QVERIFY(!link.com.PortOpen());
    QVERIFY(
        std::equal(read.image().begin(), read.image().begin() + 10, link.unit->Memory().begin()));

    const comlink::SimUnit::MemoryBytes before = link.unit->Memory();
    comlink::ProgramConversation program(link.com, QStringLiteral("COM1"), Numbered(0x10));
    QSignalSpy ended(&program, &comlink::Conversation::ended);
    int blocks = 0;
    connect(&program, &comlink::Conversation::progressed, &program, [&] {
        if (++blocks == 3)
            program.abort();
    });
    QCOMPARE(program.run(), comlink::Ending::Failed);
    QCOMPARE(blocks, 3);
    QCOMPARE(ended[0][1].toString(), QStringLiteral("Write error (Error: 9) "));
    QVERIFY(!link.com.PortOpen());
    // The unit took three blocks (bytes 0..15, the second starting at 4) and nothing more.
    const auto& memory = link.unit->Memory();
    QVERIFY(std::equal(memory.begin(), memory.begin() + 16, Numbered(0x10).begin()));
    QVERIFY(std::equal(memory.begin() + 16, memory.end(), before.begin() + 16));
    QVERIFY(!link.guard.fired);
}

QTEST_GUILESS_MAIN(TestConversation)
#include "tst_conversation.moc"
