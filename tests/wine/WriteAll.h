#pragma once

// For the Linux-side helpers of the Windows tests, built with the host's compiler.

#include <cerrno>
#include <string>

#include <unistd.h>

// Writes all of bytes to fd, through short writes and interruptions; false on an error or a
// closed other end.
inline bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}
