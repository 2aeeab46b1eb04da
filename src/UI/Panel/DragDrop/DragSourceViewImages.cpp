// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures of dragged cards.
#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include "Core/Model/Color.h"
#include "Services/Content/AppIconProvider.h"
#include "UI/Panel/DragDrop/DragSourceView.h"
#include "UI/Shared/Fonts.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {
namespace {

// Paints the picture of a dragged card and lays several such pictures into one fanned stack.
// dragImage() takes its size from dragImageSize(), then paints either the thumbnail or, without
// one, a coloured header band with a title and some preview text. The header colour it is given,
// of the kind headerColor() picks, matters only in that second case. stackedImage() works on
// finished pictures and knows nothing of the cards. Sizes and positions are in logical units, with
// the device pixel ratio carried by the images.
constexpr qreal cornerRadius = 10;
constexpr qreal headerHeight = 26;
constexpr int previewCharacters = 80;
constexpr int badgeSize = 13;
constexpr qreal badgeInset = 7;

QColor standardBlue()
{
    return QColor(0, 122, 255);
}

QColor gold()
{
    return QColor::fromRgbF(0.85f, 0.66f, 0.32f);
}

} // namespace

// Fits the thumbnail into the default box by the tighter of the two ratios, so a small one is
// enlarged: at half the box's width and height the scale is 2. Each side is then raised to the
// minimum on its own, so a very long, thin thumbnail loses its proportions. A missing or empty one
// gets the default size.
QSizeF DragSourceView::dragImageSize(std::optional<QSizeF> thumbnail)
{
    if (!thumbnail || thumbnail->width() <= 0 || thumbnail->height() <= 0)
        return defaultImageSize;
    const qreal scale = std::min(defaultImageSize.width() / thumbnail->width(),
                                 defaultImageSize.height() / thumbnail->height());
    return { std::max(minimumImageSide, thumbnail->width() * scale),
             std::max(minimumImageSide, thumbnail->height() * scale) };
}

// The category's colour comes first, then the theme colour of the source app, then the palette
// colour of the item's type. An id that is not in the list falls through to the app, but a
// category that is found with an unreadable colour gives blue at once.
QColor DragSourceView::headerColor(const ClipboardItem &item, const QList<Category> &categories,
                                   AppIconProvider *icons)
{
    if (item.categoryID) {
        const auto category
            = std::find_if(categories.cbegin(), categories.cend(),
                           [&](const Category &c) { return c.id == *item.categoryID; });
        if (category != categories.cend()) {
            const std::optional<int> index = Category::paletteIndex(category->colorHex);
            const QStringView hex
                = index ? Category::palette().at(size_t(*index)) : QStringView(category->colorHex);
            return Color::fromHex(hex).value_or(standardBlue());
        }
    }
    if (icons) {
        if (const std::optional<QColor> theme = icons->themeColor(item.appBundleID))
            return *theme;
    }
    return Color::fromHex(Category::palette().at(size_t(typePaletteIndex(item.type))))
        .value_or(standardBlue());
}

QImage DragSourceView::dragImage(const ClipboardItem &item, const std::optional<QImage> &thumbnail,
                                 const QColor &header, bool opaque, qreal devicePixelRatio)
{
    // A null image counts as no thumbnail and gets the text card.
    const std::optional<QSizeF> thumbnailSize = thumbnail && !thumbnail->isNull()
        ? std::optional<QSizeF>(thumbnail->deviceIndependentSize())
        : std::nullopt;
    const QSizeF size = dragImageSize(thumbnailSize);
    const qreal w = size.width();
    const qreal h = size.height();
    // At a ratio of 2 a card of 100 by 60 has 200 by 120 pixels; once the ratio is set, painting
    // goes on in the 100 by 60 units.
    QImage image((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels, and those outside the rounded clip are never painted
    // over.
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, w, h), cornerRadius, cornerRadius);
    painter.setClipPath(outline);
    // Without a compositing manager the drag window cannot show what lies behind it: the card
    // is drawn whole instead of see-through.
    QColor fill = QColor::fromRgbF(0.13f, 0.13f, 0.13f, opaque ? 1.0f : 0.92f);
    painter.fillRect(QRectF(0, 0, w, h), fill);

    if (thumbnailSize) {
        painter.setOpacity(0.95);
        painter.drawImage(QRectF(0, 0, w, h), *thumbnail);
        // The frame drawn later must not inherit the thumbnail's opacity.
        painter.setOpacity(1);
    } else {
        QColor band = header;
        band.setAlphaF(0.95f);
        painter.fillRect(QRectF(0, 0, w, headerHeight), band);

        // An empty title counts as none. The namespace is spelled out because the plain name would
        // mean the variable being declared here.
        const QString label
            = item.title && !item.title->isEmpty() ? *item.title : mopsel::label(item.type);
        painter.setPen(Qt::white);
        painter.setFont(Fonts::system(11, QFont::Bold));
        QTextOption oneLine(Qt::AlignLeft | Qt::AlignVCenter);
        oneLine.setWrapMode(QTextOption::NoWrap);
        painter.drawText(QRectF(8, 5, w - 16, 18),
                         painter.fontMetrics().elidedText(label, Qt::ElideRight, int(w - 16)),
                         oneLine);

        QString body = item.preview;
        // Line breaks become spaces, so short lines do not use up the little height there is.
        body.replace(QLatin1Char('\n'), QLatin1Char(' '));
        body = body.left(previewCharacters);
        painter.setPen(QColor::fromRgbF(0.85f, 0.85f, 0.85f));
        painter.setFont(Fonts::system(10));
        QTextOption wrapped(Qt::AlignLeft | Qt::AlignTop);
        wrapped.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Starts 6 below the header band (26 + 6 = 32) and ends 6 above the bottom edge.
        painter.drawText(QRectF(8, 32, w - 16, h - 38), body, wrapped);
    }

    // With the clip still on, the outer half of the frame line would be cut off around the
    // corners.
    painter.setClipping(false);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25f), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);

    if (Symbols::has(u"pawprint.fill")) {
        const QPixmap paw = Symbols::pixmap(u"pawprint.fill", badgeSize, gold(), devicePixelRatio);
        const QSizeF pawSize = paw.deviceIndependentSize();
        painter.setOpacity(0.8);
        // On a card 100 wide, a paw 13 wide starts at 100 - 13 - 7 = 80.
        painter.drawPixmap(
            QPointF(w - pawSize.width() - badgeInset, h - pawSize.height() - badgeInset), paw);
    }
    return image;
}

// Card k is shifted right and down by k steps, and the result is just large enough for the
// furthest edge in each direction, so a large card further back still fits. Images past
// maxDistinctImages are left out. The pixel ratio is the first image's.
QImage DragSourceView::stackedImage(const QList<QImage> &images)
{
    if (images.isEmpty())
        return {};
    const qreal ratio = images.front().devicePixelRatio();
    QSizeF size;
    const qsizetype count = std::min<qsizetype>(images.size(), maxDistinctImages);
    for (qsizetype k = 0; k < count; ++k) {
        const QSizeF own = images.at(k).deviceIndependentSize();
        size = size.expandedTo(
            QSizeF(stackStep * qreal(k) + own.width(), stackStep * qreal(k) + own.height()));
    }
    QImage stacked((size * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    stacked.setDevicePixelRatio(ratio);
    stacked.fill(Qt::transparent);
    QPainter painter(&stacked);
    // The first lies on top, as the first of the dragged cards.
    for (qsizetype k = count - 1; k >= 0; --k)
        painter.drawImage(QPointF(stackStep * qreal(k), stackStep * qreal(k)), images.at(k));
    return stacked;
}

} // namespace mopsel
