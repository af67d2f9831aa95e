#pragma once

// What a run of the built program left: its exit code and both outputs.

#include <QByteArray>
#include <QProcess>
#include <QSignalSpy>

struct Result {
    int code = -1; // -2: it did not end normally
    QByteArray out;
    QByteArray err;
};

// Waits in the event loop, so that a unit the test plays meanwhile can answer; a program that
// does not end within timeoutMs is killed and says so in err.
inline Result Finish(QProcess& tool, int timeoutMs) {
    Result result;
    if (tool.state() != QProcess::NotRunning) {
        QSignalSpy finished(&tool, &QProcess::finished);
        if (!finished.wait(timeoutMs)) {
            tool.kill();
            tool.waitForFinished();
            result.err = "did not finish: " + tool.readAllStandardError();
            return result;
        }
    }
    result.code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -2;
    result.out = tool.readAllStandardOutput();
    result.err = tool.readAllStandardError();
    return result;
}
