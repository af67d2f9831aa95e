/*
 * Tests the serial component TComm against a fake device whose error fields make chosen steps fail
 * and whose records show what reached it. Rig joins the two and notes every receive event and
 * error. Most tests run an operation through Failure, which turns a thrown error into its text and
 * gives an empty string when nothing was thrown. Received bytes are announced through the event
 * loop, so tests of reception must call Deliver before looking at the records. Several tests close
 * and reopen the port to show that no earlier failure or event lingers.
 */
#include "support/CommFailure.h"
#include "support/FakeDevice.h"

#include "link/TComm.h"

#include <QTest>

#include <cerrno>
#include <functional>
#include <memory>

using comlink::ECommError;
using comlink::TComm;

namespace {

// A component over a fake device, with a record of its two events.
struct Rig {
    Rig() {
        auto owned = std::make_unique<FakeDevice>();
        // The plain pointer is taken before ownership moves into the component. It stays valid for
        // as long as comm holds the device, and lets tests set errors and read records from behind
        // the component.
        device = owned.get();
        comm = std::make_unique<TComm>(std::move(owned));
        // Both handlers capture this, so a Rig must not be moved or copied once built.
        comm->OnRxChar = [this](QObject* sender, int count) {
            QCOMPARE(sender, comm.get());
            // The count is recorded before the test's own handler runs, so an event is on record
            // even when that handler throws.
            counts.append(count);
            if (onRxChar)
                onRxChar(count);
        };
        comm->OnRxError = [this](const ECommError& error) { errors.append(error.Message()); };
    }

    FakeDevice* device;
    std::unique_ptr<TComm> comm;
    QList<int> counts;
    QStringList errors;
    std::function<void(int count)> onRxChar;
};

// Runs pending events without blocking. The second pass gives anything set off by the first a
// chance to arrive, so a test that expects silence does not look too early.
void Deliver() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestTComm : public QObject {
    Q_OBJECT
private slots:
    // The four error columns stand for the steps of opening: the device, its time-outs, its line
    // settings and its queues. Every row makes one step fail, and each step has a message of its
    // own. The trailing space is part of the text.
    void openFailures_data() {
        QTest::addColumn<int>("openError");
        QTest::addColumn<int>("timeoutsError");
        QTest::addColumn<int>("lineError");
        QTest::addColumn<int>("queueError");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such device")
            << ENOENT << 0 << 0 << 0 << "Error accessing specified device (Error: 2) ";
        // The number of this error is not the same on all systems, so the message is built from
        // the constant instead of being written out.
        QTest::newRow("held by another program")
            << EWOULDBLOCK << 0 << 0 << 0
            << QStringLiteral("Error accessing specified device (Error: %1) ").arg(EWOULDBLOCK);
        // This failure has no errno value and is reported as -1. The cast gives the value the
        // exact type of the column, which QTest insists on.
        QTest::newRow("not a character device")
            << int(comlink::SerialDevice::kNotCharDevice) << 0 << 0 << 0
            << "Invalid device handle, access denied (Error: -1) ";
        QTest::newRow("time-outs refused")
            << 0 << EIO << 0 << 0 << "Error updating CommTimeouts (Error: 5) ";
        QTest::newRow("line refused")
            << 0 << 0 << EINVAL << 0 << "Error updating DataControlBlock (Error: 22) ";
        QTest::newRow("queues refused")
            << 0 << 0 << 0 << ENOMEM << "Error initializing Read/Write Buffers (Error: 12) ";
    }
    void openFailures() {
        QFETCH(int, openError);
        QFETCH(int, timeoutsError);
        QFETCH(int, lineError);
        QFETCH(int, queueError);
        QFETCH(QString, message);
        Rig rig;
        rig.device->openError = openError;
        rig.device->timeoutsError = timeoutsError;
        rig.device->lineError = lineError;
        rig.device->queueError = queueError;

        QCOMPARE(Failure([&] { rig.comm->Open(); }), message);
        // A port that failed to open, or to be set up, is closed: the next try opens it anew.
        QVERIFY(!rig.comm->Enabled());
        QVERIFY(!rig.device->IsOpen());

        // The same rig is used again with its faults removed. Opening succeeds only if the failed
        // attempt left neither the component nor the device half open.
        rig.device->openError = rig.device->timeoutsError = 0;
        rig.device->lineError = rig.device->queueError = 0;
        QCOMPARE(Failure([&] { rig.comm->Open(); }), QString());
        QVERIFY(rig.comm->Enabled());
    }

    void deviceNameGoesThroughThePortMap_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("mapped") << "COM2"
                                << "/dev/ttyUSB0";
        QTest::newRow("not mapped") << "/dev/ttyACM3"
                                    << "/dev/ttyACM3";
    }
    // The map is applied to the path handed to the device, while DeviceName keeps what the caller
    // set: COM2 opens /dev/ttyUSB0 but is still called COM2. A name missing from the map is used
    // as the path itself.
    void deviceNameGoesThroughThePortMap() {
        QFETCH(QString, name);
        QFETCH(QString, path);
        Rig rig;
        rig.comm->SetPortMap({{"COM1", "/dev/ttyS0"}, {"COM2", "/dev/ttyUSB0"}});
        rig.comm->SetDeviceName(name);
        rig.comm->Open();
        QCOMPARE(rig.device->openedPath, path);
        QCOMPARE(rig.comm->DeviceName(), name);
    }

    void openPortRefusesOpenAndRename() {
        Rig rig;
        rig.comm->SetDeviceName("COM1");
        rig.comm->Open();
        const QString assigned = "Port already assigned (open) (Error: -1) ";
        QCOMPARE(Failure([&] { rig.comm->Open(); }), assigned);
        QCOMPARE(Failure([&] { rig.comm->SetDeviceName("COM2"); }), assigned);
        QCOMPARE(rig.comm->DeviceName(), QString("COM1"));
        // One open in total shows that the second attempt was refused before it reached the
        // device. The refused calls must also leave the name and the open port as they were.
        QCOMPARE(rig.device->opens, 1);
        QVERIFY(rig.comm->Enabled());

        rig.comm->Close();
        QCOMPARE(Failure([&] { rig.comm->SetDeviceName("COM2"); }), QString());
        QCOMPARE(rig.comm->DeviceName(), QString("COM2"));
    }

    void lineSettingsReachAnOpenDeviceAtOnce() {
        Rig rig;
        comlink::LineSettings line;
        line.baudRate = 1200;
        rig.comm->SetLine(line);
        QCOMPARE(rig.device->line.baudRate, 9600); // closed: waits for the open
        rig.comm->Open();
        // The settings made while the port was closed are applied by Open, here 1200 baud in place
        // of the 9600 the device started with.
        QCOMPARE(rig.device->line, line);

        line.parity = comlink::Parity::Mark;
        line.dataBits = 7;
        line.stopBits = comlink::StopBits::Two;
        rig.comm->SetLine(line);
        QCOMPARE(rig.device->line, line);

        // With the port open, a refusal by the device reaches the caller of SetLine directly, with
        // the same message as when opening fails at this step.
        rig.device->lineError = EINVAL;
        line.baudRate = 19200;
        QCOMPARE(Failure([&] { rig.comm->SetLine(line); }),
                 QString("Error updating DataControlBlock (Error: 22) "));
    }

    void closedPortRefuses_data() {
        QTest::addColumn<bool>("openedBefore");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("message");
        // Makes eight rows, four operations for each of two states, because a port that was open
        // once must refuse just as one that never was. Reading and writing report error 9, while
        // the DTR calls report -1 with a text of their own.
        for (const bool opened : {false, true}) {
            const char* when = opened ? "closed again" : "never opened";
            QTest::addRow("write, %s", when) << opened << "write"
                                             << "Write error (Error: 9) ";
            QTest::addRow("read, %s", when) << opened << "read"
                                            << "Read error (Error: 9) ";
            QTest::addRow("raise DTR, %s", when)
                << opened << "dtr+"
                << "Port not open, unable to complete operation (Error: -1) ";
            QTest::addRow("drop DTR, %s", when)
                << opened << "dtr-"
                << "Port not open, unable to complete operation (Error: -1) ";
        }
    }
    void closedPortRefuses() {
        QFETCH(bool, openedBefore);
        QFETCH(QString, operation);
        QFETCH(QString, message);
        Rig rig;
        if (openedBefore) {
            rig.comm->Open();
            rig.comm->Close();
        }
        char byte = 'x';
        const QString failure = Failure([&] {
            if (operation == "write")
                rig.comm->Write(&byte, 1);
            else if (operation == "read")
                rig.comm->Read(&byte, 1);
            else
                rig.comm->SetDTR(operation == "dtr+");
        });
        QCOMPARE(failure, message);
        // Nothing may reach the device. In the rows that open and close first, this also shows
        // that neither Open nor Close writes bytes or changes DTR by itself.
        QVERIFY(rig.device->written.isEmpty());
        QVERIFY(rig.device->dtr.isEmpty());
    }

    void dtrFollowsTheDevice() {
        Rig rig;
        rig.comm->Open();
        rig.comm->SetDTR(true);
        rig.comm->SetDTR(false);
        QCOMPARE(rig.device->dtr, QList<bool>({true, false}));
        // The device's own error number must come through to the caller, here under the message
        // for a failed DTR change.
        rig.device->dtrError = ENOTTY;
        QCOMPARE(Failure([&] { rig.comm->SetDTR(true); }),
                 QString("EscapeCommFunction failure (Error: 25) "));
    }

    void receivedBytesAreAnnouncedWithTheirCount() {
        Rig rig;
        rig.comm->Open();
        rig.device->Receive("abc");
        Deliver();
        // Three bytes arriving together give one event with the count 3, not three events.
        QCOMPARE(rig.counts, QList<int>({3}));
        QVERIFY(rig.errors.isEmpty());
    }

    void noEventAfterClose() {
        Rig rig;
        rig.comm->Open();
        rig.device->Receive("abc"); // its signal is on its way
        rig.comm->Close();
        Deliver();
        QVERIFY(rig.counts.isEmpty());

        // Once the port is open again, the event announces everything waiting.
        rig.comm->Open();
        rig.device->Receive("d");
        Deliver();
        // The three bytes from before the close were never read and are still waiting in the
        // device, so together with "d" the count is 4. A single entry shows that the earlier
        // signal did not turn up late.
        QCOMPARE(rig.counts, QList<int>({4}));
    }

    // Reception can fail in the device or in the handler that is called for new bytes. Both ways
    // must lead to one OnRxError call and then to silence until the port is reopened.
    void failureIsReportedOnceAndStopsReception_data() {
        QTest::addColumn<int>("deviceFailure");
        QTest::addColumn<QString>("thrown"); // by the handler: "comm", "other" or nothing
        QTest::addColumn<QString>("message");
        QTest::newRow("device failed") << EIO << QString() << "Read error (Error: 5) ";
        QTest::newRow("device gone") << ENXIO << QString() << "Read error (Error: 6) ";
        QTest::newRow("handler's read failed") << 0 << "comm"
                                               << "Read error (Error: 5) ";
        QTest::newRow("handler failed otherwise") << 0 << "other"
                                                  << "no memory (Error: -1) ";
    }
    void failureIsReportedOnceAndStopsReception() {
        QFETCH(int, deviceFailure);
        QFETCH(QString, thrown);
        QFETCH(QString, message);
        Rig rig;
        rig.onRxChar = [&](int) {
            if (thrown == "comm")
                throw ECommError("Read error", EIO);
            // An exception of another type is reported too: its own text becomes the message, with
            // -1 as the number.
            if (thrown == "other")
                throw std::runtime_error("no memory");
        };
        rig.comm->Open();
        // The failure is set before the bytes arrive, so that it is in place when their arrival is
        // handled.
        rig.device->failure = deviceFailure;
        rig.device->Receive("ab");
        Deliver(); // an exception leaving the handler would end the test here
        QCOMPARE(rig.errors, QStringList({message}));

        // The causes are removed before more bytes arrive. If nothing is heard now, it is because
        // reception has stopped, and not because the same failure struck again.
        rig.device->failure = 0;
        rig.onRxChar = nullptr;
        // Rows whose handler throws have already recorded an event, so the later checks compare
        // with this number instead of assuming zero.
        const int heard = int(rig.counts.size());
        rig.device->Receive("cd");
        Deliver();
        QCOMPARE(rig.errors.size(), 1);
        QCOMPARE(rig.counts.size(), heard);

        // Closing and opening again starts reception anew.
        rig.comm->Close();
        rig.comm->Open();
        rig.device->Receive("e");
        Deliver();
        QCOMPARE(rig.counts.size(), heard + 1);
        // No test handler reads, so all bytes are still waiting: two from "ab", two from "cd" and
        // one from "e" make 5.
        QCOMPARE(rig.counts.last(), 5);
        QCOMPARE(rig.errors.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestTComm)
#include "tst_tcomm.moc"
