// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QString>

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

} // namespace mopsel::ItemCardView
