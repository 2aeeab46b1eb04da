// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/ElevatedSurfaceShadow.h"

#include <QEvent>
#include <QWidget>

#include "UI/Shared/DynamicColors.h"

namespace mopsel {

// Picks a drop shadow by appearance and keeps it on a widget. The constructor sets the shadow's
// values, starts watching the target and then installs itself as its graphics effect; each later
// palette change reaches eventFilter(), which runs follow() again on the new palette.
ElevatedSurfaceShadow::Shape ElevatedSurfaceShadow::shape(Appearance appearance)
{
    QColor black(Qt::black);
    if (appearance == Appearance::dark) {
        black.setAlphaF(0.3f);
        return { black, 5, QPointF(0, 2) };
    }
    black.setAlphaF(0.08f);
    return { black, 3, QPointF(0, 1) };
}

ElevatedSurfaceShadow::ElevatedSurfaceShadow(QWidget *target)
    : CachedDropShadow(target)
{
    Q_ASSERT(target);
    follow(*target);
    target->installEventFilter(this);
    target->setGraphicsEffect(this);
}

bool ElevatedSurfaceShadow::eventFilter(QObject *watched, QEvent *event)
{
    // The type check makes the cast below valid. The base class still gets every event, this one
    // included.
    if (event->type() == QEvent::PaletteChange && watched->isWidgetType())
        follow(*static_cast<QWidget *>(watched));
    return CachedDropShadow::eventFilter(watched, event);
}

void ElevatedSurfaceShadow::follow(const QWidget &target)
{
    const Shape wanted = shape(DynamicColors::appearanceOf(target));
    setColor(wanted.color);
    setBlurRadius(wanted.radius);
    setOffset(wanted.offset);
}

} // namespace mopsel
