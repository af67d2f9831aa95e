#include "ui/SystemDialog.h"

#include "link/Runner.h"
#include "setup/SetupFile.h"
#include "ui/ComparisonView.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"
#include "ui/UnitTalk.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

enum Column { kUnit, kMasterId, kSlaveId, kStatus, kProgram, kCheck, kSave, kColumns };

} // namespace

SystemDialog::Hook SystemDialog::hook_;

SystemDialog::SystemDialog(QWidget& parent, UnitTalk& talk, SystemStatusBook& statuses,
                           const SystemOpening& opening)
    : QDialog(&parent), talk_(talk), statuses_(statuses),
      plan_(setup::CommissioningPlan::ForShown(opening.master)), portName_(opening.portName),
      startDir_(opening.startDir) {
    setObjectName(QStringLiteral("SystemDialog"));
    setWindowTitle(QStringLiteral("Anlæg"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("SystemLayout"));

    auto* heading = new QLabel(
        QStringLiteral("Masteren, som vinduet viser den, og en slave til hvert af dens systemer. "
                       "En slaves opsætning udledes af systemets række; vinduet ændres ikke."),
        this);
    heading->setObjectName(QStringLiteral("SystemHeading"));
    heading->setWordWrap(true);
    layout->addWidget(heading);

    table_ = new QTableWidget(lineCount(), kColumns, this);
    table_->setObjectName(QStringLiteral("SystemTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Enhed"), QStringLiteral("MASTER ID"),
                                       QStringLiteral("SLAVE ID"), QStringLiteral("Status"),
                                       QString(), QString(), QString()});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    // Tab leaves the table for the lines' buttons, as it does in the rest of the dialog.
    table_->setTabKeyNavigation(false);
    for (int line = 0; line < lineCount(); ++line) {
        const auto cell = [&](int column, const QString& text) {
            table_->setItem(line, column, new QTableWidgetItem(text));
        };
        const setup::PlannedUnit& planned = unit(line);
        cell(kUnit, planned.label);
        cell(kMasterId, planned.pair.master);
        cell(kSlaveId, planned.IsMaster()
                           ? QStringLiteral("%1 systemer").arg(plan_.Systems().size())
                           : planned.pair.slave);
        cell(kStatus, QString());
        const auto button = [&](int column, const char* name, const QString& text,
                                void (SystemDialog::*handler)(int)) {
            auto* b = new QPushButton(text, table_);
            b->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(name)).arg(line));
            b->setAutoDefault(false);
            connect(b, &QPushButton::clicked, this, [this, handler, line] {
                table_->selectRow(line);
                talk_.guarded([&] { (this->*handler)(line); });
            });
            table_->setCellWidget(line, column, b);
        };
        button(kProgram, "ProgramLine", QStringLiteral("Programmér"), &SystemDialog::programLine);
        button(kCheck, "CheckLine", QStringLiteral("Kontrollér"), &SystemDialog::checkLine);
        button(kSave, "SaveLine", QStringLiteral("Gem fil…"), &SystemDialog::saveLine);
    }
    showStatuses();
    table_->setWordWrap(false);
    table_->resizeColumnsToContents();
    // Room for the longest status, so that the column does not change as the work goes on.
    table_->setColumnWidth(
        kStatus, std::max(table_->columnWidth(kStatus),
                          table_->fontMetrics().horizontalAdvance(
                              SystemStatus{SystemStatus::State::Checked, QDateTime()}.Text() +
                              QStringLiteral("00:00")) +
                              table_->fontMetrics().averageCharWidth() * 2));
    table_->horizontalHeader()->setStretchLastSection(false);
    int width = table_->frameWidth() * 2;
    for (int c = 0; c < kColumns; ++c)
        width += table_->columnWidth(c);
    table_->setMinimumWidth(width + 2);
    table_->setMinimumHeight(table_->horizontalHeader()->sizeHint().height() +
                             table_->verticalHeader()->defaultSectionSize() *
                                 std::min(lineCount(), 6) +
                             table_->frameWidth() * 2);
    layout->addWidget(table_);

    auto* noteRow = new QHBoxLayout();
    noteRow->setObjectName(QStringLiteral("SystemNoteRow"));
    auto* noteLabel = new QLabel(QStringLiteral("Note til journalen (sted, tavle):"), this);
    noteLabel->setObjectName(QStringLiteral("SystemNoteLabel"));
    note_ = new QLineEdit(opening.note, this);
    note_->setObjectName(QStringLiteral("SystemNote"));
    noteLabel->setBuddy(note_);
    connect(note_, &QLineEdit::textChanged, this, &SystemDialog::noteChanged);
    noteRow->addWidget(noteLabel);
    noteRow->addWidget(note_, 1);
    layout->addLayout(noteRow);

    outcome_ = new QLabel(this);
    outcome_->setObjectName(QStringLiteral("SystemOutcome"));
    outcome_->setTextFormat(Qt::PlainText);
    outcome_->setWordWrap(true);
    outcome_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(outcome_);

    comparison_ = new ComparisonView(this);
    comparison_->setObjectName(QStringLiteral("SystemComparison"));
    comparison_->hide();
    layout->addWidget(comparison_, 1);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("SystemButtons"));
    QPushButton* identify =
        buttons->addButton(QStringLiteral("Hvilken enhed er dette?"), QDialogButtonBox::ActionRole);
    identify->setObjectName(QStringLiteral("IdentifyUnit"));
    identify->setAutoDefault(false);
    connect(identify, &QPushButton::clicked, this,
            [this] { talk_.guarded([this] { identifyClick(); }); });
    QPushButton* close = buttons->addButton(QStringLiteral("Luk"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseSystem"));
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    table_->setCurrentCell(0, kUnit);
    table_->setFocus();
}

QString SystemDialog::note() const {
    return note_->text().trimmed();
}

SystemStatus::State SystemDialog::stoppedState(comlink::Ending ending) const {
    // An abort in the middle of a programming ends in the link's error, as "Prog. enhed" says;
    // the operator still stopped it.
    return ending == comlink::Ending::Aborted || talk_.operatorAborted()
               ? SystemStatus::State::Aborted
               : SystemStatus::State::Failed;
}

void SystemDialog::setStatus(int line, SystemStatus::State state) {
    statuses_.Set(unit(line).image, state);
    showStatuses();
}

void SystemDialog::showStatuses() {
    for (int line = 0; line < lineCount(); ++line)
        table_->item(line, kStatus)->setText(statuses_.Of(unit(line).image).Text());
}

void SystemDialog::clearOutcome() {
    outcome_->clear();
    comparison_->hide();
}

bool SystemDialog::warned() {
    const std::vector<setup::ProgramWarning> warnings = plan_.Warnings();
    if (warnings.empty())
        return true;
    QStringList lines{QStringLiteral("Masteropsætningen, som vinduet viser den:")};
    for (const setup::ProgramWarning& warning : warnings)
        lines << warning.text;
    lines << QString() << QStringLiteral("Programmér alligevel?");
    return MessageBox::Question(this, lines.join(QLatin1Char('\n')), QStringLiteral("Fortsæt"),
                                QStringLiteral("Tilbage"));
}

bool SystemDialog::runCheck(int line) {
    const setup::PlannedUnit& planned = unit(line);
    setup::UnitCheck check;
    const comlink::RunResult result = talk_.check(
        portName_,
        [&](const setup::SetupImageBytes& held) {
            check = plan_.Check(planned, held);
            return check.equal;
        },
        plan_.DetailsFor(planned, note()));
    if (!result.Complete() || !result.image) {
        setStatus(line, stoppedState(result.ending));
        return false;
    }
    setStatus(line, check.equal ? SystemStatus::State::Checked : SystemStatus::State::Differs);
    outcome_->setText(check.table.Summary());
    comparison_->setComparison(check.table);
    comparison_->show();
    return true;
}

void SystemDialog::programLine(int line) {
    // One conversation at a time, as the window's own buttons.
    if (talk_.busy() || !warned())
        return;
    clearOutcome();
    const setup::PlannedUnit& planned = unit(line);
    const comlink::RunResult result =
        talk_.program(portName_, planned.image, plan_.DetailsFor(planned, note()));
    if (!result.Complete()) {
        setStatus(line, stoppedState(result.ending));
        return;
    }
    setStatus(line, SystemStatus::State::Programmed);
    // Closed while it was programmed: the check is not started behind the operator's back.
    if (closed_)
        return;
    runCheck(line);
}

void SystemDialog::checkLine(int line) {
    if (talk_.busy())
        return;
    clearOutcome();
    runCheck(line);
}

void SystemDialog::saveLine(int line) {
    try {
        setup::EnsureSetupFolder(startDir_);
        const QString path = FileDialog::GetSaveFileName(this, setup::SetupFolder(startDir_));
        if (path.isEmpty())
            return;
        setup::WriteSetupFile(path, unit(line).image);
    } catch (const setup::InOutError& e) {
        MessageBox::Error(this, e.Message());
    }
}

void SystemDialog::identifyClick() {
    if (talk_.busy())
        return;
    clearOutcome();
    const comlink::RunResult result = talk_.read(portName_, plan_.IdentifyDetails(note()));
    if (!result.Complete() || !result.image)
        return;
    const setup::Identification found = plan_.Identify(*result.image);
    outcome_->setText(found.text);
    if (found.role == setup::UnitRole::Master)
        table_->selectRow(0);
    else if (found.role == setup::UnitRole::Slave)
        table_->selectRow(found.systems.front());
    else
        table_->clearSelection();
}

void SystemDialog::done(int result) {
    closed_ = true;
    // Whatever runs stops, and the port is closed even after a conversation that ended well:
    // the dialog leaves nothing talking to the unit behind it.
    talk_.abort();
    QDialog::done(result);
}

void SystemDialog::Run() {
    if (hook_) {
        hook_(*this);
        return;
    }
    exec();
}

void SystemDialog::SetTestHook(Hook hook) {
    hook_ = std::move(hook);
}

} // namespace ui
