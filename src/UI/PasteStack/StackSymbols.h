// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPixmap>
#include <QStringView>

namespace mopsel {

// The symbols of the paste-stack window, drawn by the program itself so that they look the same
// whatever icon theme the desktop has: "square.stack.3d.up.fill", "square.stack.3d.up",
// "arrow.down", "arrow.up", "xmark.circle.fill", "xmark", "doc.text", "textformat", "photo",
// "link" and "folder". GUI thread only.
namespace StackSymbols {

// Whether a symbol of that name is drawn.
bool has(QStringView name);

// The symbol in a square of `size` logical pixels (the text size it stands beside), in `color`,
// for a screen of `devicePixelRatio`. A transparent square for an unknown name.
QPixmap pixmap(QStringView name, int size, const QColor &color, qreal devicePixelRatio = 1.0);

} // namespace StackSymbols
} // namespace mopsel
