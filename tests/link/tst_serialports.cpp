/*
 * Checks how serial ports are found and described for the program: finding the by-id link of a
 * device, ordering a port list for a menu, listing the ports of the running machine and reading
 * USB identities out of Windows instance ids. The link tests work on a temporary folder that
 * initTestCase fills once, before the data rows run, so the rows depend on exactly the files and
 * links made there. Sorting and instance ids are tested on fixed input alone. The machine listing
 * can only be checked for its form, since its content differs from one computer to the next.
 */
#include "link/SerialPorts.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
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
    // Links below /dev/serial/by-id are udev's; Windows has none, and its links are shortcuts.
#ifndef Q_OS_WIN
    void initTestCase() {
        QVERIFY(dev.isValid());
        // Empty plain files are enough, as the lookup is given paths and the links need something
        // existing to resolve to. ttyUSB9 is left out on purpose: a link to it is made below, and
        // a data row asks for it.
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
        // The link expected to win is made after its rival, so the order of creation and the order
        // of names disagree: "usb-a-first" must be chosen for ttyUSB1 because of its name.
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
        // A link that names ttyUSB9 does exist, but it dangles. The row requires that such a link
        // is not reported, so comparing the text of link targets would not be enough.
        QTest::newRow("device not there") << "ttyUSB9"
                                          << "serial/by-id"
                                          << "";
        // serial/by-path is never created. ttyUSB0 has a link in the other folder, so an empty
        // result shows that the folder argument is respected and that a missing folder simply
        // yields no link.
        QTest::newRow("no by-id folder") << "ttyUSB0"
                                         << "serial/by-path"
                                         << "";
    }

    void byIdLink() {
        QFETCH(QString, device);
        QFETCH(QString, folder);
        QFETCH(QString, link);

        // The expected value is the path of the link itself, below the by-id folder, and not the
        // device it leads to. For rows with no link it is an empty string.
        const QString expected = link.isEmpty() ? QString() : ById() + '/' + link;
        QCOMPARE(comlink::ByIdLink(Dev(device), Dev(folder)), expected);
    }
#endif

    void sortForMenu() {
        const auto port = [](const char* path, bool usb) {
            comlink::SerialPortEntry entry;
            entry.devicePath = QLatin1String(path);
            // Skipping five characters drops "/dev/", so "/dev/ttyUSB2" gets the link
            // "/dev/serial/by-id/ttyUSB2". The links need not exist, since sorting is tested on
            // the entries alone.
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
        // Ports with a by-id link come first, then the others, each group by name. Numbers count
        // as numbers: ttyUSB2 precedes ttyUSB10, which a plain text comparison would reverse.
        // ttyUSB0 has no link here, so it ends up last in spite of its low number.
        QCOMPARE(order, (QStringList{"/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10",
                                     "/dev/rfcomm0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"}));
    }

    void machineListingNamesDevices() {
#ifdef Q_OS_WIN
        // Whatever this machine has: every entry is a COM port, once, without a by-id link.
        static const QRegularExpression comName(QStringLiteral("^COM[1-9][0-9]*$"));
        QStringList names;
        for (const comlink::SerialPortEntry& p : comlink::SystemSerialPorts()) {
            QVERIFY2(comName.match(p.devicePath).hasMatch(), qPrintable(p.devicePath));
            QVERIFY(p.byIdPath.isEmpty());
            QVERIFY2(!names.contains(p.devicePath), qPrintable(p.devicePath));
            names << p.devicePath;
        }
#else
        // Whatever this machine has: every entry names a device, and a by-id link points at it.
        for (const comlink::SerialPortEntry& p : comlink::SystemSerialPorts()) {
            QVERIFY2(p.devicePath.startsWith(QStringLiteral("/dev/")), qPrintable(p.devicePath));
            // Both sides are resolved to their canonical paths, because the link and the device
            // path are spelled differently even when they lead to the same node.
            if (!p.byIdPath.isEmpty())
                QCOMPARE(QFileInfo(p.byIdPath).canonicalFilePath(),
                         QFileInfo(p.devicePath).canonicalFilePath());
        }
#endif
    }

    void instanceIds_data() {
        QTest::addColumn<QString>("instanceId");
        QTest::addColumn<int>("vendorId"); // -1: none
        QTest::addColumn<int>("productId");
        QTest::addColumn<QString>("serialNumber");

        QTest::newRow("USB with its own serial number")
            << "USB\\VID_0403&PID_6001\\A10K3XYZ" << 0x0403 << 0x6001 << "A10K3XYZ";
        QTest::newRow("lower-case hex")
            << "USB\\VID_2341&PID_003d\\7563" << 0x2341 << 0x003D << "7563";
        // The ids are still read, but an instance part with ampersands, like 5&2C1F6A9B&0&2, is
        // not taken for a serial number, which is then left empty.
        QTest::newRow("USB, serial number made up by the system")
            << "USB\\VID_067B&PID_2303\\5&2C1F6A9B&0&2" << 0x067B << 0x2303 << "";
        QTest::newRow("interface of a composite device")
            << "USB\\VID_2341&PID_0043&MI_00\\6&1A2B3C4D&0&0000" << 0x2341 << 0x0043 << "";
        // Here plus signs join the fields and the serial number is the third of them, DN05ABCDA.
        // The last part, 0000, must not be mistaken for it.
        QTest::newRow("FTDI's own driver")
            << "FTDIBUS\\VID_0403+PID_6015+DN05ABCDA\\0000" << 0x0403 << 0x6015 << "DN05ABCDA";
        QTest::newRow("motherboard port") << "ACPI\\PNP0501\\1" << -1 << -1 << "";
        QTest::newRow("Bluetooth port") << "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_"
                                           "LOCALMFG&0002\\7&1&0&000000000000_00000000"
                                        << -1 << -1 << "";
        // An id needs four hex digits. With VID_403 the product id is dropped as well, although
        // PID_6001 is well formed: the two are given together or not at all.
        QTest::newRow("vendor id too short") << "USB\\VID_403&PID_6001\\A10K3XYZ" << -1 << -1 << "";
        QTest::newRow("no instance part") << "USB\\VID_0403&PID_6001" << -1 << -1 << "";
    }

    void instanceIds() {
        QFETCH(QString, instanceId);
        QFETCH(int, vendorId);
        QFETCH(int, productId);
        QFETCH(QString, serialNumber);

        const comlink::UsbIdentity usb = comlink::ParseInstanceId(instanceId);
        // An absent id is mapped to -1, which no id of four hex digits can equal, so one int
        // column covers both cases.
        QCOMPARE(usb.vendorId.has_value() ? int(*usb.vendorId) : -1, vendorId);
        QCOMPARE(usb.productId.has_value() ? int(*usb.productId) : -1, productId);
        QCOMPARE(usb.serialNumber, serialNumber);
    }
};

QTEST_GUILESS_MAIN(TestSerialPorts)
#include "tst_serialports.moc"
