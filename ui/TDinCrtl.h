#pragma once

#include "link/SerialPorts.h"
#include "setup/SetupImage.h"
#include "ui/SystemStatus.h"
#include "ui/UnitTalk.h"

#include <QDateTime>

#include <QMainWindow>

#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;

namespace comlink {
class Runner;
class TComUnit;
} // namespace comlink

namespace ui {

class IdEdit;
class PairRadioButton;
class TBar;

// The main window: mode, ID rows, interval, port menu and the four operations.
class TDinCrtl : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 497;
    static constexpr int kClientHeight = 264;
    // Frame, caption and menu bar of the designed window: outer height = client height + 46.
    static constexpr int kOuterExtra = 46;

    TDinCrtl(comlink::Runner& runner, TBar& bar, QWidget* parent = nullptr);
    ~TDinCrtl() override;

    // The number of ID rows the window shows.
    int RowCount() const { return int(idRows_.size()); }
    QString PortName() const { return portName_; }
    QString BaseCaption() const { return baseCaption_; }
    // The folder the file dialogs start below.
    QString StartDir() const { return startDir_; }
    void setStartDir(const QString& dir) { startDir_ = dir; }

    // The window's own operations on its rows and mode.
    void AddIdRow(int n);
    void ClearIdRows();
    void MasterClick(QObject* sender);

    // The serial devices below the port names in the "COMport" menu, listed afresh each time the
    // menu opens; the machine's own unless a lister is given.
    void setPortLister(comlink::SerialPortLister lister);
    // Keeps a device chosen from the menu for later runs; returns what went wrong, or an empty
    // text. The choice holds for this run either way.
    using PortDeviceKeeper = std::function<QString(const QString& portName, const QString& device)>;
    void setPortDeviceKeeper(PortDeviceKeeper keeper) { portDeviceKeeper_ = std::move(keeper); }

    // The folder of the journal that "Journal…" shows; empty: no journal is kept.
    void setJournalFolder(const QString& folder);
    // Starts tracing the conversations into a path; returns what went wrong, or an empty text.
    // Without one, "Spor til fil…" is disabled.
    using TraceStarter = std::function<QString(const QString& path)>;
    void setTraceStarter(TraceStarter starter);
    // Shows in the menu that the conversations are traced into path, however the trace was
    // started (the menu item, or the command line).
    void setTraceFile(const QString& path);

    // Tests: the device each port of the system dialog's "Programmér alle" opens onto.
    void setBenchDevices(UnitTalk::DeviceMaker maker) { talk_.setBenchDevices(std::move(maker)); }
    void setDialogSilence(std::optional<double> seconds) { talk_.setFrontSilence(seconds); }

    // The time a unit of the installation is given its status; the local clock unless a test
    // sets another.
    // Tests: the window's clock for the statuses and for the records its conversations make.
    void setStatusClock(SystemStatusBook::Clock clock);

    // The designed window's outer height: the client height plus kOuterExtra.
    int outerHeight() const;

    // True while a conversation with the unit runs.
    bool talking() const;

    // What the window shows of the setup: mode, ID rows and interval lists.
    setup::Setup shownSetup() const;
    // Rebuilds the window to show setup: the rows are removed and created anew, the mode is
    // selected as the radio pair does it, and the lists take its indexes (an index without an
    // item clears a list's selection).
    void showSetup(const setup::Setup& setup);

    // The program's setup image: what was last collected from the window, loaded from a file or
    // read from the unit.
    const setup::SetupImageBytes& image() const { return setupImage_; }
    // Rebuilds the setup image from the window.
    void CollectImage();
    // Shows the unit's text line in Label9.
    void setUnitText(const QString& text);
    // Makes image the setup image, removes the ID rows and rebuilds the window from it.
    void clearAndShowImage(const setup::SetupImageBytes& image);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct IdRow {
        IdEdit* Master = nullptr;
        IdEdit* Slave = nullptr;
    };

    // The designed window's handlers.
    void FormCreate();
    void AddSysClick();
    void COMClick(QAction* item);
    void FormClose();
    void ReadUnitClick();
    void WriteUnitClick();
    void ReadFileClick();
    void WriteFileClick();

    // The "Funktioner" menu, beside the designed window's own controls.
    // Reads the unit as "Læs enhed" does, but into a buffer of its own, and shows how the unit
    // differs from what the window would program; the window changes only when the operator
    // takes the unit's setup over.
    void checkUnitClick();
    // Compares the window with a setup file the operator chooses, without loading it unless asked.
    void compareFileClick();
    // The installation of the master setup the window shows: the master and each system's slave,
    // derived from it, programmed, checked and identified from a dialog of their own.
    void systemClick();
    // The system dialog for the master the window shows; installation: its name where a plan
    // gives one (the labels' name), else empty.
    void openSystemDialog(const QString& installation);
    // Opens an installation plan and lists its installations; the one chosen is shown in the
    // window as "Læs fil" shows a master's file, and the system dialog opens for it with the
    // plan's note.
    void planClick();
    // Lists the journal's records; one of them may be loaded into the window.
    void journalClick();
    // Removes the ID rows whose two IDs are both empty, left by one "Tilføj System" too many.
    void removeEmptyRowsClick();
    // Asks for a file and starts a trace of the conversations into it.
    void traceClick();
    // The "Funktioner" menu and its items' state.
    void createFunctionsMenu();
    void showFunctionsState();
    QString journalFolder() const;

    // Makes device the device of the ticked port name, from the next open of the port on.
    void portDeviceClick(const QString& device);
    void listPortDevices();
    // Each port name's tips tell the device it stands for.
    void showPortDevices();

    // Runs a click handler's body; a link or file failure is shown in the error box, so that no
    // exception reaches the event loop.
    void guarded(const std::function<void()>& body);

    void setOuterHeight(int height);
    void freeRow(int r);
    // Frees the rows past count and leaves count rows.
    void truncateRows(int count);
    // ShowSetup, with rowsCreated rows created before the mode is applied.
    void rebuild(const setup::Setup& setup, int rowsCreated);
    // Rebuilds the window from the setup image.
    void ShowImage();

    QString startDir_;
    QString portName_;
    QString baseCaption_;
    // Row r (1..RowCount()) is idRows_[r - 1]: the rows are the count, so the two cannot drift.
    std::vector<IdRow> idRows_;

    // Controls, in the order the window creates them.
    QWidget* Client = nullptr; // the designed client area below the menu bar
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* TVlbl = nullptr;
    QLabel* Hlbl = nullptr;
    QLabel* MLbl = nullptr;
    QLabel* SLbl = nullptr;
    QLabel* Label9 = nullptr;
    QPushButton* AddSys = nullptr;
    QPushButton* ReadUnit = nullptr;
    QPushButton* WriteUnit = nullptr;
    QPushButton* ReadFile = nullptr;
    QPushButton* WriteFile = nullptr;
    QComboBox* HourB = nullptr;
    QComboBox* MinB = nullptr;
    QComboBox* SekB = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    PairRadioButton* Master = nullptr;
    PairRadioButton* Slave = nullptr;
    QMenu* COMport1 = nullptr;
    QAction* COM1 = nullptr;
    QAction* COM2 = nullptr;
    QAction* COM3 = nullptr;
    QAction* COM4 = nullptr;
    QMenu* Functions1 = nullptr;
    QAction* CheckUnit1 = nullptr;
    QAction* CompareFile1 = nullptr;
    QAction* Journal1 = nullptr;
    QAction* RemoveEmptyRows1 = nullptr;
    QAction* Trace1 = nullptr;
    QAction* System1 = nullptr;
    QAction* InstallationPlan1 = nullptr;

    comlink::Runner& runner_;
    comlink::TComUnit& com_;
    TBar& bar_;
    // The conversations with the unit, shown as the system dialog shows its own.
    UnitTalk talk_;
    setup::SetupImageBytes setupImage_{};
    comlink::SerialPortLister portLister_;
    PortDeviceKeeper portDeviceKeeper_;
    // The devices found when the menu last opened, and the menu items that show them.
    QList<comlink::SerialPortEntry> portsFound_;
    bool portsListed_ = false;
    QList<QAction*> portDeviceItems_;
    TraceStarter traceStarter_;
    QString traceFile_;
    // When this run began: "Journal…" selects the records made since.
    QDateTime runStart_ = QDateTime::currentDateTimeUtc();
    // The statuses of the installations' units and the note last typed in the system dialog,
    // kept while the window lives.
    SystemStatusBook systemStatus_;
    QString systemNote_;
};

} // namespace ui
