// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPointF>

#include "Core/Model/DynamicColor.h"
#include "UI/Shared/CachedDropShadow.h"

class QWidget;

namespace mopsel {

// The shadow of a raised surface (the emoji pane, the tab rail). It follows the widget's
// appearance by itself: a palette change re-applies the other appearance's shadow. Installed
// with `new ElevatedSurfaceShadow(widget)`; the widget owns it as its graphics effect.
class ElevatedSurfaceShadow final : public CachedDropShadow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElevatedSurfaceShadow)

public:
    struct Shape
    {
        QColor color;
        qreal radius;
        QPointF offset;
        bool operator==(const Shape &) const = default;
    };

    // Dark: black at 0.3, radius 5, 2 down. Light: black at 0.08, radius 3, 1 down.
    static Shape shape(Appearance appearance);

    explicit ElevatedSurfaceShadow(QWidget *target);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow(const QWidget &target);
};

} // namespace mopsel
