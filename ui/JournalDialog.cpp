/*
 * Shows journal records in a list with the current one decoded below, and lets the operator load
 * an image from one or export several. Row n of the list stands for record n of the dialog's own
 * copy of the journal; the handlers rely on that to get from a row to its record. The current row
 * decides what is shown and what can be loaded, while the selection, which may span many rows,
 * decides what is exported. Loading stores the image and accepts the dialog, and the static entry
 * point then hands that image to its caller.
 */
#include "ui/JournalDialog.h"

#include "setup/JournalText.h"
#include "setup/SetupText.h"
#include "ui/CommissioningRecord.h"
#include "ui/FileDialog.h"
#include "ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace ui {

JournalDialog::Hook JournalDialog::hook_;

namespace {

// A text from the unit or from the file on one line: its line end goes, and no control
// character reaches the list or the view.
QString OneLine(const QString& text) {
    return setup::PrintableLine(text);
}

QString LocalTime(const QDateTime& time) {
    return setup::JournalTimeText(time);
}

QString PortText(const setup::JournalRecord& record) {
    return setup::JournalPortText(record);
}

} // namespace

QString JournalDialog::RecordLine(const setup::JournalRecord& record) {
    return setup::JournalListLine(record);
}

// Builds the text from fixed lines followed by those that have something to say, so a plain record
// shows no empty headings. Texts that may hold line ends or control characters go through OneLine,
// which keeps each on its own line.
QString JournalDialog::RecordText(const setup::JournalRecord& record, const QString& folder) {
    QStringList lines;
    lines << QStringLiteral("Tid: %1").arg(LocalTime(record.time));
    lines << QStringLiteral("Handling: %1, %2")
                 .arg(setup::JournalActionText(record.action),
                      setup::JournalEndingText(record.ending));
    lines << QStringLiteral("Port: %1").arg(PortText(record));
    lines << QStringLiteral("Enhedens linje: %1").arg(OneLine(record.unitLine));
    if (!record.message.isEmpty())
        lines << QStringLiteral("Fejl: %1").arg(OneLine(record.message));
    // What a commissioning keeps beside the bytes, where there is any.
    const setup::JournalDetails& details = record.details;
    if (details.simulated)
        lines << QStringLiteral("Enhed: simuleret");
    // Master takes precedence over a system number. Without either, as with system 0, the role
    // line is left out; system 3 gives "Rolle: slave til system 3".
    if (details.master)
        lines << QStringLiteral("Rolle: master");
    else if (details.system > 0)
        lines << QStringLiteral("Rolle: slave til system %1").arg(details.system);
    if (!details.installation.isEmpty())
        lines << QStringLiteral("Anlæg: %1").arg(OneLine(details.installation));
    if (const QString verdict = setup::JournalVerdictText(record); !verdict.isEmpty())
        lines << QStringLiteral("Kontrol: %1").arg(verdict);
    if (!details.note.isEmpty())
        lines << QStringLiteral("Note: %1").arg(OneLine(details.note));
    // The file line needs both an image in the record and a path for it, so a record without an
    // image names no file.
    const QString file = setup::Journal(folder).ImagePath(record);
    if (record.image && !file.isEmpty())
        lines << QStringLiteral("Fil: %1").arg(QDir::toNativeSeparators(file));
    lines << QString();
    lines << (record.image ? setup::DescribeImage(*record.image) : QStringLiteral("Intet billede"));
    return lines.join(QLatin1Char('\n'));
}

// Zero or less gives an empty text, which the constructor takes as nothing to report. One has its
// own singular wording; 4 gives "4 beskadigede linjer sprunget over".
QString JournalDialog::SkippedText(int skipped) {
    if (skipped <= 0)
        return QString();
    if (skipped == 1)
        return QStringLiteral("1 beskadiget linje sprunget over");
    return QStringLiteral("%1 beskadigede linjer sprunget over").arg(skipped);
}

// The content is moved into content_, so the body must read the member and not the emptied
// parameter.
JournalDialog::JournalDialog(QWidget* parent, const QString& folder, setup::JournalContent content,
                             const QDateTime& runStart)
    : QDialog(parent), folder_(folder), content_(std::move(content)), runStart_(runStart) {
    setObjectName(QStringLiteral("JournalDialog"));
    setWindowTitle(QStringLiteral("Journal"));

    auto* where = new QLabel(this);
    where->setObjectName(QStringLiteral("JournalFolder"));
    where->setTextFormat(Qt::PlainText);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    where->setText(QStringLiteral("Mappe: %1").arg(QDir::toNativeSeparators(folder_)));

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("JournalNote"));
    note_->setTextFormat(Qt::PlainText);
    QStringList notes;
    if (content_.records.empty())
        notes << QStringLiteral("Journalen har ingen poster.");
    if (const QString skipped = SkippedText(content_.skipped); !skipped.isEmpty())
        notes << skipped + QLatin1Char('.');
    note_->setText(notes.join(QLatin1Char(' ')));
    // With records present and nothing skipped there is no note, and the hidden label takes no
    // room in the layout.
    note_->setVisible(!notes.isEmpty());

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("JournalSplitter"));
    list_ = new QListWidget(splitter);
    list_->setObjectName(QStringLiteral("JournalList"));
    // Several records are chosen for a commissioning record: by hand, a day or this run.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows are added in record order and the list is not sorted or refilled afterwards. Sorting it
    // would make the handlers pick the wrong records.
    for (const setup::JournalRecord& record : content_.records)
        list_->addItem(RecordLine(record));
    details_ = new QPlainTextEdit(splitter);
    details_->setObjectName(QStringLiteral("JournalDetails"));
    details_->setReadOnly(true);
    details_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The minimum size follows the view's font: 90 widths of "x" by 26 lines. At 7 pixels a
    // character and 15 a line that is 630 by 390.
    const QFontMetrics metrics(details_->font());
    splitter->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('x')) * 90,
                             metrics.lineSpacing() * 26);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("JournalButtons"));
    load_ = buttons->addButton(QStringLiteral("Indlæs i vinduet"), QDialogButtonBox::ActionRole);
    load_->setObjectName(QStringLiteral("LoadRecord"));
    // An auto-default button takes Enter while it has the focus. With that turned off here and on
    // the action buttons below, Enter goes to the default button, "Luk".
    load_->setAutoDefault(false);
    QPushButton* close = buttons->addButton(QStringLiteral("Luk"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseJournal"));
    close->setDefault(true);
    const auto action = [&](const char* name, const QString& text) {
        QPushButton* b = buttons->addButton(text, QDialogButtonBox::ActionRole);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* day = action("SelectDay", QStringLiteral("Vælg dagen"));
    QPushButton* run = action("SelectRun", QStringLiteral("Vælg denne kørsel"));
    run->setEnabled(runStart_.isValid());
    export_ = action("ExportRecords", QStringLiteral("Eksportér…"));
    connect(day, &QPushButton::clicked, this, &JournalDialog::selectDayClick);
    connect(run, &QPushButton::clicked, this, &JournalDialog::selectRunClick);
    connect(export_, &QPushButton::clicked, this, &JournalDialog::exportClick);
    // Connected before the first row is made current further down, so that this first selection
    // already sets the button's state.
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { export_->setEnabled(!selectedRecords().empty()); });
    connect(load_, &QPushButton::clicked, this, &JournalDialog::loadClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("JournalLayout"));
    layout->addWidget(where);
    layout->addWidget(note_);
    layout->addWidget(splitter, 1);
    layout->addWidget(buttons);

    connect(list_, &QListWidget::currentRowChanged, this, &JournalDialog::showRecord);
    if (!content_.records.empty())
        list_->setCurrentRow(0);
    // An empty list sends no row change, so this direct call with row -1 is what clears the view
    // and disables loading.
    showRecord(list_->currentRow());
}

// Row -1, which the list reports when no row is current, gives an empty view and a disabled load
// button.
void JournalDialog::showRecord(int row) {
    const bool valid = row >= 0 && row < int(content_.records.size());
    const setup::JournalRecord* record = valid ? &content_.records[size_t(row)] : nullptr;
    details_->setPlainText(record ? RecordText(*record, folder_) : QString());
    // Only an image can be loaded: an aborted read may have none.
    load_->setEnabled(record && record->image);
}

// Walks the rows from the top rather than asking the list for its selected items, so the result
// keeps the list's order whatever order the operator clicked in. The records are copies, which
// exportClick is free to reorder.
std::vector<setup::JournalRecord> JournalDialog::selectedRecords() const {
    std::vector<setup::JournalRecord> records;
    for (int row = 0; row < list_->count(); ++row) {
        if (list_->item(row)->isSelected() && row < int(content_.records.size()))
            records.push_back(content_.records[size_t(row)]);
    }
    return records;
}

void JournalDialog::selectDayClick() {
    const int current = list_->currentRow();
    if (current < 0 || current >= int(content_.records.size()))
        return;
    // Days are compared in local time: at UTC+2 a record made at 23:30 UTC belongs to the
    // following day.
    const QDate day = content_.records[size_t(current)].time.toLocalTime().date();
    // Every row is set either way, so an earlier selection is replaced and not added to.
    for (int row = 0; row < list_->count(); ++row)
        list_->item(row)->setSelected(content_.records[size_t(row)].time.toLocalTime().date() ==
                                      day);
}

// The button is disabled without a valid start time, but the method is public and checks again. A
// record made exactly at the start belongs to the run.
void JournalDialog::selectRunClick() {
    if (!runStart_.isValid())
        return;
    for (int row = 0; row < list_->count(); ++row)
        list_->item(row)->setSelected(content_.records[size_t(row)].time >= runStart_);
}

// Writes the CSV first and the PDF second, and reports success only when both are done. A
// cancelled save dialog ends it silently.
void JournalDialog::exportClick() {
    std::vector<setup::JournalRecord> records = selectedRecords();
    if (records.empty())
        return;
    // Oldest first, as the work was done.
    std::reverse(records.begin(), records.end());
    // After the reversal the front record is the oldest, so an export covering Monday to Wednesday
    // is named after Monday, in local time.
    const QString proposed =
        QStringLiteral("idriftsaettelse-%1.csv")
            .arg(records.front().time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
    const QString path =
        FileDialog::GetSaveFileName(this, QDir::homePath(), proposed,
                                    QStringLiteral("CSV-filer (*.csv)"), QStringLiteral("csv"));
    if (path.isEmpty())
        return;
    QFile csv(path);
    // QFile buffers what is written, so a full disk may show only at the flush. It is therefore
    // checked together with the open and the write, before anything is reported as saved.
    if (!csv.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        csv.write(setup::CommissioningCsv(records).toUtf8()) < 0 || !csv.flush()) {
        MessageBox::Error(this, QStringLiteral("%1 kan ikke skrives: %2")
                                    .arg(QDir::toNativeSeparators(path), csv.errorString()));
        return;
    }
    csv.close();
    const QFileInfo info(path);
    // Only the last suffix is exchanged: "plan.v2.csv" gives "plan.v2.pdf" in the same folder.
    const QString pdf = info.dir().filePath(info.completeBaseName() + QStringLiteral(".pdf"));
    // An empty text means success. The CSV is already closed by now and stays in place if the PDF
    // fails.
    const QString error = WriteCommissioningPdf(pdf, records);
    if (!error.isEmpty()) {
        MessageBox::Error(this, error);
        return;
    }
    MessageBox::Plain(this,
                      QStringLiteral("Idriftsættelsen er gemt i %1 og %2.")
                          .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(pdf)));
}

// Repeats showRecord's conditions, so a call without a loadable image leaves the dialog open and
// chosen_ untouched. The image is stored before accept(), as Choose reads it once the dialog has
// ended.
void JournalDialog::loadClick() {
    const int row = list_->currentRow();
    if (row < 0 || row >= int(content_.records.size()) || !content_.records[size_t(row)].image)
        return;
    chosen_ = content_.records[size_t(row)].image;
    accept();
}

// The hook takes the place of exec(), and both paths are judged by the dialog's result. A new
// dialog's result is Rejected, so a hook that chooses nothing gives no image, just as "Luk" does.
// The image is copied into the return value before the local dialog is destroyed.
std::optional<setup::SetupImageBytes> JournalDialog::Choose(QWidget* parent, const QString& folder,
                                                            setup::JournalContent content,
                                                            const QDateTime& runStart) {
    JournalDialog dialog(parent, folder, std::move(content), runStart);
    if (hook_)
        hook_(dialog);
    else
        dialog.exec();
    if (dialog.result() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenImage();
}

// The hook is static and stays set for later dialogs; an empty one brings back the modal run.
void JournalDialog::SetTestHook(Hook hook) {
    hook_ = std::move(hook);
}

} // namespace ui
