// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QPainter>

namespace mopsel {

// Measures a text once and draws it later in the measured rectangle. Both factories store the font
// they measured with, and paint() sets it again so that the text fits its place; only the colour
// is chosen at paint time.
PaintedText PaintedText::at(QPointF origin, const QString &text, const QFont &font,
                            const DynamicColor &color)
{
    const QSizeF size = QFontMetricsF(font).size(0, text);
    return { .rect = QRectF(origin, size), .text = text, .font = font, .color = color };
}

PaintedText PaintedText::centred(qreal left, qreal width, qreal top, const QString &text,
                                 const QFont &font, const DynamicColor &color)
{
    // The height is merely ample room for wrapped lines; only the size that comes back is used.
    const QSizeF size = QFontMetricsF(font)
                            .boundingRect(QRectF(0, 0, width, 1e6),
                                          Qt::AlignHCenter | Qt::TextWordWrap, text)
                            .size();
    // With left 10, width 100 and a measured width of 60 the rectangle starts at 30. A word 140
    // wide starts at -10 and sticks out equally on both sides.
    return { .rect = QRectF(QPointF(left + (width - size.width()) / 2, top), size),
             .text = text,
             .font = font,
             .color = color,
             .alignment = Qt::AlignHCenter | Qt::AlignTop,
             .wraps = true };
}

void PaintedText::paint(QPainter &painter, Appearance appearance) const
{
    painter.setFont(font);
    painter.setPen(color.resolved(appearance));
    painter.drawText(rect, int(alignment) | (wraps ? int(Qt::TextWordWrap) : 0), text);
}

} // namespace mopsel
