#pragma once

#include "setup/InstallationPlan.h"
#include "setup/UnitStatus.h"

#include <QDialog>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace ui {

// What the plan window is opened with.
struct PlanOpening {
    QString path; // the plan's file, as the operator chose it
    std::vector<setup::PlannedInstallation> installations; // the plan, read whole without a fault
    QString journalFolder; // the journal the installations' progress comes from; empty: none
    // Whether the simulated unit's records count: only where the window talks to it, as the
    // system dialog and plan list decide.
    setup::SimulatedRecords simulated = setup::SimulatedRecords::Ignore;
};

// "Anlægsplan…": the installations of a plan, each with its name, note, systems, interval and how
// many of its units the journal has as checked, in the words of plan list. The operator chooses
// one ("Vælg", Return or a double-click); the main window then shows its master and opens the
// system dialog for it. The window itself is never touched from here.
class PlanDialog : public QDialog {
    Q_OBJECT
public:
    PlanDialog(QWidget* parent, const PlanOpening& opening);

    // The installation chosen with "Vælg"; nothing until one is.
    const std::optional<std::size_t>& chosen() const { return chosen_; }

    // Shows the dialog modally; the index in opening.installations of the one chosen, if any.
    static std::optional<std::size_t> Choose(QWidget* parent, const PlanOpening& opening);

    // Tests get the dialog instead of its modal run, as the operator would see it; what the hook
    // chooses in it is the answer.
    using Hook = std::function<void(PlanDialog& dialog)>;
    static void SetTestHook(Hook hook);

private:
    void chooseRow(int row);

    std::optional<std::size_t> chosen_;
    QTableWidget* table_ = nullptr;
    QPushButton* choose_ = nullptr;

    static Hook hook_;
};

} // namespace ui
