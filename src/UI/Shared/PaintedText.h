// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "Core/Model/DynamicColor.h"

class QPainter;

namespace mopsel {

// A text that a hand-painted view lays out once and draws on every paint: its place, font and
// colour pair. Tests read the rectangles. GUI thread only.
struct PaintedText
{
    QRectF rect;
    QString text;
    QFont font;
    DynamicColor color;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool wraps = false;

    // The text at its natural size (every line of it) with its top-left corner at `origin`.
    static PaintedText at(QPointF origin, const QString &text, const QFont &font,
                          const DynamicColor &color);
    // The text centred horizontally in a column from `left`, `width` wide, its lines centred and
    // wrapped at word boundaries to the column's width.
    static PaintedText centred(qreal left, qreal width, qreal top, const QString &text,
                               const QFont &font, const DynamicColor &color);

    void paint(QPainter &painter, Appearance appearance) const;
};

} // namespace mopsel
