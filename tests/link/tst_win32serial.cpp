// The Win32 serial device: the line settings it asks Windows for, and (run by com-port-test under
// wine) a whole read conversation over COM1, which wine maps to a pseudo-terminal with a unit on
// its far side. The DTR changes come from the log the library preloaded into wine keeps.

#include "link/Conversation.h"
#include "link/PortLocks.h"
#include "link/TComUnit.h"
#include "link/TComm.h"
#include "link/Win32SerialDevice.h"

#include "WaitGuard.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Where com-port-test has the DTR changes written; empty when the test runs without a unit.
QString DtrLog() {
    const QString unixPath = qEnvironmentVariable("DINSETUP_DTR_LOG");
    // Wine's drive Z: is the Linux root.
    return unixPath.isEmpty() ? QString() : QStringLiteral("Z:") + unixPath;
}

struct DtrChange {
    double seconds = 0;
    bool raised = false;
};

QList<DtrChange> DtrChanges() {
    QList<DtrChange> changes;
    QFile file(DtrLog());
    if (!file.open(QIODevice::ReadOnly))
        return changes;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2)
            changes.append({fields[0].toDouble(), fields[1] == "+"});
    }
    return changes;
}

QString Failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const comlink::ECommError& e) {
        return e.Message();
    }
    return QString();
}

} // namespace

class TestWin32Serial : public QObject {
    Q_OBJECT

private slots:
    void lineSettings_data();
    void lineSettings();
    void deviceNames_data();
    void deviceNames();
    void readOverComPort();
    void openFailureHints_data();
    void openFailureHints();
    void openFailures_data();
    void openFailures();
    void unitPulledOut();
};

void TestWin32Serial::lineSettings_data() {
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("byteSize");
    QTest::addColumn<int>("dcbStopBits");
    QTest::addColumn<int>("dcbParity");

    using comlink::Parity;
    using comlink::StopBits;
    QTest::newRow("9600 8N1") << 9600 << 8 << int(StopBits::One) << int(Parity::None) << 0 << 8
                              << int(ONESTOPBIT) << int(NOPARITY);
    QTest::newRow("7E2") << 19200 << 7 << int(StopBits::Two) << int(Parity::Even) << 0 << 7
                         << int(TWOSTOPBITS) << int(EVENPARITY);
    QTest::newRow("5 bits, two stop bits go as one and a half")
        << 1200 << 5 << int(StopBits::Two) << int(Parity::Mark) << 0 << 5 << int(ONE5STOPBITS)
        << int(MARKPARITY);
    QTest::newRow("odd, space") << 4800 << 6 << int(StopBits::OneAndHalf) << int(Parity::Space) << 0
                                << 6 << int(ONE5STOPBITS) << int(SPACEPARITY);
    QTest::newRow("four data bits") << 9600 << 4 << int(StopBits::One) << int(Parity::None)
                                    << int(ERROR_INVALID_PARAMETER) << 0 << 0 << 0;
    QTest::newRow("no speed") << 0 << 8 << int(StopBits::One) << int(Parity::None)
                              << int(ERROR_INVALID_PARAMETER) << 0 << 0 << 0;
}

// Whatever the last program left in the port's settings, the line is raw: no flow control of
// either kind, no byte replaced or dropped, no error that stops it, and DTR as the link left it.
void TestWin32Serial::lineSettings() {
    QFETCH(int, baudRate);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QFETCH(int, error);
    QFETCH(int, byteSize);
    QFETCH(int, dcbStopBits);
    QFETCH(int, dcbParity);

    comlink::LineSettings line;
    line.baudRate = baudRate;
    line.dataBits = dataBits;
    line.stopBits = comlink::StopBits(stopBits);
    line.parity = comlink::Parity(parity);
    for (const bool dtr : {true, false}) {
        // Every flag set the wrong way, as another program could have left them.
        DCB dcb;
        memset(&dcb, 0xFF, sizeof(dcb));
        QCOMPARE(comlink::Win32SerialDevice::LineToDcb(line, dtr, dcb), error);
        if (error != 0)
            return;
        QCOMPARE(int(dcb.BaudRate), baudRate);
        QCOMPARE(int(dcb.ByteSize), byteSize);
        QCOMPARE(int(dcb.StopBits), dcbStopBits);
        QCOMPARE(int(dcb.Parity), dcbParity);
        QCOMPARE(dcb.fParity != 0, comlink::Parity(parity) != comlink::Parity::None);
        QCOMPARE(int(dcb.fBinary), 1);
        QCOMPARE(int(dcb.fOutxCtsFlow), 0);
        QCOMPARE(int(dcb.fOutxDsrFlow), 0);
        QCOMPARE(int(dcb.fDsrSensitivity), 0);
        QCOMPARE(int(dcb.fOutX), 0);
        QCOMPARE(int(dcb.fInX), 0);
        QCOMPARE(int(dcb.fErrorChar), 0);
        QCOMPARE(int(dcb.fNull), 0);
        QCOMPARE(int(dcb.fAbortOnError), 0);
        QCOMPARE(int(dcb.fDtrControl), dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE);
        QCOMPARE(int(dcb.fRtsControl), RTS_CONTROL_ENABLE);
    }
}

void TestWin32Serial::deviceNames_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("device");

    QTest::newRow("COM name") << "COM3"
                              << "\\\\.\\COM3";
    QTest::newRow("above COM9") << "COM12"
                                << "\\\\.\\COM12";
    QTest::newRow("device namespace already") << "\\\\.\\COM4"
                                              << "\\\\.\\COM4";
    QTest::newRow("forward slashes") << "//./COM5"
                                     << "\\\\.\\COM5";
    QTest::newRow("a file path stays one") << "C:/setup/port"
                                           << "C:\\setup\\port";
}

void TestWin32Serial::deviceNames() {
    QFETCH(QString, path);
    QFETCH(QString, device);
    QCOMPARE(comlink::Win32SerialDevice::DeviceName(path), device);
}

// A read at the real speed: DTR raised for 2 s holds the unit in reset, it says what it is when
// DTR drops, answers "1" with its memory, and DTR is raised again at the end.
void TestWin32Serial::readOverComPort() {
    if (DtrLog().isEmpty() || qEnvironmentVariableIsSet("DINSETUP_UNIT_VANISH"))
        QSKIP("needs the unit behind COM1 that com-port-test provides");

    comlink::TickClock clock;
    comlink::MessagePump pump;
    comlink::TComUnit com(std::make_unique<comlink::Win32SerialDevice>(), pump, clock);
    WaitGuard guard(pump, 30000);
    comlink::ReadConversation read(com, QStringLiteral("COM1"));
    QSignalSpy unitText(&read, &comlink::Conversation::unitText);
    QSignalSpy ended(&read, &comlink::Conversation::ended);

    QCOMPARE(read.run(), comlink::Ending::Complete);
    QVERIFY(!guard.fired);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][1].toString(), QString());
    QCOMPARE(unitText.size(), 1);
    QCOMPARE(unitText[0][0].toString().trimmed(), QStringLiteral("DIN radiomodem WINE"));
    setup::SetupImageBytes expected{};
    for (int i = 0; i < 128; ++i)
        expected[std::size_t(i)] = std::uint8_t(i * 3 + 1);
    QCOMPARE(read.image(), expected);

    const QList<DtrChange> changes = DtrChanges();
    QString pattern;
    for (const DtrChange& change : changes)
        pattern += change.raised ? QLatin1Char('+') : QLatin1Char('-');
    QCOMPARE(pattern, QStringLiteral("+-+"));
    const double pulse = changes[1].seconds - changes[0].seconds;
    // The unit needs the whole 2 s in reset; far longer would be a wait of the wrong kind. The
    // program's clock and the helper's timestamps are read in different processes, so they may
    // disagree by a few milliseconds.
    QVERIFY2(pulse >= 1.95 && pulse < 4.0, qPrintable(QString::number(pulse)));
    com.ClosePort();
}

void TestWin32Serial::openFailureHints_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("commandLine"); // told by dinsetup's commands, not the window

    const QString held =
        "Enhed: COM3\nPorten bruges af et andet program. Luk det program, og prøv igen.";
    const QString notSerial = "Enhed: COM3\nEnheden er ikke en seriel port. Vælg en anden enhed i "
                              "menuen \"COMport\".";
    QTest::newRow("access denied") << int(ERROR_ACCESS_DENIED) << "COM3" << held << false;
    QTest::newRow("sharing violation, device namespace")
        << int(ERROR_SHARING_VIOLATION) << "\\\\.\\COM3" << held << false;
    QTest::newRow("not there") << int(ERROR_FILE_NOT_FOUND) << "COM12"
                               << "Enhed: COM12\nCOM12 findes ikke. Er adapteren sat i? "
                                  "Enhedshåndtering (under \"Porte (COM og LPT)\") og "
                                  "menuen \"COMport\" viser de COM-porte, der findes nu."
                               << false;
    QTest::newRow("not there, command line")
        << int(ERROR_FILE_NOT_FOUND) << "COM12"
        << "Enhed: COM12\nCOM12 findes ikke. Er adapteren sat i? "
           "Enhedshåndtering (under \"Porte (COM og LPT)\") og "
           "\"dinsetup ports\" viser de COM-porte, der findes nu."
        << true;
    QTest::newRow("invalid name") << int(ERROR_INVALID_NAME) << "COM3" << notSerial << false;
    QTest::newRow("invalid name, command line")
        << int(ERROR_INVALID_NAME) << "COM3"
        << "Enhed: COM3\nEnheden er ikke en seriel port. Vælg en anden enhed; \"dinsetup "
           "ports\" viser de serielle porte."
        << true;
    QTest::newRow("no comm calls") << int(ERROR_INVALID_FUNCTION) << "COM3" << notSerial << false;
    QTest::newRow("nothing to say") << int(ERROR_GEN_FAILURE) << "COM3" << QString() << false;
}

// What the operator is told to do, by Windows' own codes; the port by its COM name.
void TestWin32Serial::openFailureHints() {
    QFETCH(int, code);
    QFETCH(QString, path);
    QFETCH(QString, hint);
    QFETCH(bool, commandLine);
    QCOMPARE(comlink::OpenFailureHint(code, path, QString(), QString(),
                                      commandLine ? comlink::PortListing::PortsCommand
                                                  : comlink::PortListing::Menu),
             hint);
}

void TestWin32Serial::openFailures_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("holdFirst");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("hint");

    QTest::newRow("no such port") << "COM9" << false
                                  << "Error accessing specified device (Error: 2) "
                                  << "Enhed: COM9\nCOM9 findes ikke. Er adapteren sat i? "
                                     "Enhedshåndtering (under \"Porte (COM og LPT)\") og "
                                     "menuen \"COMport\" viser de COM-porte, der findes nu.";
    QTest::newRow("held by another program")
        << "COM1" << true << "Error accessing specified device (Error: 5) "
        << "Enhed: COM1\nPorten bruges af et andet program. Luk det program, og prøv igen.";
}

void TestWin32Serial::openFailures() {
    QFETCH(QString, port);
    QFETCH(bool, holdFirst);
    QFETCH(QString, message);
    QFETCH(QString, hint);
    if (DtrLog().isEmpty())
        QSKIP("needs the unit behind COM1 that com-port-test provides");

    comlink::Win32SerialDevice other;
    if (holdFirst)
        QCOMPARE(other.Open(port), 0);
    comlink::TComm comm(std::make_unique<comlink::Win32SerialDevice>());
    comm.SetDeviceName(port);
    QString devicePath;
    int code = 0;
    try {
        comm.Open();
    } catch (const comlink::ECommError& e) {
        QCOMPARE(e.Message(), message);
        devicePath = e.DevicePath();
        code = e.Code();
    }
    QVERIFY(!comm.Enabled());
    QCOMPARE(comlink::OpenFailureHint(code, devicePath), hint);
    // The holder keeps its port, and the port opens once it lets go.
    if (holdFirst) {
        QVERIFY(other.IsOpen());
        other.Close();
        QCOMPARE(Failure([&] { comm.Open(); }), QString());
        QVERIFY(comm.Enabled());
        comm.Close();
    }
}

// The unit vanishes when it is asked for its memory, as a pulled adapter does: the link reports
// the failed line once, closes the port, and the conversation ends as one whose line was lost.
void TestWin32Serial::unitPulledOut() {
    if (DtrLog().isEmpty() || !qEnvironmentVariableIsSet("DINSETUP_UNIT_VANISH"))
        QSKIP("needs the vanishing unit that com-port-test provides with DINSETUP_UNIT_VANISH");

    comlink::TickClock clock;
    comlink::MessagePump pump;
    comlink::TComUnit com(std::make_unique<comlink::Win32SerialDevice>(), pump, clock);
    WaitGuard guard(pump, 30000);
    QSignalSpy lineFailed(&com, &comlink::TComUnit::lineFailed);
    comlink::ReadConversation read(com, QStringLiteral("COM1"));
    QSignalSpy ended(&read, &comlink::Conversation::ended);

    QCOMPARE(read.run(), comlink::Ending::LineLost);
    QVERIFY(!guard.fired);
    QCOMPARE(lineFailed.size(), 1);
    const QString message = lineFailed[0][0].toString();
    QVERIFY2(message.startsWith(QStringLiteral("Read error (Error: ")), qPrintable(message));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][1].toString(), message);
    QVERIFY(!com.PortOpen());
    QVERIFY(!read.recordImage());
}

QTEST_GUILESS_MAIN(TestWin32Serial)
#include "tst_win32serial.moc"
