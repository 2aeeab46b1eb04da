// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPalette>

#include "Core/Model/DynamicColor.h"

class QWidget;

namespace mopsel {

// Our own light and dark palettes on the Fusion style, so the chosen appearance looks the same
// on every desktop. GUI thread only.
namespace AppearancePalette {

// The palette of the appearance, built on the style's standard palette.
QPalette palette(Appearance appearance);

// Gives the widget and its children the dark palette for good: for what is drawn on the
// panel's heads-up surface, which is dark in both appearances. Every role is set, so a later
// change of the application's palette leaves these widgets dark, and colours resolved for them
// at paint time take their dark form.
void keepDark(QWidget &widget);

} // namespace AppearancePalette
} // namespace mopsel
