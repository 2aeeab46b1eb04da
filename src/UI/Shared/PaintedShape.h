// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRegion>

class QWidget;

namespace mopsel {

// What a translucent window's content paints, for a window cut to it: the part of the content
// that is drawn (rounded surfaces, a card inside a clear margin, a picture's outline), in the
// content's own coordinates, and the widgets whose moves, resizes and showings change that part.
class PaintedShape
{
public:
    PaintedShape() = default;
    virtual ~PaintedShape() = default;
    PaintedShape(const PaintedShape &) = delete;
    PaintedShape &operator=(const PaintedShape &) = delete;

    virtual QRegion paintedRegion() const = 0;
    virtual QList<QWidget *> shapeParts() const = 0;
};

} // namespace mopsel
