#include "link/SerialPorts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The by-id links are looked up in a folder of the test's own, with plain files standing in for
// the devices, laid out as udev lays out /dev and /dev/serial/by-id.
class TestSerialPorts : public QObject {
    Q_OBJECT

    QTemporaryDir dev;

    QString Dev(const QString& name) const { return dev.filePath(name); }
    QString ById() const { return Dev(QStringLiteral("serial/by-id")); }

private slots:
    void initTestCase() {
        QVERIFY(dev.isValid());
        for (const char* tty : {"ttyUSB0", "ttyUSB1", "ttyACM0", "ttyS0"}) {
            QFile file(Dev(QLatin1String(tty)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QDir().mkpath(ById()));
        // udev's links are relative; an absolute one is followed as well.
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB0"),
                            ById() + "/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"));
        QVERIFY(QFile::link(Dev("ttyACM0"), ById() + "/usb-Arduino_Uno_7563-if00"));
        // Two links to one device (a second interface name): the first by name is taken.
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB1"), ById() + "/usb-b-second"));
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB1"), ById() + "/usb-a-first"));
        QVERIFY(QFile::link(QStringLiteral("../../ttyUSB9"), ById() + "/usb-dangling"));
    }

    void byIdLink_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("link"); // below the by-id folder; empty: none

        QTest::newRow("relative link") << "ttyUSB0"
                                       << "serial/by-id"
                                       << "usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0";
        QTest::newRow("absolute link") << "ttyACM0"
                                       << "serial/by-id"
                                       << "usb-Arduino_Uno_7563-if00";
        QTest::newRow("two links") << "ttyUSB1"
                                   << "serial/by-id"
                                   << "usb-a-first";
        QTest::newRow("no link") << "ttyS0"
                                 << "serial/by-id"
                                 << "";
        QTest::newRow("device not there") << "ttyUSB9"
                                          << "serial/by-id"
                                          << "";
        QTest::newRow("no by-id folder") << "ttyUSB0"
                                         << "serial/by-path"
                                         << "";
    }

    void byIdLink() {
        QFETCH(QString, device);
        QFETCH(QString, folder);
        QFETCH(QString, link);

        const QString expected = link.isEmpty() ? QString() : ById() + '/' + link;
        QCOMPARE(comlink::ByIdLink(Dev(device), Dev(folder)), expected);
    }

    void sortForMenu() {
        const auto port = [](const char* path, bool usb) {
            comlink::SerialPortEntry entry;
            entry.devicePath = QLatin1String(path);
            if (usb)
                entry.byIdPath = QStringLiteral("/dev/serial/by-id/") + QLatin1String(path + 5);
            return entry;
        };
        QList<comlink::SerialPortEntry> ports = {
            port("/dev/ttyS1", false),   port("/dev/ttyUSB10", true), port("/dev/ttyS0", false),
            port("/dev/ttyUSB2", true),  port("/dev/ttyACM0", true),  port("/dev/ttyUSB0", false),
            port("/dev/rfcomm0", false),
        };
        comlink::SortForMenu(ports);
        QStringList order;
        for (const comlink::SerialPortEntry& p : ports)
            order << p.devicePath;
        QCOMPARE(order, (QStringList{"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10",
                                     "/dev/rfcomm0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"}));
    }

    void machineListingNamesDevices() {
        // Whatever this machine has: every entry names a device, and a by-id link points at it.
        for (const comlink::SerialPortEntry& p : comlink::SystemSerialPorts()) {
            QVERIFY2(p.devicePath.startsWith(QStringLiteral("/dev/")), qPrintable(p.devicePath));
            if (!p.byIdPath.isEmpty())
                QCOMPARE(QFileInfo(p.byIdPath).canonicalFilePath(),
                         QFileInfo(p.devicePath).canonicalFilePath());
        }
    }
};

QTEST_GUILESS_MAIN(TestSerialPorts)
#include "tst_serialports.moc"
