// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Menus/ColorDot.h"

#include <QHash>
#include <QPainter>

#include "Core/Model/Color.h"

namespace mopsel::ColorDot {

namespace {

// Draws a dot on first request and then serves it from one process-wide table, keyed by the string
// as given: the same colour in other letter case gets its own entry.
constexpr int side = 14;
// Drawn for the densest screens; smaller ones scale it down.
constexpr qreal pixelRatio = 2;

QHash<QString, QPixmap> &cache()
{
    static QHash<QString, QPixmap> dots;
    return dots;
}

} // namespace

QPixmap colorDot(const QString &colorHex)
{
    QHash<QString, QPixmap> &dots = cache();
    if (const auto found = dots.constFind(colorHex); found != dots.cend())
        return *found;
    // 28 by 28 device pixels; the ratio set next lets the painting use 14 by 14 coordinates.
    QPixmap dot(int(side * pixelRatio), int(side * pixelRatio));
    dot.setDevicePixelRatio(pixelRatio);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // An unreadable colour is drawn blue and cached like any other.
    painter.setBrush(Color::fromHex(colorHex).value_or(Color::blue()));
    painter.drawEllipse(QRectF(1, 1, 12, 12));
    painter.end();
    dots.insert(colorHex, dot);
    return dot;
}

qsizetype cacheSize()
{
    return cache().size();
}

} // namespace mopsel::ColorDot
