#include "ui/ComparisonView.h"

#include "setup/SetupText.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

namespace ui {

namespace {

constexpr int kMarkRole = Qt::UserRole + 1;

// A value with the bytes behind it, as the copied text shows it.
QString CellText(const QString& value, const QByteArray& bytes) {
    if (bytes.isEmpty())
        return value;
    if (value.isEmpty())
        return setup::HexText(bytes);
    return QStringLiteral("%1 (%2)").arg(value, setup::HexText(bytes));
}

} // namespace

ComparisonView::ComparisonView(QWidget* parent) : QTableWidget(parent) {
    setObjectName(QStringLiteral("ComparisonView"));
    setColumnCount(3);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    setWordWrap(false);
    // The operator's own scrolling wins over the difference kept in view.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { keptRow_ = -1; });
    // The rows are laid out after they are set, and a scroll bar across may take room from the
    // rows later still: each time the range changes, the kept row is brought back into view.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { keepInView(); });
}

QColor ComparisonView::DifferenceColor() {
    return QColor(0xFF, 0xD0, 0xD0);
}

void ComparisonView::setComparison(const setup::ComparisonTable& table) {
    table_ = table;
    clearContents();
    setHorizontalHeaderLabels({QStringLiteral("Felt"), table.nameA, table.nameB});
    setRowCount(int(table.rows.size()));
    for (int r = 0; r < rowCount(); ++r) {
        const setup::TableRow& row = table.rows[std::size_t(r)];
        const QString cells[3] = {setup::PrintableLine(row.label),
                                  setup::PrintableLine(CellText(row.valueA, row.bytesA)),
                                  setup::PrintableLine(CellText(row.valueB, row.bytesB))};
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setData(kMarkRole, row.differs);
            if (row.differs) {
                // Colour for the eye, bold for a screen or print without colour, and the mark
                // in the field's cell for a reader that reads the text out.
                item->setBackground(DifferenceColor());
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
            }
            setItem(r, c, item);
        }
        if (row.differs)
            item(r, 0)->setText(QStringLiteral("* ") + cells[0]);
    }
    resizeColumnsToContents();
    showFirstDifference();
}

void ComparisonView::showFirstDifference() {
    keptRow_ = -1;
    for (int r = 0; r < rowCount(); ++r) {
        if (marked(r)) {
            keptRow_ = r;
            keepInView();
            return;
        }
    }
}

void ComparisonView::keepInView() {
    if (keptRow_ < 0 || keptRow_ >= rowCount())
        return;
    // From the top each time: the rows above the difference stay in view where there is room
    // for them, however small the view was when it first scrolled.
    verticalScrollBar()->setValue(0);
    scrollToItem(item(keptRow_, 0));
}

void ComparisonView::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    keepInView();
}

void ComparisonView::wheelEvent(QWheelEvent* event) {
    keptRow_ = -1;
    QTableWidget::wheelEvent(event);
}

bool ComparisonView::marked(int row) const {
    const QTableWidgetItem* cell = item(row, 1);
    return cell != nullptr && cell->data(kMarkRole).toBool();
}

QString ComparisonView::selectedText() const {
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    // Everything selected, or nothing: the whole result with its summary and notes.
    if (selected.isEmpty() || selected.size() == rowCount() * columnCount())
        return table_.Text();
    QStringList lines;
    for (int r = 0; r < rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < columnCount(); ++c) {
            if (selectionModel()->isSelected(model()->index(r, c)))
                cells << item(r, c)->text();
        }
        if (!cells.isEmpty())
            lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

void ComparisonView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    keptRow_ = -1;
    QTableWidget::keyPressEvent(event);
}

} // namespace ui
