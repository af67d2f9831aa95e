#pragma once

#include "cli/Command.h"
#include "cli/Talk.h"
#include "cli/Terminal.h"

#include "link/BenchRunner.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace cli {

// The bench: several units on several ports at once (--bench), for commission and identify. The
// talk options mean what they mean for one unit; --timeout, 10 s unless given, ends a silent
// unit's conversation alone (comlink::kSilenceSeconds); a signal stops every conversation.

// --bench PORT, as commission and identify take it.
Option BenchOption();
// The conversations of a command at the bench, from the first Ctrl+C to the journal's last word.
class BenchTalk {
public:
    // command: the command's name, for its usage errors. signalWatcher: the process's one watcher
    // when the command has made it already; null: the bench makes it.
    BenchTalk(const QString& command, const TalkRequest& request, const QStringList& ports,
              Context& context, SignalWatcher* signalWatcher = nullptr);
    ~BenchTalk();
    BenchTalk(const BenchTalk&) = delete;
    BenchTalk& operator=(const BenchTalk&) = delete;

    SignalWatcher& Signals() { return *signals_; }
    // The ports as resolved: what each opens. Empty until Check has run.
    const std::vector<Port>& Ports() const { return resolved_; }
    // Resolves the ports; one that stands for the same device as another is refused as a usage
    // error, said on standard error: kDone or kUsage. Nothing is opened.
    int Check();
    // Makes the bench over the ports (and its trace), once the command has checked its files:
    // kDone, or the exit code of what kept it, said on standard error.
    int Open();

    // Runs one conversation on each task's port at once and shows each on standard error as
    // "LABEL [PORT]: ...", labels in the tasks' order; one line asks for every unit to be switched
    // off and on when the DTR pulses start.
    std::vector<comlink::BenchResult> Run(const std::vector<comlink::BenchTask>& tasks,
                                          const QStringList& labels);

    // A conversation that did not complete, said on standard error for its unit; its exit code.
    int Unfinished(const QString& label, const comlink::BenchResult& result);
    // The signal that stopped the bench; 0 when none.
    int Caught() { return signals_->Caught(); }
    // The command's exit code, once a journal that could not be written has been said.
    int Finish(int code) const;

private:
    QString command_;
    TalkRequest request_;
    QStringList ports_;
    Context& context_;
    // A process hears its signals through one watcher only.
    std::unique_ptr<SignalWatcher> ownSignals_;
    SignalWatcher* signals_;
    std::vector<Port> resolved_;
    std::unique_ptr<comlink::BenchRunner> runner_;
    QString journalProblem_;
};

// Of several exit codes of the units, the one the command gives: a signal first, then a port
// error, a silent unit, a difference, a unit not done; kDone only when every one is.
int WorstCode(const std::vector<int>& codes);

} // namespace cli
