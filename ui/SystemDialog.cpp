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
#include "ui/PortChooser.h"
#include "ui/ReportDialog.h"
#include "ui/UnitTalk.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

namespace {

// The fingerprint and the port for several units at once come last: on a screen too narrow for
// every column they are the ones that scroll out of view, not a line's buttons, and a click on one
// of them does not scroll the units away.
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
    kPort,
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
// Whether the journal keeps the record of the conversation that ended in result.
bool Recorded(const comlink::RunResult& result) {
    return result.journal && result.journal->written;
}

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
        dialog_.refreshStatuses();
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
      installation_(opening.installation), portMap_(opening.portMap), front_(talk, *this) {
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

    // What the journal says of the installation's units, whoever did them.
    recorded_.resize(std::size_t(lineCount()));
    const QString journalProblem = readJournal();

    table_ = new QTableWidget(lineCount(), kColumns, this);
    table_->setObjectName(QStringLiteral("SystemTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Enhed"), QStringLiteral("MASTER ID"),
                                       QStringLiteral("SLAVE ID"), QStringLiteral("Interval"),
                                       QStringLiteral("Status"), QString(), QString(), QString(),
                                       QStringLiteral("Fingeraftryk"), QStringLiteral("Port")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    // Tab leaves the table for the lines' buttons, as it does in the rest of the dialog.
    table_->setTabKeyNavigation(false);
    const int systems = int(plan_.Systems().size());
    // The devices present, listed once for every line's port; each list lists them again when
    // it opens.
    const QList<comlink::SerialPortEntry> found =
        opening.portLister ? opening.portLister() : QList<comlink::SerialPortEntry>{};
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
        // Last in the line for the keyboard too, as it is on the screen.
        auto* chooser = new PortChooser(opening.portMap, found, opening.portLister, table_);
        chooser->setObjectName(QStringLiteral("LinePort%1").arg(line));
        chooser->setAccessibleName(QStringLiteral("Port for %1").arg(planned.label));
        chooser->setToolTip(QStringLiteral("Den port, enheden sidder på, når flere enheder "
                                           "programmeres på én gang; \u2013: vinduets port %1")
                                .arg(portName_));
        table_->setCellWidget(line, kPort, chooser);
        cell(kPort, QString());
        ports_.push_back(chooser);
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
    QPushButton* programAll =
        buttons->addButton(QStringLiteral("Programmér alle"), QDialogButtonBox::ActionRole);
    programAll->setObjectName(QStringLiteral("ProgramAll"));
    programAll->setAutoDefault(false);
    programAll->setToolTip(QStringLiteral("Programmerer og kontrollerer på én gang hver linje, "
                                          "der har en port"));
    connect(programAll, &QPushButton::clicked, this,
            [this] { talk_.guarded([this] { programAllClick(); }); });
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

setup::UnitState SystemDialog::programmedState(const comlink::RunResult& result,
                                               bool operatorStopped) const {
    // An abort in the middle of a programming ends in the link's error, as "Prog. enhed" says;
    // the operator still stopped it.
    const setup::JournalEnding ending =
        result.Complete() ? setup::JournalEnding::Complete
        : result.ending == comlink::Ending::Aborted || operatorStopped
            ? setup::JournalEnding::Aborted
            : setup::JournalEnding::Failed;
    return setup::ProgrammingState(ending, result.blocks, result.endSent);
}

setup::SimulatedRecords SystemDialog::simulatedRecords() const {
    // A check of the simulated unit is no sign that a real one was done.
    return talk_.simulated() ? setup::SimulatedRecords::Count : setup::SimulatedRecords::Ignore;
}

QString SystemDialog::readJournal() {
    journal_.reset();
    if (journalFolder_.isEmpty())
        return {};
    setup::JournalContent content = setup::Journal(journalFolder_).Read();
    if (!content.error.isEmpty())
        return content.error + QStringLiteral(" Statusserne er kun denne kørsels.");
    recorded_ = setup::JournalStatuses(content, plan_, simulatedRecords());
    journal_ = std::move(content);
    return {};
}

setup::UnitStatus SystemDialog::status(int line) const {
    // The journal's newest record of the unit, whoever made it: this dialog, an earlier run, the
    // command line. A status whose record the journal could not keep stands until the journal
    // has a newer one; without a journal to read, what this run gave it.
    const setup::UnitStatus& recorded = recorded_[std::size_t(line)];
    const std::optional<SystemStatusBook::Given> given = statuses_.Of(plan_, unit(line));
    if (!given)
        return recorded;
    if (!journal_ || (!given->recorded && given->status.time >= recorded.time))
        return given->status;
    return recorded;
}

void SystemDialog::setStatus(int line, setup::UnitState state, const comlink::RunResult& result) {
    statuses_.Set(plan_, unit(line), state, Recorded(result));
    showStatuses();
}

void SystemDialog::refreshStatuses() {
    if (!journalFolder_.isEmpty())
        readJournal();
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

bool SystemDialog::readFirst() const {
    // A journal that cannot be read is taken as having some: reading first costs a power cycle.
    if (journal_ || !journalFolder_.isEmpty()) {
        if (!journal_ || setup::ReadBeforeProgramming(*journal_, plan_, simulatedRecords()))
            return true;
    }
    // Without a journal, what this run has done.
    for (int line = 0; line < lineCount(); ++line) {
        if (statuses_.Of(plan_, unit(line)))
            return true;
    }
    return false;
}

QStringList SystemDialog::holders(int line, const QByteArray& held) const {
    QStringList names;
    const QByteArray planned = setup::ProgrammedPart(unit(line).image);
    // This installation's lines by their names (two lines of one pair too: one unit cannot be
    // both), others by what the journal knows of them.
    for (int other = 0; other < lineCount(); ++other) {
        if (other != line && setup::ProgrammedPart(unit(other).image) == held &&
            status(other).state != setup::UnitState::NotYet &&
            !names.contains(UnitName(unit(other))))
            names << UnitName(unit(other));
    }
    if (journal_) {
        for (const setup::UnitOnRecord& onRecord :
             setup::UnitsHolding(*journal_, held, planned, simulatedRecords())) {
            if (onRecord.installation == plan_.InstallationText())
                continue;
            names << setup::PrintableLine(setup::UnitOnRecordText(onRecord));
        }
    }
    return names;
}

bool SystemDialog::overwriteAgreed(int line, const QByteArray& held, const QString& port) {
    QStringList done = holders(line, held);
    if (done.isEmpty())
        return true;
    const QString last = done.takeLast();
    const QString names =
        done.isEmpty() ? last : done.join(QStringLiteral(", ")) + QStringLiteral(" og ") + last;
    const QString which =
        port.isEmpty() ? QStringLiteral("Enheden") : QStringLiteral("Enheden på %1").arg(port);
    return MessageBox::Question(this,
                                QStringLiteral("%1 holder allerede opsætningen for %2, som er "
                                               "programmeret.\n\nOverskriv den med %3?")
                                    .arg(which, names, UnitName(unit(line))),
                                QStringLiteral("Overskriv"), QStringLiteral("Tilbage"),
                                MessageBox::Default::No);
}

void SystemDialog::markOverwritten(int line, const QByteArray& held,
                                   const comlink::RunResult& result) {
    for (int other = 0; other < lineCount(); ++other) {
        if (other != line && setup::ProgrammedPart(unit(other).image) == held &&
            status(other).state != setup::UnitState::NotYet)
            statuses_.Set(plan_, unit(other), setup::UnitState::Overwritten, Recorded(result));
    }
    showStatuses();
}

QString SystemDialog::linePort(int line) const {
    const QString own = ports_[std::size_t(line)]->port();
    return own.isEmpty() ? portName_ : own;
}

bool SystemDialog::runCheck(int line) {
    const setup::PlannedUnit& planned = unit(line);
    setup::UnitCheck check;
    comlink::RunResult result;
    {
        const Talking talking(*this, line, QStringLiteral("kontrolleres …"));
        talk_.usePort(linePort(line));
        result = talk_.check(
            linePort(line),
            [&](const setup::SetupImageBytes& held) {
                check = plan_.Check(planned, held);
                return check.equal;
            },
            plan_.DetailsFor(planned, note()));
    }
    // A check that was stopped read nothing whole and changed nothing in the unit.
    if (!result.Complete() || !result.image)
        return false;
    setStatus(line, check.equal ? setup::UnitState::Checked : setup::UnitState::Differs, result);
    // The summary last: with differences it leads into the comparison below it.
    outcome_->setText(HeldFingerprintText(*result.image, planned) + QLatin1Char('\n') +
                      check.table.Summary());
    showComparison(check.table);
    return true;
}

void SystemDialog::showComparison(const setup::ComparisonTable& table) {
    comparison_->setComparison(table);
    comparison_->show();
    fitToContent();
    // The first difference in view, however long the comparison and whatever size the window
    // manager settles on.
    comparison_->showFirstDifference();
}

void SystemDialog::programLine(int line) {
    // One conversation at a time, as the window's own buttons.
    if (talk_.busy() || !warned() || !connected(line))
        return;
    clearOutcome();
    const setup::PlannedUnit& planned = unit(line);
    setup::JournalDetails details = plan_.DetailsFor(planned, note());
    if (readFirst()) {
        comlink::RunResult read;
        {
            const Talking talking(*this, line, QStringLiteral("læses …"));
            talk_.usePort(linePort(line));
            read = talk_.read(linePort(line), plan_.IdentifyDetails(note()));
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
        talk_.usePort(linePort(line));
        result = talk_.program(linePort(line), planned.image, details);
        // However far the programming got, what the unit held before is gone or may be.
        if (!details.held.isEmpty())
            markOverwritten(line, details.held, result);
    }
    setStatus(line, programmedState(result, talk_.operatorAborted()), result);
    if (!result.Complete())
        return;
    // Closed while it was programmed: the check is not started behind the operator's back.
    if (closed_)
        return;
    runCheck(line);
}

std::optional<std::vector<int>> SystemDialog::benchLines() {
    std::vector<int> lines;
    // Each device once: a port name of the window's and a device may stand for the same one.
    QMap<QString, int> taken;
    for (int line = 0; line < lineCount(); ++line) {
        const QString port = ports_[std::size_t(line)]->port();
        if (port.isEmpty())
            continue;
        const QString device = comlink::PortIdentity(portMap_.value(port, port));
        if (const auto other = taken.constFind(device); other != taken.cend()) {
            const QString otherPort = ports_[std::size_t(*other)]->port();
            MessageBox::Error(
                this,
                QStringLiteral("%1 og %2 har samme port (%3). Hver enhed skal have sin egen "
                               "port: vælg en anden i kolonnen Port. Intet er sendt til "
                               "enhederne.")
                    .arg(
                        UnitName(unit(*other)), UnitName(unit(line)),
                        otherPort == port
                            ? port
                            : QStringLiteral("%1 og %2 er begge %3").arg(otherPort, port, device)));
            table_->selectRow(line);
            return std::nullopt;
        }
        taken.insert(device, line);
        lines.push_back(line);
    }
    if (lines.empty()) {
        MessageBox::Error(this, QStringLiteral("Ingen linje har en port. Vælg i kolonnen Port den "
                                               "port, hver enhed sidder på, og tryk Programmér "
                                               "alle igen. Intet er sendt til enhederne."));
        return std::nullopt;
    }
    return lines;
}

void SystemDialog::programAllClick() {
    if (talk_.busy())
        return;
    const std::optional<std::vector<int>> lines = benchLines();
    if (!lines || !warned())
        return;
    QStringList connect{QStringLiteral("Tilslut enhederne til deres porte:")};
    for (const int line : *lines)
        connect << QStringLiteral("%1 til %2").arg(UnitName(unit(line)), linePort(line));
    connect << QString()
            << QStringLiteral("Tryk så Fortsæt, og sluk og tænd enhederne, når du "
                              "bliver bedt om det.");
    if (!MessageBox::Question(this, connect.join(QLatin1Char('\n')), QStringLiteral("Fortsæt"),
                              QStringLiteral("Tilbage")))
        return;
    clearOutcome();
    // The ports stay as they are while the units are talked to: what is said afterwards names
    // the ports they were on.
    for (PortChooser* chooser : ports_)
        chooser->setEnabled(false);
    const auto choosable = qScopeGuard([this] {
        for (PortChooser* chooser : ports_)
            chooser->setEnabled(true);
    });

    // Why a unit was not done, a line each.
    QStringList failures;
    const auto failed = [&](int line, const comlink::BenchResult& result, const QString& what) {
        if (result.run.ending == comlink::Ending::Failed ||
            result.run.ending == comlink::Ending::LineLost)
            failures << QStringLiteral("%1 på %2: %3 %4")
                            .arg(UnitName(unit(line)), linePort(line), what, result.run.message);
    };

    // Once a unit of the installation is on record as programmed, every unit is read first, all
    // at once: one of them may be a unit done before, on the wrong port. A unit that holds the
    // setup of another unit on record is programmed only where the operator says so.
    std::vector<int> going = *lines;
    QHash<int, QByteArray> held;
    if (readFirst()) {
        std::vector<UnitTalk::BenchUnit> reads;
        for (const int line : *lines) {
            reads.push_back({UnitName(unit(line)),
                             linePort(line),
                             setup::JournalAction::Read,
                             {},
                             plan_.IdentifyDetails(note()),
                             {}});
            table_->item(line, kStatus)->setText(QStringLiteral("læses …"));
        }
        std::vector<comlink::BenchResult> found;
        {
            const auto restore = qScopeGuard([this] { refreshStatuses(); });
            found = talk_.bench(reads);
        }
        going.clear();
        for (std::size_t i = 0; i < lines->size() && i < found.size(); ++i) {
            const int line = (*lines)[i];
            if (talk_.benchAborted() || closed_)
                break;
            if (!found[i].run.Complete() || !found[i].run.image) {
                failed(line, found[i], QStringLiteral("ikke gjort, enheden kunne ikke læses:"));
                continue;
            }
            const QByteArray holds = setup::ProgrammedPart(*found[i].run.image);
            if (!overwriteAgreed(line, holds, linePort(line))) {
                failures << QStringLiteral("%1 på %2: ikke gjort: enheden holder en anden enheds "
                                           "opsætning")
                                .arg(UnitName(unit(line)), linePort(line));
                continue;
            }
            held.insert(line, holds);
            going.push_back(line);
        }
    }

    // Every unit programmed at once.
    std::vector<UnitTalk::BenchUnit> programs;
    for (const int line : going) {
        const setup::PlannedUnit& planned = unit(line);
        setup::JournalDetails details = plan_.DetailsFor(planned, note());
        details.held = held.value(line);
        programs.push_back({UnitName(planned),
                            linePort(line),
                            setup::JournalAction::Program,
                            planned.image,
                            details,
                            {}});
        table_->item(line, kStatus)->setText(QStringLiteral("programmeres …"));
    }
    std::vector<comlink::BenchResult> programmed;
    if (!programs.empty() && !talk_.benchAborted() && !closed_) {
        // However they end, the lines show their statuses after.
        const auto restore = qScopeGuard([this] { refreshStatuses(); });
        programmed = talk_.bench(programs);
    }
    std::vector<int> toCheck;
    for (std::size_t i = 0; i < going.size(); ++i) {
        const int line = going[i];
        if (i >= programmed.size())
            continue;
        const comlink::RunResult& run = programmed[i].run;
        setStatus(line, programmedState(run, talk_.benchAborted()), run);
        if (run.Complete())
            toCheck.push_back(line);
        else if (run.endSent)
            failures << QStringLiteral("%1 på %2: programmeret, ikke kontrolleret")
                            .arg(UnitName(unit(line)), linePort(line));
        else
            failed(line, programmed[i],
                   run.blocks > 0 ? QStringLiteral("blandet opsætning, programmér den igen:")
                                  : QStringLiteral("ikke programmeret:"));
    }

    // Then every unit programmed is checked at once, unless the operator stopped or closed.
    std::vector<setup::UnitCheck> checks(toCheck.size());
    std::vector<comlink::BenchResult> read;
    if (!toCheck.empty() && !talk_.benchAborted() && !closed_) {
        std::vector<UnitTalk::BenchUnit> reads;
        for (std::size_t i = 0; i < toCheck.size(); ++i) {
            const int line = toCheck[i];
            const setup::PlannedUnit& planned = unit(line);
            setup::UnitCheck* check = &checks[i];
            reads.push_back({UnitName(planned),
                             linePort(line),
                             setup::JournalAction::Check,
                             {},
                             plan_.DetailsFor(planned, note()),
                             [this, &planned, check](const setup::SetupImageBytes& held) {
                                 *check = plan_.Check(planned, held);
                                 return check->equal;
                             }});
            table_->item(line, kStatus)->setText(QStringLiteral("kontrolleres …"));
        }
        const auto restore = qScopeGuard([this] { refreshStatuses(); });
        read = talk_.bench(reads);
    }
    int good = 0;
    int firstDifference = -1;
    for (std::size_t i = 0; i < toCheck.size(); ++i) {
        const int line = toCheck[i];
        if (i >= read.size()) {
            failures << QStringLiteral("%1 på %2: programmeret, ikke kontrolleret")
                            .arg(UnitName(unit(line)), linePort(line));
            continue;
        }
        if (!read[i].run.Complete() || !read[i].run.image) {
            failed(line, read[i], QStringLiteral("programmeret, ikke kontrolleret:"));
            continue;
        }
        setStatus(line, checks[i].equal ? setup::UnitState::Checked : setup::UnitState::Differs,
                  read[i].run);
        if (checks[i].equal) {
            ++good;
        } else {
            failures << QStringLiteral("%1 på %2: %3")
                            .arg(UnitName(unit(line)), linePort(line), checks[i].table.Summary());
            if (firstDifference < 0)
                firstDifference = int(i);
        }
    }
    if (closed_)
        return;
    QStringList text{QStringLiteral("Programmér alle: %1 af %2 enheder programmeret og "
                                    "kontrolleret, ens.")
                         .arg(good)
                         .arg(lines->size())};
    if (talk_.benchAborted())
        text << QStringLiteral("Afbrudt: intet mere er sendt til enhederne, og portene er lukket.");
    text << failures;
    if (firstDifference >= 0) {
        const int line = toCheck[std::size_t(firstDifference)];
        table_->selectRow(line);
        text << QString() << QStringLiteral("Nedenfor: %1").arg(UnitName(unit(line)))
             << HeldFingerprintText(*read[std::size_t(firstDifference)].run.image, unit(line));
        outcome_->setText(text.join(QLatin1Char('\n')));
        showComparison(checks[std::size_t(firstDifference)].table);
        return;
    }
    outcome_->setText(text.join(QLatin1Char('\n')));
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
        // The unit on the window's port, not one a line's own port left open.
        talk_.usePort(portName_);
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
        text += QStringLiteral("\n\n") + labelAnswer(*label, result, false);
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

QString SystemDialog::labelAnswer(const setup::LabelCode& label, const comlink::RunResult& result,
                                  bool select) {
    const setup::SetupImageBytes& held = *result.image;
    const setup::LabelMatch match = setup::MatchLabel(label, held);
    const int line = labelLine(label);
    // The journal counts the check as the line's where the unit holds exactly the line's image;
    // so does the status.
    if (line >= 0 && match.equal &&
        setup::ProgrammedPart(held) == setup::ProgrammedPart(unit(line).image))
        setStatus(line, setup::UnitState::Checked, result);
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
    // The unit the label names is on its line's port where the line has one of its own.
    const int line = labelLine(*label);
    const QString port = line >= 0 ? linePort(line) : portName_;
    comlink::RunResult result;
    {
        const Talking talking(*this, -1, QStringLiteral("Læser enheden …"));
        talk_.usePort(port);
        result = talk_.check(
            port,
            [&](const setup::SetupImageBytes& held) {
                return setup::MatchLabel(*label, held).equal;
            },
            labelDetails(*label));
    }
    if (!result.Complete() || !result.image)
        return;
    outcome_->setText(labelAnswer(*label, result, true));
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
