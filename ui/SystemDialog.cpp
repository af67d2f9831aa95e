#include "ui/SystemDialog.h"

#include "link/Runner.h"
#include "setup/SetupFile.h"
#include "ui/ComparisonView.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"
#include "ui/TDinCrtl.h"

#include <QApplication>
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

QByteArray Key(const setup::SetupImageBytes& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), int(image.size()));
}

} // namespace

QString SystemStatus::Text() const {
    const QString at = this->at.toString(QStringLiteral("HH:mm"));
    switch (state) {
    case State::NotYet:
        return QStringLiteral("ikke endnu");
    case State::Programmed:
        return QStringLiteral("programmeret kl. %1").arg(at);
    case State::Checked:
        return QStringLiteral("kontrolleret ✓ kl. %1").arg(at);
    case State::Differs:
        return QStringLiteral("forskel ✗ kl. %1").arg(at);
    case State::Aborted:
        return QStringLiteral("afbrudt kl. %1").arg(at);
    case State::Failed:
        return QStringLiteral("fejlet kl. %1").arg(at);
    }
    return QString();
}

SystemDialog::Hook SystemDialog::hook_;

SystemDialog::SystemDialog(TDinCrtl& window, const setup::Setup& master)
    : QDialog(&window), window_(window), master_(master), systems_(setup::Systems(master)) {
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
        if (line == 0) {
            cell(kUnit, QStringLiteral("Master"));
            cell(kMasterId, QString());
            cell(kSlaveId, QStringLiteral("%1 systemer").arg(systems_.size()));
        } else {
            const setup::System& system = systems_[std::size_t(line) - 1];
            cell(kUnit, QStringLiteral("System %1").arg(system.number));
            cell(kMasterId, system.pair.master);
            cell(kSlaveId, system.pair.slave);
        }
        cell(kStatus, QString());
        const auto button = [&](int column, const char* name, const QString& text,
                                void (SystemDialog::*handler)(int)) {
            auto* b = new QPushButton(text, table_);
            b->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(name)).arg(line));
            b->setAutoDefault(false);
            connect(b, &QPushButton::clicked, this, [this, handler, line] {
                table_->selectRow(line);
                window_.guarded([&] { (this->*handler)(line); });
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
    note_ = new QLineEdit(window_.systemNote(), this);
    note_->setObjectName(QStringLiteral("SystemNote"));
    noteLabel->setBuddy(note_);
    connect(note_, &QLineEdit::textChanged, this,
            [this](const QString& text) { window_.systemNote() = text; });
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
            [this] { window_.guarded([this] { identifyClick(); }); });
    QPushButton* close = buttons->addButton(QStringLiteral("Luk"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseSystem"));
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    table_->setCurrentCell(0, kUnit);
    table_->setFocus();
}

setup::SetupImageBytes SystemDialog::lineImage(int line) const {
    if (line == 0)
        return setup::CollectImage(master_);
    return *setup::SlaveImage(master_, line);
}

QString SystemDialog::installationText() const {
    QStringList pairs;
    for (const setup::System& system : systems_)
        pairs << system.pair.master + QLatin1Char('/') + system.pair.slave;
    return pairs.join(QLatin1Char(' '));
}

setup::JournalDetails SystemDialog::detailsFor(int line) const {
    setup::JournalDetails details;
    details.master = line == 0;
    details.system = line;
    details.installation = installationText();
    details.note = note_->text().trimmed();
    return details;
}

SystemStatus::State SystemDialog::stoppedState(comlink::Ending ending) const {
    // An abort in the middle of a programming ends in the link's error, as "Prog. enhed" says;
    // the operator still stopped it.
    return ending == comlink::Ending::Aborted || window_.operatorAborted()
               ? SystemStatus::State::Aborted
               : SystemStatus::State::Failed;
}

void SystemDialog::setStatus(int line, int state) {
    const QDateTime at = window_.now ? window_.now() : QDateTime::currentDateTime();
    window_.systemStatus()[Key(lineImage(line))] = SystemStatus{SystemStatus::State(state), at};
    showStatuses();
}

void SystemDialog::showStatuses() {
    for (int line = 0; line < lineCount(); ++line) {
        const SystemStatus status = window_.systemStatus().value(Key(lineImage(line)));
        table_->item(line, kStatus)->setText(status.Text());
    }
}

bool SystemDialog::busy() {
    // One conversation at a time, as the window's own buttons.
    if (window_.talking()) {
        QApplication::beep();
        return true;
    }
    return false;
}

bool SystemDialog::warned() {
    const std::vector<setup::ProgramWarning> warnings = setup::ProgramWarnings(master_);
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
    setup::ComparisonTable table;
    const setup::Setup expected =
        line == 0 ? master_ : setup::SlaveSetup(systems_[std::size_t(line) - 1].pair);
    const comlink::RunResult result = window_.checkUnit(
        [&](const setup::SetupImageBytes& unit) {
            setup::ComparisonTable shown =
                setup::CompareShown(expected, unit, setup::kProgrammedBytes);
            if (line > 0)
                shown.nameA = QStringLiteral("system %1").arg(line);
            return shown;
        },
        detailsFor(line), table);
    if (!result.Complete() || !result.image) {
        setStatus(line, int(stoppedState(result.ending)));
        return false;
    }
    setStatus(line,
              int(table.Equal() ? SystemStatus::State::Checked : SystemStatus::State::Differs));
    outcome_->setText(table.Summary());
    comparison_->setComparison(table);
    comparison_->show();
    return true;
}

void SystemDialog::programLine(int line) {
    if (busy() || !warned())
        return;
    outcome_->clear();
    comparison_->hide();
    const comlink::RunResult result = window_.programImage(lineImage(line), detailsFor(line));
    if (!result.Complete()) {
        setStatus(line, int(stoppedState(result.ending)));
        return;
    }
    setStatus(line, int(SystemStatus::State::Programmed));
    // Closed while it was programmed: the check is not started behind the operator's back.
    if (closed_)
        return;
    runCheck(line);
}

void SystemDialog::checkLine(int line) {
    if (busy())
        return;
    outcome_->clear();
    comparison_->hide();
    runCheck(line);
}

void SystemDialog::saveLine(int line) {
    try {
        setup::EnsureSetupFolder(window_.StartDir());
        const QString path =
            FileDialog::GetSaveFileName(this, setup::SetupFolder(window_.StartDir()));
        if (path.isEmpty())
            return;
        setup::WriteSetupFile(path, lineImage(line));
    } catch (const setup::InOutError& e) {
        MessageBox::Error(this, e.Message());
    }
}

void SystemDialog::identifyClick() {
    if (busy())
        return;
    outcome_->clear();
    comparison_->hide();
    setup::JournalDetails details;
    details.installation = installationText();
    details.note = note_->text().trimmed();
    const comlink::RunResult result = window_.readApart(details);
    if (!result.Complete() || !result.image)
        return;
    const setup::Identification found = setup::Identify(master_, *result.image);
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
    window_.abortTalk();
    QDialog::done(result);
}

void SystemDialog::Show(TDinCrtl& window, const setup::Setup& master) {
    SystemDialog dialog(window, master);
    if (hook_) {
        hook_(dialog);
        return;
    }
    dialog.exec();
}

void SystemDialog::SetTestHook(Hook hook) {
    hook_ = std::move(hook);
}

} // namespace ui
