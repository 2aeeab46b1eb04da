// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdlib>
#include <map>

#include <QColor>
#include <QImage>
#include <QRect>

namespace mopsel::test {

// What the render sheets assert about the pictures they draw: the ink on a tile's background,
// a colour where a swatch stands. Header-only.

// The most frequent colour of `region` (the whole image when empty): a tile's background.
inline QColor backgroundOf(const QImage &image, QRect region = {})
{
    region = region.isEmpty() ? image.rect() : region.intersected(image.rect());
    std::map<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto &a, const auto &b) { return a.second < b.second; });
    return most == counts.end() ? QColor() : QColor::fromRgba(most->first);
}

inline int colourDistance(const QColor &a, const QColor &b)
{
    return std::max({ std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                      std::abs(a.blue() - b.blue()) });
}

// The pixels of `region` (the whole image when empty) that stand out from its background by more
// than `threshold` in a channel: text, lines and shapes drawn there.
inline int inkIn(const QImage &image, QRect region = {}, int threshold = 60)
{
    region = region.isEmpty() ? image.rect() : region.intersected(image.rect());
    const QColor background = backgroundOf(image, region);
    int inked = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x)
            inked += colourDistance(image.pixelColor(x, y), background) > threshold;
    }
    return inked;
}

// The pixels of `region` (the whole image when empty) within `tolerance` of `colour`.
inline int pixelsNear(const QImage &image, const QColor &colour, QRect region = {},
                      int tolerance = 6)
{
    region = region.isEmpty() ? image.rect() : region.intersected(image.rect());
    int near = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x)
            near += colourDistance(image.pixelColor(x, y), colour) <= tolerance;
    }
    return near;
}

} // namespace mopsel::test
