/*
 * Runs the serial device and the unit above it against pseudo-terminals instead of hardware. A
 * test opens the slave side by path through Rig, then writes and reads on the master as the far
 * end, while a second slave descriptor shows the state in which the line was left. The tests
 * follow a port from opening and line settings through traffic, refused opens and time-outs to
 * closing and hang-up. Bytes and failures arrive through Qt events, so checks on them retry while
 * the event loop runs.
 */
#include "WaitGuard.h"
#include "support/CommFailure.h"

#include "link/DataCom.h"
#include "link/PosixSerialDevice.h"

#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

#include <cerrno>
#include <functional>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using comlink::ECommError;
using comlink::PosixSerialDevice;
using comlink::TComUnit;

namespace {

// A pseudo-terminal: the program opens its slave side by path like a serial port, the test plays
// the unit on the master side.
struct Pty {
    // The master is made non-blocking so that Drain can read until nothing is left without
    // hanging. If openpty fails, path stays empty.
    Pty() {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            path = QString::fromLocal8Bit(name);
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Pty() {
        CloseMaster();
        if (slave >= 0)
            ::close(slave);
    }
    void CloseMaster() {
        if (master >= 0)
            ::close(master);
        // Forgetting the number keeps the destructor from closing it a second time, when it might
        // already belong to another open file.
        master = -1;
    }
    // What the program has sent so far.
    QByteArray Drain() {
        char buffer[512];
        ssize_t n = 0;
        // Ends when read gives 0 or -1, which on the non-blocking master includes "nothing there
        // yet". Bytes are added to those of earlier calls, so a check that calls this repeatedly
        // sees the whole output grow.
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            sent.append(buffer, n);
        return sent;
    }
    // Asks through the slave descriptor the test already has, since a new open by path could be
    // turned away by the very flag it wants to read.
    bool Exclusive() const {
        int exclusive = 0;
        ::ioctl(slave, TIOCGEXCL, &exclusive);
        return exclusive != 0;
    }

    int master = -1;
    int slave = -1; // kept open by the test to look at the line as the program left it
    QString path;
    QByteArray sent;
};

struct Rig {
    // The unit takes ownership of the device; the raw pointer is kept so that tests can still look
    // at it and is valid only as long as the unit is. Because unit is declared last it is
    // destroyed first, before the pump and clock it was built with.
    Rig() {
        auto owned = std::make_unique<PosixSerialDevice>();
        device = owned.get();
        unit = std::make_unique<TComUnit>(std::move(owned), pump, clock);
    }
    void Open(const QString& path) { unit->OpenPort(path, 9600, 1, 8, 'N'); }

    comlink::MessagePump pump;
    comlink::TickClock clock;
    PosixSerialDevice* device;
    std::unique_ptr<TComUnit> unit;
};

QByteArray AllByteValues() {
    QByteArray bytes;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

} // namespace

// Lets Qt Test carry LineSettings in a data column and fetch it again. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(comlink::LineSettings)

class TestPosixSerial : public QObject {
    Q_OBJECT
private slots:
    void opensARawLineWhateverWasLeftOnIt() {
        Pty pty;
        QVERIFY(!pty.path.isEmpty());
        // What another program may have left: a cooked line with flow control of both kinds.
        termios left{};
        // Starts from the line's current settings, so that only the fields named below change.
        QCOMPARE(::tcgetattr(pty.slave, &left), 0);
        left.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP;
        left.c_oflag |= OPOST | ONLCR;
        left.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
        left.c_cflag |= CRTSCTS | HUPCL;
        left.c_cflag &= ~tcflag_t(CLOCAL);
        // With these values a read would block for the first byte and then wait up to half a
        // second for each further one.
        left.c_cc[VMIN] = 1;
        left.c_cc[VTIME] = 5;
        ::cfsetispeed(&left, B1200);
        ::cfsetospeed(&left, B1200);
        // Settings belong to the terminal and not to one descriptor, so the open by path below
        // finds them in place.
        QCOMPARE(::tcsetattr(pty.slave, TCSANOW, &left), 0);

        Rig rig;
        rig.Open(pty.path);
        QVERIFY(rig.unit->PortOpen());

        termios t{};
        QCOMPARE(::tcgetattr(pty.slave, &t), 0);
        struct Flag {
            const char* name;
            tcflag_t field;
            tcflag_t bits;
            bool set;
        };
        // One row for each bit with the state it must have after opening. All are off except
        // CLOCAL, which ignores the modem status lines, and CREAD, which enables the receiver; the
        // name is printed when a row fails.
        const Flag flags[] = {
            {"IXON", t.c_iflag, IXON, false},     {"IXOFF", t.c_iflag, IXOFF, false},
            {"IXANY", t.c_iflag, IXANY, false},   {"ICRNL", t.c_iflag, ICRNL, false},
            {"INLCR", t.c_iflag, INLCR, false},   {"ISTRIP", t.c_iflag, ISTRIP, false},
            {"OPOST", t.c_oflag, OPOST, false},   {"ICANON", t.c_lflag, ICANON, false},
            {"ECHO", t.c_lflag, ECHO, false},     {"ISIG", t.c_lflag, ISIG, false},
            {"IEXTEN", t.c_lflag, IEXTEN, false}, {"CRTSCTS", t.c_cflag, CRTSCTS, false},
            {"HUPCL", t.c_cflag, HUPCL, false},   {"PARENB", t.c_cflag, PARENB, false},
            {"CSTOPB", t.c_cflag, CSTOPB, false}, {"CLOCAL", t.c_cflag, CLOCAL, true},
            {"CREAD", t.c_cflag, CREAD, true},
        };
        for (const Flag& flag : flags)
            QVERIFY2(((flag.field & flag.bits) != 0) == flag.set, flag.name);
        // CSIZE masks a field of several bits, so it is compared as a whole and not tested like a
        // flag.
        QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(::cfgetospeed(&t), speed_t(B9600));
        QCOMPARE(::cfgetispeed(&t), speed_t(B9600));
        // With both at zero a read returns at once with whatever is there, even nothing.
        QCOMPARE(int(t.c_cc[VMIN]), 0);
        QCOMPARE(int(t.c_cc[VTIME]), 0);
    }

    // A pseudo-terminal keeps eight data bits without parity whatever it is told, so the line's
    // framing is checked on the settings handed to the system.
    void lineSettingsToTermios_data() {
        using comlink::Parity;
        using comlink::StopBits;
        QTest::addColumn<comlink::LineSettings>("line");
        QTest::addColumn<int>("error");
        QTest::addColumn<uint>("cflag"); // parity, size and stop bits
        QTest::addColumn<uint>("speed");
        const auto row = [](const char* name, const comlink::LineSettings& line, int error,
                            uint cflag,
                            uint speed) { QTest::newRow(name) << line << error << cflag << speed; };
        row("9600 8N1", {9600, 8, StopBits::One, Parity::None}, 0, CS8, B9600);
        row("odd", {9600, 8, StopBits::One, Parity::Odd}, 0, CS8 | PARENB | PARODD, B9600);
        row("even", {9600, 8, StopBits::One, Parity::Even}, 0, CS8 | PARENB, B9600);
        // CMSPAR makes the parity bit constant: 1 (mark) together with PARODD, 0 (space) without
        // it, as in the next row.
        row("mark", {9600, 8, StopBits::One, Parity::Mark}, 0, CS8 | PARENB | CMSPAR | PARODD,
            B9600);
        row("space", {9600, 8, StopBits::One, Parity::Space}, 0, CS8 | PARENB | CMSPAR, B9600);
        row("7E2", {19200, 7, StopBits::Two, Parity::Even}, 0, CS7 | PARENB | CSTOPB, B19200);
        row("6 bits", {110, 6, StopBits::One, Parity::None}, 0, CS6, B110);
        // termios has no flag for one and a half stop bits. CSTOPB stands for it here, as it does
        // for two stop bits in the 7E2 row.
        row("5 bits, one and a half", {115200, 5, StopBits::OneAndHalf, Parity::None}, 0,
            CS5 | CSTOPB, B115200);
        row("14400 has no termios speed", {14400, 8, StopBits::One, Parity::None}, EINVAL, 0, 0);
        row("nine data bits", {9600, 9, StopBits::One, Parity::None}, EINVAL, 0, 0);
    }
    void lineSettingsToTermios() {
        QFETCH(comlink::LineSettings, line);
        QFETCH(int, error);
        QFETCH(uint, cflag);
        QFETCH(uint, speed);
        termios t{};
        // Starts with the wrong bits set, so the conversion has to clear as well as set. For 9600
        // 8N1, parity, CSTOPB and CS5 must give way to plain CS8.
        t.c_cflag = PARENB | PARODD | CMSPAR | CSTOPB | CS5 | CRTSCTS | HUPCL;
        t.c_iflag = IXON | IXOFF | INPCK;
        QCOMPARE(PosixSerialDevice::LineToTermios(line, t), error);
        // After an error the zeros in the cflag and speed columns are only fillers and are not
        // compared.
        if (error != 0)
            return;
        QCOMPARE(uint(t.c_cflag & (PARENB | PARODD | CMSPAR | CSIZE | CSTOPB)), cflag);
        QCOMPARE(uint(t.c_cflag & (CRTSCTS | HUPCL)), 0u);
        QCOMPARE(uint(t.c_cflag & (CLOCAL | CREAD)), uint(CLOCAL | CREAD));
        QCOMPARE(uint(t.c_iflag & (IXON | IXOFF | INPCK)), 0u);
        QCOMPARE(uint(::cfgetospeed(&t)), speed);
        QCOMPARE(uint(::cfgetispeed(&t)), speed);
    }

    void bytesBothWays() {
        Pty pty;
        Rig rig;
        rig.Open(pty.path);
        const QByteArray all = AllByteValues(); // 0x11 and 0x13 among them

        QCOMPARE(::write(pty.master, all.constData(), size_t(all.size())), ssize_t(all.size()));
        // The retry runs the event loop, which is what lets the arriving bytes be read and
        // counted.
        QTRY_COMPARE(int(rig.unit->RxCount), 256);
        QByteArray received;
        while (rig.unit->RxCount > 0)
            received.append(char(rig.unit->GetByte()));
        QCOMPARE(received, all);

        for (const char byte : all)
            rig.unit->SendByte(std::uint8_t(byte));
        // Drain is called anew on each retry and adds to pty.sent, which the next line compares
        // byte for byte.
        QTRY_COMPARE(pty.Drain().size(), all.size());
        QCOMPARE(pty.sent, all);
    }

    void sendByteWritesNothingOnceTheProgramEnds() {
        Pty pty;
        Rig rig;
        rig.Open(pty.path);
        rig.pump.Terminate();
        rig.unit->SendByte('A');
        // SendByte has dropped its 'A' without an error. This mark goes directly to Comm1, which
        // still writes; as bytes keep their order, an 'A' that had been sent would arrive ahead of
        // the 'Z'.
        const char mark = 'Z';
        QCOMPARE(rig.unit->Comm1.Write(&mark, 1), 1);
        QTRY_VERIFY(!pty.Drain().isEmpty());
        QCOMPARE(pty.sent, QByteArray("Z"));
    }

    void writeTimeOutIsNotAnError() {
        Pty pty;
        Rig rig;
        rig.Open(pty.path);
        // Output suspended, as by an XOFF: the line takes nothing.
        QCOMPARE(::tcflow(pty.slave, TCOOFF), 0);
        // The same time-out shows differently at two levels: SendByte passes over it without an
        // exception, while Comm1.Write below reports -1.
        QCOMPARE(Failure([&] { rig.unit->SendByte('x'); }), QString());
        const char byte = 'y';
        QCOMPARE(rig.unit->Comm1.Write(&byte, 1), -1);

        QCOMPARE(::tcflow(pty.slave, TCOON), 0);
        QCOMPARE(rig.unit->Comm1.Write(&byte, 1), 1);
        QTRY_VERIFY(!pty.Drain().isEmpty());
        // A single 'y': neither the 'x' nor the first 'y' was kept back and sent once output
        // resumed.
        QCOMPARE(pty.sent, QByteArray("y"));
    }

    void openFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such device") << "/dev/no-such-tty"
                                        << "Error accessing specified device (Error: 2) ";
        // This text is no path. The test replaces it with the name of a temporary file, which
        // exists only while the test runs.
        QTest::newRow("regular file") << "regular file"
                                      << "Invalid device handle, access denied (Error: -1) ";
        QTest::newRow("character device that is no tty")
            << "/dev/null"
            << "Error accessing specified device (Error: 25) ";
    }
    void openFailures() {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QTemporaryFile file;
        if (path == "regular file") {
            QVERIFY(file.open());
            path = file.fileName();
        }
        Rig rig;
        QCOMPARE(Failure([&] { rig.Open(path); }), message);
        QVERIFY(!rig.unit->PortOpen());
        // A failed open must also let go of the descriptor, even where the path itself could be
        // opened, as with /dev/null.
        QVERIFY(!rig.device->IsOpen());
    }

    void aHeldPortIsNotShared() {
        Pty pty;
        Rig first;
        first.Open(pty.path);
        QVERIFY(pty.Exclusive());

        Rig second;
        const QString failure = Failure([&] { second.Open(pty.path); });
        // TIOCEXCL turns away other users; the lock also turns away root, whom TIOCEXCL lets in.
        QVERIFY2(failure == "Error accessing specified device (Error: 16) " ||
                     failure == "Error accessing specified device (Error: 11) ",
                 qPrintable(failure));
        QVERIFY(!second.unit->PortOpen());
        QVERIFY(first.unit->PortOpen());
        // The refused open must not clear the exclusive mode on its way out, since the flag
        // belongs to the terminal and so to the first user.
        QVERIFY(pty.Exclusive());

        first.unit->ClosePort();
        // The test's own slave descriptor keeps the terminal alive, so the flag would outlast the
        // close if ClosePort did not clear it.
        QVERIFY(!pty.Exclusive());
        second.Open(pty.path);
        QVERIFY(second.unit->PortOpen());
    }

    void aPortLockedByAnotherProgramIsNotTouched() {
        Pty pty;
        // flock locks belong to an open file description, so this separate open conflicts with the
        // program's just as one in another process would. O_NOCTTY keeps the terminal from
        // becoming the test's controlling terminal.
        const int other = ::open(pty.path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);

        Rig rig;
        QCOMPARE(Failure([&] { rig.Open(pty.path); }),
                 QString("Error accessing specified device (Error: %1) ").arg(EWOULDBLOCK));
        QVERIFY(!rig.unit->PortOpen());
        QVERIFY(!pty.Exclusive()); // the holder's port is left as it was

        ::close(other);
        // Closing the only descriptor of that open released its lock, so the same rig can now take
        // the port.
        rig.Open(pty.path);
        QVERIFY(rig.unit->PortOpen());
    }

    void dtr_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("message");
        QTest::newRow("closed port")
            << false << "Port not open, unable to complete operation (Error: -1) ";
        // Pseudo-terminals have no modem lines.
        QTest::newRow("pseudo-terminal") << true << "EscapeCommFunction failure (Error: 25) ";
    }
    void dtr() {
        QFETCH(bool, open);
        QFETCH(QString, message);
        Pty pty;
        Rig rig;
        if (open)
            rig.Open(pty.path);
        // Raising and dropping must fail alike. Error 25 is ENOTTY, the system's answer to a
        // request the terminal does not support; -1 marks a port that is not open.
        QCOMPARE(Failure([&] { rig.unit->SetDTR(true); }), message);
        QCOMPARE(Failure([&] { rig.unit->SetDTR(false); }), message);
    }

    void writeToAClosedPort() {
        Pty pty;
        Rig rig;
        // Error 9 is EBADF. A port never opened and one closed again must give the same message,
        // and the last check shows that neither attempt reached the line.
        QCOMPARE(Failure([&] { rig.unit->SendByte('1'); }), QString("Write error (Error: 9) "));
        rig.Open(pty.path);
        rig.unit->ClosePort();
        QCOMPARE(Failure([&] { rig.unit->SendByte('1'); }), QString("Write error (Error: 9) "));
        QVERIFY(pty.Drain().isEmpty());
    }

    void hangUpIsReportedOnceAndNothingSpins() {
        Pty pty;
        Rig rig;
        // Connected before the port opens, so that no report or readable event can be missed.
        QSignalSpy failed(rig.unit.get(), &TComUnit::LineFailed);
        int readable = 0;
        QObject::connect(rig.device, &comlink::SerialDevice::Readable, [&] { ++readable; });
        rig.Open(pty.path);

        pty.CloseMaster(); // the far end is gone, as when a USB adapter is pulled out
        QTRY_COMPARE(failed.count(), 1);
        // Error 5 is EIO. The failure comes as a signal out of the event loop, as no call of the
        // test's is under way that could throw it.
        QCOMPARE(failed.at(0).at(0).toString(), QString("Read error (Error: 5) "));

        // The dead descriptor is let go at once: while it stayed open, the system would keep the
        // name of an adapter that is plugged back in. Nothing watches the line any more.
        QCOMPARE(rig.device->Fd(), -1);
        QVERIFY(!rig.unit->PortOpen());
        QVERIFY(rig.unit->Comm1.LineFailed());
        const int before = readable;
        // A hung-up descriptor stays ready for reading, so a watcher left on it would fire in each
        // of these rounds and raise the count.
        for (int i = 0; i < 20; ++i)
            rig.pump.ProcessMessages();
        QCOMPARE(readable, before);
        QCOMPARE(failed.count(), 1);

        // Closing after the failure has already closed the port must be accepted and change
        // nothing.
        rig.unit->ClosePort();
        QVERIFY(!rig.unit->PortOpen());
    }
};

QTEST_GUILESS_MAIN(TestPosixSerial)
#include "tst_posixserial.moc"
