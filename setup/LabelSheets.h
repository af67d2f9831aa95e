#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

namespace setup {

// The sheets the units' labels are printed on, in millimetres: one list for the window's choice
// and the command line's --sheet, drawn by ui/LabelSheet.h.
struct LabelSheet {
    QString name;  // "a4-3x8", as --sheet takes it
    QString title; // as the window's choice shows it, in Danish
    QSizeF page;   // the PDF's page
    QSizeF label;  // one label
    int columns = 1;
    int rows = 1;
    QPointF first; // the top left corner of the first label on the page

    int PerPage() const { return columns * rows; }
    // The pages count labels take.
    int Pages(int count) const { return count <= 0 ? 0 : (count + PerPage() - 1) / PerPage(); }
    // The place of the label at index (0-based, across the pages) on its page: row by row.
    QRectF LabelRect(int index) const;
};

// The sheets in the order the window offers them, the first the default.
const std::vector<LabelSheet>& LabelSheets();
// The sheet named name, or none.
const LabelSheet* FindLabelSheet(const QString& name);
// "a4-3x8", "a4-2x7", "62x29".
QStringList LabelSheetNames();

} // namespace setup
