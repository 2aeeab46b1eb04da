// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Cards/CardShadow.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace mopsel {

namespace {

// One pass of a running-sum box blur over the alpha of each row (or column) of a premultiplied
// ARGB image; three passes come close to a Gaussian.
void boxBlurAlpha(QImage &image, int radius, bool horizontal)
{
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    // Holds the line's alphas as they were, because the loop below overwrites the pixels while the
    // sum still needs their old values.
    std::vector<int> in(size_t(length), 0);
    const int window = 2 * radius + 1;
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> QRgb & {
            const int x = horizontal ? i : line;
            const int y = horizontal ? line : i;
            return reinterpret_cast<QRgb *>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i)
            in[size_t(i)] = qAlpha(at(i));
        int sum = 0;
        // The window around the first pixel; places beyond either end count as 0, so the shape
        // fades out there.
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? in[size_t(i)] : 0;
        for (int i = 0; i < length; ++i) {
            // Black stays valid premultiplied at any alpha. With radius 1, alphas 0, 255, 0 become
            // 85, 85, 85.
            at(i) = qRgba(0, 0, 0, sum / window);
            const int out = i - radius;
            const int next = i + radius + 1;
            // Moves the window one pixel on: with radius 2, going from pixel 5 to 6 drops pixel 3
            // and adds pixel 8.
            sum -= (out >= 0) ? in[size_t(out)] : 0;
            sum += (next < length) ? in[size_t(next)] : 0;
        }
    }
}

QPixmap blurredShape(QSizeF card, qreal cornerRadius, qreal radius, qreal dpr)
{
    // Room for the blur on each side; shadowRect() must use the same margin, or the shadow would
    // be drawn out of place.
    const qreal margin = std::ceil(radius * 2);
    const QSize pixels((QSizeF(card.width() + 2 * margin, card.height() + 2 * margin) * dpr)
                           .toSize());
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(QPointF(margin, margin), card), cornerRadius, cornerRadius);
    }
    // A shadow radius reads as about two standard deviations; three box passes of width w
    // give a deviation of about w / 2.
    const int box = std::max(1, int(std::lround(radius * dpr / 2)));
    // Radius 4 at a ratio of 2 gives a box of 4, so three passes spread 12 device pixels, within
    // the margin's 16.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurAlpha(image, box, true);
        boxBlurAlpha(image, box, false);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

} // namespace

// Elevation changes only the opacity and the offset, not the radius, so a raised and a resting
// card of one size can share a blurred pixmap.
CardShadow::Style CardShadow::style(Appearance appearance, bool elevated)
{
    const bool dark = appearance == Appearance::dark;
    const qreal yOffset = elevated ? 5 : 2;
    if (dark)
        return { elevated ? 0.55 : 0.38, 7, yOffset };
    return { elevated ? 0.28 : 0.15, 4, yOffset };
}

QRectF CardShadow::shadowRect(const QRectF &card, const Style &style)
{
    const qreal margin = std::ceil(style.radius * 2);
    // A 200 by 100 card at the origin with radius 4 and offset 2 gives 216 by 116 at (-8, -6).
    return card.adjusted(-margin, -margin, margin, margin).translated(0, style.yOffset);
}

void CardShadow::paint(QPainter &p, const QRectF &card, qreal cornerRadius, const Style &style)
{
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Opacity and offset are left out of the key because they are applied when drawing; the ratio
    // belongs in it because the blur is made in device pixels.
    const QString key = QStringLiteral("%1x%2:%3:%4:%5")
                            .arg(card.width())
                            .arg(card.height())
                            .arg(cornerRadius)
                            .arg(style.radius)
                            .arg(dpr);
    auto found = m_cache.find(key);
    if (found == m_cache.end())
        found = m_cache.insert(key, blurredShape(card.size(), cornerRadius, style.radius, dpr));
    p.save();
    // Multiplied into the painter's own opacity, so a card drawn faded has its shadow faded as
    // well.
    p.setOpacity(p.opacity() * style.opacity);
    p.drawPixmap(shadowRect(card, style).topLeft(), *found);
    p.restore();
}

} // namespace mopsel
