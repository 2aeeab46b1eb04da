// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringView>

#include "Core/Model/DynamicColor.h"
#include "Core/Settings/AppSettings.h"
#include "UI/Panel/Cards/CardImage.h"

class QPainter;

namespace mopsel::ItemCardView {

// The largest picture of an image file's card: framed in the middle of the content area.
inline constexpr QSizeF kFramedThumbnailMax { 225, 160 };

// The drawn size of an image file's thumbnail: the picture scaled to fit, its shape kept, into
// the content area and at most 225 × 160. An empty picture or area draws nothing.
QSizeF framedThumbnailSize(QSizeF picture, QSizeF contentArea);

// The thumbnail is still on its way: none yet, and the loader has not given up.
bool thumbPending(const QImage &thumb, bool thumbLoadFailed);

// The symbol shown where no picture could be made: 40 pixels, in the secondary foreground,
// centred in `area`.
void paintPlaceholder(QPainter &p, const QRectF &area, QStringView symbol, Appearance appearance);

// What an image item's face is drawn from. The footer is printed on the photo in the classic
// style only; the index style's foot carries it.
struct FullBleedImage
{
    CardImage thumb {};
    bool thumbLoadFailed = false;
    QString footerText {};
    CardStyle style = CardStyle::classic;

    bool operator==(const FullBleedImage &) const = default;
};

// An image item's face: a grey fill while the thumbnail is pending, the placeholder after a
// failure, else the picture fitted into the whole content area on a black backing when it has
// an alpha channel, with the footer on a capsule at its bottom-trailing corner (classic only).
void paintFullBleedImage(QPainter &p, const QRectF &area, const FullBleedImage &photo,
                         Appearance appearance);

// What the face of an image file's card is drawn from.
struct CenteredThumbnail
{
    CardImage thumb {};
    bool thumbLoadFailed = false;

    bool operator==(const CenteredThumbnail &) const = default;
};

// An image file's face: pending fill and placeholder as for photos, else the picture at
// `framedThumbnailSize` with rounded corners, centred.
void paintCenteredThumbnail(QPainter &p, const QRectF &area, const CenteredThumbnail &file,
                            Appearance appearance);

} // namespace mopsel::ItemCardView
