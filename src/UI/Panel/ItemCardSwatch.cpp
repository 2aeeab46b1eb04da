// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/ItemCardSwatch.h"

#include <cmath>

namespace mopsel::ItemCardView {

namespace {

// Chooses the ink and the two lines of text for a colour card. Each sRGB channel is made linear
// and weighted into a luminance, which decides between black and white ink.
qreal linear(qreal component)
{
    return component <= 0.03928 ? component / 12.92 : std::pow((component + 0.055) / 1.055, 2.4);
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
    // Compares white's contrast with black's; a tie takes black. At luminance 0.5 white gives
    // about 1.9 and black 11. The ink's later transparency is not counted.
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
    const QString primary = preview.trimmed();
    // Text starting with # gets the rgb() form below it, any other text the hex form.
    return { primary, primary.startsWith(u'#') ? numbers : hex, ink };
}

} // namespace mopsel::ItemCardView
