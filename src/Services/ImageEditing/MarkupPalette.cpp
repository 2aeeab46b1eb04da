// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/ImageEditing/MarkupPalette.h"

namespace mopsel::MarkupPalette {

namespace {

// Holds the fixed markup colours and picks a contrasting translucent ring for each. An index leads
// to a table colour, its weighted brightness is compared with a threshold, and the result selects
// a black or white ring.
QColor ring(bool onLight)
{
    QColor ring = onLight ? QColor(Qt::black) : QColor(Qt::white);
    ring.setAlphaF(0.35f);
    return ring;
}

} // namespace

const std::array<QColor, count> &colors()
{
    // Saturated enough to read on photos of either brightness.
    static const std::array<QColor, count> table = {
        QColor(0xe6, 0x2d, 0x28), // red
        QColor(0xff, 0x8c, 0x00), // orange
        QColor(0xff, 0xd6, 0x00), // yellow
        QColor(0x2e, 0xb8, 0x4c), // green
        QColor(0x18, 0x70, 0xf0), // blue
        QColor(0xff, 0xff, 0xff), // white
        QColor(0x00, 0x00, 0x00), // black
    };
    // The static table outlives every call, so the returned reference stays valid.
    return table;
}

QColor color(int index)
{
    if (index < 0 || index >= count)
        return colors()[0];
    return colors()[size_t(index)];
}

double luminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * rgb.redF() + 0.7152 * rgb.greenF() + 0.0722 * rgb.blueF();
}

QColor ringColorForLuminance(double luminance)
{
    return ring(luminance > 0.55);
}

QColor ringColor(int index)
{
    if (index < 0 || index >= count)
        return ring(false);
    const QColor rgb = colors()[size_t(index)].toRgb();
    if (!rgb.isValid())
        return ring(false);
    // Green comes to about 0.58 and gets a black ring; red comes to about 0.33 and gets a white
    // one.
    return ringColorForLuminance(luminance(rgb));
}

} // namespace mopsel::MarkupPalette
