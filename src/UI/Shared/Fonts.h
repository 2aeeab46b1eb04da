// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

namespace mopsel {

// The one place fonts are made, by logical pixel size. The system font is the application font
// (Noto Sans CJK with Noto Color Emoji, set at launch), the serif design is fontconfig's "serif"
// and the monospaced one "monospace". GUI thread only.
namespace Fonts {

// A whole size is set as pixels; a fractional one (13.5) as the point size that the primary
// screen's logical resolution turns into that many pixels, since QFont holds whole pixels only.
QFont system(qreal pixelSize, QFont::Weight weight = QFont::Normal);
QFont serif(qreal pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospaced(qreal pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace Fonts
} // namespace mopsel
