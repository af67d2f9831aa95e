// The two conversations with the unit driven through the real windows, against the simulated unit
// on a fast clock.

#include "app/Program.h"
#include "link/SimUnit.h"
#include "setup/SetupImage.h"
#include "support/SetupText.h"
#include "ui/DINpr.h"
#include "ui/IdEdit.h"
#include "ui/MessageBox.h"
#include "ui/PBar.h"

#include "support/FakeDevice.h"
#include "support/RecordingSimUnit.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using comlink::SimUnit;

namespace {

// The same factor goes to the unit's clock and to the program, so their timings shrink together;
// changing it for one side alone would alter which of them waits for the other.
constexpr double kSpeed = 200.0;
const QString kLine = QStringLiteral("DIN radiomodem SIM\r\n");
const QString kSwitchOffAndOn = QStringLiteral("Sluk og tænd enheden");
// The error texts are compared exactly, so the space at the end belongs to them.
const QString kNotOpen = QStringLiteral("Port not open, unable to complete operation (Error: -1) ");
const QString kWriteError = QStringLiteral("Write error (Error: 9) ");

// Copies a slice into a QByteArray so that parts of two images can be compared; from + count must
// stay within the image's 128 bytes.
QByteArray Bytes(const setup::SetupImageBytes& image, int from = 0, int count = 128) {
    return QByteArray(reinterpret_cast<const char*>(image.data()) + from, count);
}

// The whole program over one device, with the error boxes it would have shown.
struct App {
    // Members are destroyed in reverse order: the timer first, then the program it would
    // terminate, and the clock after the program that was given the unit built on it.
    comlink::TickClock unitClock{kSpeed};
    // Not owned here: the device goes to the program. It stays null when a test brings its own
    // device, and then the "dtr" and "written" points of At cannot be used.
    RecordingSimUnit* unit = nullptr;
    std::unique_ptr<app::Program> program;
    QStringList errors;
    QTimer safetyNet;
    bool stuck = false;

    explicit App(std::unique_ptr<comlink::SerialDevice> device = nullptr) {
        if (!device) {
            unit = new RecordingSimUnit(unitClock);
            device.reset(unit);
        }
        // Set before the program is built, so an error box raised during construction would be
        // recorded too. The lambda holds this, which is why the destructor has to take the
        // recorder out again. Boxes of other kinds are dropped.
        ui::MessageBox::SetRecorder([this](ui::MessageBox::Kind kind, const QString& text) {
            if (kind == ui::MessageBox::Kind::Error)
                errors << text;
        });
        program = std::make_unique<app::Program>(app::Options{}, std::move(device), kSpeed);
        Win().show();
        // A conversation that never ends fails the test instead of hanging the suite; one that
        // works never meets this.
        safetyNet.setSingleShot(true);
        QObject::connect(&safetyNet, &QTimer::timeout, [this] {
            stuck = true;
            program->Pump().Terminate();
        });
        // Ten seconds of real time, since QTimer knows nothing of kSpeed. They run from
        // construction, so they cover the whole test and not one conversation.
        safetyNet.start(10000);
    }
    // Also runs when a failed QCOMPARE has returned early from the test, so the recorder never
    // outlives the App it points to and a stuck conversation is still reported.
    ~App() {
        ui::MessageBox::SetRecorder(nullptr);
        QVERIFY2(!stuck, "a conversation did not end");
    }

    ui::TDinCrtl& Win() { return program->DinCrtl(); }
    ui::TBar& Bar() { return program->Bar(); }

    // The conversation runs inside this call, so the checks after it see the finished state, and
    // whatever has to happen midway must be registered with At beforehand.
    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Makes action run inside the conversation's next wait once it has reached the point:
    // "dtr +" / "dtr -" (the unit sees DTR change), "written n" (n bytes on the wire) or
    // "bar n" (the progress bar shows n).
    void At(const QString& point, std::function<void()> action) {
        const QStringList parts = point.split(QLatin1Char(' '));
        // Shared because the lambda is copied into the hooks, and the copies must agree on having
        // fired. A read raises DTR twice ("+-+"), for example, and the action belongs to the first
        // time alone.
        auto fired = std::make_shared<bool>(false);
        auto once = [fired, action] {
            if (!*fired) {
                *fired = true;
                // The flag is already set here, so a second trigger before the action has run
                // queues nothing more.
                Soon(action);
            }
        };
        if (parts[0] == QLatin1String("dtr")) {
            const bool raised = parts[1] == QLatin1String("+");
            // The unit has one hook for each kind of event, so a second "dtr" point replaces the
            // first; the same holds for "written".
            unit->afterDtr = [once, raised](bool r) {
                if (r == raised)
                    once();
            };
        } else if (parts[0] == QLatin1String("written")) {
            const int n = parts[1].toInt();
            // Fires on an exact size, so n must be a total at which a write really ends. A count
            // in the middle of a block sent in one piece would be passed over.
            unit->afterWrite = [this, once, n] {
                if (unit->written.size() == n)
                    once();
            };
        } else {
            const int n = parts[1].toInt();
            // valueChanged comes only when the value differs from the one before. "bar 0"
            // therefore does not fire on resetting a bar already at 0, but when the last step of a
            // read starts it over.
            QObject::connect(Bar().DataProgress, &QProgressBar::valueChanged, Bar().DataProgress,
                             [once, n](int value) {
                                 if (value == n)
                                     once();
                             });
        }
    }

    using WindowState = setup::Setup;
    WindowState State() { return Win().ShownSetup(); }
};

// A unit whose setup differs from the window's start-up setting in every part: two rows, one
// with Danish letters, and 1 h 2 min 3 s.
void GiveUnitItsOwnSetup(SimUnit& unit) {
    auto& m = unit.Memory();
    // The literal is split because B, 0 and 2 are hex digits and would otherwise be read as part
    // of the \xC5 escape. The three bytes are ÆØÅ in Latin-1.
    const QByteArray second("\xC6\xD8\xC5"
                            "B02",
                            6);
    // The second row fills bytes 24 to 29, three for each ID. The first row stays as the simulated
    // unit has it.
    for (int i = 0; i < 6; ++i)
        m[std::size_t(24 + i)] = std::uint8_t(second[i]);
    // The time is stored in fifths of a second, high byte first: 3723 s * 5 = 18615 = 0x48B7, so
    // byte 4 becomes 0x48 and byte 5 becomes 0xB7.
    const int v = (3600 + 2 * 60 + 3) * 5;
    m[4] = std::uint8_t(v >> 8);
    m[5] = std::uint8_t(v & 0xFF);
}

} // namespace

// Qt Test runs each slot once for every row of the slot with the same name and _data. Each run
// builds its own App, so no window, unit or error list carries over.
class TestEndToEndUnit : public QObject {
    Q_OBJECT

private slots:
    void readShowsTheUnitsSetup_data();
    void readShowsTheUnitsSetup();
    void programLeavesTheWindowsSetupInTheUnit();
    void shortImageWaitsForTheAbort();
    void secondClickIsRefused();
    void abortThroughTheWindow_data();
    void abortThroughTheWindow();
    void closingTheWindowEndsCleanly_data();
    void closingTheWindowEndsCleanly();
    void openErrorLeavesTheProgressWindowShown_data();
    void openErrorLeavesTheProgressWindowShown();
};

void TestEndToEndUnit::readShowsTheUnitsSetup_data() {
    QTest::addColumn<bool>("noisy");
    QTest::newRow("plain") << false;
    QTest::newRow("noise before R") << true;
}

// Checks the result twice, as raw bytes in the program's image and as the decoded setup in the
// window, so a fault in receiving can be told from one in showing.
void TestEndToEndUnit::readShowsTheUnitsSetup() {
    QFETCH(bool, noisy);

    App app;
    GiveUnitItsOwnSetup(*app.unit);
    // The length is given because the noise contains a zero byte, at which a plain string would
    // end after two bytes.
    if (noisy)
        app.unit->options.noiseBeforeReadAnswer = QByteArray("\n>\0\xA0", 4);

    app.Click(app.Win().ReadUnit);

    QCOMPARE(app.errors, QStringList());
    QCOMPARE(app.Win().Image(), app.unit->Memory());
    const App::WindowState expected{
        setup::Mode::Master, {{"SYD", "A01"}, {QStringLiteral("ÆØÅ"), "B02"}}, 1, 2, 3};
    QCOMPARE(app.State(), expected);
    QCOMPARE(app.Win().Label9->text(), kLine);
    QVERIFY(!app.Bar().isVisible());
    // 128 steps of one on a bar that ends at 127: the last one starts it over.
    QCOMPARE(app.Bar().DataProgress->value(), 0);
    // A conversation that succeeds leaves the port open; the aborted ones further down leave it
    // closed.
    QVERIFY(app.program->ComUnit().PortOpen());
    QVERIFY(!app.Win().Talking());
}

void TestEndToEndUnit::programLeavesTheWindowsSetupInTheUnit() {
    App app;
    // A reference to the unit's live memory: after the click it shows what was written, while the
    // copy taken below keeps the old content.
    auto& memory = app.unit->Memory();
    // Gives bytes 112 to 127 the values 12 to 27, so that the tail has recognisable content and a
    // write reaching beyond byte 117 would show.
    for (int i = 112; i < 128; ++i)
        memory[std::size_t(i)] = std::uint8_t(i - 100);
    const SimUnit::MemoryBytes before = memory;

    QTest::keyClicks(app.Win().IdRows[1].Master, QStringLiteral("abc"));
    QTest::keyClicks(app.Win().IdRows[1].Slave, QStringLiteral("DEF"));
    // The second row has to be added before its fields can be filled in.
    app.Click(app.Win().AddSys);
    QTest::keyClicks(app.Win().IdRows[2].Master, QStringLiteral("øæå"));
    QTest::keyClicks(app.Win().IdRows[2].Slave, QStringLiteral("X1Z"));
    app.Win().HourB->setCurrentIndex(2);
    app.Win().MinB->setCurrentIndex(59);
    app.Win().SekB->setCurrentIndex(59);
    // Collected before the click, so the expected image comes from the window and not from what
    // the write left behind. The check on byte 1 makes sure that both rows were taken in.
    setup::SetupImageBytes collected = setup::CollectImage(app.Win().ShownSetup());
    QCOMPARE(collected[1], std::uint8_t(2));

    app.Click(app.Win().WriteUnit);

    QCOMPARE(app.errors, QStringList());
    QCOMPARE(Bytes(memory, 0, 118), Bytes(collected, 0, 118));
    // The last ten bytes keep the unit's own values, although the program's image, compared next,
    // equals the collected one in full.
    QCOMPARE(Bytes(memory, 118, 10), Bytes(before, 118, 10));
    QCOMPARE(app.Win().Image(), collected);
    // One byte ahead, 20 blocks of 8 bytes and one byte at the end: 162 on the wire.
    QCOMPARE(app.unit->written.size(), 1 + 20 * 8 + 1);
    // The bar moves 6 for each block, so 20 blocks end at 120, short of the maximum, and it does
    // not start over as in a read.
    QCOMPARE(app.Bar().DataProgress->value(), 120);
    QCOMPARE(app.Bar().DataProgress->maximum(), 127);
    QVERIFY(!app.Bar().isVisible());
    QCOMPARE(app.Win().Label9->text(), kLine);
    QVERIFY(app.program->ComUnit().PortOpen());
}

void TestEndToEndUnit::shortImageWaitsForTheAbort() {
    App app;
    GiveUnitItsOwnSetup(*app.unit);
    // The unit stops after 50 of the 128 bytes. The bar moves one for each byte, so "bar 50" is
    // the moment when the read has got the last byte it will get.
    app.unit->options.imageBytes = 50;
    const setup::SetupImageBytes imageBefore = app.Win().Image();
    const App::WindowState window = app.State();
    // The action captures locals by reference, which is sound because it runs within the click
    // below, while they still exist.
    bool stillTalking = false;
    app.At(QStringLiteral("bar 50"), [&] {
        // The next receive event cannot bring more: the unit has said all it will.
        stillTalking = app.Win().Talking();
        app.Click(app.Bar().Panik);
    });

    app.Click(app.Win().ReadUnit);

    QVERIFY(stillTalking);
    QCOMPARE(app.errors, QStringList());
    QVERIFY(app.State() == window);
    // The bytes that came stay with the aborted read: the program's image is as it was.
    QCOMPARE(app.Win().Image(), imageBefore);
    QVERIFY(!app.Bar().isVisible());
    QVERIFY(app.Bar().AbortFlag);
    QVERIFY(!app.program->ComUnit().PortOpen());
    QVERIFY(!app.Win().Talking());
}

// "Læs enhed" and "Prog. enhed" clicked while a read waits for the unit change nothing; the read
// goes on and ends as if they had not been clicked, and afterwards the buttons work again.
void TestEndToEndUnit::secondClickIsRefused() {
    App app;
    GiveUnitItsOwnSetup(*app.unit);
    bool unchanged = false;
    // The first wait of the read: DTR is up and nothing has been sent, so a byte or DTR change
    // caused by the extra clicks would show at once.
    app.At(QStringLiteral("dtr +"), [&] {
        const QString status = app.Bar().Label3->text();
        const bool abort = app.Bar().AbortFlag;
        const setup::SetupImageBytes image = app.Win().Image();
        app.Click(app.Win().WriteUnit);
        app.Click(app.Win().ReadUnit);
        // The outcome is kept for later because a QVERIFY in here would return from the lambda
        // alone and the read would go on.
        unchanged = app.Bar().Label3->text() == status && app.Bar().AbortFlag == abort &&
                    app.Win().Image() == image && app.unit->written.isEmpty() &&
                    app.unit->dtr == QStringLiteral("+") && app.Win().Talking();
    });

    app.Click(app.Win().ReadUnit);

    QVERIFY(unchanged);
    QCOMPARE(app.errors, QStringList());
    QCOMPARE(app.unit->written, QByteArray("1"));
    // One read gives exactly "+-+" and sends the single byte "1"; a second conversation started by
    // the extra clicks would have added to both.
    QCOMPARE(app.unit->dtr, QStringLiteral("+-+"));
    QCOMPARE(app.Win().Image(), app.unit->Memory());
    QCOMPARE(int(app.State().rows.size()), 2);

    app.Click(app.Win().WriteUnit);
    QCOMPARE(app.errors, QStringList());
    // The unit's records run on across conversations: the write adds its "2" after the read's "1",
    // and its own "+-+" after the first.
    QCOMPARE(app.unit->written.left(2), QByteArray("12"));
    QCOMPARE(app.unit->dtr, QStringLiteral("+-++-+"));
}

void TestEndToEndUnit::abortThroughTheWindow_data() {
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("point");
    QTest::addColumn<int>("answeredBlocks");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<int>("written"); // bytes on the wire
    QTest::addColumn<int>("rows");    // rows shown afterwards

    QTest::newRow("read: DTR pulse") << true << "dtr +" << -1 << QStringList() << 0 << 1;
    // By now the 128 bytes have arrived, so the unit's two rows are shown in spite of the abort,
    // and the closed port is reported as an error.
    QTest::newRow("read: final wait") << true << "bar 0" << -1 << QStringList{kNotOpen} << 1 << 2;
    // Five blocks have gone out, 5 * 6 = 30 on the bar and 1 + 5 * 8 = 41 bytes on the wire. The
    // abort hits the sending itself and gives a write error.
    QTest::newRow("write: sending a block")
        << false << "bar 30" << -1 << QStringList{kWriteError} << 1 + 5 * 8 << 1;
    // The unit answers five blocks, so after the sixth, at 1 + 6 * 8 = 49 bytes, the write waits
    // for a prompt that does not come. Aborting that wait gives no error box.
    QTest::newRow("write: block prompt")
        << false << "written 49" << 5 << QStringList() << 1 + 6 * 8 << 1;
}

void TestEndToEndUnit::abortThroughTheWindow() {
    QFETCH(bool, read);
    QFETCH(QString, point);
    QFETCH(int, answeredBlocks);
    QFETCH(QStringList, errors);
    QFETCH(int, written);
    QFETCH(int, rows);

    App app;
    app.unit->options.answeredBlocks = answeredBlocks;
    app.At(point, [&] { app.Click(app.Bar().Panik); });

    app.Click(read ? app.Win().ReadUnit : app.Win().WriteUnit);

    QCOMPARE(app.errors, errors);
    QCOMPARE(app.unit->written.size(), written);
    QCOMPARE(int(app.State().rows.size()), rows);
    QVERIFY(!app.Bar().isVisible());
    QVERIFY(app.Bar().AbortFlag);
    QVERIFY(!app.program->ComUnit().PortOpen());
    QVERIFY(!app.Win().Talking());
}

void TestEndToEndUnit::closingTheWindowEndsCleanly_data() {
    QTest::addColumn<bool>("read");
    QTest::addColumn<QString>("point");
    QTest::addColumn<int>("imageBytes");
    QTest::addColumn<int>("answeredBlocks");

    QTest::newRow("read: DTR pulse") << true << "dtr +" << 128 << -1;
    // The unit sends just 40 bytes, which keeps the read waiting for the next one when the window
    // closes.
    QTest::newRow("read: byte loop") << true << "bar 40" << 40 << -1;
    QTest::newRow("read: final wait") << true << "bar 0" << 128 << -1;
    QTest::newRow("write: text line") << false << "dtr -" << 128 << -1;
    QTest::newRow("write: block prompt") << false << "written 49" << 128 << 5;
}

void TestEndToEndUnit::closingTheWindowEndsCleanly() {
    QFETCH(bool, read);
    QFETCH(QString, point);
    QFETCH(int, imageBytes);
    QFETCH(int, answeredBlocks);

    App app;
    app.unit->options.imageBytes = imageBytes;
    app.unit->options.answeredBlocks = answeredBlocks;
    QByteArray writtenAtClose;
    QString dtrAtClose;
    bool closed = false;
    app.At(point, [&] {
        // The records are copied after close() has returned, so what closing itself does to the
        // line is included. The comparisons at the end then show that the conversation sent
        // nothing and left DTR alone from there on.
        closed = app.Win().close();
        writtenAtClose = app.unit->written;
        dtrAtClose = app.unit->dtr;
    });

    app.Click(read ? app.Win().ReadUnit : app.Win().WriteUnit);

    QVERIFY(closed);
    QVERIFY(app.program->Pump().Terminated());
    QVERIFY(!app.program->ComUnit().PortOpen());
    QCOMPARE(app.unit->written, writtenAtClose);
    QCOMPARE(app.unit->dtr, dtrAtClose);
    // Closing is silent even in the final wait of a read, where Abort at the same point brings up
    // an error box.
    QCOMPARE(app.errors, QStringList());
    QVERIFY(!app.Win().Talking());
}

void TestEndToEndUnit::openErrorLeavesTheProgressWindowShown_data() {
    QTest::addColumn<bool>("read");
    QTest::newRow("read") << true;
    QTest::newRow("write") << false;
}

void TestEndToEndUnit::openErrorLeavesTheProgressWindowShown() {
    QFETCH(bool, read);

    auto device = std::make_unique<FakeDevice>();
    device->openError = ENOENT;
    // Taken before the move: the device object stays where it is when its pointer changes hands,
    // so the reference holds as long as app does.
    FakeDevice& fake = *device;
    App app(std::move(device));
    // Makes the window differ from the program's image, so that the check on the image can tell
    // whether the window was collected.
    QTest::keyClicks(app.Win().IdRows[1].Master, QStringLiteral("ABC"));
    QTest::keyClicks(app.Win().IdRows[1].Slave, QStringLiteral("DEF"));
    setup::SetupImageBytes expectedImage = app.Win().Image();
    // A write collects the window into the image before it opens the port, so the image changes
    // even though the opening fails. A read leaves it alone.
    if (!read)
        expectedImage = setup::CollectImage(app.Win().ShownSetup());
    QPushButton* button = read ? app.Win().ReadUnit : app.Win().WriteUnit;

    app.Click(button);

    // The link's message is the box's first line, unchanged; below it the device and what to do
    // (tst_fault_open has the whole table).
    const QString message =
        QStringLiteral("Error accessing specified device (Error: %1) \n\nEnhed: %2\n"
                       "Enheden findes ikke. Er adapteren sat i? Menuen \"COMport\" viser de "
                       "serielle enheder, der findes nu.")
            .arg(ENOENT)
            .arg(fake.openedPath);
    QCOMPARE(app.errors, QStringList{message});
    QCOMPARE(app.errors.first().section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("Error accessing specified device (Error: 2) "));
    // Here the progress window stays up with its request to switch the unit off and on, whereas
    // the conversations that got past opening hide it.
    QVERIFY(app.Bar().isVisible());
    QCOMPARE(app.Bar().Label3->text(), kSwitchOffAndOn);
    QCOMPARE(app.Bar().DataProgress->value(), 0);
    QCOMPARE(app.Win().Image(), expectedImage);
    QVERIFY(fake.written.isEmpty());
    QVERIFY(fake.dtr.isEmpty());
    QVERIFY(!app.Win().Talking());

    // The failed conversation is over: the next click tries again.
    app.Click(button);
    QCOMPARE(app.errors, (QStringList{message, message}));
}

QTEST_MAIN(TestEndToEndUnit)
#include "tst_e2e_unit.moc"
