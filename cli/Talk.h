#pragma once

#include "cli/CliSession.h"
#include "cli/Command.h"
#include "cli/Terminal.h"

#include <QMap>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace cli {

// What every command that talks to the unit shares: its options, the port they name, and the
// session that holds the conversations from the operator's first Ctrl+C to the journal's last
// word.

// What the line says of talking to the unit.
struct TalkRequest {
    SessionOptions session; // the port name is resolved when the command runs
    QString port;           // --port as given; empty when not
    bool quiet = false;
    QString trace;       // --trace FILE
    bool journal = true; // off with --no-journal
    QString note;        // --note TEXT, into the journal's records
};

// Tests only: how much faster than real time the simulated unit's waits run
// (DINSETUP_TEST_CLOCK_SPEED); 1 without it.
double TestClockSpeed();

// The options of every command that talks to the unit, in the order the help lists them.
std::vector<Option> TalkOptions();
// The talk options, then a command's own.
std::vector<Option> TalkOptionsWith(const std::vector<Option>& own);
// Those options taken from the line.
Checked<TalkRequest> TalkFrom(const Line& line);
// A request that starts with the talk options: make builds the rest of it from them.
template <typename Make>
auto WithTalk(const Line& line, Make make) -> decltype(make(TalkRequest{})) {
    Checked<TalkRequest> talk = TalkFrom(line);
    if (const auto* error = std::get_if<UsageError>(&talk))
        return *error;
    return make(std::move(std::get<TalkRequest>(talk)));
}

// What --port stands for: the name the conversation opens and the device that is.
struct Port {
    QString name;   // COM1..COM4, or the device path itself
    QString device; // the device path
    bool operator==(const Port&) const = default;
};
// argument: a device path, a /dev/serial/by-id name with or without the folder, or COM1..COM4
// (the window's mapping). A bare name that is not below the by-id folder but is below /dev is
// taken from there; one found in neither place is taken as a by-id name, whose open then fails
// with the window's explanation. Without a by-id folder (Windows) a bare name is the port's own.
Port ResolvePort(const QString& argument, const QMap<QString, QString>& startMap,
                 const QString& byIdFolder);

// A command's conversations with the unit, from start to end: Ctrl+C is heard from the moment it
// is made, so that a signal before the first conversation stops it too.
class UnitTalk {
public:
    UnitTalk(const TalkRequest& request, Context& context);
    ~UnitTalk();
    UnitTalk(const UnitTalk&) = delete;
    UnitTalk& operator=(const UnitTalk&) = delete;

    SignalWatcher& Signals() { return signals_; }
    // The simulated unit answers, not a real one.
    bool Simulated() const { return request_.session.simulate; }
    // The folder the conversations are recorded in: where the session records them unless the
    // line said --no-journal, and where what was done before is read from either way.
    static QString JournalFolder();
    // Opens the session on the port the line named, once the command has checked its files:
    // kDone, or the exit code of what kept it from opening, said on standard error.
    int Open();
    UnitSession& Session() { return *session_; }

    // The end of a conversation that did not complete, said on standard error; its exit code.
    int Unfinished(const SessionResult& result) const;
    // The same for the check that follows a programming: Ctrl+C there leaves the unit programmed
    // but not checked, and says so.
    int CheckUnfinished(const SessionResult& result) const;
    // The command's exit code, once a journal that could not be written has been said.
    int Finish(int code) const;

private:
    TalkRequest request_;
    Context& context_;
    SignalWatcher signals_;
    std::unique_ptr<Progress> progress_;
    std::unique_ptr<UnitSession> session_;
};

} // namespace cli
