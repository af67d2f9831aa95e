#pragma once

#include "app/CommandLine.h"
#include "link/MessagePump.h"
#include "link/Runner.h"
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

// The whole program: the main window, the link and the progress window, wired together.
class Program {
public:
    // device: the device under the serial component (a real tty when null, the simulated unit
    // with Options::simulate). clockSpeed, for tests: how much faster than real time the waits
    // run with the simulated unit or a device handed in; a real port keeps real time.
    explicit Program(const Options& options,
                     std::unique_ptr<comlink::SerialDevice> device = nullptr,
                     double clockSpeed = 1.0);
    ~Program();

    comlink::Runner& Runner() { return runner_; }
    comlink::MessagePump& Pump() { return runner_.pump(); }
    comlink::TickClock& Clock() { return runner_.clock(); }
    comlink::TComUnit& ComUnit() { return runner_.com(); }
    ui::TBar& Bar() { return *bar_; }
    ui::TDinCrtl& DinCrtl() { return *dinCrtl_; }

    // Starts a trace in a new file at path for the rest of the run, in place of any before; the
    // reason when the file cannot be made (the trace running before then goes on).
    QString StartTrace(const QString& path);
    // Makes trace, writing to path, the run's trace in place of any before; nothing when it is
    // null.
    void UseTrace(std::unique_ptr<comlink::Trace> trace, const QString& path);

private:
    comlink::Runner runner_;
    std::unique_ptr<ui::TBar> bar_;
    std::unique_ptr<ui::TDinCrtl> dinCrtl_;
};

// Milliseconds of real time since the call, for a trace made before the program's own clock.
comlink::Trace::Clock RealClock();

// Writes the PDF of job's report without a window (Qt's offscreen platform needs no display), and
// says what went wrong on standard error; the exit code: kDone, or kFileError.
int WriteReport(int argc, char** argv, const ReportJob& job);
// The same for job's labels.
int WriteLabels(int argc, char** argv, const LabelsJob& job);

// Parses the command line, builds the program and runs it; the process's exit code.
int Run(int argc, char** argv);

} // namespace app
