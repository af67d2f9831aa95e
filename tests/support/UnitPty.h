#pragma once

#include <QString>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

// Opens the pseudo-terminal a test's unit sits behind: master is the unit's side, read without
// blocking; slave keeps the line up while the program is away. Neither side is inherited by a
// program the test starts, so the program holds the line only while its port is open, and closing
// the master here still hangs the line up. Returns the path the program opens, empty on failure.
inline QString OpenUnitPty(int& master, int& slave) {
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return {};
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    return QString::fromLocal8Bit(name);
}
