// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegion>

#include "UI/Shared/PaintedShape.h"

class QImage;
class QPainterPath;
class QSize;
class QWidget;

namespace mopsel {

// Cuts a translucent top-level window to what it paints (an X shape, QWidget::setMask) while no
// compositing manager runs: without one, the clear parts of the window would show black over
// whatever lies behind it. While one runs the window keeps no mask, so that soft edges and shadows
// blend. The cut follows the window's size and showing, the watched parts' geometry and
// visibility, and refresh() (a compositing manager that starts or stops). GUI thread only; lives
// as a child of the window.
class WindowShapeMask final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowShapeMask)

public:
    // The region to keep, in the window's coordinates.
    using Shape = std::function<QRegion()>;

    WindowShapeMask(QWidget &window, std::function<bool()> isCompositing);

    // An empty shape keeps the whole window.
    void setShape(Shape shape);
    // Cuts the window to `content`'s painted shape, watching it and its parts.
    void follow(QWidget *content, const PaintedShape *shape);
    void watch(QWidget *part);
    void refresh();

    // The pixels a filled path covers.
    static QRegion region(const QPainterPath &path);
    // The pixels of `image` drawn at `size` that are at least half opaque.
    static QRegion opaqueRegion(const QImage &image, const QSize &size);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget &m_window;
    std::function<bool()> m_isCompositing;
    Shape m_shape;
    QList<QPointer<QWidget>> m_parts;
};

} // namespace mopsel
