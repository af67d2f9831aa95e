#pragma once

#include "setup/SetupCompare.h"

#include <QTableWidget>

namespace ui {

// A comparison as the operator reads it: a row per field (the mode first, then the interval, the
// number of systems and the systems by number), the two sides' values with their bytes, and the
// cells that differ marked. Select all and copy puts the whole result on the clipboard as text,
// summary and notes included, for a support e-mail; a part selected copies as its cells.
class ComparisonView : public QTableWidget {
    Q_OBJECT
public:
    explicit ComparisonView(QWidget* parent = nullptr);

    void setComparison(const setup::ComparisonTable& table);
    const setup::ComparisonTable& comparison() const { return table_; }

    // The text a copy puts on the clipboard for what is selected now.
    QString selectedText() const;
    // Whether a row's value cells are marked as differing.
    bool marked(int row) const;

    // The background of a differing cell.
    static QColor DifferenceColor();

    // Scrolls the first difference into view and keeps it there as the view is resized (a
    // window manager may settle the dialog's size only after it is shown), until the operator
    // scrolls or moves in the table.
    void showFirstDifference();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void keepInView();

    setup::ComparisonTable table_;
    // The row kept in view as the view is resized; -1: none.
    int keptRow_ = -1;
};

} // namespace ui
