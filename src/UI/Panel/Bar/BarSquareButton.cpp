// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Bar/BarSquareButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "UI/Shared/DynamicColors.h"
#include "UI/Shared/PanelSurface.h"
#include "UI/Shared/Symbols.h"

namespace mopsel {

// Draws the bar's small square buttons and reports their clicks, holding no copy of the state they
// show. At each paint the std::function members are asked for outline, fill, symbol, ink and
// scale, so an owner whose state changes has only to call update(). A click runs when the left
// button is released inside the box.
QColor BarSquareButton::thinMaterial(const QWidget &widget)
{
    QColor fill = DynamicColors::resolved(PanelSurface::elevated(), widget);
    fill.setAlphaF(0.72f);
    return fill;
}

QPainterPath BarSquareButton::roundedBox(const QRectF &box, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    return path;
}

BarSquareButton::BarSquareButton(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(squareSize);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void BarSquareButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPen pen = outline ? outline() : QPen(Qt::NoPen);
    // The box shrinks by half the pen so that the stroke stays inside the widget: a pen of 1.5
    // insets it by 0.75.
    const qreal half = pen.widthF() / 2;
    const QPainterPath box
        = roundedBox(QRectF(rect()).adjusted(half, half, -half, -half), squareRadius);
    if (fill)
        p.fillPath(box, fill());
    p.strokePath(box, pen);
    if (!symbol || !ink)
        return;
    const QPixmap glyph = Symbols::pixmap(symbol(), symbolSize, ink(), devicePixelRatioF());
    const qreal factor = scale ? scale() : 1.0;
    const QSizeF size = QSizeF(symbolSize, symbolSize) * factor;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRectF(QPointF(width() - size.width(), height() - size.height()) / 2, size), glyph,
                 QRectF(glyph.rect()));
}

void BarSquareButton::mousePressEvent(QMouseEvent *event)
{
    // Accepting makes this widget the one that gets the release; QWidget ignores a press by
    // default.
    event->accept();
}

void BarSquareButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())
        && clicked)
        clicked();
}

} // namespace mopsel
