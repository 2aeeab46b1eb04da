// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QColor>
#include <QRectF>
#include <QString>

#include "Core/Model/ClipboardItem.h"

class QPainter;

namespace mopsel {
class ColorChipParser;
}

namespace mopsel::ItemCardView {

// The WCAG 2 relative luminance of a colour in sRGB, 0 to 1; alpha is ignored.
qreal relativeLuminance(const QColor &color);

// What a colour card writes on its colour: the text as copied and the other notation under it,
// in dark or light ink, whichever contrasts more.
struct SwatchText
{
    QString primary;
    QString secondary;
    QColor ink;

    bool operator==(const SwatchText &) const = default;
};

// `preview` is the item's text, `color` what it parsed to. The numbers are the colour's 8-bit
// components, without its alpha.
SwatchText swatchText(const QString &preview, const QColor &color);

// The colour a text or rich-text card's preview names; none for every other item.
std::optional<QColor> swatchColor(const ClipboardItem &item, const ColorChipParser &parser);

// What the colour card's face is drawn from: the item's preview and the colour it names.
struct ColorSwatchBody
{
    QString preview {};
    QColor color {};

    bool operator==(const ColorSwatchBody &) const = default;
};

// The colour filling the content area (its alpha kept), and the text as copied over its other
// notation, centred in the ink of `swatchText`. The same in both appearances.
void paintColorSwatchBody(QPainter &p, const QRectF &area, const ColorSwatchBody &swatch);

} // namespace mopsel::ItemCardView
