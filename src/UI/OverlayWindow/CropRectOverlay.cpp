// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/CropRectOverlay.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>

namespace mopsel {

namespace {

const QRectF kWholeImage(0, 0, 1, 1);

// A press becomes a drag once the pointer has moved this far, in logical pixels.
constexpr qreal kDragDistance = 1;

// The soft shadow reaches this far beyond a handle's edge.
constexpr qreal kHandleShadowReach = 3;

bool isAllZero(const QRectF &rect)
{
    return rect.x() == 0 && rect.y() == 0 && rect.width() == 0 && rect.height() == 0;
}

QPointF cornerPoint(const QRectF &box, CropRectOverlay::Corner corner)
{
    switch (corner) {
    case CropRectOverlay::Corner::topLeft:
        return box.topLeft();
    case CropRectOverlay::Corner::topRight:
        return box.topRight();
    case CropRectOverlay::Corner::bottomLeft:
        return box.bottomLeft();
    case CropRectOverlay::Corner::bottomRight:
        return box.bottomRight();
    }
    return box.topLeft();
}

// Painting order: a later handle lies above an earlier one and takes the presses they share.
constexpr std::array<CropRectOverlay::Corner, 4> kCorners = {
    CropRectOverlay::Corner::topLeft,
    CropRectOverlay::Corner::topRight,
    CropRectOverlay::Corner::bottomLeft,
    CropRectOverlay::Corner::bottomRight,
};

void paintHandle(QPainter &painter, QPointF centre)
{
    const qreal radius = CropRectOverlay::handleSize * 0.5;
    const qreal reach = radius + kHandleShadowReach;
    QRadialGradient shadow(centre, reach);
    const QColor shade = QColor::fromRgbF(0, 0, 0, 0.5f);
    shadow.setColorAt(0, shade);
    shadow.setColorAt((radius - 1) / reach, shade);
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(centre, reach, reach);
    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, radius, radius);
}

// The size stays and the rectangle stays inside the image.
QRectF moved(const QRectF &s, qreal dx, qreal dy)
{
    const qreal x = std::min(std::max(s.left() + dx, 0.0), 1 - s.width());
    const qreal y = std::min(std::max(s.top() + dy, 0.0), 1 - s.height());
    return QRectF(x, y, s.width(), s.height());
}

// Only the two edges that meet at the dragged corner move. The image's edge is applied first and
// the minimum size last, so the minimum wins when they conflict.
QRectF resized(const QRectF &s, CropRectOverlay::Corner corner, qreal dx, qreal dy)
{
    using Corner = CropRectOverlay::Corner;
    constexpr qreal minSize = CropRectOverlay::minSize;
    const bool left = corner == Corner::topLeft || corner == Corner::bottomLeft;
    const bool top = corner == Corner::topLeft || corner == Corner::topRight;
    qreal minX = s.left(), maxX = s.right(), minY = s.top(), maxY = s.bottom();
    if (left)
        minX = std::min(std::max(s.left() + dx, 0.0), s.right() - minSize);
    else
        maxX = std::max(std::min(s.right() + dx, 1.0), s.left() + minSize);
    if (top)
        minY = std::min(std::max(s.top() + dy, 0.0), s.bottom() - minSize);
    else
        maxY = std::max(std::min(s.bottom() + dy, 1.0), s.top() + minSize);
    return QRectF(minX, minY, maxX - minX, maxY - minY);
}

} // namespace

CropRectOverlay::CropRectOverlay(RectGetter rect, RectSetter setRect, QWidget *parent)
    : QWidget(parent)
    , m_rect(std::move(rect))
    , m_setRect(std::move(setRect))
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void CropRectOverlay::setBounds(const QRectF &bounds)
{
    m_bounds = bounds;
    update();
}

QRectF CropRectOverlay::shownRect() const
{
    const QRectF rect = m_rect();
    return isAllZero(rect) ? kWholeImage : rect;
}

QRectF CropRectOverlay::cropBox() const
{
    const QRectF r = shownRect();
    return QRectF(m_bounds.x() + r.x() * m_bounds.width(), m_bounds.y() + r.y() * m_bounds.height(),
                  r.width() * m_bounds.width(), r.height() * m_bounds.height());
}

void CropRectOverlay::paintEvent(QPaintEvent *)
{
    const QRectF box = cropBox();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The outer rectangle covers the whole overlay when the image is centred in it.
    QPainterPath dimming;
    dimming.addRect(
        QRectF(0, 0, m_bounds.right() + m_bounds.left(), m_bounds.bottom() + m_bounds.top()));
    dimming.addRect(box);
    dimming.setFillRule(Qt::OddEvenFill);
    painter.fillPath(dimming, QColor::fromRgbF(0, 0, 0, 0.55f));

    QPainterPath frame;
    frame.addRect(box);
    const qreal third = box.width() / 3;
    const qreal thirdDown = box.height() / 3;
    frame.moveTo(box.left() + third, box.top());
    frame.lineTo(box.left() + third, box.bottom());
    frame.moveTo(box.left(), box.top() + thirdDown);
    frame.lineTo(box.right(), box.top() + thirdDown);
    frame.moveTo(box.left() + 2 * third, box.top());
    frame.lineTo(box.left() + 2 * third, box.bottom());
    frame.moveTo(box.left(), box.top() + 2 * thirdDown);
    frame.lineTo(box.right(), box.top() + 2 * thirdDown);
    QPen pen(QColor::fromRgbF(1, 1, 1, 0.9f), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(frame, pen);

    for (const Corner corner : kCorners)
        paintHandle(painter, cornerPoint(box, corner));
}

void CropRectOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (isAllZero(m_rect()))
        m_setRect(kWholeImage);
    update();
}

std::optional<CropRectOverlay::Grip> CropRectOverlay::gripAt(QPointF position) const
{
    const QRectF box = cropBox();
    for (auto it = kCorners.rbegin(); it != kCorners.rend(); ++it) {
        const QPointF offset = position - cornerPoint(box, *it);
        if (std::hypot(offset.x(), offset.y()) <= handleSize * 0.5)
            return Grip { *it };
    }
    // At least one pixel each way, so even a box narrower than a pixel can be taken and moved.
    const QRectF area(box.topLeft(),
                      QSizeF(std::max(box.width(), 1.0), std::max(box.height(), 1.0)));
    if (area.contains(position))
        return Grip { std::nullopt };
    return std::nullopt;
}

void CropRectOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_grip) {
        event->ignore();
        return;
    }
    m_grip = gripAt(event->position());
    if (!m_grip) {
        // The dimming takes no presses: they belong to whatever lies below.
        event->ignore();
        return;
    }
    m_pressPosition = event->position();
    m_dragStart.reset();
    event->accept();
}

void CropRectOverlay::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_grip) {
        event->ignore();
        return;
    }
    dragTo(event->position());
}

void CropRectOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_grip) {
        event->ignore();
        return;
    }
    // The release may come where no move was reported; it is the drag's last step.
    dragTo(event->position());
    m_grip.reset();
    m_dragStart.reset();
}

void CropRectOverlay::dragTo(QPointF position)
{
    const QPointF translation = position - m_pressPosition;
    if (!m_dragStart) {
        if (std::hypot(translation.x(), translation.y()) < kDragDistance)
            return;
        m_dragStart = shownRect();
    }
    if (m_bounds.width() <= 0 || m_bounds.height() <= 0)
        return;
    // Every step starts again from the rectangle at the press and the whole movement since, so
    // no error builds up and a drag back to its start restores the start.
    const qreal dx = translation.x() / m_bounds.width();
    const qreal dy = translation.y() / m_bounds.height();
    m_setRect(m_grip->corner ? resized(*m_dragStart, *m_grip->corner, dx, dy)
                             : moved(*m_dragStart, dx, dy));
    update();
}

} // namespace mopsel
