#include "ui/LabelSheet.h"

#include <qrcodegen/qrcodegen.hpp>

#include <QDir>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ui {

namespace {

// A pair as the code writes it: "NOR/K01", seven characters.
constexpr int kPairLength = 7;

qreal Dots(qreal mm, int dpi) {
    return mm * dpi / 25.4;
}

QFont LabelFont(qreal points, bool bold) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The pairs of a label one by one. A pair is read by its place, as the code's reader does: an ID
// may hold a blank.
QStringList PairWords(const QString& pairText) {
    QStringList pairs;
    if ((pairText.size() + 1) % (kPairLength + 1) == 0) {
        for (qsizetype at = 0; at < pairText.size(); at += kPairLength + 1)
            pairs << pairText.mid(at, kPairLength);
        return pairs;
    }
    return pairText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// words on at most maxLines lines of width, a blank between two words on a line. When they do not
// all fit, the last line ends in " …" after the words that fit with it; a word wider than a line
// is cut short with "…".
QStringList Wrapped(const QStringList& words, const QFontMetricsF& metrics, qreal width,
                    int maxLines) {
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
    const QString blank = QStringLiteral(" ");
    QStringList lines;
    qsizetype next = 0;
    while (next < words.size() && lines.size() < maxLines) {
        QString line = words[next++];
        while (next < words.size() && fits(line + blank + words[next]))
            line += blank + words[next++];
        lines << line;
    }
    if (next < words.size() && !lines.isEmpty()) {
        QStringList kept = lines.last().split(QLatin1Char(' '));
        while (!kept.isEmpty() && !fits(kept.join(blank) + QStringLiteral(" …")))
            kept.removeLast();
        lines.last() = kept.isEmpty() ? metrics.elidedText(lines.last(), Qt::ElideRight, width)
                                      : kept.join(blank) + QStringLiteral(" …");
    }
    for (QString& line : lines) {
        if (!fits(line))
            line = metrics.elidedText(line, Qt::ElideRight, width);
    }
    return lines;
}

// The texts of a label from the top down: each a font, the words and how many lines they may take.
struct Block {
    QFont font;
    QStringList words;
    int maxLines = 1;
};

} // namespace

QrModules LabelQrCode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::vector<std::uint8_t> bytes(utf8.begin(), utf8.end());
    const bool ascii =
        std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < 0x80; });
    std::vector<qrcodegen::QrSegment> segments;
    // Without it a reader guesses the bytes' character set, and some guess Latin-1 or Shift JIS.
    if (!ascii)
        segments.push_back(qrcodegen::QrSegment::makeEci(26));
    segments.push_back(qrcodegen::QrSegment::makeBytes(bytes));
    using Ecc = qrcodegen::QrCode::Ecc;
    QrModules modules;
    try {
        qrcodegen::QrCode code =
            qrcodegen::QrCode::encodeSegments(segments, Ecc::MEDIUM, qrcodegen::QrCode::MIN_VERSION,
                                              qrcodegen::QrCode::MAX_VERSION, -1, false);
        // A label gets scratched and dirty: the stronger level where it costs no larger code.
        try {
            code = qrcodegen::QrCode::encodeSegments(segments, Ecc::QUARTILE,
                                                     qrcodegen::QrCode::MIN_VERSION,
                                                     code.getVersion(), -1, false);
        } catch (const qrcodegen::data_too_long&) {
        }
        modules.size = code.getSize();
        modules.dark.resize(std::size_t(modules.size) * std::size_t(modules.size));
        for (int y = 0; y < modules.size; ++y) {
            for (int x = 0; x < modules.size; ++x)
                modules.dark[std::size_t(y) * std::size_t(modules.size) + x] = code.getModule(x, y);
        }
    } catch (const qrcodegen::data_too_long&) {
        return QrModules{};
    }
    return modules;
}

QRectF LabelBox(const setup::LabelSheet& sheet, int index, int dpi) {
    const QRectF mm = sheet.LabelRect(index);
    return QRectF(QPointF(Dots(mm.left(), dpi), Dots(mm.top(), dpi)),
                  QPointF(Dots(mm.right(), dpi), Dots(mm.bottom(), dpi)));
}

LabelLayout LayOutLabel(const setup::UnitLabel& label, const QRectF& box,
                        const QPaintDevice& device) {
    const int dpi = device.logicalDpiY();
    LabelLayout layout;
    layout.label = box;
    layout.modules = LabelQrCode(label.CodeText());

    // The code on the right, as large as the label's height allows (half its width at most), on
    // whole dots a module, so that every module prints the same. Its quiet zone is the label's
    // own blank paper and may reach to a millimetre from its edge.
    const qreal codeEdge = Dots(1, dpi);
    const int modules = layout.modules.size + 2 * kQuietModules;
    const qreal room = std::min(box.height() - 2 * codeEdge, box.width() / 2);
    layout.module = layout.modules.size > 0 ? std::max<qreal>(1, std::floor(room / modules)) : 0;
    const qreal side = layout.module * modules;
    layout.code = layout.modules.size > 0
                      ? QRectF(std::floor(box.right() - codeEdge - side),
                               std::floor(box.center().y() - side / 2), side, side)
                      : QRectF(box.right() - codeEdge, box.top(), 0, 0);

    // The texts on the left of it, a little off the label's edges and the code's quiet zone.
    const qreal edge = Dots(1.5, dpi);
    const QRectF area(QPointF(box.left() + edge, box.top() + edge),
                      QPointF(layout.code.left() - Dots(0.5, dpi), box.bottom() - edge));

    const QFont nameFont = LabelFont(8, true);
    const QFont roleFont = LabelFont(7.5, true);
    const QFont smallFont = LabelFont(6.5, false);
    const QFontMetricsF small(smallFont, &device);

    std::vector<Block> top{
        {nameFont, label.installation.split(QLatin1Char(' '), Qt::SkipEmptyParts), 2},
        {roleFont, {label.RoleText()}, 1},
    };
    std::vector<Block> bottom;
    if (!label.interval.isEmpty())
        bottom.push_back({smallFont, {QStringLiteral("Interval %1").arg(label.interval)}, 1});
    bottom.push_back({smallFont, {QStringLiteral("Fingeraftryk %1").arg(label.fingerprint)}, 1});
    bottom.push_back({smallFont, {label.date.toString(QStringLiteral("dd-MM-yyyy"))}, 1});

    const auto height = [&](const std::vector<Block>& blocks) {
        qreal total = 0;
        for (const Block& block : blocks) {
            const QFontMetricsF metrics(block.font, &device);
            total += metrics.lineSpacing() *
                     Wrapped(block.words, metrics, area.width(), block.maxLines).size();
        }
        return total;
    };
    // The pairs take the lines left between; the name gives up its second line for a first line
    // of pairs.
    if (area.height() - height(top) - height(bottom) < small.lineSpacing())
        top.front().maxLines = 1;
    const int pairLines = std::max(
        1, int(std::floor((area.height() - height(top) - height(bottom)) / small.lineSpacing())));
    std::vector<Block> blocks = top;
    blocks.push_back({smallFont, PairWords(label.pairText), pairLines});

    qreal y = area.top();
    const auto place = [&](const Block& block) {
        const QFontMetricsF metrics(block.font, &device);
        for (const QString& line : Wrapped(block.words, metrics, area.width(), block.maxLines)) {
            const QRectF rect(area.left(), y, area.width(), metrics.height());
            y += metrics.lineSpacing();
            // What has no room is left out rather than drawn over the edge.
            if (area.contains(rect))
                layout.texts.push_back({rect, block.font, line});
        }
    };
    for (const Block& block : blocks)
        place(block);
    // The fingerprint and the date at the bottom, where they are found on every label.
    const qreal pairsEnd = y;
    y = area.bottom() - height(bottom);
    if (y < pairsEnd)
        y = pairsEnd;
    for (const Block& block : bottom)
        place(block);
    return layout;
}

QString WriteLabelsPdf(const QString& path, const std::vector<setup::UnitLabel>& labels,
                       const setup::LabelSheet& sheet) {
    const auto failed = [&](const QString& reason) {
        return QStringLiteral("%1 kan ikke skrives: %2")
            .arg(QDir::toNativeSeparators(path), reason);
    };
    if (labels.empty())
        return failed(QStringLiteral("der er ingen etiketter at skrive"));
    QStringList names;
    for (const setup::UnitLabel& label : labels) {
        if (LabelQrCode(label.CodeText()).size == 0)
            return failed(QStringLiteral("anlæggets navn er for langt til en QR-kode; giv det et "
                                         "kortere navn"));
        if (!names.contains(label.installation))
            names << label.installation;
    }

    // Written whole or not at all: a failed write leaves no half a PDF behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    {
        QPdfWriter writer(&file);
        writer.setTitle(QStringLiteral("Etiketter – %1").arg(names.join(QStringLiteral(", "))));
        writer.setCreator(QStringLiteral("dinsetup"));
        writer.setResolution(kLabelDpi);
        // The labels are placed on the paper itself: no margins of the writer's own.
        writer.setPageLayout(QPageLayout(
            QPageSize(sheet.page, QPageSize::Millimeter, sheet.name, QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
        QPainter painter;
        if (!painter.begin(&writer))
            return failed(QStringLiteral("PDF-filen kan ikke laves"));
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const int index = int(i);
            if (index > 0 && index % sheet.PerPage() == 0 && !writer.newPage())
                return failed(QStringLiteral("PDF-filen kan ikke laves"));
            const LabelLayout layout =
                LayOutLabel(labels[i], LabelBox(sheet, index, kLabelDpi), writer);
            painter.setPen(Qt::black);
            for (const LabelText& text : layout.texts) {
                painter.setFont(text.font);
                painter.drawText(text.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                                 text.text);
            }
            // The dark modules as one shape, a run of a row a rectangle: no seams between
            // neighbours where a renderer smooths the edges of separate ones.
            QPainterPath dark;
            dark.setFillRule(Qt::WindingFill);
            const QPointF origin =
                layout.code.topLeft() + QPointF(kQuietModules, kQuietModules) * layout.module;
            const QrModules& code = layout.modules;
            for (int y = 0; y < code.size; ++y) {
                for (int x = 0; x < code.size;) {
                    if (!code.Dark(x, y)) {
                        ++x;
                        continue;
                    }
                    int end = x;
                    while (end < code.size && code.Dark(end, y))
                        ++end;
                    dark.addRect(QRectF(origin + QPointF(x, y) * layout.module,
                                        QSizeF(end - x, 1) * layout.module));
                    x = end;
                }
            }
            painter.fillPath(dark, Qt::black);
        }
        if (!painter.end())
            return failed(QStringLiteral("PDF-filen kan ikke laves"));
    }
    if (!file.commit())
        return failed(file.errorString());
    return QString();
}

} // namespace ui
