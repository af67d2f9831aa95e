/*
 * Shows the installations of a plan in a table and gives back the index of the row the operator
 * picks. The constructor reads the journal once and fills the table from the opening, which is not
 * needed afterwards; nothing is refreshed while the dialog is open. The button and a double-click
 * both go through chooseRow, which stores the row and then accepts, and Choose turns that into an
 * index or nothing. The rows are never sorted, so a row number is also the position in
 * opening.installations.
 */
#include "ui/PlanDialog.h"

#include "setup/Journal.h"
#include "setup/SetupText.h"
#include "setup/SetupValues.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

PlanDialog::Hook PlanDialog::hook_;

namespace {

// Numbered from 0 in the order of the header labels set in the constructor; kColumns stays last,
// since its value is the column count.
enum Column { kName, kNote, kSystems, kInterval, kJournal, kColumns };

// The widest a note's column starts: a long note is there in full, in its tooltip and a wider
// column, but does not push the journal's column off the screen.
constexpr int kNoteChars = 40;

} // namespace

PlanDialog::PlanDialog(QWidget* parent, const PlanOpening& opening) : QDialog(parent) {
    setObjectName(QStringLiteral("PlanDialog"));
    setWindowTitle(QStringLiteral("Anlægsplan"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("PlanLayout"));

    auto* file =
        new QLabel(QStringLiteral("Plan: %1").arg(QDir::toNativeSeparators(opening.path)), this);
    file->setObjectName(QStringLiteral("PlanFile"));
    file->setTextFormat(Qt::PlainText);
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(file);

    // How far each installation has got, by the rule of the system dialog and plan list.
    QString journalNote;
    // One text per installation, empty to begin with. Without a journal, or with one that cannot
    // be read, they stay empty: the last column is blank and the note above the table says why.
    std::vector<QString> progress(opening.installations.size());
    if (opening.journalFolder.isEmpty()) {
        journalNote = QStringLiteral("Der føres ingen journal, så planen viser ikke, hvad der er "
                                     "gjort.");
    } else {
        const setup::JournalContent journal = setup::Journal(opening.journalFolder).Read();
        if (!journal.error.isEmpty()) {
            journalNote = journal.error + QStringLiteral(" Planen viser ikke, hvad der er gjort.");
        } else {
            for (std::size_t i = 0; i < opening.installations.size(); ++i)
                progress[i] = setup::CheckedUnitsText(setup::JournalStatuses(
                    journal, opening.installations[i].Plan(), opening.simulated));
        }
    }
    auto* note = new QLabel(journalNote, this);
    note->setObjectName(QStringLiteral("PlanJournalNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setVisible(!journalNote.isEmpty());
    layout->addWidget(note);

    table_ = new QTableWidget(int(opening.installations.size()), kColumns, this);
    table_->setObjectName(QStringLiteral("PlanTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Anlæg"), QStringLiteral("Note"),
                                       QStringLiteral("Systemer"), QStringLiteral("Interval"),
                                       QStringLiteral("I journalen")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setTabKeyNavigation(false);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    for (int row = 0; row < table_->rowCount(); ++row) {
        const setup::PlannedInstallation& installation = opening.installations[std::size_t(row)];
        // Each text is its own tooltip too, as the table neither wraps lines nor keeps every
        // column as wide as its text.
        const auto cell = [&](int column, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            item->setToolTip(text);
            table_->setItem(row, column, item);
        };
        cell(kName, setup::PrintableLine(installation.name));
        // replace works in place, so it is given a copy and the plan's own note keeps its line
        // breaks.
        cell(kNote, setup::PrintableLine(
                        QString(installation.note).replace(QLatin1Char('\n'), QLatin1Char(' '))));
        cell(kSystems, QString::number(installation.systems.size()));
        table_->item(row, kSystems)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cell(kInterval, setup::IntervalText(installation.interval));
        cell(kJournal, progress[std::size_t(row)]);
    }
    table_->resizeColumnsToContents();
    // Only narrows: with an average character of 7 pixels the limit is 280, so a note 500 wide
    // starts at 280 and one 120 wide stays at 120. It has to follow resizeColumnsToContents, which
    // would undo it.
    table_->setColumnWidth(kNote, std::min(table_->columnWidth(kNote),
                                           table_->fontMetrics().averageCharWidth() * kNoteChars));
    table_->horizontalHeader()->setStretchLastSection(true);
    connect(table_, &QTableWidget::doubleClicked, this,
            [this](const QModelIndex& index) { chooseRow(index.row()); });
    layout->addWidget(table_, 1);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("PlanButtons"));
    choose_ = buttons->addButton(QStringLiteral("Vælg"), QDialogButtonBox::AcceptRole);
    choose_->setObjectName(QStringLiteral("ChooseInstallation"));
    // Return chooses the selected installation, wherever the focus is in the dialog.
    choose_->setDefault(true);
    QPushButton* close = buttons->addButton(QStringLiteral("Luk"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("ClosePlan"));
    close->setAutoDefault(false);
    // The box's accepted signal is left unconnected: the click goes through chooseRow, so the row
    // is stored before the dialog closes.
    connect(choose_, &QPushButton::clicked, this, [this] { chooseRow(table_->currentRow()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    const auto selectionShown = [this] {
        choose_->setEnabled(!table_->selectionModel()->selectedRows().isEmpty());
    };
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, selectionShown);
    layout->addWidget(buttons);

    if (table_->rowCount() > 0)
        table_->selectRow(0);
    // Called by hand for a plan with no installations, where no selection change comes and the
    // button would otherwise stay enabled.
    selectionShown();
    table_->setFocus();

    // Every column in view where the screen is wide enough, and as many installations as fit.
    QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
    int across = table_->frameWidth() * 2 + table_->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < kColumns; ++c)
        across += table_->columnWidth(c);
    // The vertical header's length is the height of all rows together, and it counts although the
    // header itself is hidden.
    const int down = table_->frameWidth() * 2 + table_->horizontalHeader()->sizeHint().height() +
                     table_->verticalHeader()->length();
    // On a screen area of 1280 by 1024 the table asks for at most 1152 by 512; what does not fit
    // is scrolled.
    table_->setMinimumSize(std::min(across, area.width() * 9 / 10),
                           std::min(down, area.height() / 2));
}

void PlanDialog::chooseRow(int row) {
    // currentRow is -1 when there is no current cell; the dialog then stays open.
    if (row < 0 || row >= table_->rowCount())
        return;
    chosen_ = std::size_t(row);
    accept();
}

std::optional<std::size_t> PlanDialog::Choose(QWidget* parent, const PlanOpening& opening) {
    PlanDialog dialog(parent, opening);
    if (hook_)
        hook_(dialog);
    else
        dialog.exec();
    // The result starts as Rejected, so a hook that chooses nothing gives nothing, just as closing
    // the dialog does.
    if (dialog.result() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

void PlanDialog::SetTestHook(Hook hook) {
    hook_ = std::move(hook);
}

} // namespace ui
