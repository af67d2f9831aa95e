/*
 * Runs conversations with several units at once, one per port, and turns their results into a
 * single exit code. Check resolves the given names and leaves the ports in order, Open builds the
 * runner from that list, and Run hands it the tasks and prints each unit's progress under its
 * label. Unfinished then turns one unit's result into a message and a code, WorstCode picks the
 * code that stands for a whole list, and Finish reports a journal that could not be written. The
 * calls depend on that order, as Run uses the runner that Open creates.
 */
#include "cli/BenchTalk.h"

#include "cli/CliOutput.h"

#include "link/Conversation.h"
#include "link/SerialPorts.h"

#include <algorithm>

namespace cli {

Option BenchOption() {
    return {{QStringLiteral("bench")},
            QStringLiteral("PORT"),
            QStringLiteral("talk to several units at once, each on its own port, instead of\n"
                           "--port: the units go to the ports in order; repeat it, or give\n"
                           "the further ports after MASTER; a port named twice is refused")};
}

// A null watcher makes the object create and own one for StopSignals(); a given one is only
// borrowed and must outlive this object. signals_ is read out of ownSignals_, so ownSignals_ must
// stay declared before it in the class.
BenchTalk::BenchTalk(const QString& command, const TalkRequest& request, const QStringList& ports,
                     Context& context, SignalWatcher* signalWatcher)
    : command_(command), request_(request), ports_(ports), context_(context),
      ownSignals_(signalWatcher == nullptr ? std::make_unique<SignalWatcher>(StopSignals())
                                           : nullptr),
      signals_(signalWatcher == nullptr ? ownSignals_.get() : signalWatcher) {}

// Without a successful Check there may have been no Open, and then there is no runner and nothing
// to close.
BenchTalk::~BenchTalk() {
    if (!runner_)
        return;
    // Leaves DTR as it is: closing is all that is done to the lines.
    for (int i = 0; i < runner_->portCount(); ++i) {
        // The catch sits inside the loop so that one port's failure does not keep the later ones
        // from being closed; an exception leaving a destructor would end the program.
        try {
            runner_->com(i).ClosePort();
        } catch (const std::exception&) {
            // Nothing more can be done for a port that will not close.
        }
    }
}

// Sends nothing. Only kDone means that resolved_ is complete: a refusal returns at the first bad
// name and leaves the ports before it in the list.
int BenchTalk::Check() {
    const Environment& environment = context_.environment;
    const QMap<QString, QString> startMap =
        environment.startPortMap ? environment.startPortMap() : QMap<QString, QString>();
    if (!request_.session.simulateFile.isEmpty())
        return RefuseRun(QStringLiteral("--simulate=FILE keeps one simulated unit; at the bench "
                                        "each port has a simulated unit of its own: give "
                                        "--simulate"),
                         command_, context_.streams);
    // Without this a second Check would compare the ports with those of the first and refuse them
    // as duplicates.
    resolved_.clear();
    for (const QString& given : ports_) {
        if (const std::optional<QString> problem = PortNameProblem(given))
            return RefuseRun(*problem, command_, context_.streams);
        const Port port = ResolvePort(given, startMap, environment.byIdFolder);
        for (const Port& before : resolved_) {
            // Devices are compared, not the names as given, so two different names that resolve to
            // one device are refused too. The message then shows the device's identity with both
            // names; the same name given twice is shown alone.
            if (comlink::PortIdentity(before.device) == comlink::PortIdentity(port.device))
                return RefuseRun(
                    QStringLiteral("--bench names the port %1 twice; each unit needs a "
                                   "port of its own, and nothing has been sent")
                        .arg(before.name == port.name ? port.name
                                                      : QStringLiteral("%1 (%2 and %3)")
                                                            .arg(comlink::PortIdentity(port.device),
                                                                 before.name, port.name)),
                    command_, context_.streams);
        }
        resolved_.push_back(port);
    }
    return kDone;
}

int BenchTalk::Open() {
    const Environment& environment = context_.environment;
    comlink::RunnerOptions options = request_.session;
    options.portMap =
        environment.startPortMap ? environment.startPortMap() : QMap<QString, QString>();
    options.testClockSpeed = TestClockSpeed();
    if (request_.journal)
        options.journalFolder = UnitTalk::JournalFolder();
    runner_ = std::make_unique<comlink::BenchRunner>(options);
    // Ports are added in the order given, by name; the start map that Check resolved them with
    // goes along in the options.
    for (const Port& port : resolved_)
        runner_->addPort(port.name);
    // Unfinished states the seconds from this same expression, so the two must change together.
    runner_->setSilenceLimit(request_.session.timeoutSeconds.value_or(comlink::kSilenceSeconds));
    // The runner is the context object, so the connection ends with it and a borrowed watcher that
    // lives longer cannot call into a deleted runner.
    QObject::connect(signals_, &SignalWatcher::caught, runner_.get(), [this](int number) {
        runner_->stop(setup::JournalEnding::Aborted,
                      QStringLiteral("Afbrudt af signal %1 (Ctrl+C er 2)").arg(number));
    });
    if (!request_.trace.isEmpty()) {
        const QString error = runner_->startTrace(request_.trace);
        if (!error.isEmpty()) {
            context_.streams.err(
                Utf8Line(QStringLiteral("dinsetup: %1: the trace file cannot be written: %2")
                             .arg(request_.trace, error)));
            return kFileError;
        }
    }
    return kDone;
}

std::vector<comlink::BenchResult> BenchTalk::Run(const std::vector<comlink::BenchTask>& tasks,
                                                 const QStringList& labels) {
    // A signal caught before Open made its connection never reached the slot there, so the watcher
    // is asked once more.
    if (const int number = signals_->Caught()) {
        // A signal before the run: nothing is opened, every conversation ends at once.
        runner_->stop(setup::JournalEnding::Aborted,
                      QStringLiteral("Afbrudt af signal %1 (Ctrl+C er 2)").arg(number));
    }
    const Streams& streams = context_.streams;
    const bool quiet = request_.quiet;
    // Shared by reference between the handlers of all conversations: the first port to open prints
    // the call and the others find it set.
    bool asked = false;
    std::vector<comlink::BenchResult> results =
        runner_->run(tasks, [&](int task, comlink::Conversation& conversation) {
            using comlink::Conversation;
            // Labels go by task index, and an index past the list gives an empty label. The
            // handlers below copy the label, since this local is gone by the time their signals
            // arrive.
            const QString label = labels.value(task);
            QObject::connect(&conversation, &Conversation::portOpened, &conversation, [&] {
                // One call for every unit: the pulses start together.
                if (!asked && !quiet)
                    streams.err(Utf8Line(QStringLiteral("Sluk og tænd enhederne")));
                asked = true;
            });
            if (quiet)
                return;
            QObject::connect(&conversation, &Conversation::phaseChanged, &conversation,
                             [&streams, label](comlink::Phase phase) {
                                 streams.err(Utf8Line(QStringLiteral("%1: %2").arg(
                                     label, comlink::PhaseText(phase))));
                             });
            QObject::connect(&conversation, &Conversation::unitText, &conversation,
                             [&streams, label](const QString& text) {
                                 streams.err(Utf8Line(QStringLiteral("%1: %2").arg(
                                     label, Progress::Printable(text))));
                             });
            QObject::connect(&conversation, &Conversation::ended, &conversation,
                             [&streams, label](comlink::Ending ending) {
                                 // Other endings are left to Unfinished, which has the message and
                                 // hint to print.
                                 if (ending == comlink::Ending::Complete)
                                     streams.err(Utf8Line(QStringLiteral("%1: færdig").arg(label)));
                             });
        });
    for (const comlink::BenchResult& result : results) {
        // Only the first problem is kept, for Finish to print once.
        if (result.run.journal && !result.run.journal->written && journalProblem_.isEmpty())
            journalProblem_ = result.run.journal->message;
    }
    return results;
}

// Gives kDone without a word for a completed conversation; otherwise the code for its ending.
int BenchTalk::Unfinished(const QString& label, const comlink::BenchResult& result) {
    const Streams& streams = context_.streams;
    switch (result.run.ending) {
    case comlink::Ending::Complete:
        return kDone;
    case comlink::Ending::Failed:
    case comlink::Ending::LineLost: {
        // Silence is told apart from other failures by its own code, kTimedOut instead of
        // kPortError.
        if (result.silent) {
            streams.err(Utf8Line(
                QStringLiteral("dinsetup: %1: enheden har intet sendt i %2 s; intet mere er sendt "
                               "til den, og porten er lukket.")
                    .arg(label)
                    .arg(request_.session.timeoutSeconds.value_or(comlink::kSilenceSeconds))));
            return kTimedOut;
        }
        QByteArray text =
            Utf8Line(QStringLiteral("dinsetup: %1: %2").arg(label, result.run.message));
        if (!result.run.hint.isEmpty())
            text += Utf8Line(result.run.hint);
        streams.err(text);
        return kPortError;
    }
    // Prints nothing here; the code comes from the signal the watcher caught.
    case comlink::Ending::Aborted:
    case comlink::Ending::Terminated:
        return comlink::SignalExitCode(signals_->Caught());
    }
    return kPortError;
}

// The code passes through unchanged: an unwritten journal is reported but does not alter the exit
// code.
int BenchTalk::Finish(int code) const {
    if (!journalProblem_.isEmpty())
        context_.streams.err(Utf8Line(QStringLiteral("dinsetup: ") + journalProblem_));
    return code;
}

// For example {kDone, kDifferent, kTimedOut} gives kTimedOut, which stands before kDifferent in
// the order. An empty list gives kDone.
int WorstCode(const std::vector<int>& codes) {
    // A signal, then the failures of the line and the unit, then what was found, then what was
    // left: the order the one-unit commands' codes come in.
    const int order[] = {kPortError, kTimedOut, kFileError, kDifferent, kNotDone};
    for (const int code : codes) {
        // The first such code in the list wins, not the highest.
        if (code >= kAborted)
            return code;
    }
    for (const int wanted : order) {
        if (std::find(codes.begin(), codes.end(), wanted) != codes.end())
            return wanted;
    }
    return kDone;
}

} // namespace cli
