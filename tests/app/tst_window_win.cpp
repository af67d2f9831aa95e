// The window program as Windows runs it (wine in CI): the designed window on the system's own
// window system, talking to a unit behind COM1 in real time. com-port-test maps wine's COM1 to a
// pseudo-terminal whose Linux side the unit (tests/wine/ComUnit.cpp) answers on; the unit keeps
// its memory in the file DINSETUP_UNIT_MEMORY names, read at every start and written after every
// programming, so the test sees what the unit holds without asking the program.

#include "link/Bootstrap.h"
#include "link/PortSettings.h"
#include "setup/Installation.h"
#include "setup/Journal.h"
#include "support/Bytes.h"
#include "support/ProgramRig.h"
#include "ui/PortChooser.h"
#include "ui/SystemDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include <windows.h>
// The program's own boxes, not the Windows function the header names so.
#undef MessageBox

namespace {

const QString kCaption = QStringLiteral("SKARNOVA SETUP af radiomodem til DIN moduler  COM1");
const QString kLine = QStringLiteral("DIN radiomodem WINE\r\n");
const QString kWriteError = QStringLiteral("Write error (Error: 9) ");

// A Linux path from the environment as wine shows it: the Linux root is drive Z.
QString FromLinux(const char* variable) {
    const QString path = qEnvironmentVariable(variable);
    return path.startsWith(QLatin1Char('/')) ? QStringLiteral("Z:") + path : path;
}

QByteArray UnitMemory() {
    QFile file(FromLinux("DINSETUP_UNIT_MEMORY"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool GiveUnit(const setup::SetupImageBytes& memory) {
    QFile file(FromLinux("DINSETUP_UNIT_MEMORY"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(reinterpret_cast<const char*>(memory.data()), qint64(memory.size())) ==
               qint64(memory.size());
}

QByteArray Image(const setup::SetupImageBytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The window's caption as Windows holds it, not as Qt remembers it.
QString NativeCaption(QWidget& window) {
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    wchar_t text[256] = {};
    const int n = ::GetWindowTextW(hwnd, text, 256);
    return QString::fromWCharArray(text, n);
}

QSize NativeClientSize(QWidget& window) {
    RECT client{};
    if (!::GetClientRect(reinterpret_cast<HWND>(window.winId()), &client))
        return {};
    return {int(client.right - client.left), int(client.bottom - client.top)};
}

// The device the registry keeps for the window's port name, as Windows itself reads it; empty
// when there is none.
QString StoredInRegistry(const QString& portName) {
    wchar_t value[256] = {};
    DWORD size = sizeof(value);
    const std::wstring name = portName.toStdWString();
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\dinsetup\\dinsetup\\ports", name.c_str(),
                       RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return QString();
    return QString::fromWCharArray(value);
}

void ForgetStoredPorts() {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\dinsetup\\dinsetup\\ports");
}

} // namespace

class TestWindowWindows : public QObject {
    Q_OBJECT

    app::Options options_;

    // The newest record of the journal, which the test emptied at its start.
    std::optional<setup::JournalRecord> Newest() const {
        const setup::JournalContent content = setup::Journal(options_.journalFolder).Read();
        if (content.records.empty())
            return std::nullopt;
        return content.records.front();
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariable("DINSETUP_UNIT_MEMORY").isEmpty() &&
            qEnvironmentVariable("DINSETUP_UNIT_MEMORY_DIR").isEmpty())
            QSKIP("needs the unit on COM1 that com-port-test provides");
        comlink::Bootstrap();
        options_.journalFolder = comlink::JournalFolder();
        QDir(options_.journalFolder).removeRecursively();
    }

    // The journal lives in the user's own application data, where Windows keeps a program's
    // files for its user, and nowhere near the program's folder.
    void journalIsInTheUsersAppData() {
        const QString appData = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
        QVERIFY(!appData.isEmpty());
        QVERIFY2(options_.journalFolder.startsWith(appData + QLatin1Char('/'), Qt::CaseInsensitive),
                 qPrintable(options_.journalFolder + QStringLiteral(" not under ") + appData));
    }

    // The designed caption and client area as the window system shows them; DINSETUP_SCREENSHOT
    // names a file for a picture of the window as it is drawn.
    void windowIsTheDesignedOne() {
        ProgramRig rig(nullptr, 1.0, options_);
        QVERIFY(QTest::qWaitForWindowExposed(&rig.Win()));
        QTRY_COMPARE(NativeCaption(rig.Win()), kCaption);
        // Windows' client area holds the menu bar and, below it, the designed client area.
        const QWidget* client = support::Child<QWidget>(rig.Win(), "Client");
        const QSize designed(ui::TDinCrtl::kClientWidth, ui::TDinCrtl::kClientHeight);
        QCOMPARE(client->size(), designed);
        QCOMPARE(NativeClientSize(rig.Win()),
                 QSize(designed.width(), client->y() + designed.height()));
        QVERIFY(client->y() > 0 && client->y() < 80);
        const QString shot = qEnvironmentVariable("DINSETUP_SCREENSHOT");
        if (!shot.isEmpty()) {
            QCoreApplication::processEvents();
            const QRect frame = rig.Win().frameGeometry();
            const QPixmap picture = rig.Win().screen()->grabWindow(0, frame.x(), frame.y(),
                                                                   frame.width(), frame.height());
            QVERIFY(picture.save(FromLinux("DINSETUP_SCREENSHOT"), "PNG"));
        }
    }

    void readShowsTheUnitsSetup() {
        QVERIFY(GiveUnit(OwnSetup()));
        ProgramRig rig(nullptr, 1.0, options_);
        rig.Click(support::Child<QPushButton>(rig.Win(), "ReadUnit"));

        QVERIFY(!rig.stuck);
        QCOMPARE(rig.errors, QStringList());
        QCOMPARE(Image(rig.Win().image()), Image(OwnSetup()));
        QCOMPARE(rig.State(), OwnSetupShown());
        QCOMPARE(support::Child<QLabel>(rig.Win(), "Label9")->text(), kLine);
        QVERIFY(!rig.Bar().isVisible());

        const auto record = Newest();
        QVERIFY(record.has_value());
        QCOMPARE(record->action, setup::JournalAction::Read);
        QCOMPARE(record->ending, setup::JournalEnding::Complete);
        QCOMPARE(record->portName, QStringLiteral("COM1"));
        QVERIFY(record->image.has_value());
        QCOMPARE(Image(*record->image), Image(OwnSetup()));
    }

    // What the window shows is what the unit holds afterwards; bytes the window does not send
    // keep what the unit had.
    void programLeavesTheWindowsSetupInTheUnit() {
        setup::SetupImageBytes before;
        before.fill(0xFF);
        for (int i = 112; i < 128; ++i)
            before[std::size_t(i)] = std::uint8_t(i - 100);
        QVERIFY(GiveUnit(before));
        ProgramRig rig(nullptr, 1.0, options_);
        QTest::keyClicks(support::MasterId(rig.Win(), 1), QStringLiteral("abc"));
        QTest::keyClicks(support::SlaveId(rig.Win(), 1), QStringLiteral("DEF"));
        rig.Click(support::Child<QPushButton>(rig.Win(), "AddSys"));
        QTest::keyClicks(support::MasterId(rig.Win(), 2), QStringLiteral("øæå"));
        QTest::keyClicks(support::SlaveId(rig.Win(), 2), QStringLiteral("X1Z"));
        support::Child<QComboBox>(rig.Win(), "HourB")->setCurrentIndex(2);
        support::Child<QComboBox>(rig.Win(), "MinB")->setCurrentIndex(59);
        const setup::SetupImageBytes collected = setup::CollectImage(rig.Win().shownSetup());
        QCOMPARE(collected[1], std::uint8_t(2));

        rig.Click(support::Child<QPushButton>(rig.Win(), "WriteUnit"));

        QVERIFY(!rig.stuck);
        QCOMPARE(rig.errors, QStringList());
        const QByteArray held = UnitMemory();
        QCOMPARE(held.left(118), Image(collected).left(118));
        QCOMPARE(held.mid(118), Image(before).mid(118));
        QVERIFY(!rig.Bar().isVisible());
        const auto record = Newest();
        QVERIFY(record.has_value());
        QCOMPARE(record->action, setup::JournalAction::Program);
        QCOMPARE(record->ending, setup::JournalEnding::Complete);
    }

    // An adapter chosen from the port menu for COM2 is kept in the user's registry, and the next
    // run's COM2 talks to it: here the unit behind COM1.
    void portChoiceIsKeptInTheRegistry() {
        ForgetStoredPorts();
        QVERIFY(GiveUnit(OwnSetup()));
        {
            app::Options options = options_;
            options.portMap = comlink::StartPortMap();
            ProgramRig rig(nullptr, 1.0, options);
            rig.Trigger(support::Child<QAction>(rig.Win(), "COM2"));
            QTRY_COMPARE(NativeCaption(rig.Win()),
                         QStringLiteral("SKARNOVA SETUP af radiomodem til DIN moduler  COM2"));
            auto* menu = support::Child<QMenu>(rig.Win(), "COMport1");
            emit menu->aboutToShow();
            QAction* com1 = nullptr;
            for (QAction* item : menu->actions()) {
                if (item->objectName().startsWith(QLatin1String("PortDevice")) &&
                    item->text().startsWith(QLatin1String("COM1")))
                    com1 = item;
            }
            QVERIFY2(com1 != nullptr, "the port menu does not list COM1");
            rig.Trigger(com1);
            QCOMPARE(rig.errors, QStringList());
        }
        QCOMPARE(StoredInRegistry(QStringLiteral("COM2")), QStringLiteral("COM1"));

        app::Options options = options_;
        options.portMap = comlink::StartPortMap();
        ProgramRig rig(nullptr, 1.0, options);
        rig.Trigger(support::Child<QAction>(rig.Win(), "COM2"));
        rig.Click(support::Child<QPushButton>(rig.Win(), "ReadUnit"));
        ForgetStoredPorts();

        QCOMPARE(rig.errors, QStringList());
        QCOMPARE(Image(rig.Win().image()), Image(OwnSetup()));
        const auto record = Newest();
        QVERIFY(record.has_value());
        QCOMPARE(record->portName, QStringLiteral("COM2"));
        QCOMPARE(record->devicePath, QStringLiteral("COM1"));
    }

    // "Afbryd" in the middle of a programming: the designed box, the port closed, and the unit
    // still holds its old setup, since the end byte never reached it.
    void abortWhileProgramming() {
        QVERIFY(GiveUnit(OwnSetup()));
        ProgramRig rig(nullptr, 1.0, options_);
        QTest::keyClicks(support::MasterId(rig.Win(), 1), QStringLiteral("KLM"));
        rig.AtBar(30, [&rig] { rig.Click(support::Child<QPushButton>(rig.Bar(), "Panik")); });

        rig.Click(support::Child<QPushButton>(rig.Win(), "WriteUnit"));

        QVERIFY(!rig.stuck);
        QCOMPARE(rig.errors, QStringList{kWriteError});
        QCOMPARE(UnitMemory(), Image(OwnSetup()));
        QVERIFY(!rig.Bar().isVisible());
        QVERIFY(!rig.Com().PortOpen());
        QVERIFY(!rig.Win().talking());
        const auto record = Newest();
        QVERIFY(record.has_value());
        QCOMPARE(record->action, setup::JournalAction::Program);
        QCOMPARE(record->ending, setup::JournalEnding::Aborted);
    }

    // "Programmér alle" under Windows: the master and three slaves, each line given one of
    // COM1..COM4 (com-port-test's four units, DINSETUP_COM_PORTS=4), programmed at once and
    // checked at once in real time. Every unit holds exactly its line's setup, every line says
    // it is checked, and the journal keeps a programming and an equal check on each port; the
    // unit that vanishes when its check begins (DINSETUP_VANISH_UNIT) ends its own line only,
    // programmed and not checked.
    void programAllOnFourComPorts() {
        const QString unixDir = qEnvironmentVariable("DINSETUP_UNIT_MEMORY_DIR");
        if (unixDir.isEmpty() || qEnvironmentVariableIntValue("DINSETUP_COM_PORTS") != 4)
            QSKIP("needs the four units behind COM1..COM4 that com-port-test provides");
        const int vanishing = qEnvironmentVariableIntValue("DINSETUP_VANISH_UNIT");
        const QString units = QStringLiteral("Z:") + unixDir;
        QVERIFY(QDir().mkpath(units));
        const auto memory = [&](int n) { return units + QStringLiteral("/unit%1.bin").arg(n); };
        const QByteArray factory = Image(comlink::SimUnit::FactoryMemory());
        for (int n = 1; n <= 4; ++n) {
            QFile file(memory(n));
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(file.write(factory), factory.size());
        }

        // The window's port names stand for the system's own COM ports.
        ForgetStoredPorts();
        app::Options options = options_;
        options.portMap = comlink::StartPortMap();
        ProgramRig rig(nullptr, 1.0, options);
        for (int r = 1; r <= 3; ++r) {
            if (r > 1)
                rig.Click(support::Child<QPushButton>(rig.Win(), "AddSys"));
            QTest::keyClicks(support::MasterId(rig.Win(), r), QStringLiteral("NOR"));
            QTest::keyClicks(support::SlaveId(rig.Win(), r), QStringLiteral("K0%1").arg(r));
        }
        const setup::CommissioningPlan plan =
            setup::CommissioningPlan::ForShown(rig.Win().shownSetup());
        ui::MessageBox::SetAnswerer([](const QString&) { return true; });
        QStringList statuses;
        bool opened = false;
        ui::SystemDialog::SetTestHook([&](ui::SystemDialog& dialog) {
            opened = true;
            dialog.show();
            for (int line = 0; line < 4; ++line) {
                auto* chooser =
                    dialog.findChild<ui::PortChooser*>(QStringLiteral("LinePort%1").arg(line));
                QVERIFY(chooser != nullptr);
                const int index = chooser->findData(QStringLiteral("COM%1").arg(line + 1));
                QVERIFY(index >= 0);
                chooser->setCurrentIndex(index);
            }
            rig.Click(support::Child<QPushButton>(dialog, "ProgramAll"));
            auto* table = support::Child<QTableWidget>(dialog, "SystemTable");
            for (int line = 0; line < 4; ++line)
                statuses << table->item(line, 4)->text();
            dialog.reject();
        });
        rig.Trigger(support::Child<QAction>(rig.Win(), "System1"));
        ui::SystemDialog::SetTestHook(nullptr);
        ui::MessageBox::SetAnswerer(nullptr);
        QVERIFY(opened);
        QVERIFY(!rig.stuck);
        QCOMPARE(rig.errors, QStringList());

        for (int n = 1; n <= 4; ++n) {
            QFile file(memory(n));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray held = file.readAll();
            QCOMPARE(held.left(118).toHex(' '),
                     Image(plan.Units()[std::size_t(n - 1)].image).left(118).toHex(' '));
            // The vanishing unit was programmed; its check that failed changed nothing in it.
            QVERIFY2(statuses.value(n - 1).startsWith(n == vanishing
                                                          ? QStringLiteral("programmeret")
                                                          : QStringLiteral("kontrol")),
                     qPrintable(statuses.join(QLatin1Char('|'))));
        }
        const std::vector<setup::JournalRecord> records =
            setup::Journal(options_.journalFolder).Read().records;
        for (int n = 1; n <= 4; ++n) {
            int programs = 0;
            int equalChecks = 0;
            for (const setup::JournalRecord& record : records) {
                if (record.portName != QStringLiteral("COM%1").arg(n))
                    continue;
                if (record.action == setup::JournalAction::Program &&
                    record.ending == setup::JournalEnding::Complete)
                    ++programs;
                if (record.action == setup::JournalAction::Check &&
                    record.details.checkEqual == std::optional<bool>(true))
                    ++equalChecks;
            }
            QCOMPARE(programs, 1);
            QCOMPARE(equalChecks, n == vanishing ? 0 : 1);
        }
    }
};

QTEST_MAIN(TestWindowWindows)
#include "tst_window_win.moc"
