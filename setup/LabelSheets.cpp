#include "setup/LabelSheets.h"

namespace setup {

QRectF LabelSheet::LabelRect(int index) const {
    const int onPage = index % PerPage();
    const int column = onPage % columns;
    const int row = onPage / columns;
    return QRectF(QPointF(first.x() + column * label.width(), first.y() + row * label.height()),
                  label);
}

const std::vector<LabelSheet>& LabelSheets() {
    // The A4 sheets are the common self-adhesive ones: 3 × 8 of 70 × 37 mm fill the width and
    // leave half a millimetre above and below; 2 × 7 of 99 × 38 mm sit in the middle of the
    // page. 62 × 29 mm is a label printer's die-cut label, one a page.
    static const std::vector<LabelSheet> sheets{
        {QStringLiteral("a4-3x8"), QStringLiteral("A4, 3 × 8 etiketter på 70 × 37 mm"),
         QSizeF(210, 297), QSizeF(70, 37), 3, 8, QPointF(0, 0.5)},
        {QStringLiteral("a4-2x7"), QStringLiteral("A4, 2 × 7 etiketter på 99 × 38 mm"),
         QSizeF(210, 297), QSizeF(99, 38), 2, 7,
         QPointF((210 - 2 * 99) / 2.0, (297 - 7 * 38) / 2.0)},
        {QStringLiteral("62x29"), QStringLiteral("Etiketprinter, 62 × 29 mm (én etiket a side)"),
         QSizeF(62, 29), QSizeF(62, 29), 1, 1, QPointF(0, 0)},
    };
    return sheets;
}

const LabelSheet* FindLabelSheet(const QString& name) {
    for (const LabelSheet& sheet : LabelSheets()) {
        if (sheet.name == name)
            return &sheet;
    }
    return nullptr;
}

QStringList LabelSheetNames() {
    QStringList names;
    for (const LabelSheet& sheet : LabelSheets())
        names << sheet.name;
    return names;
}

} // namespace setup
