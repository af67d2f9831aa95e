// The command line's pieces in the test's own process: what --port stands for, what a file
// programs, how progress and the port list read. The built program itself is run by
// tst_commandline.

#include "app/Program.h"
#include "cli/CliOutput.h"
#include "cli/CommandList.h"
#include "cli/Talk.h"
#include "setup/ImageBytes.h"
#include "setup/SetupFile.h"
#include "support/Bytes.h"
#include "support/FakeDevice.h"
#include "support/PortListings.h"
#include "support/SetupText.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"
#include "ui/TDinCrtl.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void resolvePort_data();
    void resolvePort();
    void programsWhatWindowWouldSend_data();
    void programsWhatWindowWouldSend();
    void progress_data();
    void progress();
    void portsList();
    void manPageListsTheCommands();
};

void TestCli::resolvePort_data() {
    // The columns are filled in the order they are added, and QFETCH in resolvePort() must repeat
    // their names and types exactly.
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("device"); // "@" stands for the test's by-id folder

    QTest::newRow("device path") << "/dev/ttyUSB0"
                                 << "/dev/ttyUSB0"
                                 << "/dev/ttyUSB0";
    QTest::newRow("relative path") << "./pty"
                                   << "./pty"
                                   << "./pty";
    QTest::newRow("by-id path") << "@/usb-FTDI-if00"
                                << "@/usb-FTDI-if00"
                                << "@/usb-FTDI-if00";
    QTest::newRow("by-id name") << "usb-FTDI-if00"
                                << "@/usb-FTDI-if00"
                                << "@/usb-FTDI-if00";
    // /dev/null exists on every Linux machine, so this row needs no serial hardware.
    QTest::newRow("name below /dev") << "null"
                                     << "/dev/null"
                                     << "/dev/null";
    // Not found anywhere: taken as a by-id name, so the open error names where it was looked for.
    QTest::newRow("unknown name") << "usb-gone"
                                  << "@/usb-gone"
                                  << "@/usb-gone";
    // The test leaves COM1 alone, so this row also pins the entry that DefaultPortMap() supplies.
    QTest::newRow("COM1, default") << "COM1"
                                   << "COM1"
                                   << "/dev/ttyS0";
    QTest::newRow("COM2, stored") << "COM2"
                                  << "COM2"
                                  << "/dev/serial/by-id/usb-stored";
    QTest::newRow("com2, lower case") << "com2"
                                      << "COM2"
                                      << "/dev/serial/by-id/usb-stored";
    // Looking like a COM name is not enough: this one must fall through to the by-id folder, as
    // usb-gone does.
    QTest::newRow("COM5 is a name") << "COM5"
                                    << "@/COM5"
                                    << "@/COM5";
}

void TestCli::resolvePort() {
    QFETCH(QString, argument);
    QFETCH(QString, name);
    QFETCH(QString, device);
    QVERIFY(dir.isValid());
    const QString byId = dir.filePath(QStringLiteral("by-id"));
    QVERIFY(QDir().mkpath(byId));
    // Opening for writing creates an empty file, so usb-FTDI-if00 exists in the folder while
    // usb-gone and COM5 do not.
    QFile link(byId + QStringLiteral("/usb-FTDI-if00"));
    QVERIFY(link.open(QIODevice::WriteOnly));
    // The text is taken by value, so the fetched column stays as it was. "@/usb-gone" becomes the
    // by-id folder followed by "/usb-gone"; text without "@" passes through unchanged.
    const auto at = [&](QString text) { return text.replace(QLatin1Char('@'), byId); };

    QMap<QString, QString> map = comlink::DefaultPortMap();
    // Replaces the default for COM2, so the two COM2 rows can only pass if the given map is
    // consulted.
    map[QStringLiteral("COM2")] = QStringLiteral("/dev/serial/by-id/usb-stored");

    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(cli::ResolvePort(at(argument), map, byId), (cli::Port{at(name), at(device)}));
}

void TestCli::programsWhatWindowWouldSend_data() {
    QTest::addColumn<QByteArray>("file");

    // Each pair is an offset and the hex bytes placed from there on: {4, "05 dc 01"} covers
    // offsets 4 to 6, so a row that gives only {6, ...} changes just the last of those three.
    QTest::newRow("factory master") << ImageWith({{1, "02"},
                                                  {4, "05 dc 01"},
                                                  {16, "53 59 44 41 30 31 00 00"},
                                                  {24, "4e 52 44 42 30 32 00 00"}});
    QTest::newRow("bytes the window does not keep") << ImageWith(
        {{0, "12 01 34 56 00 0f fe 77"}, {16, "41 42 43 44 45 46 99 98"}, {120, "00"}});
    QTest::newRow("slave with interval")
        << ImageWith({{1, "01"}, {4, "12 34 00"}, {16, "58 59 5a 41 42 43"}});
    // This row and the next differ only at offset 6, where 00 makes a slave and 01 a master.
    QTest::newRow("slave, count 0") << ImageWith({{1, "00"}, {6, "00"}});
    QTest::newRow("master, count 0, lists as at start") << ImageWith({{1, "00"}, {6, "01"}});
    QTest::newRow("master, count past the slots") << ImageWith({{1, "0f"}, {6, "01"}});
    QTest::newRow("three hours") << ImageWith(
        {{1, "01"}, {4, "d2 f0 01"}, {16, "41 42 43 44 45 46"}});
    QTest::newRow("short IDs") << ImageWith({{1, "01"}, {6, "01"}, {16, "41 00 43 44 45"}});
}

// What program sends is what "Prog. enhed" sends after "Læs fil" of the same file in a fresh
// window.
void TestCli::programsWhatWindowWouldSend() {
    QFETCH(QByteArray, file);
    // Every row reuses this path, hence the Truncate below, which keeps nothing of the previous
    // row's file.
    const QString path = dir.filePath(QStringLiteral("setup.eep"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(file), qint64(file.size()));
    // Closing flushes the buffered bytes to disk before the window opens the same file by name.
    out.close();

    QStringList boxes;
    ui::MessageBox::SetRecorder([&](ui::MessageBox::Kind, const QString& text) { boxes << text; });
    // A new program for each row gives a new window, so no fields carry over from the row before.
    // The comparison with WindowStartSetup() confirms that starting point.
    app::Program program(app::Options{}, std::make_unique<FakeDevice>());
    ui::TDinCrtl& w = program.DinCrtl();
    QCOMPARE(w.shownSetup(), setup::WindowStartSetup());
    // The name has to be set before the click, so that the file dialog has its answer when the
    // button's handler asks for it.
    ui::FileDialog::SetNextFileName(path);
    w.findChild<QPushButton*>(QStringLiteral("ReadFile"))->click();
    w.CollectImage();
    // The recorder refers to the local list of boxes, so it is taken away before that list goes
    // out of scope.
    ui::MessageBox::SetRecorder(nullptr);

    QCOMPARE(boxes, QStringList());
    // The left side goes straight from the file's bytes, the right side through the window's
    // fields. Comparing as spaced hex makes a differing byte readable in the failure message.
    QCOMPARE(Bytes(setup::ProgrammedImage(ToImage(file))).toHex(' '), Bytes(w.image()).toHex(' '));
}

void TestCli::progress_data() {
    // The mode travels as an int and is cast back in progress(), which spares registering the enum
    // with Qt's meta-type system.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("heard"); // the unit's line came
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("last"); // what stands on the screen, or the log, at the end

    using Mode = cli::Progress::Mode;
    // The bar is 30 characters wide: 64 of 128 steps fill 64 * 30 / 128 = 15 of them, and 128
    // steps fill all 30.
    const QString bar = QStringLiteral("[") + QString(30, '#') + QStringLiteral("]");
    QTest::newRow("terminal, complete")
        << int(Mode::Terminal) << true << 128
        << QStringLiteral("Læser opsætningsdata %1 128/128 byte\n").arg(bar);
    QTest::newRow("terminal, half") << int(Mode::Terminal) << true << 64
                                    << QStringLiteral("Læser opsætningsdata [%1%2] 64/128 byte\n")
                                           .arg(QString(15, '#'), QString(15, '-'));
    // No Status() call is made in this row, so the text expected here is the one Begin() puts up
    // by itself.
    QTest::newRow("terminal, unit silent")
        << int(Mode::Terminal) << false << 0
        << QStringLiteral("Sluk og tænd enheden [%1] 0/128 byte\n").arg(QString(30, '-'));
    QTest::newRow("log, complete")
        << int(Mode::Log) << true << 128
        << QStringLiteral("Læser opsætningsdata: 128 af 128 byte (enheden: DIN·[2J modem)\n");
    QTest::newRow("log, half")
        << int(Mode::Log) << true << 64
        << QStringLiteral("Læser opsætningsdata: 64 af 128 byte (enheden: DIN·[2J modem)\n");
    QTest::newRow("log, unit never heard") << int(Mode::Log) << false << 0 << QString();
    QTest::newRow("quiet") << int(Mode::Quiet) << true << 128 << QString();
}

void TestCli::progress() {
    QFETCH(int, mode);
    QFETCH(bool, heard);
    QFETCH(int, steps);
    QFETCH(QString, last);

    QByteArray written;
    int writes = 0;
    cli::Progress progress(cli::Progress::Mode(mode), [&](const QByteArray& bytes) {
        written += bytes;
        ++writes;
    });
    progress.Begin(128, QStringLiteral("byte"));
    // Taken before anything else is reported: a terminal must have drawn by now, while the log and
    // quiet modes must still be silent.
    const int writesAtBegin = writes;
    if (heard) {
        progress.Status(QStringLiteral("Læser opsætningsdata"));
        // An escape sequence in the unit's line must not reach the terminal as one.
        progress.UnitLine(QStringLiteral("DIN\x1b[2J modem\r\n"));
    }
    for (int i = 0; i < steps; ++i)
        progress.Step();
    progress.Finish();
    progress.Finish(); // a second end adds nothing

    // Decoded in one piece after all writes, so a character of several bytes cannot be cut between
    // two of them.
    const QString text = QString::fromUtf8(written);
    if (cli::Progress::Mode(mode) != cli::Progress::Mode::Terminal) {
        // Nothing until the end: one line at most, and no control characters in it.
        QCOMPARE(writesAtBegin, 0);
        QCOMPARE(text, last);
        return;
    }
    // Every redraw starts at the line's beginning and clears it; those are the only escapes.
    const QStringList draws = text.split(QStringLiteral("\r\x1b[K"), Qt::SkipEmptyParts);
    QVERIFY(writesAtBegin >= 1);
    for (const QString& draw : draws)
        QVERIFY2(!draw.contains(QChar(0x1b)), qPrintable(draw));
    QCOMPARE(draws.last(), last);
    // With the unit heard, one newline ends its own line and one comes from finishing; a silent
    // unit leaves only the latter. A second Finish() that wrote another would fail here.
    QCOMPARE(text.count(QLatin1Char('\n')), heard ? 2 : 1);
    if (heard)
        QVERIFY(draws.contains(QStringLiteral("Enheden: DIN·[2J modem\n")));
}

void TestCli::portsList() {
    QList<comlink::SerialPortEntry> ports{portlistings::Ftdi(), portlistings::Ch340(),
                                          portlistings::OnBoard()};
    // Each line is a path, a tab and a description. The by-id path comes first where there is one;
    // the on-board port has neither that nor a description, so its device path stands in both
    // places.
    QCOMPARE(QString::fromUtf8(cli::PortsText(ports)),
             portlistings::kFtdiById +
                 QStringLiteral("\tFT232R USB UART (FTDI), serienr. A10K3XYZ – /dev/ttyUSB0\n") +
                 portlistings::kCh340ById +
                 QStringLiteral("\tUSB2.0-Serial (QinHeng & Co) – /dev/ttyUSB1\n"
                                "/dev/ttyS0\t/dev/ttyS0\n"));
    // No ports means no output at all, not even a heading.
    QCOMPARE(cli::PortsText({}), QByteArray());

    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(cli::PortsJson(ports), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray array = json.array();
    QCOMPARE(array.size(), 3);
    // Whole objects are compared, so a key added, dropped or renamed fails the test; the order of
    // keys does not matter.
    QCOMPARE(array.at(0).toObject(), (QJsonObject{{"path", portlistings::kFtdiById},
                                                  {"device", "/dev/ttyUSB0"},
                                                  {"byId", portlistings::kFtdiById},
                                                  {"description", "FT232R USB UART"},
                                                  {"manufacturer", "FTDI"},
                                                  {"serialNumber", "A10K3XYZ"},
                                                  {"vendorId", "0403"},
                                                  {"productId", "6001"}}));
    QCOMPARE(array.at(2).toObject().value("path").toString(), QStringLiteral("/dev/ttyS0"));
    // A missing key would read as undefined, for which isNull() is false, so vendorId must be
    // present and hold null.
    QVERIFY(array.at(2).toObject().value("vendorId").isNull());
    QCOMPARE(QJsonDocument::fromJson(cli::PortsJson({})).array(), QJsonArray());
}

namespace {

// The lines of a section of the manual page, from its ".SH NAME" to the next.
QStringList ManSection(const QStringList& page, const QString& name) {
    // The heading must be a whole line, such as ".SH COMMANDS". When it is absent indexOf gives
    // -1, and the start >= 0 condition then returns an empty list instead of reading from the top
    // of the page.
    const qsizetype start = page.indexOf(QStringLiteral(".SH ") + name);
    QStringList lines;
    for (qsizetype i = start + 1; start >= 0 && i < page.size(); ++i) {
        if (page[i].startsWith(QLatin1String(".SH ")))
            break;
        lines << page[i];
    }
    return lines;
}

// The first line after each ".TP" of a section: what the entry is about, with roff's "\-" as "-".
QStringList ManEntries(const QStringList& section) {
    QStringList entries;
    // Stopping one short of the end keeps section[i + 1] valid when ".TP" is the last line.
    for (qsizetype i = 0; i + 1 < section.size(); ++i) {
        if (section[i] == QLatin1String(".TP"))
            entries << QString(section[i + 1]).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    }
    return entries;
}

} // namespace

// The manual page lists exactly the commands and the options the commands' descriptions hold, so
// that a command or an option added, renamed or dropped shows there too.
void TestCli::manPageListsTheCommands() {
    // The macro must expand to a string literal, since QStringLiteral builds its string at compile
    // time.
    QFile file(QStringLiteral(DINSETUP_MAN_PAGE));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QStringList page = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));

    QSet<QString> commands;
    // The help options are put in by hand, because the page has to list them besides those
    // collected from the commands.
    QSet<QString> options{QStringLiteral("-h"), QStringLiteral("--help")};
    for (const cli::Command& command : cli::Commands()) {
        commands << command.name;
        for (const cli::Option& option : command.options) {
            // A one-letter name gets one dash and a longer one two. An attached option also keeps
            // a trailing "=", which the page's pattern captures as well.
            for (const QString& name : option.names)
                options << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name +
                               (option.attached ? QStringLiteral("=") : QString());
        }
    }

    QSet<QString> pageCommands;
    // Takes the first word after the .B or .BI macro, with or without an opening quote: both ".B
    // ports" and ".BI "ports " give "ports".
    static const QRegularExpression firstWord(QStringLiteral("^\\.BI? \"?([a-z-]+)"));
    for (const QString& entry : ManEntries(ManSection(page, QStringLiteral("COMMANDS")))) {
        const QRegularExpressionMatch match = firstWord.match(entry);
        // An entry the pattern cannot read fails with its text instead of being passed over.
        QVERIFY2(match.hasMatch(), qPrintable(entry));
        pageCommands << match.captured(1);
    }
    QSet<QString> pageOptions;
    // A dash counts only at the start or after a space or quote, so the one inside "by-id" is no
    // option. An entry reading ".B "-h, --help"" yields both "-h" and "--help".
    static const QRegularExpression optionName(QStringLiteral("(?:^|[ \"])(--?[a-z?][a-z-]*=?)"));
    for (const QString& entry : ManEntries(ManSection(page, QStringLiteral("OPTIONS")))) {
        auto names = optionName.globalMatch(entry);
        QVERIFY2(names.hasNext(), qPrintable(entry));
        while (names.hasNext())
            pageOptions << names.next().captured(1);
    }

    // Sets ignore order and repeats, so an option shared by several commands counts once, while a
    // name found on one side only fails in either direction.
    QCOMPARE(pageCommands, commands);
    QCOMPARE(pageOptions, options);
}

// Supplies main() with a QApplication, which the window and its buttons need. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCli)
#include "tst_cli.moc"
