#include "ui/JournalDialog.h"

#include "setup/SetupText.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStringList>
#include <QVBoxLayout>

namespace ui {

JournalDialog::Hook JournalDialog::hook_;

namespace {

QString ActionText(setup::JournalAction action) {
    switch (action) {
    case setup::JournalAction::Read:
        return QStringLiteral("Læs");
    case setup::JournalAction::Program:
        return QStringLiteral("Prog.");
    case setup::JournalAction::Check:
        return QStringLiteral("Kontrol");
    }
    return QString();
}

QString EndingText(setup::JournalEnding ending) {
    switch (ending) {
    case setup::JournalEnding::Complete:
        return QStringLiteral("fuldført");
    case setup::JournalEnding::Aborted:
        return QStringLiteral("afbrudt");
    case setup::JournalEnding::Failed:
        return QStringLiteral("fejlet");
    }
    return QString();
}

// A text from the unit or from the file on one line: its line end goes, and no control
// character reaches the list or the view.
QString OneLine(const QString& text) {
    return setup::PrintableLine(text);
}

QString LocalTime(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString PortText(const setup::JournalRecord& record) {
    if (record.devicePath.isEmpty())
        return OneLine(record.portName);
    return QStringLiteral("%1 (%2)").arg(OneLine(record.portName), OneLine(record.devicePath));
}

} // namespace

QString JournalDialog::RecordLine(const setup::JournalRecord& record) {
    QStringList parts{LocalTime(record.time), ActionText(record.action), EndingText(record.ending),
                      PortText(record)};
    const QString unit = OneLine(record.unitLine);
    if (!unit.isEmpty())
        parts << unit;
    return parts.join(QStringLiteral("   "));
}

QString JournalDialog::RecordText(const setup::JournalRecord& record, const QString& folder) {
    QStringList lines;
    lines << QStringLiteral("Tid: %1").arg(LocalTime(record.time));
    lines << QStringLiteral("Handling: %1, %2")
                 .arg(ActionText(record.action), EndingText(record.ending));
    lines << QStringLiteral("Port: %1").arg(PortText(record));
    lines << QStringLiteral("Enhedens linje: %1").arg(OneLine(record.unitLine));
    if (!record.message.isEmpty())
        lines << QStringLiteral("Fejl: %1").arg(OneLine(record.message));
    const QString file = setup::Journal(folder).ImagePath(record);
    if (record.image && !file.isEmpty())
        lines << QStringLiteral("Fil: %1").arg(QDir::toNativeSeparators(file));
    lines << QString();
    lines << (record.image ? setup::DescribeImage(*record.image) : QStringLiteral("Intet billede"));
    return lines.join(QLatin1Char('\n'));
}

QString JournalDialog::SkippedText(int skipped) {
    if (skipped <= 0)
        return QString();
    if (skipped == 1)
        return QStringLiteral("1 beskadiget linje sprunget over");
    return QStringLiteral("%1 beskadigede linjer sprunget over").arg(skipped);
}

JournalDialog::JournalDialog(QWidget* parent, const QString& folder, setup::JournalContent content)
    : QDialog(parent), folder_(folder), content_(std::move(content)) {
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
    note_->setVisible(!notes.isEmpty());

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->setObjectName(QStringLiteral("JournalSplitter"));
    list_ = new QListWidget(splitter);
    list_->setObjectName(QStringLiteral("JournalList"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    for (const setup::JournalRecord& record : content_.records)
        list_->addItem(RecordLine(record));
    details_ = new QPlainTextEdit(splitter);
    details_->setObjectName(QStringLiteral("JournalDetails"));
    details_->setReadOnly(true);
    details_->setLineWrapMode(QPlainTextEdit::NoWrap);
    const QFontMetrics metrics(details_->font());
    splitter->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('x')) * 90,
                             metrics.lineSpacing() * 26);

    auto* buttons = new QDialogButtonBox(this);
    buttons->setObjectName(QStringLiteral("JournalButtons"));
    load_ = buttons->addButton(QStringLiteral("Indlæs i vinduet"), QDialogButtonBox::ActionRole);
    load_->setObjectName(QStringLiteral("LoadRecord"));
    load_->setAutoDefault(false);
    QPushButton* close = buttons->addButton(QStringLiteral("Luk"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("CloseJournal"));
    close->setDefault(true);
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
    showRecord(list_->currentRow());
}

void JournalDialog::showRecord(int row) {
    const bool valid = row >= 0 && row < int(content_.records.size());
    const setup::JournalRecord* record = valid ? &content_.records[size_t(row)] : nullptr;
    details_->setPlainText(record ? RecordText(*record, folder_) : QString());
    // Only an image can be loaded: an aborted read may have none.
    load_->setEnabled(record && record->image);
}

void JournalDialog::loadClick() {
    const int row = list_->currentRow();
    if (row < 0 || row >= int(content_.records.size()) || !content_.records[size_t(row)].image)
        return;
    chosen_ = content_.records[size_t(row)].image;
    accept();
}

std::optional<setup::SetupImageBytes> JournalDialog::Choose(QWidget* parent, const QString& folder,
                                                            setup::JournalContent content) {
    JournalDialog dialog(parent, folder, std::move(content));
    if (hook_)
        hook_(dialog);
    else
        dialog.exec();
    if (dialog.result() != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosenImage();
}

void JournalDialog::SetTestHook(Hook hook) {
    hook_ = std::move(hook);
}

} // namespace ui
