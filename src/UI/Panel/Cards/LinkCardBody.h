// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/DynamicColor.h"

class QPainter;
class QRectF;

namespace mopsel {

// The face of a link card: the link's preview picture when one is known (small transparent
// pictures, such as logos, as a centred badge; others filling the area over a dark backdrop),
// else the site's icon on a light tile, else the address itself. It draws only; the card's link
// loader hands the two images in. Painting is GUI-thread; the rules are pure.
namespace LinkCardBody {

enum class Layer {
    // A transparent picture of at most 256 pixels on its shorter side, on a tile.
    centeredBadge,
    // Any other picture, fitted over black (82 % behind a transparent one, 32 % otherwise).
    preview,
    favicon,
    address,
};

Layer layer(const QImage &preview, const QImage &favicon);

// A tile and the icon on it; both squares, centred in the area.
struct Badge
{
    qreal tile = 0;
    qreal icon = 0;
    qreal tileRadius = 0;
    qreal iconRadius = 0;

    bool operator==(const Badge &) const = default;
};

// The badge of a small transparent picture whose shorter side has `pixelSize` pixels.
Badge centeredBadge(qreal contentHeight, int pixelSize);
// The badge of a site's icon (stretched square on the tile).
Badge faviconBadge(qreal contentHeight);
// The shorter side of the picture in pixels, as the badge rule reads it.
int pixelSize(const QImage &image);
// The opacity of the black behind a filling picture.
qreal backdropOpacity(const QImage &preview);

// The address as shown: the content without surrounding white space and line breaks.
QString addressText(const ClipboardItem &item);
// The address's lines: at most nine, the middle left out when it needs more.
inline constexpr int addressLines = 9;

// Paints the face into `bounds` (the card's content area); `contentHeight` sizes the badges.
void paint(QPainter &p, const QRectF &bounds, const ClipboardItem &item, const QImage &preview,
           const QImage &favicon, qreal contentHeight, Appearance appearance);

} // namespace LinkCardBody
} // namespace mopsel
