#pragma once

#include "FakeDevice.h"

#include <QByteArray>

#include <array>
#include <cstdint>

// A unit that answers at once and at known times: the test's clock (now, in ms) moves only where
// the unit says so, so a record of the conversation's times is exact. Dropping DTR after the
// pulse takes the pulse's 2 s and brings the text line; "1" brings "R" and the memory; "2"
// brings ">" and each eight-byte block is stored and answered with ">".
class ScriptedUnit : public FakeDevice {
public:
    std::array<std::uint8_t, 128> memory{};
    QByteArray line = "SIM 1\r\n";
    qint64 now = 0;

    int SetDtr(bool raised) override {
        const int error = FakeDevice::SetDtr(raised);
        if (error == 0 && !raised) {
            now += 2000;
            Receive(line);
        }
        return error;
    }
    WriteResult Write(const char* buffer, int n, int timeoutMs) override {
        const WriteResult result = FakeDevice::Write(buffer, n, timeoutMs);
        for (int i = 0; i < result.written; ++i)
            Hear(std::uint8_t(buffer[i]));
        return result;
    }

private:
    void Hear(std::uint8_t byte) {
        if (programming_) {
            block_.append(char(byte));
            if (block_.size() == 8) {
                const int address = std::uint8_t(block_[1]);
                for (int i = 0; i < 6 && address + i < 128; ++i)
                    memory[std::size_t(address + i)] = std::uint8_t(block_[2 + i]);
                block_.clear();
                now += 9;
                Receive(">");
            } else if (block_.size() == 1 && byte == 0xFF) {
                programming_ = false;
                block_.clear();
            }
            return;
        }
        now += 500;
        if (byte == '1') {
            Receive(QByteArray("R") +
                    QByteArray(reinterpret_cast<const char*>(memory.data()), 128));
        } else if (byte == '2') {
            programming_ = true;
            Receive(">");
        }
    }

    bool programming_ = false;
    QByteArray block_;
};
