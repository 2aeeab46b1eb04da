// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

#include <QColor>

namespace mopsel {

// The seven colours of the markup, in the order of the markup bar's colour dots; an
// annotation's colorIndex indexes them. One fixed sRGB colour per entry serves the canvas and the
// baked image alike, so markup looks the same on screen and in the saved picture. The table is
// made once and only read afterwards: safe to read from any thread.
namespace MarkupPalette {

inline constexpr int count = 7;

// Red, orange, yellow, green, blue, white, black.
const std::array<QColor, count> &colors();

// The colour of an annotation's colour index. An index outside the table (the editor never makes
// one) gives the first colour rather than reading past the table.
QColor color(int index);

// The selection ring around the chosen swatch in the markup bar: black at 0.35 opacity on a light
// colour, white at 0.35 on a dark one, so the ring stays visible on both; white for an index
// outside the table.
QColor ringColor(int index);

// The ring for a colour of this luminance: black above 0.55, white at 0.55 and below.
QColor ringColorForLuminance(double luminance);
// 0.2126 red + 0.7152 green + 0.0722 blue of the sRGB components as they are (no linearising).
double luminance(const QColor &color);

} // namespace MarkupPalette
} // namespace mopsel
