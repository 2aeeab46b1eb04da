// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/ItemCardNotes.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <QColor>
#include <QFontMetricsF>

#include "UI/Shared/Fonts.h"

namespace mopsel::ItemCardView {

namespace {

// Works out how a note card looks: its background, text scale, bottom fade and ruled lines.
// Colours come from a fixed palette indexed by the item's id, so an id keeps its colour, unless a
// category supplies the surface instead. The functions share only cached fonts and line metrics,
// measured on first use, and each result otherwise depends on its arguments alone.
struct PaletteRow
{
    qreal hue;
    qreal darkSaturation;
    qreal darkBrightness;
    qreal lightSaturation;
    qreal lightBrightness;
};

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

} // namespace

// Ids that differ by 8 share a row, and so do an id and its negative: -11 % 8 is -3, which picks
// row 3, hue 168. The dark colour comes first in the pair, the light one second.
DynamicColor noteColor(qint64 id, NoteVariant variant)
{
    // The remainder is taken before the sign is dropped, so the lowest id cannot overflow.
    const PaletteRow &row = kPalette.at(std::size_t(std::llabs(id % 8)));
    const qreal hue = row.hue / 360;
    if (variant == NoteVariant::standard)
        return { QColor::fromHsvF(hue, row.darkSaturation, row.darkBrightness),
                 QColor::fromHsvF(hue, row.lightSaturation, row.lightBrightness) };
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
    // Counts UTF-8 bytes, not characters, and returns before any layout is measured, so long text
    // costs no measuring.
    if (preview.toUtf8().size() > 512)
        return kSmall;
    const CardMetrics::NoteLayout large
        = layout(kLarge.fontSize).value_or(CardMetrics::NoteLayout {});
    if (large.lines < 2)
        return kLarge;
    const CardMetrics::NoteLayout medium
        = layout(kMedium.fontSize).value_or(CardMetrics::NoteLayout {});
    // Two lines pass only if the second holds more than 3; a shorter leftover, or a third line,
    // drops to the small scale.
    if (medium.lines < 2 || (medium.lines == 2 && medium.lastLineLength > 3))
        return kMedium;
    return kSmall;
}

FadeStops fadeMask(qreal contentHeight, qreal bottomReserve)
{
    // Fractions of the height: 200 with 20 reserved ends the fade at 0.9 and starts it at 0.74.
    // Without a height, 0.84 avoids dividing by zero.
    const qreal end = contentHeight > 0 ? (contentHeight - bottomReserve) / contentHeight : 0.84;
    return { std::max<qreal>(0, end - 0.16), end };
}

const QFont &indexRuleFont()
{
    static const QFont font = Fonts::serif(13);
    return font;
}

qreal indexRuleLineHeight()
{
    // Font metrics need the application object, so this is measured at the first call, then kept.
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
    // A 200 side leaves 128 outside the index style; sides too small for the deductions give 0.
    const qreal height = style == CardStyle::index ? cardSide - (indexTabLineHeight() + 7 + 6) - 34
                                                   : cardSide - 10 - 62;
    return std::max<qreal>(0, height);
}

QList<qreal> indexRuleOffsets(qreal height, qreal ascender)
{
    // 12 of top padding, then 4 below the baseline; one rule per 24-pixel line.
    QList<qreal> offsets;
    // With ascender 14 and height 80 the rules fall at 30, 54 and 78; one exactly at the height is
    // left out.
    for (qreal y = ascender + 12 + 4; y < height; y += 24)
        offsets.append(y);
    return offsets;
}

} // namespace mopsel::ItemCardView
