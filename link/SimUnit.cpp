/*
 * Plays the unit's side of a serial line in memory. Bytes given to Write pass at once to Hear,
 * whose state decides the reply, and Answer queues that reply with a due time for each byte. A
 * single-shot timer runs Deliver, which moves the due bytes to received_ for Read and emits
 * Readable. The state starts as Reset, so DTR must first be raised and then dropped on an open
 * port before a command is heard. Closing the port drops the pending bytes but keeps the memory.
 */
#include "SimUnit.h"

#include "TickClock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace comlink {

SimUnit::SimUnit(const TickClock& clock, QObject* parent)
    : SerialDevice(parent), clock_(clock), memory_(FactoryMemory()) {
    delivery_.setSingleShot(true);
    delivery_.setTimerType(Qt::PreciseTimer);
    connect(&delivery_, &QTimer::timeout, this, &SimUnit::Deliver);
}

SimUnit::~SimUnit() = default;

SimUnit::MemoryBytes SimUnit::FactoryMemory() {
    MemoryBytes memory;
    memory.fill(0xFF);
    memory[1] = 2;    // two systems
    memory[4] = 0x05; // 1500 fifths of a second: 0 h 5 min 0 s
    memory[5] = 0xDC;
    memory[6] = 0x01; // master
    const char* const ids[] = {"SYDA01", "NRDB02"};
    for (int s = 0; s < 2; ++s) {
        const int at = 16 + 8 * s;
        for (int i = 0; i < 6; ++i)
            memory[std::size_t(at + i)] = std::uint8_t(ids[s][i]);
        memory[std::size_t(at + 6)] = 0x00;
        memory[std::size_t(at + 7)] = 0x00;
    }
    return memory;
}

bool SimUnit::IsBlockAddress(int address) {
    // The range test keeps out 118 and above, which the remainder alone would let in: 118 % 6 is
    // also 4.
    return address == 0 || address == 4 || (address >= 10 && address <= 112 && address % 6 == 4);
}

std::optional<int> SimUnit::BlockAddressArgument(const QString& text, QString& error) {
    bool number = false;
    const int address = text.toInt(&number);
    // toInt gives 0 for text that is no number, and 0 is a valid address, so the flag must be
    // tested too.
    if (number && IsBlockAddress(address))
        return address;
    error = QStringLiteral("--simulate-wrong-block takes the address of a block a programming "
                           "sends: 0, 4, or 10 to 112 in steps of 6; got \"%1\"")
                .arg(text);
    return std::nullopt;
}

double SimUnit::NowMs() const {
    return double(clock_.ElapsedMs());
}

int SimUnit::Open(const QString&) {
    if (open_)
        return EBUSY;
    open_ = true;
    received_.clear();
    return 0;
}

void SimUnit::Close() {
    if (!open_)
        return;
    open_ = false;
    DropOutput();
    received_.clear();
}

int SimUnit::SetTimeouts() {
    return open_ ? 0 : EBADF;
}

int SimUnit::ApplyLine(const LineSettings&) {
    return open_ ? 0 : EBADF;
}

int SimUnit::SetQueueSizes(int, int) {
    return open_ ? 0 : EBADF;
}

int SimUnit::SetDtr(bool raised) {
    if (!open_)
        return EBADF;
    if (raised) {
        // Held in reset: whatever the unit was saying or doing stops.
        DropOutput();
        state_ = State::Reset;
        block_.clear();
    } else if (dtr_) {
        // Only a drop from raised starts the unit; a second drop in a row sends no second text
        // line.
        state_ = State::Command;
        Answer(options.noiseBeforeLine + options.line, NowMs());
    }
    dtr_ = raised;
    return 0;
}

int SimUnit::BytesWaiting() {
    return open_ ? int(received_.size()) : -EBADF;
}

int SimUnit::Read(char* buffer, int n) {
    if (!open_)
        return -EBADF;
    const int k = std::min(n, int(received_.size()));
    std::memcpy(buffer, received_.constData(), std::size_t(k));
    received_.remove(0, k);
    return k;
}

SerialDevice::WriteResult SimUnit::Write(const char* buffer, int n, int) {
    if (!open_)
        return {0, EBADF};
    for (int i = 0; i < n; ++i) {
        // Bytes of one call follow each other on the line: eight written at 1000 ms on an idle
        // line arrive from about 1001.04 to 1008.33 ms. Hear runs immediately, and only the
        // reply's timing uses the arrival.
        const double arrival = std::max(NowMs(), inLineFreeMs_) + kByteMs;
        inLineFreeMs_ = arrival;
        Hear(std::uint8_t(buffer[i]), arrival);
    }
    return {n, 0};
}

void SimUnit::Hear(std::uint8_t byte, double arrivalMs) {
    switch (state_) {
    case State::Reset:
        return;
    case State::Command:
        if (byte == kReadCommand) {
            const int count = std::clamp(options.imageBytes, 0, int(memory_.size()));
            QByteArray answer = options.noiseBeforeReadAnswer;
            answer.append(char(kReadAnswer));
            answer.append(reinterpret_cast<const char*>(memory_.data()), count);
            Answer(answer, arrivalMs);
        } else if (byte == kProgramCommand) {
            state_ = State::Program;
            block_.clear();
            blocksStored_ = 0;
            Prompt(arrivalMs);
        }
        return;
    case State::Program:
        // Between blocks 0xFF ends programming; inside a block it is plain data, so the end byte
        // is looked for only here.
        if (block_.isEmpty()) {
            if (byte == kBlockMarker)
                block_.append(char(byte));
            else if (byte == kEndByte)
                state_ = State::Command;
            return;
        }
        block_.append(char(byte));
        if (block_.size() < kBlockSize)
            return;
        {
            const int address = std::uint8_t(block_[1]);
            for (int i = 0; i < kBlockSize - 2; ++i) {
                // Bytes past the end are dropped: a block at 124 stores four and loses two.
                if (address + i < int(memory_.size()))
                    memory_[std::size_t(address + i)] = std::uint8_t(block_[2 + i]);
            }
            if (address == options.wrongBlockAddress && address < int(memory_.size()))
                memory_[std::size_t(address)] ^= 0x20;
        }
        block_.clear();
        ++blocksStored_;
        // With answeredBlocks 3, blocks 1 to 3 get a prompt, the fourth calls fellSilent, and
        // later ones do neither.
        if (options.answeredBlocks < 0 || blocksStored_ <= options.answeredBlocks)
            Prompt(arrivalMs);
        else if (blocksStored_ == options.answeredBlocks + 1 && options.fellSilent)
            options.fellSilent();
        return;
    }
}

void SimUnit::Prompt(double requestMs) {
    QByteArray answer = options.noiseBeforePrompt;
    answer.append(char(kPrompt));
    if (options.promptTwice)
        answer.append(char(kPrompt));
    Answer(answer, requestMs);
}

void SimUnit::Answer(const QByteArray& bytes, double requestMs) {
    if (options.silent || bytes.isEmpty())
        return;
    // An answer waits for the one before it to finish, which keeps outgoing_ in order of due time,
    // as Deliver relies on when it stops at the first byte not yet due.
    double due = std::max(requestMs + options.answerDelayMs, outLineFreeMs_);
    for (const char b : bytes) {
        due += kByteMs;
        outgoing_.push_back({std::uint8_t(b), due});
    }
    outLineFreeMs_ = due;
    Schedule();
}

void SimUnit::DropOutput() {
    outgoing_.clear();
    delivery_.stop();
    // Without this the next answer would wait for bytes that were thrown away.
    outLineFreeMs_ = NowMs();
}

void SimUnit::Schedule() {
    if (outgoing_.empty()) {
        delivery_.stop();
        return;
    }
    // Rounded up, so that a wait of 0.3 ms does not become 0 and wake the timer before the byte is
    // due.
    const qint64 wait = qint64(std::ceil(outgoing_.front().dueMs - NowMs()));
    delivery_.start(clock_.RealMsFor(std::max<qint64>(wait, 0)));
}

void SimUnit::Deliver() {
    const double now = NowMs();
    const auto before = received_.size();
    while (!outgoing_.empty() && outgoing_.front().dueMs <= now) {
        received_.append(char(outgoing_.front().byte));
        outgoing_.pop_front();
    }
    // Rearmed before the signal, as a slot may write or change DTR and so alter the queue.
    Schedule();
    if (received_.size() != before)
        emit Readable();
}

} // namespace comlink
