#pragma once

namespace comlink {

// What a process's exit code says, for the commands and the window alike.
enum ExitCode : int {
    kDone = 0,
    kDifferent = 1, // check, diff, pairs, identify, commission or replace found differences
    kUsage = 2,     // the command line cannot be taken
    kPortError = 3, // the port could not be opened, or the line failed
    kFileError = 4, // a setup file could not be read or written
    kTimedOut = 5,  // the unit sent nothing for the time --timeout gave
    kNotDone = 6,   // commission: a unit it was to do was skipped or not reached; replace: stopped
    kAborted = 130, // Ctrl+C (SIGINT); another signal gives 128 + its number
};

// The exit code of a process that a signal stopped: kAborted for Ctrl+C (SIGINT, 2 on every
// platform), 128 + its number for another (SIGTERM, SIGHUP). 0 stands for Ctrl+C as well: a stop
// that was asked for without a signal number.
constexpr int SignalExitCode(int signalNumber) {
    return signalNumber == 2 || signalNumber == 0 ? kAborted : 128 + signalNumber;
}

} // namespace comlink
