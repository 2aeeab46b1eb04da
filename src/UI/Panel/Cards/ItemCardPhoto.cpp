// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/ItemCardPhoto.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "UI/Shared/ChromeGray.h"
#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel::ItemCardView {

namespace {

// Paints the two picture faces, one filling the content area and one framed in its middle. Both
// first let `paintedInsteadOfPicture` deal with a missing thumbnail, by a grey fill or a symbol,
// and stop if it did. Otherwise they fit the picture into its space, centre it and draw it under a
// clip, between a save and a restore of the painter. Thumbnails arrive ready in the face's struct;
// nothing is loaded here.
constexpr QStringView kFailedSymbol = u"photo.badge.exclamationmark";
constexpr int kPlaceholderSize = 40;
constexpr qreal kSecondaryOpacity = 0.5;
constexpr qreal kThumbnailRadius = 6;
// The margin lies between the capsule and the edge of the area, the insets between the capsule's
// edge and its text.
constexpr qreal kCapsuleMargin = 7;
constexpr qreal kCapsuleHorizontalInset = 7;
constexpr qreal kCapsuleVerticalInset = 3;

qreal devicePixelRatioOf(const QPainter &p)
{
    return p.device() ? p.device()->devicePixelRatioF() : 1.0;
}

// Works in fractions, so an odd remainder lands on a half: 125 high in 178 starts 26.5 down. A
// size larger than the area overhangs it equally on both sides.
QRectF centred(const QSizeF &size, const QRectF &area)
{
    return { area.center().x() - size.width() / 2, area.center().y() - size.height() / 2,
             size.width(), size.height() };
}

// The common start of both picture faces; true when there is a picture left to draw.
bool paintedInsteadOfPicture(QPainter &p, const QRectF &area, const QImage &thumb,
                             bool thumbLoadFailed, Appearance appearance)
{
    // False leaves the picture to the caller; after true the face is finished and the caller must
    // draw nothing more.
    if (!thumb.isNull())
        return false;
    if (thumbPending(thumb, thumbLoadFailed))
        p.fillRect(area, ChromeGray::divider().resolved(appearance));
    else
        paintPlaceholder(p, area, kFailedSymbol, appearance);
    return true;
}

void paintFooterCapsule(QPainter &p, const QRectF &picture, const QString &footer)
{
    if (footer.isEmpty())
        return;
    const QFont font = Fonts::system(10, QFont::Medium);
    const QFontMetricsF metrics(font);
    // An area 250 wide leaves 250 - 14 - 14 = 222 for the text. The capsule is sized from the
    // elided text, so a short footer gets a short capsule and a long one keeps the margin on the
    // left too.
    const qreal room = picture.width() - 2 * kCapsuleMargin - 2 * kCapsuleHorizontalInset;
    if (room <= 0)
        return;
    const QString text = metrics.elidedText(footer, Qt::ElideRight, room);
    const QSizeF size(metrics.horizontalAdvance(text) + 2 * kCapsuleHorizontalInset,
                      metrics.height() + 2 * kCapsuleVerticalInset);
    const QRectF capsule(picture.right() - kCapsuleMargin - size.width(),
                         picture.bottom() - kCapsuleMargin - size.height(), size.width(),
                         size.height());
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
    p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(capsule, Qt::AlignCenter, text);
    p.restore();
}

} // namespace

QSizeF framedThumbnailSize(QSizeF picture, QSizeF contentArea)
{
    if (picture.isEmpty() || contentArea.isEmpty())
        return {};
    // The limit is taken side by side before scaling: an area of 200 × 178 gives a box of 200 ×
    // 160. Small pictures grow as well, so 45 × 32 becomes 225 × 160 in a large enough area.
    return picture.scaled(contentArea.boundedTo(kFramedThumbnailMax), Qt::KeepAspectRatio);
}

bool thumbPending(const QImage &thumb, bool thumbLoadFailed)
{
    return thumb.isNull() && !thumbLoadFailed;
}

void paintPlaceholder(QPainter &p, const QRectF &area, QStringView symbol, Appearance appearance)
{
    QColor color = DynamicColors::primary(appearance);
    color.setAlphaF(float(kSecondaryOpacity));
    // Drawing at a point does not fit the pixmap to a rectangle, so the symbol is requested at the
    // painter's own pixel ratio.
    const QPixmap glyph = Symbols::pixmap(symbol, kPlaceholderSize, color, devicePixelRatioOf(p));
    p.drawPixmap(centred(QSizeF(kPlaceholderSize, kPlaceholderSize), area).topLeft(), glyph);
}

void paintFullBleedImage(QPainter &p, const QRectF &area, const FullBleedImage &photo,
                         Appearance appearance)
{
    if (paintedInsteadOfPicture(p, area, photo.thumb, photo.thumbLoadFailed, appearance))
        return;
    const QRectF fitted
        = centred(QSizeF(photo.thumb.size()).scaled(area.size(), Qt::KeepAspectRatio), area);
    p.save();
    // Intersecting keeps any clip the caller has set; replacing it would let the picture paint
    // outside that.
    p.setClipRect(area, Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A picture that can be see-through lies on black across the whole frame, so its transparent
    // parts do not take the card's colour; an opaque one leaves the card's ground around it.
    if (photo.thumb.hasAlphaChannel())
        p.fillRect(area, Qt::black);
    p.drawImage(fitted, photo.thumb);
    // Comes after the picture so that the capsule lies on top. It is given the whole area, so it
    // keeps to the area's corner even when the picture is narrower.
    if (photo.style == CardStyle::classic)
        paintFooterCapsule(p, area, photo.footerText);
    p.restore();
}

void paintCenteredThumbnail(QPainter &p, const QRectF &area, const CenteredThumbnail &file,
                            Appearance appearance)
{
    if (paintedInsteadOfPicture(p, area, file.thumb, file.thumbLoadFailed, appearance))
        return;
    // An empty content area comes back as an empty size, which the next test turns into drawing
    // nothing.
    const QRectF frame = centred(framedThumbnailSize(file.thumb.size(), area.size()), area);
    if (frame.isEmpty())
        return;
    QPainterPath rounded;
    rounded.addRoundedRect(frame, kThumbnailRadius, kThumbnailRadius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipPath(rounded, Qt::IntersectClip);
    p.drawImage(frame, file.thumb);
    p.restore();
}

} // namespace mopsel::ItemCardView
