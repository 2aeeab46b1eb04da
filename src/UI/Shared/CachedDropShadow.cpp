// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/CachedDropShadow.h"

#include <algorithm>
#include <cmath>

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

namespace mopsel {

namespace {

// The shadow alone, as Qt's drop shadow makes it. Qt draws the source over its shadow, so the
// source is drawn with Qt's own effect and then taken out again: where the source is opaque its
// shadow never shows, elsewhere composite = source + (1 - source alpha) × shadow, premultiplied.
QImage shadowOf(const QPixmap &source, QPointF offset, const QColor &color, qreal radius)
{
    const QImage surface = source.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage image(surface.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QGraphicsScene scene;
        QGraphicsPixmapItem *item = scene.addPixmap(source);
        auto *shadow = new QGraphicsDropShadowEffect;
        shadow->setColor(color);
        shadow->setBlurRadius(radius);
        shadow->setOffset(offset);
        item->setGraphicsEffect(shadow);
        QPainter painter(&image);
        scene.render(&painter, QRectF(image.rect()), QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    for (int y = 0; y < image.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
        const auto *over = reinterpret_cast<const QRgb *>(surface.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int coverage = qAlpha(over[x]);
            if (coverage == 0)
                continue;
            if (coverage == 255) {
                out[x] = 0;
                continue;
            }
            const auto under = [&](int composite, int top) {
                return std::clamp(int(std::lround((composite - top) * 255.0 / (255 - coverage))), 0,
                                  255);
            };
            const int alpha = under(qAlpha(out[x]), coverage);
            out[x] = qRgba(std::min(under(qRed(out[x]), qRed(over[x])), alpha),
                           std::min(under(qGreen(out[x]), qGreen(over[x])), alpha),
                           std::min(under(qBlue(out[x]), qBlue(over[x])), alpha), alpha);
        }
    }
    return image;
}

} // namespace

CachedDropShadow::CachedDropShadow(QObject *parent)
    : QGraphicsDropShadowEffect(parent)
{
}

void CachedDropShadow::outlineChanged()
{
    m_shadow.reset();
    update();
}

void CachedDropShadow::sourceChanged(ChangeFlags flags)
{
    if (flags & (SourceAttached | SourceDetached | SourceBoundingRectChanged))
        m_shadow.reset();
    QGraphicsDropShadowEffect::sourceChanged(flags);
}

void CachedDropShadow::draw(QPainter *painter)
{
    // Inside another widget's effect (the toast's capsule on its fading layer), Qt may hand over
    // a painter it could not begin on the shared device: there is nothing to draw on.
    if (!painter->isActive())
        return;
    if (blurRadius() <= 0 && offset().isNull()) {
        drawSource(painter);
        return;
    }
    // Above one device pixel per point the shadow made here leaves out parts of Qt's (in the
    // surface's see-through corners): such screens keep Qt's own, blurred at every paint.
    if (painter->device()->devicePixelRatioF() != 1) {
        m_shadow.reset();
        QGraphicsDropShadowEffect::draw(painter);
        return;
    }
    // The widget is drawn as Qt's own shadow draws it, from its pixmap in device pixels (drawn
    // straight, a widget with effects of its own inside loses them), and only the blur is kept.
    QPoint at;
    const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &at, PadToEffectiveBoundingRect);
    if (source.isNull())
        return;
    if (!m_shadow || m_shadow->size != source.size() || m_shadow->color != color()
        || m_shadow->radius != blurRadius() || m_shadow->offset != offset()) {
        m_shadow = Shadow { .size = source.size(),
                            .color = color(),
                            .radius = blurRadius(),
                            .offset = offset(),
                            .image = shadowOf(source, offset(), color(), blurRadius()) };
        ++m_shadowsMade;
    }
    const QTransform world = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    painter->drawImage(at, m_shadow->image);
    painter->drawPixmap(at, source);
    painter->setWorldTransform(world);
}

} // namespace mopsel
