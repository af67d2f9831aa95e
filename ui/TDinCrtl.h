#pragma once

#include "link/SerialPorts.h"
#include "setup/Journal.h"
#include "setup/SetupCompare.h"
#include "setup/SetupImage.h"
#include "ui/SystemStatus.h"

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
class Conversation;
class Runner;
class TComUnit;
struct RunResult;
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
    static constexpr int kMaxRows = 10;

    TDinCrtl(comlink::Runner& runner, TBar& bar, QWidget* parent = nullptr);
    ~TDinCrtl() override;

    // The number of ID rows the window shows.
    int RowCount() const { return int(idRows_.size()); }
    QString PortName() const { return portName_; }
    QString BaseCaption() const { return baseCaption_; }
    // The folder the file dialogs start below.
    QString StartDir() const { return startDir_; }
    void setStartDir(const QString& dir) { startDir_ = dir; }

    // Operations of the window.
    void FormCreate();
    void AddIdRow(int n);
    void ClearIdRows();
    void MasterClick(QObject* sender);
    void AddSysClick();
    void COMClick(QAction* item);
    void FormClose();
    void ReadUnitClick();
    void WriteUnitClick();
    void ReadFileClick();
    void WriteFileClick();

    // The serial devices below the port names in the "COMport" menu, listed afresh each time the
    // menu opens; the machine's own unless a lister is given.
    void setPortLister(comlink::SerialPortLister lister);
    // Makes device the device of the ticked port name, from the next open of the port on.
    void portDeviceClick(const QString& device);
    // Keeps a device chosen from the menu for later runs; returns what went wrong, or an empty
    // text. The choice holds for this run either way.
    std::function<QString(const QString& portName, const QString& device)> onPortDeviceChosen;

    // The "Funktioner" menu, beside the designed window's own controls.
    // Reads the unit as "Læs enhed" does, but into a buffer of its own, and shows how the unit
    // differs from what the window would program; the window changes only when the operator
    // takes the unit's setup over.
    void checkUnitClick();
    // Compares the window with a setup file the operator chooses, without loading it unless asked.
    void compareFileClick();
    // Lists the journal's records; one of them may be loaded into the window.
    void journalClick();
    // Asks for a file and starts a trace of the conversations into it through onTraceRequested.
    void traceClick();
    // The installation of the master setup the window shows: the master and each system's slave,
    // derived from it, programmed, checked and identified from a dialog of their own.
    void systemClick();

    // Conversations for the system dialog, shown as "Prog. enhed" and "Kontrollér enhed" show
    // theirs (progress window, abort, boxes), kept on record with details; the window's fields
    // and the setup image are not touched. A check's comparison comes from compare, given the
    // unit's image, and its verdict goes on record.
    comlink::RunResult programImage(const setup::SetupImageBytes& image,
                                    const setup::JournalDetails& details);
    using Compare = std::function<setup::ComparisonTable(const setup::SetupImageBytes& unit)>;
    comlink::RunResult checkUnit(const Compare& compare, const setup::JournalDetails& details,
                                 setup::ComparisonTable& table);
    // Reads the unit as "Læs enhed" does, into the result only.
    comlink::RunResult readApart(const setup::JournalDetails& details);
    // Runs a click handler's body; a link or file failure is shown in the error box, so that no
    // exception reaches the event loop.
    void guarded(const std::function<void()>& body);
    // Whether the operator aborted the last conversation ("Afbryd" or the progress window closed).
    bool operatorAborted() const;
    // Stops the running conversation as "Afbryd" does; with none running, closes the port.
    void abortTalk();
    // The statuses of the installation's units in this run, kept while the window lives, and the
    // note last typed in the system dialog.
    SystemStatusBook& systemStatus() { return systemStatus_; }
    QString& systemNote() { return systemNote_; }
    // The time a status is given; the local clock unless a test sets another.
    std::function<QDateTime()> now;

    // The folder of the journal that "Journal…" shows; empty: no journal is kept.
    void setJournalFolder(const QString& folder);
    QString journalFolder() const;
    // Starts tracing the conversations into path; returns what went wrong, or an empty text.
    // Without it the menu item is disabled.
    std::function<QString(const QString& path)> onTraceRequested;
    // Shows in the menu that the conversations are traced into path, however the trace was
    // started (the menu item, or the command line).
    void setTraceFile(const QString& path);
    QString traceFile() const { return traceFile_; }

    // The designed window's outer height: the client height plus kOuterExtra.
    int outerHeight() const;
    void setOuterHeight(int height);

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
    // Rebuilds the window from the setup image.
    void ShowImage();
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
    QAction* Trace1 = nullptr;
    QAction* System1 = nullptr;

    void freeRow(int r);
    // Frees the rows past count and leaves count rows.
    void truncateRows(int count);
    // ShowSetup, with rowsCreated rows created before the mode is applied.
    void rebuild(const setup::Setup& setup, int rowsCreated);
    void listPortDevices();
    // Each port name's tips tell the device it stands for.
    void showPortDevices();
    // How the progress window's bar goes through a conversation: its maximum (none: as Prepare
    // leaves it) and its step.
    struct BarPlan {
        int max = -1;
        int step = 1;
    };
    // Shows a conversation as it goes: the progress window by plan, the unit's text line in
    // Label9, and what ended it.
    void follow(comlink::Conversation& conversation, BarPlan plan);
    // After a conversation: the journal's outcome, said once when it failed.
    void finishTalk(const comlink::RunResult& result);
    // Says a journal failure after a conversation, once until the journal works again.
    void tellJournalResult(const setup::JournalWriteResult& result);
    // The "Funktioner" menu and its items' state.
    void createFunctionsMenu();
    void showFunctionsState();
    // The progress window's abort: it goes to the running conversation, or only closes the port.
    void abortClick();

    comlink::Runner& runner_;
    comlink::TComUnit& com_;
    TBar& bar_;
    setup::SetupImageBytes setupImage_{};
    comlink::SerialPortLister portLister_;
    // The devices found when the menu last opened, and the menu items that show them.
    QList<comlink::SerialPortEntry> portsFound_;
    bool portsListed_ = false;
    QList<QAction*> portDeviceItems_;
    // The last journal failure said; empty while the journal is written.
    QString journalFailure_;
    QString traceFile_;
    SystemStatusBook systemStatus_;
    // When this run began: "Journal…" selects the records made since.
    QDateTime runStart_ = QDateTime::currentDateTimeUtc();
    QString systemNote_;
};

} // namespace ui
