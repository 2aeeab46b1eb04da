// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPixmap>
#include <QStringView>

namespace mopsel {

// The symbols the windows draw beside texts, by the names the program uses for them
// ("pawprint.fill", "xmark", ...). A name is drawn from the desktop's icon theme where a fitting
// freedesktop icon exists and the theme has it, else by the program itself: the paste-stack
// symbols are painted by hand ("square.stack.3d.up.fill", "square.stack.3d.up", "arrow.down",
// "arrow.up", "xmark.circle.fill", "xmark", "doc.text", "textformat", "photo", "link",
// "folder"), the others are small SVGs of our own. Every symbol takes the colour it is given.
// GUI thread only.
namespace Symbols {

// Whether a symbol of that name can be drawn here.
bool has(QStringView name);

// The theme icon drawn for the name; empty when the name has none or the theme lacks it.
QStringView themeIconName(QStringView name);

// The symbol in a square of `size` logical pixels (the text size it stands beside), in `color`,
// for a screen of `devicePixelRatio`. A transparent square for an unknown name.
QPixmap pixmap(QStringView name, int size, const QColor &color, qreal devicePixelRatio = 1.0);

} // namespace Symbols
} // namespace mopsel
