#pragma once

// A unit at the far end of a pseudo-terminal. The program opens the slave side by its path like a
// serial port, through the real device; the unit answers on the master side as a radio modem
// does, and can vanish at a chosen point the way a pulled USB adapter does (closing the master
// side hangs the line up).

#include "link/PosixSerialDevice.h"
#include "link/SimUnit.h"
#include "support/UnitPty.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <array>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

class PtyUnit : public QObject {
public:
    using Memory = std::array<std::uint8_t, 128>;

    enum class Vanish {
        Never,
        InResetPulse,     // when DTR is raised to hold the unit in reset
        InsteadOfLine,    // when DTR drops, instead of sending the text line
        OnReadCommand,    // on "1", instead of answering
        OnProgramCommand, // on "2", instead of the first prompt
        OnBlock,          // on block vanishAtBlock (from 1), instead of its prompt
    };

    Memory memory = comlink::SimUnit::FactoryMemory();
    QByteArray line = "DIN radiomodem PTY\r\n";
    int imageBytes = 128; // memory bytes sent after "R"
    Vanish vanish = Vanish::Never;
    int vanishAtBlock = 0;
    int answeredBlocks = -1; // blocks answered before it falls silent (staying there); -1: all

    QByteArray heard;        // every byte that reached the unit
    bool sendFailed = false; // an answer did not fit into the line at once

    PtyUnit() {
        path = OpenUnitPty(master_, slave_);
        if (path.isEmpty())
            return;
        notifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { Hear(); });
    }
    ~PtyUnit() override {
        Unplug();
        if (slave_ >= 0)
            ::close(slave_);
    }
    PtyUnit(const PtyUnit&) = delete;
    PtyUnit& operator=(const PtyUnit&) = delete;

    QString path;
    // The test keeps one slave descriptor open: without one, the master side would read as
    // hung up whenever the program has closed the port.
    int Slave() const { return slave_; }
    bool Plugged() const { return master_ >= 0; }

    // DTR as the program drives it: raised holds the unit in reset, dropped lets it start.
    void Dtr(bool raised) {
        if (raised) {
            state_ = State::Reset;
            block_.clear();
            dtr_ = true;
            if (vanish == Vanish::InResetPulse)
                Unplug();
            return;
        }
        if (!dtr_)
            return;
        dtr_ = false;
        state_ = State::Command;
        if (vanish == Vanish::InsteadOfLine)
            Unplug();
        else
            Send(line);
    }

    void Unplug() {
        if (master_ < 0)
            return;
        // May run inside the notifier's own signal.
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
        ::close(master_);
        master_ = -1;
    }

private:
    enum class State { Reset, Command, Program };

    void Hear() {
        char buffer[256];
        while (master_ >= 0) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t i = 0; i < n && master_ >= 0; ++i)
                Take(std::uint8_t(buffer[i]));
        }
    }

    void Take(std::uint8_t byte) {
        heard.append(char(byte));
        switch (state_) {
        case State::Reset:
            return;
        case State::Command:
            if (byte == '1') {
                if (vanish == Vanish::OnReadCommand) {
                    Unplug();
                    return;
                }
                QByteArray answer("R");
                answer.append(reinterpret_cast<const char*>(memory.data()), imageBytes);
                Send(answer);
            } else if (byte == '2') {
                state_ = State::Program;
                block_.clear();
                blocks_ = 0;
                if (vanish == Vanish::OnProgramCommand) {
                    Unplug();
                    return;
                }
                Send(">");
            }
            return;
        case State::Program:
            if (block_.isEmpty()) {
                if (byte == 0xA0)
                    block_.append(char(byte));
                else if (byte == 0xFF)
                    state_ = State::Command;
                return;
            }
            block_.append(char(byte));
            if (block_.size() < 8)
                return;
            for (int i = 0; i < 6; ++i) {
                const int at = std::uint8_t(block_[1]) + i;
                if (at < int(memory.size()))
                    memory[std::size_t(at)] = std::uint8_t(block_[2 + i]);
            }
            block_.clear();
            ++blocks_;
            if (vanish == Vanish::OnBlock && blocks_ == vanishAtBlock) {
                Unplug();
                return;
            }
            if (answeredBlocks >= 0 && blocks_ > answeredBlocks)
                return;
            Send(">");
            return;
        }
    }

    void Send(const QByteArray& bytes) {
        if (master_ < 0)
            return;
        if (::write(master_, bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size()))
            sendFailed = true;
    }

    int master_ = -1;
    int slave_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    State state_ = State::Reset;
    bool dtr_ = false;
    QByteArray block_;
    int blocks_ = 0;
};

// The program's real serial device on a pseudo-terminal. A pseudo-terminal has no modem lines:
// the system refuses a DTR change with ENOTTY, and the change goes to the unit at the far end by
// hand instead. Every other answer of the system is the real one (EIO once the line has hung
// up), and opening, locking, reading, writing and noticing a hang-up are the real device's own.
class PtyPort : public comlink::PosixSerialDevice {
public:
    PtyUnit* unit = nullptr;
    int readable = 0; // readable signals the device has given
    int writes = 0;   // writes the program asked for, whatever became of them
    int dtrChanges = 0;
    int unplugAtWrite = 0; // from 1: the unit vanishes just before this write reaches the line

    PtyPort() {
        connect(this, &comlink::SerialDevice::Readable, this, [this] { ++readable; });
    }

    WriteResult Write(const char* buffer, int n, int timeoutMs) override {
        ++writes;
        if (unit != nullptr && writes == unplugAtWrite)
            unit->Unplug();
        return PosixSerialDevice::Write(buffer, n, timeoutMs);
    }

    int SetDtr(bool raised) override {
        ++dtrChanges;
        const int error = PosixSerialDevice::SetDtr(raised);
        if (error != 0 && error != ENOTTY)
            return error;
        if (unit != nullptr)
            unit->Dtr(raised);
        return 0;
    }
};
