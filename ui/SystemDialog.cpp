#include "ui/SystemDialog.h"

#include "link/Runner.h"
#include "setup/InstallationPlan.h"
#include "setup/SetupCompare.h"
#include "setup/SetupFile.h"
#include "setup/SetupText.h"
#include "ui/CommissioningRecord.h"
#include "ui/ComparisonView.h"
#include "ui/FileDialog.h"
#include "ui/LabelDialog.h"
#include "ui/MessageBox.h"
#include "ui/ReportDialog.h"
#include "ui/UnitTalk.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

// The fingerprint comes last: on a screen too narrow for every column it is the one that scrolls
// out of view, not a line's buttons, and a click on one of them does not scroll the units away.
enum Column {
    kUnit,
    kMasterId,
    kSlaveId,
    kInterval,
    kStatus,
    kProgram,
    kCheck,
    kSave,
    kFingerprint,
    kColumns
};

// The frame a window manager adds around a window not yet shown: a caption and thin borders.
const QMargins kFrameAllowance(8, 40, 8, 8);
// The fewest comparison rows kept in view where the screen has no room for all of them.
constexpr int kFewestRows = 4;

// The height that shows every row of a table, its header and, where the columns are wider than
// the table, the scroll bar under them.
int ContentHeight(const QTableWidget& table, int width) {
    int height = table.frameWidth() * 2 + table.verticalHeader()->length();
    if (!table.horizontalHeader()->isHidden())
        height += table.horizontalHeader()->sizeHint().height();
    if (table.horizontalHeader()->length() + table.frameWidth() * 2 > width)
        height += table.horizontalScrollBar()->sizeHint().height();
    return height;
}

// The interval as the window's three lists show it; a list that shows nothing is a dash.
QString IntervalShown(const setup::Setup& master) {
    const auto part = [](int index, int width) {
        return index < 0 ? QStringLiteral("–")
                         : QStringLiteral("%1").arg(index, width, 10, QLatin1Char('0'));
    };
    return QStringLiteral("%1:%2:%3")
        .arg(part(master.hour, 1), part(master.min, 2), part(master.sek, 2));
}

// "System 1 (NOR/K01)"; the master with its systems' pairs.
QString UnitName(const setup::PlannedUnit& unit) {
    return QStringLiteral("%1 (%2)").arg(unit.label, unit.pairText);
}

// The fingerprint of the setup a unit was found to hold, and where it is not the one its line is
// programmed with, that one too: the fingerprints the operator compares with a label.
QString HeldFingerprintText(const setup::SetupImageBytes& held, const setup::PlannedUnit& unit) {
    const QString print = setup::Fingerprint(held);
    const QString planned = setup::Fingerprint(unit.image);
    if (print == planned)
        return QStringLiteral("Fingeraftryk: enheden %1").arg(print);
    return QStringLiteral("Fingeraftryk: enheden %1, %2 skal have %3")
        .arg(print, unit.label, planned);
}

} // namespace

// Shows a line's unit as being talked to while it lives; the line's status once it goes, however
// the conversation ended.
class SystemDialog::Talking {
public:
    // line: the line whose unit is talked to; -1 for a unit not yet known, shown below the list.
    Talking(SystemDialog& dialog, int line, const QString& what) : dialog_(dialog), line_(line) {
        if (line_ >= 0)
            dialog_.table_->item(line_, kStatus)->setText(what);
        else
            dialog_.outcome_->setText(what);
    }
    ~Talking() {
        if (line_ < 0)
            dialog_.outcome_->clear();
        dialog_.showStatuses();
    }
    Talking(const Talking&) = delete;
    Talking& operator=(const Talking&) = delete;

private:
    SystemDialog& dialog_;
    int line_;
};

SystemDialog::Hook SystemDialog::hook_;

SystemDialog::SystemDialog(QWidget& parent, UnitTalk& talk, SystemStatusBook& statuses,
                           const SystemOpening& opening)
    : QDialog(&parent), talk_(talk), statuses_(statuses),
      plan_(setup::CommissioningPlan::ForShown(opening.master)), portName_(opening.portName),
      startDir_(opening.startDir), journalFolder_(opening.journalFolder),
      installation_(opening.installation), front_(talk, *this) {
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

    // What the journal says of the installation's units from earlier runs.
    QString journalProblem;
    recorded_.resize(std::size_t(lineCount()));
    if (!opening.journalFolder.isEmpty()) {
        const setup::JournalContent content = setup::Journal(opening.journalFolder).Read();
        if (content.error.isEmpty())
            // A check of the simulated unit is no sign that a real one was done.
            recorded_ = setup::JournalStatuses(content, plan_,
                                               talk.simulated() ? setup::SimulatedRecords::Count
                                                                : setup::SimulatedRecords::Ignore);
        else
            journalProblem = content.error + QStringLiteral(" Statusserne er kun denne kørsels.");
    }

    table_ = new QTableWidget(lineCount(), kColumns, this);
    table_->setObjectName(QStringLiteral("SystemTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Enhed"), QStringLiteral("MASTER ID"),
                                       QStringLiteral("SLAVE ID"), QStringLiteral("Interval"),
                                       QStringLiteral("Status"), QString(), QString(), QString(),
                                       QStringLiteral("Fingeraftryk")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    // Tab leaves the table for the lines' buttons, as it does in the rest of the dialog.
    table_->setTabKeyNavigation(false);
    const int systems = int(plan_.Systems().size());
    for (int line = 0; line < lineCount(); ++line) {
        const auto cell = [&](int column, const QString& text) {
            table_->setItem(line, column, new QTableWidgetItem(text));
        };
        const setup::PlannedUnit& planned = unit(line);
        if (planned.IsMaster()) {
            cell(kUnit,
                 QStringLiteral("%1 (%2 %3)")
                     .arg(planned.label)
                     .arg(systems)
                     .arg(systems == 1 ? QStringLiteral("system") : QStringLiteral("systemer")));
            cell(kMasterId, QString());
            cell(kSlaveId, QString());
            cell(kInterval, IntervalShown(plan_.Master()));
        } else {
            cell(kUnit, planned.label);
            cell(kMasterId, planned.pair.master);
            cell(kSlaveId, planned.pair.slave);
            // A slave sends no interval.
            cell(kInterval, QString());
        }
        cell(kStatus, QString());
        // What the line's unit is programmed with, as a label on it says.
        cell(kFingerprint, setup::Fingerprint(planned.image));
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
                          table_->fontMetrics().horizontalAdvance(setup::LongestUnitStatusText()) +
                              table_->fontMetrics().averageCharWidth() * 2));
    table_->horizontalHeader()->setStretchLastSection(false);
    listWidth_ = table_->frameWidth() * 2 + 2;
    for (int c = 0; c < kColumns; ++c)
        listWidth_ += table_->columnWidth(c);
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
    addLabelRow(*layout);

    outcome_ = new QLabel(journalProblem, this);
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
    QPushButton* report =
        buttons->addButton(QStringLiteral("Udskriv rapport…"), QDialogButtonBox::ActionRole);
    report->setObjectName(QStringLiteral("PrintReport"));
    report->setAutoDefault(false);
    connect(report, &QPushButton::clicked, this,
            [this] { talk_.guarded([this] { reportClick(); }); });
    QPushButton* labels =
        buttons->addButton(QStringLiteral("Udskriv etiketter…"), QDialogButtonBox::ActionRole);
    labels->setObjectName(QStringLiteral("PrintLabels"));
    labels->setAutoDefault(false);
    connect(labels, &QPushButton::clicked, this,
            [this] { talk_.guarded([this] { labelsClick(); }); });
    QPushButton* close = buttons->addButton(QStringLiteral("Luk"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseSystem"));
    close->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    table_->setCurrentCell(0, kUnit);
    table_->setFocus();
    fitToContent();
}

QString SystemDialog::note() const {
    return note_->text().trimmed();
}

setup::UnitState SystemDialog::stoppedState(comlink::Ending ending) const {
    // An abort in the middle of a programming ends in the link's error, as "Prog. enhed" says;
    // the operator still stopped it.
    return ending == comlink::Ending::Aborted || talk_.operatorAborted() ? setup::UnitState::Aborted
                                                                         : setup::UnitState::Failed;
}

setup::UnitStatus SystemDialog::status(int line) const {
    if (const auto given = statuses_.Of(plan_, unit(line)))
        return *given;
    return recorded_[std::size_t(line)];
}

void SystemDialog::setStatus(int line, setup::UnitState state) {
    statuses_.Set(plan_, unit(line), state);
    showStatuses();
}

void SystemDialog::showStatuses() {
    const QDateTime now = statuses_.now();
    for (int line = 0; line < lineCount(); ++line)
        table_->item(line, kStatus)->setText(setup::UnitStatusText(status(line), now));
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
    // Going on leaves something out: Return and Escape go back, going on is a choice.
    return MessageBox::Question(this, lines.join(QLatin1Char('\n')), QStringLiteral("Fortsæt"),
                                QStringLiteral("Tilbage"), MessageBox::Default::No);
}

bool SystemDialog::connected(int line) {
    return MessageBox::Question(this, unit(line).connectText + QStringLiteral(", og tryk Fortsæt."),
                                QStringLiteral("Fortsæt"), QStringLiteral("Tilbage"));
}

bool SystemDialog::readFirst(int line) const {
    for (int other = 0; other < lineCount(); ++other) {
        if (other == line)
            continue;
        const auto given = statuses_.Of(plan_, unit(other));
        if (given && given->state == setup::UnitState::Checked)
            return true;
    }
    return false;
}

bool SystemDialog::overwriteAgreed(int line, const QByteArray& held) {
    QStringList done;
    for (int other = 0; other < lineCount(); ++other) {
        if (other != line && setup::ProgrammedPart(unit(other).image) == held &&
            status(other).state == setup::UnitState::Checked)
            done << UnitName(unit(other));
    }
    if (done.isEmpty())
        return true;
    const QString last = done.takeLast();
    const QString names =
        done.isEmpty() ? last : done.join(QStringLiteral(", ")) + QStringLiteral(" og ") + last;
    return MessageBox::Question(this,
                                QStringLiteral("Enheden holder allerede %1, som er programmeret "
                                               "og kontrolleret.\n\nOverskriv den med %2?")
                                    .arg(names, UnitName(unit(line))),
                                QStringLiteral("Overskriv"), QStringLiteral("Tilbage"),
                                MessageBox::Default::No);
}

void SystemDialog::markOverwritten(int line, const QByteArray& held) {
    for (int other = 0; other < lineCount(); ++other) {
        if (other != line && setup::ProgrammedPart(unit(other).image) == held &&
            status(other).state != setup::UnitState::NotYet)
            statuses_.Set(plan_, unit(other), setup::UnitState::Overwritten);
    }
    showStatuses();
}

bool SystemDialog::runCheck(int line) {
    const setup::PlannedUnit& planned = unit(line);
    setup::UnitCheck check;
    comlink::RunResult result;
    {
        const Talking talking(*this, line, QStringLiteral("kontrolleres …"));
        result = talk_.check(
            portName_,
            [&](const setup::SetupImageBytes& held) {
                check = plan_.Check(planned, held);
                return check.equal;
            },
            plan_.DetailsFor(planned, note()));
    }
    if (!result.Complete() || !result.image) {
        setStatus(line, stoppedState(result.ending));
        return false;
    }
    setStatus(line, check.equal ? setup::UnitState::Checked : setup::UnitState::Differs);
    // The summary last: with differences it leads into the comparison below it.
    outcome_->setText(HeldFingerprintText(*result.image, planned) + QLatin1Char('\n') +
                      check.table.Summary());
    comparison_->setComparison(check.table);
    comparison_->show();
    fitToContent();
    // The first difference in view, however long the comparison and whatever size the window
    // manager settles on.
    comparison_->showFirstDifference();
    return true;
}

void SystemDialog::programLine(int line) {
    // One conversation at a time, as the window's own buttons.
    if (talk_.busy() || !warned() || !connected(line))
        return;
    clearOutcome();
    const setup::PlannedUnit& planned = unit(line);
    setup::JournalDetails details = plan_.DetailsFor(planned, note());
    if (readFirst(line)) {
        comlink::RunResult read;
        {
            const Talking talking(*this, line, QStringLiteral("læses …"));
            read = talk_.read(portName_, plan_.IdentifyDetails(note()));
        }
        if (!read.Complete() || !read.image || closed_)
            return;
        details.held = setup::ProgrammedPart(*read.image);
        if (!overwriteAgreed(line, details.held)) {
            outcome_->setText(QStringLiteral("Intet er programmeret: enheden er ikke "
                                             "overskrevet."));
            return;
        }
    }
    comlink::RunResult result;
    {
        const Talking talking(*this, line, QStringLiteral("programmeres …"));
        result = talk_.program(portName_, planned.image, details);
        // However far the programming got, what the unit held before is gone or may be.
        if (!details.held.isEmpty())
            markOverwritten(line, details.held);
    }
    if (!result.Complete()) {
        setStatus(line, stoppedState(result.ending));
        return;
    }
    setStatus(line, setup::UnitState::Programmed);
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

QString SystemDialog::proposedName(int line) const {
    const setup::PlannedUnit& planned = unit(line);
    QStringList parts;
    if (planned.IsMaster()) {
        for (const setup::System& system : plan_.Systems()) {
            if (!parts.contains(system.pair.master))
                parts << system.pair.master;
        }
        parts << QStringLiteral("master");
    } else {
        parts << planned.pair.master << planned.pair.slave << QStringLiteral("slave");
    }
    return setup::SafeFileName(parts.join(QLatin1Char('-')) + QStringLiteral(".eep"));
}

void SystemDialog::saveLine(int line) {
    try {
        setup::EnsureSetupFolder(startDir_);
        const QString path =
            FileDialog::GetSaveFileName(this, setup::SetupFolder(startDir_), proposedName(line));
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
    // A label in the field: the read is a check against it as well.
    QString labelProblem;
    const std::optional<setup::LabelCode> label =
        labelText_->text().trimmed().isEmpty() ? std::nullopt : fieldLabel(labelProblem);
    comlink::RunResult result;
    {
        const Talking talking(*this, -1, QStringLiteral("Læser enheden …"));
        result = label ? talk_.check(
                             portName_,
                             [&](const setup::SetupImageBytes& held) {
                                 return setup::MatchLabel(*label, held).equal;
                             },
                             labelDetails(*label))
                       : talk_.read(portName_, plan_.IdentifyDetails(note()));
    }
    if (!result.Complete() || !result.image)
        return;
    const setup::Identification found = plan_.Identify(*result.image);
    // The fingerprint as identify says it, to hold against the unit's label.
    QString text =
        found.text + QStringLiteral("\nFingeraftryk: enheden ") + setup::Fingerprint(*result.image);
    if (found.role == setup::UnitRole::Master)
        table_->selectRow(0);
    else if (found.role == setup::UnitRole::Slave)
        table_->selectRow(found.systems.front());
    else
        table_->clearSelection();
    if (label)
        text += QStringLiteral("\n\n") + labelAnswer(*label, *result.image, false);
    else if (!labelProblem.isEmpty())
        text += QStringLiteral("\n\n") + labelProblem;
    outcome_->setText(text);
}

void SystemDialog::addLabelRow(QBoxLayout& layout) {
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("LabelRow"));
    auto* caption = new QLabel(QStringLiteral("Etiket:"), this);
    caption->setObjectName(QStringLiteral("LabelCaption"));
    labelText_ = new QLineEdit(this);
    labelText_->setObjectName(QStringLiteral("LabelText"));
    // Its own name for a screen reader, apart from the caption's.
    labelText_->setAccessibleName(QStringLiteral("Etikettens tekst"));
    caption->setBuddy(labelText_);
    auto* check = new QPushButton(QStringLiteral("Kontrollér etiket"), this);
    check->setObjectName(QStringLiteral("CheckLabel"));
    check->setAutoDefault(false);
    connect(check, &QPushButton::clicked, this,
            [this] { talk_.guarded([this] { checkLabelClick(); }); });
    // The scanner's Enter after the code: the check, never the dialog's default button.
    connect(labelText_, &QLineEdit::returnPressed, this,
            [this] { talk_.guarded([this] { checkLabelClick(); }); });
    row->addWidget(caption);
    row->addWidget(labelText_, 1);
    row->addWidget(check);
    layout.addLayout(row);
}

std::optional<setup::LabelCode> SystemDialog::fieldLabel(QString& problem) const {
    const QString text = labelText_->text();
    if (text.trimmed().isEmpty()) {
        problem = QStringLiteral("Feltet Etiket er tomt: skan etikettens QR-kode, eller skriv "
                                 "teksten under koden.");
        return std::nullopt;
    }
    const setup::Parsed<setup::LabelCode> parsed = setup::ParseLabelCode(text);
    if (parsed.value)
        return parsed.value;
    problem = QStringLiteral("Teksten i feltet Etiket er ikke en etiket fra dinsetup (%1). "
                             "Skan etikettens QR-kode igen, eller skriv teksten under koden; en "
                             "etiket begynder med DINSETUP1;. Skriver skanneren æ i stedet for ;, "
                             "er den sat til et andet tastaturlayout end pc'en.")
                  .arg(parsed.error);
    return std::nullopt;
}

setup::JournalDetails SystemDialog::labelDetails(const setup::LabelCode& label) const {
    setup::JournalDetails details = setup::LabelCheckDetails(label, labelText_->text(), note());
    // A label of one of this installation's units: the record is that unit's. A check against
    // the label that found it equal and held the line's image then counts as the line's check.
    if (labelLine(label) >= 0)
        details.installation = plan_.InstallationText();
    return details;
}

int SystemDialog::labelLine(const setup::LabelCode& label) const {
    for (int line = 0; line < lineCount(); ++line) {
        const setup::PlannedUnit& planned = unit(line);
        if (planned.system != label.system)
            continue;
        std::vector<setup::IdPair> pairs;
        if (planned.IsMaster()) {
            for (const setup::System& system : plan_.Systems())
                pairs.push_back(system.pair);
        } else {
            pairs.push_back(planned.pair);
        }
        if (pairs == label.pairs)
            return line;
    }
    return -1;
}

QString SystemDialog::labelAnswer(const setup::LabelCode& label, const setup::SetupImageBytes& held,
                                  bool select) {
    const setup::LabelMatch match = setup::MatchLabel(label, held);
    const int line = labelLine(label);
    // The journal counts the check as the line's where the unit holds exactly the line's image;
    // so does the status.
    if (line >= 0 && match.equal &&
        setup::ProgrammedPart(held) == setup::ProgrammedPart(unit(line).image))
        setStatus(line, setup::UnitState::Checked);
    if (select) {
        if (line >= 0)
            table_->selectRow(line);
        else
            table_->clearSelection();
    }
    const QString where =
        line >= 0
            ? QStringLiteral("Etiketten hører til linjen %1 i dette anlæg.")
                  .arg(UnitName(unit(line)))
            : QStringLiteral("Etiketten hører IKKE til dette anlæg: den angiver anlægget %1, og "
                             "ingen af linjerne her har dens rolle og par.")
                  .arg(setup::PrintableLine(label.installation));
    return match.text + QLatin1Char('\n') + where;
}

void SystemDialog::checkLabelClick() {
    if (talk_.busy())
        return;
    clearOutcome();
    QString problem;
    const std::optional<setup::LabelCode> label = fieldLabel(problem);
    if (!label) {
        table_->clearSelection();
        outcome_->setText(problem + QStringLiteral(" Intet er sendt til enheden."));
        return;
    }
    comlink::RunResult result;
    {
        const Talking talking(*this, -1, QStringLiteral("Læser enheden …"));
        result = talk_.check(
            portName_,
            [&](const setup::SetupImageBytes& held) {
                return setup::MatchLabel(*label, held).equal;
            },
            labelDetails(*label));
    }
    if (!result.Complete() || !result.image)
        return;
    outcome_->setText(labelAnswer(*label, *result.image, true));
}

void SystemDialog::reportClick() {
    // The report is the journal's account: while a conversation runs, its record is not there yet.
    if (talk_.busy())
        return;
    if (journalFolder_.isEmpty()) {
        MessageBox::Error(this, QStringLiteral("Der føres ingen journal, og rapporten bygges af "
                                               "journalens poster"));
        return;
    }
    const QDate today = statuses_.now().toLocalTime().date();
    const std::optional<ReportRequest> request = ReportDialog::Ask(this, technician_, today);
    if (!request)
        return;
    technician_ = request->technician;
    const setup::JournalContent content = setup::Journal(journalFolder_).Read();
    if (!content.error.isEmpty()) {
        MessageBox::Error(this, content.error);
        return;
    }
    const setup::InstallationReport report =
        setup::MakeInstallationReport(plan_, content, request->since, request->technician);

    QStringList masters;
    for (const setup::System& system : plan_.Systems()) {
        if (!masters.contains(system.pair.master))
            masters << system.pair.master;
    }
    const QString proposed = setup::SafeFileName(
        QStringLiteral("rapport-%1-%2.pdf")
            .arg(masters.join(QLatin1Char('-')), today.toString(QStringLiteral("yyyy-MM-dd"))));
    const QString path = FileDialog::GetSaveFileName(
        this, startDir_.isEmpty() ? QDir::homePath() : startDir_, proposed,
        QStringLiteral("PDF-filer (*.pdf);;CSV-filer (*.csv)"), QStringLiteral("pdf"));
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    QString error;
    if (suffix == QLatin1String("csv")) {
        QSaveFile file(path);
        const QByteArray csv = setup::InstallationReportCsv(report);
        if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit())
            error = QStringLiteral("%1 kan ikke skrives: %2")
                        .arg(QDir::toNativeSeparators(path), file.errorString());
    } else if (suffix == QLatin1String("pdf")) {
        error = WriteInstallationReportPdf(path, report);
    } else {
        error = QStringLiteral("%1: rapporten gemmes som PDF (.pdf) eller CSV (.csv)")
                    .arg(QDir::toNativeSeparators(path));
    }
    if (!error.isEmpty()) {
        MessageBox::Error(this, error);
        return;
    }
    MessageBox::Plain(
        this, QStringLiteral("Rapporten er gemt i %1.").arg(QDir::toNativeSeparators(path)));
}

void SystemDialog::labelsClick() {
    if (talk_.busy())
        return;
    const QModelIndexList selected = table_->selectionModel()->selectedRows();
    PrintLabels(this, plan_, installation_.isEmpty() ? note() : installation_,
                selected.isEmpty() ? -1 : selected.front().row(), startDir_,
                statuses_.now().toLocalTime().date());
}

void SystemDialog::fitToContent() {
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    // The frame the window manager gives the dialog, once it has one.
    const QMargins frame = isVisible() && frameGeometry() != geometry()
                               ? QMargins(geometry().left() - frameGeometry().left(),
                                          geometry().top() - frameGeometry().top(),
                                          frameGeometry().right() - geometry().right(),
                                          frameGeometry().bottom() - geometry().bottom())
                               : kFrameAllowance;
    const QRect room = area - frame;
    // The layout enlarges the dialog to each minimum on the way; the size before counts.
    const QSize before = size();

    // Every column of the list where the screen is wide enough, and the master and every system
    // in view at once: the list never scrolls down.
    const QMargins margins = layout()->contentsMargins();
    const int across = std::min(listWidth_, room.width() - margins.left() - margins.right());
    table_->setMinimumWidth(across);
    table_->setFixedHeight(ContentHeight(*table_, across));

    layout()->activate();
    if (comparison_->isVisibleTo(this)) {
        // As wide as its columns where the screen allows, and as high as all its rows.
        const int wide =
            std::min(room.width() - margins.left() - margins.right(),
                     comparison_->horizontalHeader()->length() + comparison_->frameWidth() * 2 +
                         comparison_->verticalScrollBar()->sizeHint().width());
        comparison_->setMinimumWidth(wide);
        const int need = ContentHeight(*comparison_, std::max(wide, comparison_->width()));
        comparison_->setMinimumHeight(need);
        layout()->activate();
        // Where the screen is too low for all of it, the comparison gives way and scrolls.
        const int over = layout()->totalMinimumSize().height() - room.height();
        if (over > 0) {
            const int fewest = comparison_->horizontalHeader()->sizeHint().height() +
                               comparison_->verticalHeader()->defaultSectionSize() * kFewestRows;
            comparison_->setMinimumHeight(std::max(need - over, fewest));
        }
    } else {
        comparison_->setMinimumSize(0, 0);
    }
    layout()->activate();
    // Grows with what it shows, never shrinks under the operator's hand, and stays on the screen.
    const QSize want = sizeHint().expandedTo(minimumSizeHint()).boundedTo(room.size());
    resize(std::max(before.width(), want.width()), std::max(before.height(), want.height()));
    if (isVisible()) {
        QRect outer = frameGeometry();
        outer.moveBottom(std::min(outer.bottom(), area.bottom()));
        outer.moveRight(std::min(outer.right(), area.right()));
        outer.moveTop(std::max(outer.top(), area.top()));
        outer.moveLeft(std::max(outer.left(), area.left()));
        if (outer.topLeft() != frameGeometry().topLeft())
            move(outer.topLeft());
    }
}

void SystemDialog::done(int result) {
    if (talk_.talking() && !closed_) {
        // Closing is no quiet way to stop a programming: the operator says it.
        if (!MessageBox::Question(this,
                                  QStringLiteral("Dialogen taler med enheden nu. Afbryd samtalen "
                                                 "og luk?"),
                                  QStringLiteral("Afbryd og luk"), QStringLiteral("Tilbage"),
                                  MessageBox::Default::No))
            return;
    }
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
