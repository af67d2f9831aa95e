#pragma once

#include "link/Conversation.h"
#include "setup/Installation.h"
#include "setup/Journal.h"
#include "setup/SetupCompare.h"
#include "ui/SystemStatus.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace ui {

class ComparisonView;
class TDinCrtl;

// The installation of the master setup the window shows, for commissioning it: a line for the
// master and one per system, with the status of that unit in this run, and per line "Programmér"
// (program, then check), "Kontrollér" and "Gem fil…". A slave's setup is derived from its row,
// never typed, and the window's fields are never touched. "Hvilken enhed er dette?" reads a unit
// and says which unit of the installation it is.
class SystemDialog : public QDialog {
    Q_OBJECT
public:
    SystemDialog(TDinCrtl& window, const setup::Setup& master);

    // Line 0 is the master, line n system n.
    int lineCount() const { return int(systems_.size()) + 1; }
    // The image line's unit is to hold.
    setup::SetupImageBytes lineImage(int line) const;
    // The master's systems as the journal keeps them: "NOR/K01 NOR/K02".
    QString installationText() const;

    void programLine(int line);
    void checkLine(int line);
    void saveLine(int line);
    void identifyClick();

    // Shows the dialog modally for the window's master setup.
    static void Show(TDinCrtl& window, const setup::Setup& master);
    // Tests get the dialog instead of its modal run, as the operator would see it.
    using Hook = std::function<void(SystemDialog& dialog)>;
    static void SetTestHook(Hook hook);

public slots:
    // Closing while a conversation runs aborts it: nothing is left talking to the unit.
    void done(int result) override;

private:
    setup::JournalDetails detailsFor(int line) const;
    // Checks line's unit; false when the check did not get the unit's image.
    bool runCheck(int line);
    void setStatus(int line, int state);
    SystemStatus::State stoppedState(comlink::Ending ending) const;
    void showStatuses();
    // Says what programming from here would leave out, and asks whether to go on.
    bool warned();
    bool busy();

    TDinCrtl& window_;
    setup::Setup master_;
    std::vector<setup::System> systems_;
    QTableWidget* table_ = nullptr;
    QLineEdit* note_ = nullptr;
    QLabel* outcome_ = nullptr;
    ComparisonView* comparison_ = nullptr;
    bool closed_ = false;

    static Hook hook_;
};

} // namespace ui
