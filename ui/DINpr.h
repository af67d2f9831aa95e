#pragma once

#include "link/SerialPorts.h"
#include "setup/SetupImage.h"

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
    static constexpr int kMaxRows = 10;

    struct IdRow {
        IdEdit* Master = nullptr;
        IdEdit* Slave = nullptr;
    };

    TDinCrtl(comlink::TComUnit& com, TBar& bar, QWidget* parent = nullptr);
    ~TDinCrtl() override;

    // Fields of the window.
    int RowCount = 0;
    QString StartDir;
    // Position r (1..RowCount) holds row r; position 0 holds no row.
    std::vector<IdRow> IdRows;
    QString PortName;
    QString BaseCaption;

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
    void SetPortLister(comlink::SerialPortLister lister);
    // Makes device the device of the ticked port name, from the next open of the port on.
    void PortDeviceClick(const QString& device);
    // Keeps a device chosen from the menu for later runs; returns what went wrong, or an empty
    // text. The choice holds for this run either way.
    std::function<QString(const QString& portName, const QString& device)> OnPortDeviceChosen;

    // The designed window's outer height: the client height plus kOuterExtra.
    int OuterHeight() const;
    void SetOuterHeight(int height);

    // True while a conversation with the unit runs.
    bool Talking() const { return conversation_ != nullptr; }

    // What the window shows of the setup: mode, ID rows and interval lists.
    setup::Setup ShownSetup() const;
    // Rebuilds the window to show setup: the rows are removed and created anew, the mode is
    // selected as the radio pair does it, and the lists take its indexes (an index without an
    // item clears a list's selection).
    void ShowSetup(const setup::Setup& setup);

    // The program's setup image: what was last collected from the window, loaded from a file or
    // read from the unit.
    const setup::SetupImageBytes& Image() const { return setupImage_; }
    // Rebuilds the setup image from the window.
    void CollectImage();
    // Rebuilds the window from the setup image.
    void ShowImage();
    // Shows the unit's text line in Label9.
    void SetUnitText(const QString& text);
    // Makes image the setup image, removes the ID rows and rebuilds the window from it.
    void ClearAndShowImage(const setup::SetupImageBytes& image);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FreeRow(int r);
    // ShowSetup, with rowsCreated rows created before the mode is applied.
    void Rebuild(const setup::Setup& setup, int rowsCreated);
    void ListPortDevices();
    // Each port name's tips tell the device it stands for.
    void ShowPortDevices();
    // Runs a click handler's body; a link or file failure is shown in the error box, so that no
    // exception reaches the event loop.
    void Guarded(const std::function<void()>& body);
    // Runs a conversation with the unit, the progress window and Label9 following it.
    void Talk(comlink::Conversation& conversation);
    // The progress window's abort: it goes to the running conversation, or only closes the port.
    void AbortClick();

    comlink::TComUnit& com_;
    TBar& bar_;
    setup::SetupImageBytes setupImage_{};
    // The conversation that runs, while one does.
    comlink::Conversation* conversation_ = nullptr;
    comlink::SerialPortLister portLister_;
    // The devices found when the menu last opened, and the menu items that show them.
    QList<comlink::SerialPortEntry> portsFound_;
    bool portsListed_ = false;
    QList<QAction*> portDeviceItems_;
};

} // namespace ui
