// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/LinkCardBody.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "Core/Model/TextUtils.h"
#include "UI/Panel/Cards/CardBodyPainting.h"
#include "UI/Shared/Fonts.h"

namespace mopsel::LinkCardBody {

namespace {

constexpr int kBadgePixelLimit = 256;
constexpr qreal kFaviconTileLimit = 96;

// The tile behind badges: white, a little softer in the dark appearance.
QColor badgeGround(Appearance appearance)
{
    return appearance == Appearance::dark ? QColor::fromRgbF(0.92f, 0.92f, 0.92f)
                                          : QColor(Qt::white);
}

// Paints from back to front: shadow, tile, then the icon clipped to its rounded box. `badge` comes
// from centeredBadge() or faviconBadge(), which have already limited it to the content height.
void paintBadge(QPainter &p, const QRectF &bounds, const QImage &image, const Badge &badge,
                bool keepShape, Appearance appearance)
{
    // A content height of zero or less gives a tile of 0, and then not even the shadow is drawn.
    if (badge.tile <= 0)
        return;
    const QPointF centre = bounds.center();
    const QRectF tile(centre.x() - badge.tile / 2, centre.y() - badge.tile / 2, badge.tile,
                      badge.tile);
    CardBodyPainting::softShadow(p, tile, badge.tileRadius, 0.25, 5, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(badgeGround(appearance));
    p.drawRoundedRect(tile, badge.tileRadius, badge.tileRadius);
    // centeredBadge() yields no icon when the tile is 40 or smaller; the tile then stays empty.
    if (badge.icon <= 0)
        return;
    const QRectF iconBox(centre.x() - badge.icon / 2, centre.y() - badge.icon / 2, badge.icon,
                         badge.icon);
    // With keepShape the image's own proportions decide the target inside the box. Without it a 32
    // by 16 icon is stretched to the full square.
    const QRectF target
        = keepShape ? CardBodyPainting::placed(image.deviceIndependentSize(), iconBox, false)
                    : iconBox;
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(iconBox, badge.iconRadius, badge.iconRadius);
    // Intersecting keeps a clip the caller has already set; the restore() below takes the rounded
    // one away again.
    p.setClipPath(clip, Qt::IntersectClip);
    p.drawImage(target, image);
    p.restore();
}

void paintPreview(QPainter &p, const QRectF &bounds, const QImage &preview)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipRect(bounds);
    // The backdrop goes down before the picture, so it shows through transparent parts and
    // wherever the picture leaves the area uncovered.
    p.fillRect(bounds, QColor::fromRgbF(0, 0, 0, float(backdropOpacity(preview))));
    p.drawImage(CardBodyPainting::placed(preview.deviceIndependentSize(), bounds, false),
                preview);
    p.restore();
}

} // namespace

Layer layer(const QImage &preview, const QImage &favicon)
{
    if (!preview.isNull()) {
        // Both conditions must hold. A transparent picture of 256 by 900 is a badge, since its
        // shorter side counts; one of 257 by 257, or an opaque one of 32 by 32, is a filling
        // preview.
        return preview.hasAlphaChannel() && pixelSize(preview) <= kBadgePixelLimit
            ? Layer::centeredBadge
            : Layer::preview;
    }
    return favicon.isNull() ? Layer::address : Layer::favicon;
}

Badge centeredBadge(qreal contentHeight, int pixelSize)
{
    // The picture's size is capped at 96 and gets a margin of 20 on each side. With 64 pixels and
    // a height of 200 the tile is 104 and the icon 64; a height of 80 limits the tile to 80 and
    // the icon to 40.
    const qreal tile
        = std::max<qreal>(0, std::min<qreal>(contentHeight, std::min(pixelSize, 96) + 40));
    const qreal icon = std::max<qreal>(0, tile - 40);
    return { tile, icon, tile * 0.16, icon * 0.125 };
}

Badge faviconBadge(qreal contentHeight)
{
    // A height of 200 gives a tile of 96, an icon of about 56 and radii of about 22 and 7. A
    // negative height becomes 0, which paintBadge() skips.
    const qreal tile = std::clamp<qreal>(contentHeight, 0, kFaviconTileLimit);
    return { tile, tile * 0.583, tile * 0.229, tile * 0.583 * 0.125 };
}

int pixelSize(const QImage &image)
{
    return std::min(image.width(), image.height());
}

qreal backdropOpacity(const QImage &preview)
{
    return preview.hasAlphaChannel() ? 0.82 : 0.32;
}

QString addressText(const ClipboardItem &item)
{
    return TextUtils::trimmed(item.content.toString());
}

void paint(QPainter &p, const QRectF &bounds, const ClipboardItem &item, const QImage &preview,
           const QImage &favicon, qreal contentHeight, Appearance appearance)
{
    p.save();
    // These hints hold for all four faces and end with the restore() below; paintPreview()
    // switches antialiasing off for itself within its own save.
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    switch (layer(preview, favicon)) {
    case Layer::centeredBadge:
        paintBadge(p, bounds, preview, centeredBadge(contentHeight, pixelSize(preview)), true,
                   appearance);
        break;
    case Layer::preview:
        paintPreview(p, bounds, preview);
        break;
    case Layer::favicon:
        paintBadge(p, bounds, favicon, faviconBadge(contentHeight), false, appearance);
        break;
    case Layer::address: {
        // The text keeps a margin of 12 on each side, while the clip is the whole area.
        const QRectF inner = bounds.adjusted(12, 12, -12, -12);
        p.setClipRect(bounds);
        CardBodyPainting::drawLines(p, inner.topLeft(), inner.width(), addressText(item),
                                    Fonts::monospaced(12.5),
                                    CardBodyPainting::secondary(appearance), addressLines);
        break;
    }
    }
    p.restore();
}

} // namespace mopsel::LinkCardBody
