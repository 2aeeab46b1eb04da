// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>

#include "Services/ImageEditing/MarkupAnnotation.h"

namespace mopsel::test {

// An annotation from its parts; points are normalised.
MarkupAnnotation markup(MarkupTool tool, const QList<QPointF> &points,
                        MarkupWidth width = MarkupWidth::thin, int colorIndex = 0,
                        const QString &text = {});

// A photo-like picture: a smooth two-colour gradient with soft blobs, light or dark.
QImage photo(int width, int height, bool dark);

// Every tool in every width and several colours, text included, spread over the image.
QList<MarkupAnnotation> sampleAnnotations();

// The mean absolute difference per channel and pixel (0 to 255) of two images of one size.
double meanDifference(const QImage &a, const QImage &b);

// Whether a pixel is within a few levels of a colour (alpha ignored).
bool near(QRgb pixel, const QColor &color, int tolerance = 6);

} // namespace mopsel::test
