#pragma once

// The whole program over one device, driven through its windows, with the error boxes it would
// have shown.

#include "app/Program.h"
#include "link/TComUnit.h"
#include "setup/SetupImage.h"
#include "support/Controls.h"
#include "support/SetupText.h"
#include "ui/MessageBox.h"
#include "ui/TBar.h"
#include "ui/TDinCrtl.h"

#include "support/Bytes.h"
#include "support/RecordingSimUnit.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

struct ProgramRig {
    static constexpr int kSafetyNetMs = 20000;

    std::unique_ptr<app::Program> program;
    QStringList errors;
    // Runs after an error box has been recorded, inside whatever wait it was shown from.
    std::function<void(const QString& text)> afterError;
    QTimer safetyNet;
    bool stuck = false;

    // painted false turns painting off in both windows: they are shown, hidden and changed as in
    // use, but a long run does not spend its time drawing them.
    ProgramRig(std::unique_ptr<comlink::SerialDevice> device, double speed,
               const app::Options& options = app::Options{}, bool painted = true) {
        ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
            if (kind != ui::MessageBox::Kind::Error)
                return;
            errors << text;
            if (afterError)
                afterError(text);
        });
        program = std::make_unique<app::Program>(options, std::move(device), speed);
        if (!painted) {
            Win().setUpdatesEnabled(false);
            Bar().setUpdatesEnabled(false);
        }
        Win().show();
        // A conversation that never ends fails the test instead of hanging the suite; one that
        // works never meets this.
        safetyNet.setSingleShot(true);
        QObject::connect(&safetyNet, &QTimer::timeout, [this] {
            stuck = true;
            program->Pump().Terminate();
        });
    }
    ~ProgramRig() {
        program.reset();
        ui::MessageBox::SetRecorder(nullptr);
    }

    ui::TDinCrtl& Win() { return program->DinCrtl(); }
    ui::TBar& Bar() { return program->Bar(); }
    comlink::TComUnit& Com() { return program->ComUnit(); }

    // Clicks a button as the operator does: from the running event loop, which gets control back
    // once the click has been handled, and with it what the handler left for it to do (deleting
    // objects handed to deleteLater among them). The conversation a click starts runs inside the
    // click. A click from inside a conversation's wait goes straight in.
    void Click(QPushButton* button) {
        if (safetyNet.isActive()) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
        safetyNet.start(kSafetyNetMs);
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&loop, button] {
            QTest::mouseClick(button, Qt::LeftButton);
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        safetyNet.stop();
    }

    // Chooses a menu item as the operator does, from the running event loop and with the same
    // safety net as a click.
    void Trigger(QAction* item) {
        safetyNet.start(kSafetyNetMs);
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&loop, item] {
            item->trigger();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        safetyNet.stop();
    }

    // Makes action run inside the conversation's next wait once the bar has reached value.
    void AtBar(int value, std::function<void()> action) {
        auto fired = std::make_shared<bool>(false);
        QObject::connect(
            support::Child<QProgressBar>(Bar(), "DataProgress"), &QProgressBar::valueChanged,
            support::Child<QProgressBar>(Bar(), "DataProgress"), [fired, value, action](int now) {
                if (now == value && !*fired) {
                    *fired = true;
                    Soon(action);
                }
            });
    }

    using WindowState = setup::Setup;
    WindowState State() { return Win().shownSetup(); }
};

// A setup unlike the window's start-up setting in every part: master, two systems, one of them
// with Danish letters, 1 h 2 min 3 s, and bytes the setup does not use left as a unit has them.
inline setup::SetupImageBytes OwnSetup() {
    setup::SetupImageBytes m;
    m.fill(0xFF);
    m[1] = 2;
    const int v = (3600 + 2 * 60 + 3) * 5;
    m[4] = std::uint8_t(v >> 8);
    m[5] = std::uint8_t(v & 0xFF);
    m[6] = 0x01;
    const QByteArray ids[] = {QByteArray("SYDA01"), QByteArray("\xC6\xD8\xC5"
                                                               "B02")};
    for (int s = 0; s < 2; ++s) {
        const int at = 16 + 8 * s;
        for (int i = 0; i < 6; ++i)
            m[std::size_t(at + i)] = std::uint8_t(ids[s][i]);
        m[std::size_t(at + 6)] = 0x00;
        m[std::size_t(at + 7)] = 0x00;
    }
    return m;
}

// How OwnSetup() shows in the window.
inline ProgramRig::WindowState OwnSetupShown() {
    return {setup::Mode::Master, {{"SYD", "A01"}, {QStringLiteral("ÆØÅ"), "B02"}}, 1, 2, 3};
}

// Counts the event loop's wake-ups while it lives.
class WakeCounter {
public:
    WakeCounter() {
        connection_ = QObject::connect(QAbstractEventDispatcher::instance(),
                                       &QAbstractEventDispatcher::awake, [this] { ++wakes; });
    }
    ~WakeCounter() { QObject::disconnect(connection_); }
    WakeCounter(const WakeCounter&) = delete;
    WakeCounter& operator=(const WakeCounter&) = delete;

    int wakes = 0;

private:
    QMetaObject::Connection connection_;
};
