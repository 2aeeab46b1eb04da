// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Overlays/Editor/ImageEditOverlay.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace mopsel {

namespace {

// Picks the content size an image editor window opens at: an item's image facts come from the
// caller's loader, and its pixel size is scaled to the screen, raised to the minimum and given
// room for the bars.
constexpr QSize fallbackSize { 640, 560 };
constexpr int minimumWidth = 640;
constexpr int minimumImageHeight = 320;
// The image editor's tool bar and markup bar.
constexpr int barsHeight = 90;

} // namespace

QSize ImageEditOverlay::windowSize(const ClipboardItem &item, const ImageInfoLoader &load,
                                   QSize available)
{
    const std::optional<QString> path = item.imagePath();
    if (!path || !load)
        return fallbackSize;
    const std::optional<ImageInfo> info = load(*path);
    if (!info)
        return fallbackSize;
    // The facts hold 64-bit sides, so they are capped at INT_MAX before the narrowing to int.
    return windowSize(QSize(int(std::min<qint64>(info->pixelWidth, INT_MAX)),
                            int(std::min<qint64>(info->pixelHeight, INT_MAX))),
                      available);
}

QSize ImageEditOverlay::windowSize(QSize pixelSize, QSize available)
{
    if (pixelSize.width() < 1 || pixelSize.height() < 1)
        return fallbackSize;
    const double pixelWidth = pixelSize.width();
    const double pixelHeight = pixelSize.height();
    // The tighter limit wins: 4000 × 3000 on 1920 × 1080 gives min(0.3456, 0.27) = 0.27, so 1080 ×
    // 810 and, with the bars, 1080 × 900.
    const double scale
        = std::min(0.72 * available.width() / pixelWidth, 0.75 * available.height() / pixelHeight);
    double width = pixelWidth;
    double height = pixelHeight;
    if (scale <= 1) {
        width = scale * pixelWidth;
        height = scale * pixelHeight;
    }
    width = std::max(width, double(minimumWidth));
    height = std::max(height, double(minimumImageHeight));
    return { int(std::lround(width)), int(std::lround(height)) + barsHeight };
}

} // namespace mopsel
