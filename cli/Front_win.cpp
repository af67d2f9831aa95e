#include "cli/Front.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <string>

#include <windows.h>

namespace cli {

namespace {

// This program's own path, whatever the command line calls it.
QString OwnPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0)
            return {};
        if (n < buffer.size())
            return QDir::fromNativeSeparators(QString::fromWCharArray(buffer.data(), int(n)));
        buffer.resize(buffer.size() * 2);
    }
}

QString SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = n > 0 ? QString::fromWCharArray(text, int(n)).trimmed()
                            : QStringLiteral("error %1").arg(code);
    ::LocalFree(text);
    return message;
}

} // namespace

QStringList WindowProgramCandidates(const QString& exe) {
    return {QFileInfo(exe).absolutePath() + QStringLiteral("/dinsetup-window.exe")};
}

int StartWindowProgram(int argc, char** argv) {
    return RunWindowProgram(argc, argv);
}

namespace {

// Starts the window program with the command line commandLine makes of its path, with this
// program's standard handles, waits for it and returns its exit code; 1 after saying why it
// cannot start.
int StartAndWait(const std::function<std::wstring(const QString& program)>& commandLine) {
    const QString exe = OwnPath();
    QString tried = QStringLiteral("dinsetup-window.exe");
    QString error = QStringLiteral("its own path is unknown");
    if (!exe.isEmpty()) {
        for (const QString& candidate : WindowProgramCandidates(exe)) {
            tried = QDir::toNativeSeparators(candidate);
            const std::wstring program = tried.toStdWString();
            std::wstring line = commandLine(tried);
            // The window's own subsystem gives it no console. It gets this program's standard
            // handles, so that what it prints before its window opens (--help, --version, a bad
            // option) reaches the operator as on Linux, where it takes over this very process;
            // it keeps the environment and the working folder, so relative file names mean the
            // same to it.
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
            startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
            startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
            for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
                if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
                    ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
            PROCESS_INFORMATION process{};
            if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                 nullptr, &startup, &process)) {
                // As on Linux, where the window takes over this very process, the caller waits
                // for the window program and gets its exit code: a script sees 2 for a bad
                // option, and a console shows the help before its prompt comes back.
                ::CloseHandle(process.hThread);
                ::WaitForSingleObject(process.hProcess, INFINITE);
                DWORD exitCode = 1;
                const bool known = ::GetExitCodeProcess(process.hProcess, &exitCode) != 0;
                ::CloseHandle(process.hProcess);
                return known ? int(exitCode) : 1;
            }
            const DWORD code = ::GetLastError();
            error = SystemMessage(code);
            if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
                break;
        }
    }
    std::fprintf(stderr, "dinsetup: the window program %s cannot be started: %s\n",
                 qPrintable(tried), qPrintable(error));
    return 1;
}

// argument as the C runtime's parser of a command line gives it back: in quotes, a quote
// escaped by a backslash, and the backslashes before a quote (or the closing one) doubled.
std::wstring Quoted(const QString& argument) {
    std::wstring quoted = L"\"";
    int backslashes = 0;
    for (const wchar_t c : argument.toStdWString()) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(std::size_t(c == L'"' ? backslashes * 2 + 1 : backslashes), L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(std::size_t(backslashes * 2), L'\\');
    return quoted + L'"';
}

} // namespace

int RunWindowProgram(int, char**) {
    // The command line as the system gave it, the program's name included: the window names the
    // program as the operator called it (its usage, "see 'dinsetup.exe help'"), as on Linux, and
    // quoting and the characters outside the code page arrive as typed.
    return StartAndWait([](const QString&) { return std::wstring(::GetCommandLineW()); });
}

int RunWindowJob(const QStringList& arguments) {
    return StartAndWait([&](const QString& program) {
        std::wstring line = Quoted(program);
        for (const QString& argument : arguments)
            line += L' ' + Quoted(argument);
        return line;
    });
}

} // namespace cli
