// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/ItemCardSwatch.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "UI/Shared/ColorChipParser.h"
#include "UI/Shared/Fonts.h"

namespace mopsel::ItemCardView {

namespace {

// Reads a colour from an item's preview and paints it as a card with two centred lines of text.
// `swatchText` derives the second notation and the ink from the colour, using `relativeLuminance`,
// which needs the components made linear first. `paintColorSwatchBody` then fills the area, fits
// both lines to its width and draws them as one block.
qreal linear(qreal component)
{
    return component <= 0.03928 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
}

constexpr qreal kPrimarySize = 25;
constexpr qreal kSmallestPrimaryScale = 0.45;
constexpr qreal kSecondarySize = 11.5;
constexpr qreal kSideInset = 14;
constexpr qreal kLineGap = 6;

// The copied text on one line: shrunk as far as 45 % of its size to fit, cut off beyond that.
QFont primaryFont(const QString &text, qreal room)
{
    const QFont full = Fonts::monospaced(kPrimarySize, QFont::Bold);
    const qreal width = QFontMetricsF(full).horizontalAdvance(text);
    // An empty text has no width and returns here, before the division below.
    if (width <= room || width <= 0)
        return full;
    // A room of 100 for a width of 150 gives 16.67, cut to 16.5. Steps of a quarter are rounded
    // down so that rounding does not widen the text again. The smallest size is 11.25; the caller
    // elides what is still too long.
    const qreal scale = std::max(kSmallestPrimaryScale, room / width);
    return Fonts::monospaced(std::floor(kPrimarySize * scale * 4) / 4, QFont::Bold);
}

} // namespace

qreal relativeLuminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
        + 0.0722 * linear(rgb.blueF());
}

SwatchText swatchText(const QString &preview, const QColor &color)
{
    const qreal luminance = relativeLuminance(color);
    // Compares the contrast of white ink with that of black; a tie goes to black. Pure red has a
    // luminance of 0.2126, so white reaches about 4.0 and black about 5.25, and the ink is dark.
    const bool darkInk = 1.05 / (luminance + 0.05) <= (luminance + 0.05) / 0.05;
    QColor ink = darkInk ? QColor(Qt::black) : QColor(Qt::white);
    if (darkInk)
        ink.setAlphaF(0.8f);

    // Whole 8-bit components: scaling a float back up could turn 18 into 17.
    const QColor rgb = color.toRgb();
    const QString hex = QStringLiteral("#%1%2%3")
                            .arg(rgb.red(), 2, 16, QChar(u'0'))
                            .arg(rgb.green(), 2, 16, QChar(u'0'))
                            .arg(rgb.blue(), 2, 16, QChar(u'0'))
                            .toUpper();
    const QString numbers
        = QStringLiteral("rgb(%1, %2, %3)").arg(rgb.red()).arg(rgb.green()).arg(rgb.blue());
    // Trimmed before the test for "#", so leading blanks do not change the choice. "#123456" gets
    // "rgb(18, 52, 86)" beneath it, a text like "teal" gets the hex form.
    const QString primary = preview.trimmed();
    return { primary, primary.startsWith(u'#') ? numbers : hex, ink };
}

std::optional<QColor> swatchColor(const ClipboardItem &item, const ColorChipParser &parser)
{
    if (item.type != ItemType::text && item.type != ItemType::rtf)
        return std::nullopt;
    return parser.parse(item.preview.toString());
}

void paintColorSwatchBody(QPainter &p, const QRectF &area, const ColorSwatchBody &swatch)
{
    p.fillRect(area, swatch.color);
    const SwatchText text = swatchText(swatch.preview, swatch.color);
    const qreal room = std::max<qreal>(0, area.width() - 2 * kSideInset);

    const QFont first = primaryFont(text.primary, room);
    const QFont second = Fonts::monospaced(kSecondarySize, QFont::Medium);
    const QFontMetricsF firstMetrics(first);
    const QFontMetricsF secondMetrics(second);
    const QString firstLine = firstMetrics.elidedText(text.primary, Qt::ElideRight, room);
    const QString secondLine = secondMetrics.elidedText(text.secondary, Qt::ElideRight, room);
    const qreal height = firstMetrics.height() + kLineGap + secondMetrics.height();
    // Both lines and their gap are centred as one block: heights of 30 and 14 make 50, which
    // starts 64 down in an area of 178.
    const qreal top = area.top() + (area.height() - height) / 2;
    const QRectF firstRect(area.left() + kSideInset, top, room, firstMetrics.height());
    const QRectF secondRect(firstRect.left(), firstRect.bottom() + kLineGap, room,
                            secondMetrics.height());

    p.save();
    p.setPen(text.ink);
    p.setFont(first);
    p.drawText(firstRect, Qt::AlignHCenter | Qt::AlignVCenter, firstLine);
    QColor faint = text.ink;
    // Multiplied, not set, because dark ink is already at 0.8: its second line ends at 0.576, that
    // of white ink at 0.72.
    faint.setAlphaF(faint.alphaF() * 0.72f);
    p.setPen(faint);
    p.setFont(second);
    p.drawText(secondRect, Qt::AlignHCenter | Qt::AlignVCenter, secondLine);
    p.restore();
}

} // namespace mopsel::ItemCardView
