// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/WindowDragArea.h"

#include <QMouseEvent>
#include <QWindow>

namespace mopsel {

WindowDragArea::WindowDragArea(QWidget *parent)
    : QWidget(parent)
{
    // With no system background painted, whatever lies behind the area shows through.
    setAttribute(Qt::WA_NoSystemBackground);
}

void WindowDragArea::mousePressEvent(QMouseEvent *event)
{
    QWindow *handle = window()->windowHandle();
    // The handle is null until the window has a native one, and the platform may decline the move;
    // the press then gets QWidget's default handling.
    if (event->button() == Qt::LeftButton && handle && handle->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace mopsel
