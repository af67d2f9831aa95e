// Any bytes from the unit, in any split into receive events, through the link and both
// conversations, driven through the real windows.
//
// The input: its first byte chooses the conversations (low two bits: 0 a read, 1 a programming,
// 2 a read then a programming, 3 a programming then a read). Then come steps, each a header byte h:
//   h >> 6     when the step happens: 0 straight after the step before, 1 at the program's next
//              write, 2 at its next change of DTR, 3 once the program waits for the unit;
//   h & 0x3F   what happens: 0..59 the next (h & 0x3F) + 1 input bytes arrive in one receive event;
//              60 the next byte + 1 tells how many input bytes arrive; 61 a flood: the next byte
//              arrives (the byte after it + 1) * 256 times; 62 and 63 "&Afbryd" is clicked.
// A step that waits for a write or a change of DTR that does not come happens once the program
// waits. When every step has happened and a conversation still waits, "&Afbryd" is clicked, and
// the conversation must then end.

#include "FuzzWindow.h"
#include "support/Controls.h"

#include "app/Program.h"
#include "link/TComUnit.h"
#include "setup/SetupImage.h"
#include "setup/Win1252.h"
#include "ui/TBar.h"
#include "ui/TDinCrtl.h"

#include "support/FakeDevice.h"

#include <QAbstractEventDispatcher>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Image = setup::SetupImageBytes;

// The conversations' waits pass at once; a conversation blocks only while it waits for the unit.
constexpr double kClockSpeed = 1e9;
constexpr int kFloodLimit = 1 << 16;
// "&Afbryd" ends a conversation at once; only one that goes on waiting or spinning meets this.
constexpr int kWatchdogMs = 5000;

const QString kWriteError = QStringLiteral("Write error (Error: 9) ");
const QString kNotOpen = QStringLiteral("Port not open, unable to complete operation (Error: -1) ");

enum When { kNow, kAtWrite, kAtDtr, kWhenWaiting };

struct Step {
    When when = kNow;
    bool panik = false;
    QByteArray bytes;
};

std::vector<Step> ParseSteps(const std::uint8_t* data, std::size_t size) {
    std::vector<Step> steps;
    std::size_t at = 0;
    const auto next = [&]() -> int { return at < size ? data[at++] : -1; };
    const auto take = [&](std::size_t n) {
        n = std::min(n, size - at);
        const QByteArray bytes(reinterpret_cast<const char*>(data + at), int(n));
        at += n;
        return bytes;
    };
    int flooded = 0;
    for (int h = next(); h >= 0; h = next()) {
        Step step;
        step.when = When(h >> 6);
        const int what = h & 0x3F;
        if (what < 60) {
            step.bytes = take(std::size_t(what) + 1);
        } else if (what == 60) {
            const int n = next();
            step.bytes = take(std::size_t(std::max(n, 0)) + 1);
        } else if (what == 61) {
            const int byte = next();
            const int times = next();
            const int n = (std::max(times, 0) + 1) * 256;
            if (byte < 0 || flooded + n > kFloodLimit)
                continue;
            flooded += n;
            step.bytes = QByteArray(n, char(byte));
        } else {
            step.panik = true;
        }
        if (step.panik || !step.bytes.isEmpty())
            steps.push_back(step);
    }
    return steps;
}

// The unit's end of the wire. It records the bytes the link's ring took, by the ring's rule that
// a byte finding it full is dropped.
class UnitDevice : public FakeDevice {
public:
    using FakeDevice::FakeDevice;

    comlink::TComUnit* com = nullptr;
    QByteArray taken;
    std::function<void()> onWrite;
    std::function<void()> onDtr;

    int Open(const QString& path) override {
        const int error = FakeDevice::Open(path);
        // Bytes that came while the port was closed are waiting to be read.
        if (error == 0 && !pending.isEmpty())
            QMetaObject::invokeMethod(this, &SerialDevice::Readable, Qt::QueuedConnection);
        return error;
    }
    int Read(char* buffer, int n) override {
        const int room = comlink::TComUnit::kRxCapacity - com->RxCount;
        const int k = FakeDevice::Read(buffer, n);
        if (k > 0)
            taken.append(buffer, std::clamp(k, 0, room));
        return k;
    }
    WriteResult Write(const char* buffer, int n, int timeoutMs) override {
        const WriteResult result = FakeDevice::Write(buffer, n, timeoutMs);
        if (onWrite)
            onWrite();
        return result;
    }
    int SetDtr(bool raised) override {
        const int error = FakeDevice::SetDtr(raised);
        if (onDtr)
            onDtr();
        return error;
    }
};

// Plays the steps into the device as the conversations go on.
class Script : public QObject {
public:
    Script(std::vector<Step> steps, UnitDevice& device, ui::TBar& bar)
        : steps_(std::move(steps)), device_(device), bar_(bar) {
        device_.onWrite = [this] { Trigger(kAtWrite); };
        device_.onDtr = [this] { Trigger(kAtDtr); };
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                &Script::Waiting);
        watchdog_.setSingleShot(true);
        connect(&watchdog_, &QTimer::timeout, this, [this] {
            FUZZ_CHECK(!running_, QStringLiteral("a conversation still waits after \"&Afbryd\""));
        });
    }
    ~Script() override {
        device_.onWrite = nullptr;
        device_.onDtr = nullptr;
    }

    // What happened during one conversation.
    bool running_ = false;
    bool earlyPanik = false; // a step clicked "&Afbryd"
    bool stuckPanik = false; // the conversation waited after the last step

    void Begin() {
        running_ = true;
        earlyPanik = false;
        stuckPanik = false;
        device_.taken.clear();
        device_.written.clear();
        ArmNext();
    }
    void End() {
        running_ = false;
        watchdog_.stop();
    }

private:
    void ArmNext() {
        if (next_ < steps_.size() && steps_[next_].when == kNow)
            PostRelease();
    }
    void PostRelease() {
        releasePosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                releasePosted_ = false;
                Release();
            },
            Qt::QueuedConnection);
    }
    void Release() {
        if (next_ >= steps_.size())
            return;
        const Step& step = steps_[next_++];
        if (step.panik)
            PostPanik(false);
        else
            device_.Receive(step.bytes);
        ArmNext();
    }
    // The click is an event of its own, as the operator's is.
    void PostPanik(bool stuck) {
        panikPosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this, stuck] {
                panikPosted_ = false;
                (stuck ? stuckPanik : earlyPanik) = true;
                if (running_ && !watchdog_.isActive())
                    watchdog_.start(kWatchdogMs);
                support::Child<QPushButton>(bar_, "Panik")->click();
            },
            Qt::QueuedConnection);
    }
    void Trigger(When when) {
        if (running_ && !releasePosted_ && next_ < steps_.size() && steps_[next_].when == when)
            Release();
    }
    // The event loop is about to sleep: the program waits for something only the unit or the
    // operator can give.
    void Waiting() {
        if (!running_ || releasePosted_ || panikPosted_)
            return;
        if (device_.IsOpen() && !device_.pending.isEmpty())
            return; // the readable event is on its way
        if (device_.com->RxCount > 0)
            return; // a timed wait: the conversation takes the bytes once it is over
        if (earlyPanik || stuckPanik)
            return; // the watchdog is on
        if (next_ < steps_.size()) {
            PostRelease();
        } else {
            PostPanik(true);
        }
    }

    std::vector<Step> steps_;
    std::size_t next_ = 0;
    UnitDevice& device_;
    ui::TBar& bar_;
    bool releasePosted_ = false;
    bool panikPosted_ = false;
    QTimer watchdog_;
};

// What the conversation must have done with the bytes the ring took, had it run to its end.
struct Expected {
    bool line = false;
    QByteArray lineBytes;
    QByteArray written;
    QByteArray image; // read: the bytes after "R", at most 128
    bool completed = false;
};

Expected ExpectRead(const QByteArray& taken) {
    Expected e;
    const int lf = taken.indexOf('\n');
    if (lf < 0)
        return e;
    e.line = true;
    e.lineBytes = taken.left(lf + 1);
    e.written = "1";
    const int r = taken.indexOf('R', lf + 1);
    if (r < 0)
        return e;
    e.image = taken.mid(r + 1, setup::kImageSize);
    e.completed = e.image.size() == setup::kImageSize;
    return e;
}

Expected ExpectProgram(const QByteArray& taken, const Image& sent) {
    Expected e;
    const int lf = taken.indexOf('\n');
    if (lf < 0)
        return e;
    e.line = true;
    e.lineBytes = taken.left(lf + 1);
    e.written = "2";
    // The first prompt asks for the block at 0, each later one for the next block; the one after
    // the block at 112 is answered with the end byte.
    int prompts = int(taken.mid(lf + 1).count('>'));
    for (int address = 0; address < 117 && prompts > 0;
         address = address == 0 ? 4 : address + 6, --prompts) {
        e.written += char(0xA0);
        e.written += char(address);
        e.written += Bytes(sent).mid(address, 6);
    }
    if (prompts > 0) {
        e.written += char(0xFF);
        e.completed = true;
    }
    return e;
}

// The image with its first n bytes from the unit.
Image Replaced(const Image& before, const QByteArray& bytes, int n) {
    Image image = before;
    for (int i = 0; i < n; ++i)
        image[std::size_t(i)] = std::uint8_t(bytes[i]);
    return image;
}

struct Run {
    app::Program& program;
    UnitDevice& device;
    Script& script;
    fuzz::BoxRecorder& boxes;

    ui::TDinCrtl& Win() { return program.DinCrtl(); }

    void Conversation(bool read) {
        ui::TDinCrtl& w = Win();
        const Image before = w.image();
        Image sent = setup::CollectImage(w.shownSetup());
        const QString windowBefore = fuzz::WindowState(w);
        const QString labelBefore = support::Child<QLabel>(w, "Label9")->text();
        boxes.errors.clear();

        script.Begin();
        (read ? support::Child<QPushButton>(w, "ReadUnit")
              : support::Child<QPushButton>(w, "WriteUnit"))
            ->click();
        script.End();

        const QByteArray& taken = device.taken;
        const Expected e = read ? ExpectRead(taken) : ExpectProgram(taken, sent);
        const bool panik = script.earlyPanik || script.stuckPanik;
        const auto detail = [&] {
            return QStringLiteral(
                       "%1, taken %2\nwritten  %3\nexpected %4\nimage %5\nbefore %6\n"
                       "window %7\nbefore %8\nerrors %9, early %10, stuck %11\nlabel %12")
                .arg(read ? "read" : "program", fuzz::Hex(taken), fuzz::Hex(device.written),
                     fuzz::Hex(e.written), fuzz::Hex(w.image()), fuzz::Hex(before),
                     fuzz::WindowState(w), windowBefore, boxes.errors.join(QLatin1Char('|')))
                .arg(script.earlyPanik)
                .arg(script.stuckPanik)
                .arg(fuzz::Hex(support::Child<QLabel>(w, "Label9")->text().toUtf8()));
        };

        // A conversation ends by itself only once it is done; an abort may leave an error box
        // from the link, as the next write or DTR change finds the port closed.
        FUZZ_CHECK(e.completed || panik, detail());
        for (const QString& error : boxes.errors)
            FUZZ_CHECK(panik && (error == kWriteError || error == kNotOpen), detail());
        FUZZ_CHECK(boxes.plain.isEmpty(), detail());

        // The unit is sent only what the conversation says, in its order.
        if (e.completed && !script.earlyPanik)
            FUZZ_CHECK(device.written == e.written, detail());
        else
            FUZZ_CHECK(e.written.startsWith(device.written), detail());

        const QString label = setup::Win1252Decode(e.lineBytes);
        if (e.line && !script.earlyPanik)
            FUZZ_CHECK(support::Child<QLabel>(w, "Label9")->text() == label, detail());
        else
            FUZZ_CHECK(support::Child<QLabel>(w, "Label9")->text() == labelBefore ||
                           support::Child<QLabel>(w, "Label9")->text() == label,
                       detail());

        FUZZ_CHECK(w.RowCount() >= 0 && w.RowCount() <= setup::kSlotCount, detail());
        if (!read) {
            // Programming sends the window's setup and changes neither it nor the window.
            FUZZ_CHECK(w.image() == sent, detail());
            FUZZ_CHECK(fuzz::WindowState(w) == windowBefore, detail());
            return;
        }

        // Reading takes the bytes that came after "R" into the program's image only once all 128
        // have come, and then rebuilds the window from them; a read that stops earlier leaves
        // both as they were.
        const int most = int(e.image.size());
        const Image whole = Replaced(before, e.image, most);
        const bool kept = most == setup::kImageSize && (!script.earlyPanik || w.image() == whole);
        FUZZ_CHECK(w.image() == (kept ? whole : before), detail());
        if (!kept) {
            FUZZ_CHECK(fuzz::WindowState(w) == windowBefore, detail());
        } else {
            const QString shown = fuzz::WindowState(w);
            w.clearAndShowImage(w.image());
            FUZZ_CHECK(fuzz::WindowState(w) == shown, detail());
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::StartApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return -1;
    const int plan = data[0] & 0x03;

    auto* device = new UnitDevice;
    app::Program program(app::Options{}, std::unique_ptr<comlink::SerialDevice>(device),
                         kClockSpeed);
    device->com = &program.ComUnit();
    fuzz::BoxRecorder boxes;
    program.DinCrtl().clearAndShowImage(fuzz::SampleImage());

    Script script(ParseSteps(data + 1, size - 1), *device, program.Bar());
    Run run{program, *device, script, boxes};
    const bool readFirst = plan == 0 || plan == 2;
    run.Conversation(readFirst);
    if (plan >= 2)
        run.Conversation(!readFirst);
    return 0;
}
