#pragma once

#include "link/Conversation.h"
#include "setup/Installation.h"
#include "ui/SystemStatus.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QTableWidget;

namespace ui {

class ComparisonView;
class UnitTalk;

// What the system dialog is opened with. It keeps to them while it is open, whatever the window
// does meanwhile.
struct SystemOpening {
    setup::Setup master; // the master setup the window shows
    QString portName;    // the port the units are connected to
    QString note;        // the note last typed for the journal
    QString startDir;    // the folder the save dialog starts below
};

// The installation of the master setup the window shows, for commissioning it: a line for the
// master and one per system, with the status of that unit in this run, and per line "Programmér"
// (program, then check), "Kontrollér" and "Gem fil…". A slave's setup is derived from its row,
// never typed, and the window's fields are never touched. "Hvilken enhed er dette?" reads a unit
// and says which unit of the installation it is. The units, what each is to hold, what the
// journal keeps and the verdict of a check all come from the installation's commissioning plan;
// the conversations are shown as the window shows its own.
class SystemDialog : public QDialog {
    Q_OBJECT
public:
    // statuses: the units' statuses in this run, kept by whoever keeps them past the dialog.
    SystemDialog(QWidget& parent, UnitTalk& talk, SystemStatusBook& statuses,
                 const SystemOpening& opening);

    // Line 0 is the master, line n system n.
    int lineCount() const { return int(plan_.Units().size()); }

    // Shows the dialog modally, or hands it to the test hook.
    void Run();
    // Tests get the dialog instead of its modal run, as the operator would see it.
    using Hook = std::function<void(SystemDialog& dialog)>;
    static void SetTestHook(Hook hook);

signals:
    // The note as the operator types it, for the next opening.
    void noteChanged(const QString& note);

public slots:
    // Closing while a conversation runs aborts it: nothing is left talking to the unit.
    void done(int result) override;

private:
    const setup::PlannedUnit& unit(int line) const { return plan_.Units()[std::size_t(line)]; }
    QString note() const;
    void programLine(int line);
    void checkLine(int line);
    void saveLine(int line);
    void identifyClick();
    // Checks line's unit; false when the check did not get the unit's image.
    bool runCheck(int line);
    void setStatus(int line, SystemStatus::State state);
    SystemStatus::State stoppedState(comlink::Ending ending) const;
    void showStatuses();
    // Clears what the last conversation showed.
    void clearOutcome();
    // Says what programming from here would leave out, and asks whether to go on.
    bool warned();

    UnitTalk& talk_;
    SystemStatusBook& statuses_;
    const setup::CommissioningPlan plan_;
    const QString portName_;
    const QString startDir_;
    QTableWidget* table_ = nullptr;
    QLineEdit* note_ = nullptr;
    QLabel* outcome_ = nullptr;
    ComparisonView* comparison_ = nullptr;
    bool closed_ = false;

    static Hook hook_;
};

} // namespace ui
