// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>

#include "Services/ImageEditing/ImageEditService.h"

namespace mopsel::PhotoEffects {

// Applies one of the eight photo effects: a colour matrix on the straight (not premultiplied)
// colour, then a tone curve per channel. Transparent pixels stay transparent and every alpha
// value is kept. The monochrome effects (mono, noir, tonal) give equal red, green and blue.
// The input must be Format_ARGB32_Premultiplied; so is the result.
QImage apply(const QImage &premultiplied, ImageEditService::Filter filter);

} // namespace mopsel::PhotoEffects
