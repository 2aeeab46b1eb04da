// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QColor>
#include <QPalette>

#include "Core/Model/DynamicColor.h"

class QWidget;

namespace mopsel {

// Resolving appearance-dependent colours (Color::dynamic) where they are drawn. A widget's
// appearance is read from its palette, so a window whose palette switches between our light
// and dark palettes repaints with the other colour of every pair without anything being
// rebuilt. GUI thread only.
namespace DynamicColors {

// Dark when the palette's window colour is darker than its window text; light otherwise.
Appearance appearanceOf(const QPalette &palette);
// The appearance of the widget's current palette.
Appearance appearanceOf(const QWidget &widget);

// The colour of the pair for the widget's appearance.
QColor resolved(const DynamicColor &color, const QWidget &widget);

// Keeps the role of the widget's palette at the colour of the pair for the appearance around
// the widget (its parent's palette; the application's for a window), now and after every change
// of palette: a colour resolved once when the widget is built would keep the appearance of that
// moment through a live change. Later calls for another role add to the earlier ones.
void follow(QWidget &widget, QPalette::ColorRole role, const DynamicColor &color);
// Runs `apply` now and again whenever the widget's palette changes, for what a palette role
// cannot carry (a symbol's pixmap in a colour of the pair). `apply` resolves its colours for
// the appearance around the widget (aroundOf) and sets nothing that is already set, so that it
// does not call itself again without end.
void whenPaletteChanges(QWidget &widget, std::function<void()> apply);
// The appearance the widget stands in: its parent's, or the application's for a window. Unlike
// appearanceOf(widget) it holds for a widget whose text colour is its own.
Appearance aroundOf(const QWidget &widget);

// The colour of the pair fixed for the dark or the light appearance, as sRGB, for drawing
// outside any widget (drag images). A colour without an sRGB form gives the text colour of that
// appearance.
QColor resolvedColor(const DynamicColor &color, bool inDark);

// The foreground colour of an appearance: black in light, white in dark. The grey tiers are
// this colour at their opacity.
QColor primary(Appearance appearance);
DynamicColor primary();

// Text that stands back from the primary text (notes, failure messages): the foreground colour
// at 50% in light and 55% in dark.
DynamicColor secondaryText();
// Minor labels that stand back further (the statistics window's weekday letters and missing
// icons, the about window's notice): the foreground colour at 30% in light and 35% in dark.
DynamicColor tertiaryText();

// The brand gold: sRGB 0.85, 0.66, 0.32 in both appearances. The accent of insertion lines,
// the page indicator, tab pills, the selected card's border and the number badges.
DynamicColor mopselGold();
// The gold fill behind the active tab pill and the emoji toggle when it is on.
DynamicColor mopselGoldFill();

} // namespace DynamicColors
} // namespace mopsel
