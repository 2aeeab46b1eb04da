// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>

#include "Services/ImageEditing/MarkupAnnotation.h"

class QPainter;

namespace mopsel {

// The one set of drawing rules for markup: the image editor's canvas paints annotations with them
// in logical pixels, and baking draws them into the image in image pixels, so the saved picture
// shows what the canvas showed. Every function takes the target size; an annotation's normalised
// points are mapped to it by multiplying x by the width and y by the height (origin top-left,
// y down, as Qt draws). Pure functions: each call works on its own values and images, so any
// thread may call them (transforms bake on workers).
namespace MarkupRender {

// The stroke width: the target's larger side times the width class's factor (0.004, 0.008,
// 0.014), never below 1.2.
qreal lineWidth(const MarkupAnnotation &annotation, QSizeF size);

// The text size: the larger side times the width class's factor (0.03, 0.045, 0.065) times the
// annotation's fontScale, never below 9.
qreal textSize(const MarkupAnnotation &annotation, QSizeF size);

// The closed outline of an arrow, to be filled: a shaft widening from the tail and a triangular
// head. Nothing with fewer than two points or equal ends.
std::optional<QPainterPath> arrowPath(const MarkupAnnotation &annotation, QSizeF size);

// The path of a non-text annotation (stroked; filled for an arrow). Nothing for text and when
// the points do not suffice (none at all, or a single point for anything but the pen).
std::optional<QPainterPath> path(const MarkupAnnotation &annotation, QSizeF size);

// The rectangle of a text annotation: its measured text at its anchor, 8 around. Nothing unless
// it is text with a point and some characters.
std::optional<QRectF> textBounds(const MarkupAnnotation &annotation, QSizeF size);

// The rectangle that counts as the annotation for hit testing and that the selection outline
// surrounds; nothing when the annotation has nothing to show.
std::optional<QRectF> bounds(const MarkupAnnotation &annotation, QSizeF size);

// Draws one annotation in the target of this size, in its palette colour. The painter's state is
// left as it was.
void draw(QPainter &painter, const MarkupAnnotation &annotation, QSizeF size);

// The base with the annotations drawn over it, in array order. The very base (sharing its data)
// when there are none; otherwise a new 8-bit premultiplied sRGB image of the base's pixel size;
// nothing when that image cannot be allocated.
std::optional<QImage> flatten(const QImage &base, const QList<MarkupAnnotation> &annotations);

} // namespace MarkupRender
} // namespace mopsel
