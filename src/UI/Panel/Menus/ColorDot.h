// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QString>

namespace mopsel {

// The small filled circle of a category colour that menus show beside an entry (the card menu's
// categories, the category menu's colours, the bar's tabs).
namespace ColorDot {

// A 14 by 14 image holding a 12-pixel circle in the colour (blue when the text is no colour),
// with a transparent pixel all round; drawn in its own colour, not as a template. Drawn once per
// distinct text, exactly as given (no trimming, no case folding): every later call with that
// text hands out the same image. GUI thread only.
QPixmap colorDot(const QString &colorHex);

// How many distinct texts have been drawn.
qsizetype cacheSize();

} // namespace ColorDot
} // namespace mopsel
