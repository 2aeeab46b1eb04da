// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/ItemCardNotes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTextLayout>

#include "UI/Panel/Cards/CardSurface.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"

namespace mopsel::ItemCardView {

namespace {

// Chooses the paper colour, text size and fade of the two note faces and paints them. A classic
// note fills its paper, takes a size from `noteScale` and hands a callback to `drawFaded`; an
// index note draws its rules, then does the same with a fixed font. In the callback `NoteLines`
// breaks the text, and the caller places the lines one by one. The callback paints into a shared
// per-thread layer; paper and rules go straight to the target painter, so the mask touches the
// text alone.
struct PaletteRow
{
    qreal hue;
    qreal darkSaturation;
    qreal darkBrightness;
    qreal lightSaturation;
    qreal lightBrightness;
};

// Hues are in degrees, the rest in 0 to 1. `noteColor` picks a row by a remainder of 8, so the row
// count and that 8 must agree; moving a row recolours the items that use it.
constexpr std::array<PaletteRow, 8> kPalette { {
    { 45, 0.52, 0.34, 0.42, 0.975 },
    { 205, 0.55, 0.29, 0.34, 0.945 },
    { 15, 0.50, 0.38, 0.32, 0.965 },
    { 168, 0.50, 0.26, 0.34, 0.93 },
    { 288, 0.42, 0.36, 0.26, 0.955 },
    { 36, 0.17, 0.25, 0.10, 0.955 },
    { 122, 0.46, 0.28, 0.30, 0.935 },
    { 338, 0.46, 0.33, 0.30, 0.96 },
} };

constexpr NoteScale kLarge { 18, 3, true };
constexpr NoteScale kMedium { 15, 3, true };
constexpr NoteScale kSmall { 13, 2.5, false };

constexpr int kNoteLineLimit = 10;
constexpr int kIndexNoteLineLimit = 8;
// The same 24 is written out as the step in `indexRuleOffsets`; both must change together or the
// text drifts off its rules.
constexpr qreal kIndexLinePitch = 24;

// A note's text laid out for drawing: at most `maxLines` lines of `width`, the last one ending in
// an ellipsis when text is left over.
class NoteLines
{
public:
    // Lays out one line more than it keeps: with `maxLines` 10 an eleventh is created just to
    // learn whether text is left. The initialiser list relies on `m_text` being declared before
    // `m_layout`.
    NoteLines(const QString &text, const QFont &font, qreal width, int maxLines)
        : m_text(CardMetrics::noteLayoutText(text))
        , m_layout(m_text, font)
    {
        m_layout.setTextOption(CardMetrics::noteTextOption(font));
        m_layout.beginLayout();
        bool leftOver = false;
        for (;;) {
            QTextLine line = m_layout.createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            line.setLineWidth(width);
            // Each line sits at the layout's origin, not below the one before, so `draw` can place
            // it by its top left corner alone.
            line.setPosition({});
            if (int(m_lines.size()) == maxLines) {
                // A text ending in a line break lays out one more line, holding nothing.
                leftOver = line.textLength() > 0;
                break;
            }
            m_lines.push_back(line);
        }
        m_layout.endLayout();
        if (leftOver && !m_lines.empty())
            cutLastLine(font, width);
    }

    int count() const { return int(m_lines.size()); }
    qreal height(int i) const { return line(i).height(); }
    qreal ascent(int i) const { return line(i).ascent(); }

    qreal widest() const
    {
        qreal widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, line(i).naturalTextWidth());
        return widest;
    }

    void draw(QPainter &p, int i, const QPointF &topLeft) const { line(i).draw(&p, topLeft); }

private:
    // Once a tail exists it stands in for the last stored line, so heights, ascents, widths and
    // drawing all use the shortened line.
    QTextLine line(int i) const
    {
        return (i == count() - 1 && m_tail) ? m_tail->lineAt(0) : m_lines.at(size_t(i));
    }

    void cutLastLine(const QFont &font, qreal width)
    {
        const QTextLine last = m_lines.back();
        const QFontMetricsF metrics(font);
        QString shown = m_text.mid(last.textStart(), last.textLength());
        while (!shown.isEmpty() && (shown.back() == QChar::LineSeparator || shown.back().isSpace()))
            shown.chop(1);
        QString cut = shown + u'\u2026';
        if (metrics.horizontalAdvance(cut) > width) {
            // The whole rest of the text is passed, since the line alone may fit the width, and
            // `elidedText` returns a fitting text unchanged, without an ellipsis. Breaks become
            // spaces to keep it on one line.
            QString rest = m_text.mid(last.textStart());
            rest.replace(QChar::LineSeparator, u' ');
            cut = metrics.elidedText(rest, Qt::ElideRight, width);
        }
        m_tail = std::make_unique<QTextLayout>(cut, font);
        m_tail->setTextOption(CardMetrics::noteTextOption(font));
        m_tail->beginLayout();
        QTextLine line = m_tail->createLine();
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition({});
        m_tail->endLayout();
    }

    QString m_text;
    QTextLayout m_layout;
    // Handles into `m_layout`, which holds the line data, so they must not outlive it.
    std::vector<QTextLine> m_lines;
    std::unique_ptr<QTextLayout> m_tail;
};

// The layer a note's text is faded in, kept between notes: every card's first paint fades one,
// and a fresh image each time costs more than painting the text.
QImage &fadeLayer(const QSize &pixels, qreal dpr)
{
    // Each side grows and never shrinks: 300 × 100 followed by 200 × 150 gives 300 × 150. The
    // layer still holds the last note's pixels and may exceed the request, so the caller clears
    // and clips its part, and must not nest a second fade inside `paintText`.
    thread_local QImage layer;
    if (layer.width() < pixels.width() || layer.height() < pixels.height()) {
        layer = QImage(pixels.expandedTo(layer.size()), QImage::Format_ARGB32_Premultiplied);
    }
    layer.setDevicePixelRatio(dpr);
    return layer;
}

// Draws the text of a note into a transparent layer of the area, fades the layer out with the
// note's mask, and lays it over what the painter already holds.
template<typename PaintText>
void drawFaded(QPainter &p, const QRectF &area, const FadeStops &stops, PaintText paintText)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Rounded up so that a fractional edge keeps its pixel: 100.5 wide at a ratio of 1.5 is
    // 150.75, so 151.
    const QSize pixels(int(std::ceil(area.width() * dpr)), int(std::ceil(area.height() * dpr)));
    if (pixels.isEmpty())
        return;
    QImage &layer = fadeLayer(pixels, dpr);
    const QRectF logical(QPointF(0, 0), QSizeF(pixels) / dpr);
    {
        QPainter lp(&layer);
        lp.setClipRect(logical);
        // Source mode writes the transparency itself; blending a transparent fill would leave the
        // previous note's text standing.
        lp.setCompositionMode(QPainter::CompositionMode_Source);
        lp.fillRect(logical, Qt::transparent);
        lp.setCompositionMode(QPainter::CompositionMode_SourceOver);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setRenderHint(QPainter::TextAntialiasing);
        paintText(lp);
        // `end` is clamped first because it is the upper bound for `start`. `fadeMask` gives a
        // negative `end` when the reserve exceeds the height, and gradient stops must lie in 0 to
        // 1.
        const qreal end = std::clamp<qreal>(stops.end, 0, 1);
        QLinearGradient mask(0, 0, 0, area.height());
        mask.setColorAt(0, Qt::black);
        mask.setColorAt(std::clamp<qreal>(stops.start, 0, end), Qt::black);
        mask.setColorAt(end, Qt::transparent);
        // Multiplies what the layer holds by the mask's alpha, so the black itself leaves no
        // colour. It has to follow `paintText`.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        lp.fillRect(QRectF(QPointF(0, 0), area.size()), mask);
    }
    p.drawImage(QRectF(area.topLeft(), logical.size()), layer,
                QRectF(QPointF(0, 0), QSizeF(pixels)));
}

} // namespace

DynamicColor noteColor(qint64 id, NoteVariant variant)
{
    // The remainder is taken before the sign is dropped, so the lowest id cannot overflow.
    const PaletteRow &row = kPalette.at(std::size_t(std::llabs(id % 8)));
    // The hue is wanted as a fraction of a full turn. An id of -11 leaves -3, so row 3, and 168 /
    // 360 is about 0.467.
    const qreal hue = row.hue / 360;
    if (variant == NoteVariant::standard)
        return { QColor::fromHsvF(hue, row.darkSaturation, row.darkBrightness),
                 QColor::fromHsvF(hue, row.lightSaturation, row.lightBrightness) };
    // Row 0 in soft: dark saturation 0.52 becomes 0.5096 and dark brightness 0.34 becomes 0.3332;
    // light saturation 0.42 becomes 0.315, and light brightness stays 0.975.
    return { QColor::fromHsvF(hue, std::min<qreal>(1, row.darkSaturation * 0.98),
                              row.darkBrightness * 0.98),
             QColor::fromHsvF(hue, std::min<qreal>(1, row.lightSaturation * 0.75),
                              row.lightBrightness) };
}

DynamicColor noteSurface(qint64 id, const Category *category)
{
    return category ? category->noteSurfaceColor() : noteColor(id, NoteVariant::soft);
}

NoteScale noteScale(const QString &preview, qreal cardSide, const NoteMeasure &measure)
{
    const auto layout = [&](qreal fontSize) {
        return measure ? measure(preview, fontSize, cardSide)
                       : CardMetrics::noteLayout(preview, fontSize, cardSide);
    };
    // Tested before any layout, which spares measuring long texts. It counts bytes, not
    // characters: 200 characters of three bytes make 600 and get the small size.
    if (preview.toUtf8().size() > 512)
        return kSmall;
    const CardMetrics::NoteLayout large
        = layout(kLarge.fontSize).value_or(CardMetrics::NoteLayout {});
    if (large.lines < 2)
        return kLarge;
    const CardMetrics::NoteLayout medium
        = layout(kMedium.fontSize).value_or(CardMetrics::NoteLayout {});
    // With two lines, a last line of length 4 keeps the medium size, while one of length 3 falls
    // through to the small one.
    if (medium.lines < 2 || (medium.lines == 2 && medium.lastLineLength > 3))
        return kMedium;
    return kSmall;
}

FadeStops fadeMask(qreal contentHeight, qreal bottomReserve)
{
    // A height of 200 with a reserve of 20 ends the fade at 0.9 and starts it at 0.74. A height of
    // 0 or less gives 0.84 and 0.68 without dividing.
    const qreal end = contentHeight > 0 ? (contentHeight - bottomReserve) / contentHeight : 0.84;
    return { std::max<qreal>(0, end - 0.16), end };
}

const QFont &indexRuleFont()
{
    // Built at the first call, as are the statics below, and not at program start, when no
    // QGuiApplication exists yet for fonts to use.
    static const QFont font = Fonts::serif(13);
    return font;
}

qreal indexRuleLineHeight()
{
    static const qreal height = QFontMetricsF(indexRuleFont()).lineSpacing();
    return height;
}

qreal indexRuleAscender()
{
    static const qreal ascent = QFontMetricsF(indexRuleFont()).ascent();
    return ascent;
}

qreal indexTabLineHeight()
{
    static const qreal height = QFontMetricsF(Fonts::system(12.5, QFont::Bold)).lineSpacing();
    return height;
}

qreal contentHeight(qreal cardSide, CardStyle style)
{
    // A side of 250 leaves a classic card 250 - 10 - 62 = 178; an index card whose tab line is 16
    // high gets 250 - 29 - 34 = 187.
    const qreal height = style == CardStyle::index ? cardSide - (indexTabLineHeight() + 7 + 6) - 34
                                                   : cardSide - 10 - 62;
    return std::max<qreal>(0, height);
}

QList<qreal> indexRuleOffsets(qreal height, qreal ascender)
{
    // 12 of top padding, then 4 below the baseline; one rule per 24-pixel line.
    QList<qreal> offsets;
    // An ascender of 14 and a height of 100 give rules at 30, 54 and 78. A rule that would start
    // exactly at `height` is left out.
    for (qreal y = ascender + 12 + 4; y < height; y += 24)
        offsets.append(y);
    return offsets;
}

void paintNoteBody(QPainter &p, const QRectF &area, const NoteBody &note, Appearance appearance,
                   qreal bottomReserve)
{
    p.fillRect(area, note.surface.resolved(appearance));
    const NoteScale scale = noteScale(note.preview, note.cardSide);
    // Relative to the area's corner, where the origin of the layer in `drawFaded` lies; adding
    // `area.left()` would shift the text twice.
    const QRectF text(16, scale.centered ? 0 : 12, area.width() - 32,
                      area.height() - (scale.centered ? 0 : 12) - bottomReserve);
    if (text.width() <= 0 || text.height() <= 0)
        return;
    drawFaded(p, area, fadeMask(area.height(), bottomReserve), [&](QPainter &lp) {
        const NoteLines lines(note.preview, CardMetrics::noteFont(scale.fontSize), text.width(),
                              kNoteLineLimit);
        qreal blockHeight = 0;
        for (int i = 0; i < lines.count(); ++i)
            blockHeight += lines.height(i) + (i > 0 ? scale.lineSpacing : 0);
        // A centred note centres its block of lines; the lines keep to its leading edge.
        qreal x = text.left();
        qreal y = text.top();
        if (scale.centered) {
            // The widest line sets one offset for all: a block 100 wide in a width of 218 moves
            // right by 59.
            x += (text.width() - lines.widest()) / 2;
            y += (text.height() - blockHeight) / 2;
        }
        lp.setPen(DynamicColors::primary(appearance));
        for (int i = 0; i < lines.count(); ++i) {
            lines.draw(lp, i, { x, y });
            y += lines.height(i) + scale.lineSpacing;
        }
    });
}

void paintIndexNoteBody(QPainter &p, const QRectF &area, const IndexNoteBody &note,
                        Appearance appearance)
{
    const QColor rule = CardSurface::indexRule().resolved(appearance);
    for (const qreal y : indexRuleOffsets(area.height()))
        p.fillRect(QRectF(area.left(), area.top() + y, area.width(), 1), rule);
    const qreal width = area.width() - 36;
    if (width <= 0)
        return;
    drawFaded(p, area, fadeMask(area.height()), [&](QPainter &lp) {
        const NoteLines lines(note.preview, indexRuleFont(), width, kIndexNoteLineLimit);
        lp.setPen(CardSurface::indexInk().resolved(appearance));
        // Baselines 24 apart from the first, whatever the fallback fonts of a line measure, so
        // the text stays on its rules.
        for (int i = 0; i < lines.count(); ++i) {
            const qreal baseline = 12 + indexRuleAscender() + kIndexLinePitch * i;
            // `draw` wants the line's top, so its own ascent is taken off. With a rule ascender of
            // 14 the second baseline is 50, and a line of ascent 17 starts at 33.
            lines.draw(lp, i, { 18, baseline - lines.ascent(i) });
        }
    });
}

} // namespace mopsel::ItemCardView
