#pragma once

#include "app/PortSettings.h"
#include "link/MessagePump.h"
#include "link/TComUnit.h"
#include "link/TickClock.h"
#include "link/Trace.h"
#include "ui/TBar.h"
#include "ui/TDinCrtl.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace app {

struct Options {
    // Port names of the menu mapped to device paths.
    QMap<QString, QString> portMap;
    bool simulate = false;
    // A trace of the conversations' bytes goes here; none when empty.
    QString tracePath;
    // The folder of the journal every conversation is recorded in; none is kept when empty.
    QString journalFolder;
    // The block address the simulated unit stores wrongly; -1 for none.
    int simulateWrongBlock = -1;
};

// Applies one "COMn=DEVICE" argument of --port to map; false with a message when it is not valid.
bool ApplyPortArgument(const QString& argument, QMap<QString, QString>& map, QString& error);

// The whole program: the main window, the link and the progress window, wired together.
class Program {
public:
    // device: the device under the serial component (a real tty when null, the simulated unit
    // with Options::simulate). clockSpeed: how much faster than real time the waits run.
    explicit Program(const Options& options,
                     std::unique_ptr<comlink::SerialDevice> device = nullptr,
                     double clockSpeed = 1.0);
    ~Program();

    comlink::MessagePump& Pump() { return pump_; }
    comlink::TickClock& Clock() { return clock_; }
    comlink::TComUnit& ComUnit() { return *comUnit_; }
    ui::TBar& Bar() { return *bar_; }
    ui::TDinCrtl& DinCrtl() { return *dinCrtl_; }

    // Starts a trace in a new file at path for the rest of the run, in place of any before; the
    // reason when the file cannot be made (the trace running before then goes on).
    QString StartTrace(const QString& path);
    // Makes trace, writing to path, the run's trace in place of any before; nothing when it is
    // null.
    void UseTrace(std::unique_ptr<comlink::Trace> trace, const QString& path);

private:
    comlink::MessagePump pump_;
    comlink::TickClock clock_;
    std::unique_ptr<comlink::TComUnit> comUnit_;
    std::unique_ptr<ui::TBar> bar_;
    std::unique_ptr<ui::TDinCrtl> dinCrtl_;
};

// Milliseconds of real time since the call, for a trace made before the program's own clock.
comlink::Trace::Clock RealClock();

// Parses the command line, builds the program and runs it; the process's exit code.
int Run(int argc, char** argv);

} // namespace app
