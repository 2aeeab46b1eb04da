// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/PaintedBackdrop.h"

#include <QPainter>

namespace mopsel {

// Hands the owner's callback an antialiasing painter opened on this widget, and opens none while
// no callback is set.
void PaintedBackdrop::paintEvent(QPaintEvent *)
{
    if (!paintBehind)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBehind(painter);
}

} // namespace mopsel
