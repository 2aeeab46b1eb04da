// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/MarkupLayer.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include "Services/ImageEditing/MarkupRender.h"

namespace mopsel {

namespace {

// Paints markup annotations in list order, then the draft, and last a dashed outline with a faint
// accent fill around the selected annotation. The selection is found by its id, and the outline
// follows the bounds that MarkupRender reports for the same size the annotations were drawn at.
void paintSelectionOutline(QPainter &painter, const QRectF &rect, const QColor &accent)
{
    QPainterPath outline;
    outline.addRoundedRect(rect, 4, 4);
    QColor fill = accent;
    fill.setAlphaF(0.08f);
    constexpr qreal width = 1.5;
    QPen pen(accent, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // QPen counts dashes in line widths: 5 on, 3 off in pixels.
    pen.setDashPattern({ 5 / width, 3 / width });
    pen.setDashOffset(0);
    // The caller's painter gets its render hints back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline, fill);
    painter.strokePath(outline, pen);
    painter.restore();
}

} // namespace

namespace MarkupLayer {

void paint(QPainter &painter, QSizeF size, const QList<MarkupAnnotation> &annotations,
           const std::optional<MarkupAnnotation> &draft, const std::optional<QUuid> &selectedID,
           const QColor &accent)
{
    for (const MarkupAnnotation &annotation : annotations)
        MarkupRender::draw(painter, annotation, size);
    if (draft)
        MarkupRender::draw(painter, *draft, size);
    if (!selectedID)
        return;
    const auto selected
        = std::find_if(annotations.cbegin(), annotations.cend(),
                       [&](const MarkupAnnotation &a) { return a.id == *selectedID; });
    // An id that matches nothing in the list, such as the draft's own, gives no outline.
    if (selected == annotations.cend())
        return;
    // Bounds are optional; without them the annotation stays without an outline.
    if (const auto rect = MarkupRender::bounds(*selected, size))
        paintSelectionOutline(painter, *rect, accent);
}

} // namespace MarkupLayer

} // namespace mopsel
