// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QColor>
#include <QList>
#include <QSizeF>
#include <QUuid>

#include "Services/ImageEditing/MarkupAnnotation.h"

class QPainter;

namespace mopsel {

// The markup the image editor's canvas shows over the image: the committed annotations in order,
// the one being drawn above them, and a dashed outline around the selected annotation. The canvas
// paints the annotations and the outline into a pixmap it keeps until they change, and draws the
// draft over that pixmap on each frame.
namespace MarkupLayer {

// The whole layer in a target of this size, with `accent` for the outline. The outline goes only
// around an annotation of the list, never the draft.
void paint(QPainter &painter, QSizeF size, const QList<MarkupAnnotation> &annotations,
           const std::optional<MarkupAnnotation> &draft, const std::optional<QUuid> &selectedID,
           const QColor &accent);

} // namespace MarkupLayer

} // namespace mopsel
