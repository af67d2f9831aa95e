#pragma once

#include "setup/Label.h"
#include "setup/LabelSheets.h"

#include <QFont>
#include <QRectF>
#include <QString>

#include <vector>

class QPaintDevice;

namespace ui {

// The units' labels as a PDF to print on a sheet of labels (setup/LabelSheets.h). Each label
// shows the installation's name, the unit's role, its pair or the master's pairs, the master's
// interval, the fingerprint and the date on the left, and the QR code of its CodeText() on the
// right.

// A QR code's modules, without the quiet zone: size × size, row by row, true for a dark module.
struct QrModules {
    int size = 0;
    std::vector<bool> dark;
    bool Dark(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + x]; }
};

// The QR code of text, as a label prints it: UTF-8 in byte mode, marked as UTF-8 (ECI 26) when
// the text is not plain ASCII, so that a reader does not take "æ" for two Latin-1 letters; error
// correction level Q where it fits in the version level M needs, else M.
QrModules LabelQrCode(const QString& text);

// One line of text on a label: drawn in font, left-aligned on one line in rect.
struct LabelText {
    QRectF rect;
    QFont font;
    QString text;
};

// Where everything of one label goes, in the device's units.
struct LabelLayout {
    QRectF label;
    std::vector<LabelText> texts;
    QRectF code;       // the QR code with its quiet zone of 4 modules, kept clear of everything
    qreal module = 0;  // one module's side
    QrModules modules; // the code's modules
};

// The quiet zone kept clear around a QR code, in modules.
inline constexpr int kQuietModules = 4;

// Lays out label in box (the device's units) for drawing on device, whose resolution the fonts
// are measured at. Every text lies in box and beside the code: a long name and a master's long
// list of pairs are wrapped onto the lines there is room for and shortened with "…"; a pair is
// never split.
LabelLayout LayOutLabel(const setup::UnitLabel& label, const QRectF& box,
                        const QPaintDevice& device);

// The place of a label on the sheet's page in the units of a device of resolution dpi.
QRectF LabelBox(const setup::LabelSheet& sheet, int index, int dpi);

// The resolution the PDF is drawn at: a module on a whole number of dots.
inline constexpr int kLabelDpi = 1200;

// Writes the labels, in their order, to a PDF at path on sheet; what went wrong, in Danish, or an
// empty text.
QString WriteLabelsPdf(const QString& path, const std::vector<setup::UnitLabel>& labels,
                       const setup::LabelSheet& sheet);

} // namespace ui
