#include "PosixSerialDevice.h"

#include "PortLocks.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace comlink {

namespace {

bool SpeedFor(int baudRate, speed_t& speed) {
    switch (baudRate) {
    case 110:
        speed = B110;
        return true;
    case 300:
        speed = B300;
        return true;
    case 600:
        speed = B600;
        return true;
    case 1200:
        speed = B1200;
        return true;
    case 2400:
        speed = B2400;
        return true;
    case 4800:
        speed = B4800;
        return true;
    case 9600:
        speed = B9600;
        return true;
    case 19200:
        speed = B19200;
        return true;
    case 38400:
        speed = B38400;
        return true;
    case 57600:
        speed = B57600;
        return true;
    case 115200:
        speed = B115200;
        return true;
    }
    return false;
}

} // namespace

PosixSerialDevice::PosixSerialDevice(QObject* parent) : SerialDevice(parent) {}

PosixSerialDevice::~PosixSerialDevice() {
    Close();
}

int PosixSerialDevice::Open(const QString& path) {
    if (fd_ >= 0)
        return EBUSY;
    // No controlling tty: a modem hang-up must not send the program SIGHUP.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (!S_ISCHR(info.st_mode)) {
        ::close(fd);
        return kNotCharDevice;
    }
    // Programs that share ports by UUCP lock files see this one's, and it sees theirs. A port
    // whose lock file names a live program counts as held (EAGAIN).
    QString lockFile;
    if (const int error = PortLocks::Take(path, lockFile); error != 0) {
        ::close(fd);
        return error;
    }
    // The lock comes before TIOCEXCL: the exclusive flag belongs to the tty, so setting it and
    // then giving up would leave it on the port of the program that holds it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        PortLocks::Release(lockFile);
        return error;
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int error = errno;
        ::close(fd);
        PortLocks::Release(lockFile);
        return error;
    }

    fd_ = fd;
    lockFile_ = lockFile;
    held_ = -1;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SerialDevice::Readable);
    return 0;
}

void PosixSerialDevice::Close() {
    if (fd_ < 0)
        return;
    if (notifier_ != nullptr) {
        // Close may run inside a handler that the notifier's own signal started.
        notifier_->setEnabled(false);
        notifier_->disconnect(this);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_); // also releases the lock
    fd_ = -1;
    held_ = -1;
    PortLocks::Release(lockFile_);
    lockFile_.clear();
}

int PosixSerialDevice::Fail(int error) {
    if (notifier_ != nullptr)
        notifier_->setEnabled(false);
    return -error;
}

int PosixSerialDevice::SetTimeouts() {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        return errno;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0)
        return errno;
    return 0;
}

int PosixSerialDevice::LineToTermios(const LineSettings& line, termios& t) {
    speed_t speed = B9600;
    if (!SpeedFor(line.baudRate, speed))
        return EINVAL;
    tcflag_t size = CS8;
    switch (line.dataBits) {
    case 5:
        size = CS5;
        break;
    case 6:
        size = CS6;
        break;
    case 7:
        size = CS7;
        break;
    case 8:
        size = CS8;
        break;
    default:
        return EINVAL;
    }
    tcflag_t parity = 0;
    switch (line.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        parity = PARENB | PARODD;
        break;
    case Parity::Even:
        parity = PARENB;
        break;
    case Parity::Mark:
        parity = PARENB | CMSPAR | PARODD;
        break;
    case Parity::Space:
        parity = PARENB | CMSPAR;
        break;
    }

    // A port keeps whatever the last program left on it, so every flag that matters is set here:
    // a default tty would swallow 0x11 and 0x13 as XON/XOFF, translate CR and LF, echo, and drop
    // the modem lines when it is closed.
    ::cfmakeraw(&t);
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | ISTRIP | INLCR | IGNCR |
                           ICRNL | IGNBRK | BRKINT);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= size | parity | CLOCAL | CREAD;
    if (line.stopBits != StopBits::One)
        t.c_cflag |= CSTOPB; // with five data bits the line sends one and a half
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0)
        return EINVAL;
    return 0;
}

int PosixSerialDevice::ApplyLine(const LineSettings& line) {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        return errno;
    if (const int error = LineToTermios(line, t); error != 0)
        return error;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0)
        return errno;
    return 0;
}

int PosixSerialDevice::SetQueueSizes(int, int) {
    // Linux serial drivers have queues of a fixed size; there is nothing to ask for.
    return 0;
}

int PosixSerialDevice::SetDtr(bool raised) {
    if (fd_ < 0)
        return EBADF;
    int bits = TIOCM_DTR;
    if (::ioctl(fd_, raised ? TIOCMBIS : TIOCMBIC, &bits) != 0)
        return errno;
    return 0;
}

int PosixSerialDevice::BytesWaiting() {
    if (fd_ < 0)
        return -EBADF;
    int waiting = 0;
    if (::ioctl(fd_, FIONREAD, &waiting) != 0)
        return Fail(errno);
    if (held_ >= 0)
        ++waiting;
    if (waiting > 0)
        return waiting;

    // Readable with nothing to read: a hung-up line (an unplugged USB adapter, a closed pty
    // master) stays readable for good. That is a failure, not an empty queue.
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0)
        return errno == EINTR ? 0 : Fail(errno);
    if (ready == 0)
        return 0;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return Fail(EIO);
    if ((p.revents & POLLIN) == 0)
        return 0;
    unsigned char byte = 0;
    const ssize_t got = ::read(fd_, &byte, 1);
    if (got == 1) {
        held_ = byte; // arrived since FIONREAD looked
        return 1;
    }
    if (got == 0)
        return Fail(EIO);
    return (errno == EAGAIN || errno == EINTR) ? 0 : Fail(errno);
}

int PosixSerialDevice::Read(char* buffer, int n) {
    if (fd_ < 0)
        return -EBADF;
    if (n <= 0)
        return 0;
    int done = 0;
    if (held_ >= 0) {
        buffer[done++] = static_cast<char>(held_);
        held_ = -1;
    }
    while (done < n) {
        const ssize_t got = ::read(fd_, buffer + done, size_t(n - done));
        if (got > 0) {
            done += int(got);
            break;
        }
        if (got == 0 || errno == EAGAIN)
            break;
        if (errno == EINTR)
            continue;
        if (done > 0)
            break; // the failure shows at the next read
        return Fail(errno);
    }
    return done;
}

SerialDevice::WriteResult PosixSerialDevice::Write(const char* buffer, int n, int timeoutMs) {
    if (fd_ < 0)
        return {0, EBADF};
    const QDeadlineTimer deadline(timeoutMs);
    int done = 0;
    while (done < n) {
        const ssize_t put = ::write(fd_, buffer + done, size_t(n - done));
        if (put > 0) {
            done += int(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN)
            return {done, errno};
        // The driver's queue is full: wait until it takes more, or the time runs out.
        for (;;) {
            const qint64 left = deadline.remainingTime();
            if (left == 0)
                return {-1, 0};
            pollfd p{fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, left < 0 ? -1 : int(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0)
                return {done, errno};
            if (ready == 0)
                return {-1, 0};
            break;
        }
    }
    return {done, 0};
}

} // namespace comlink
