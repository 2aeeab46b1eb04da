// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>

class QWidget;

namespace mopsel {

// Opening the program's ordinary windows (settings, onboarding, statistics, about) in front of
// the user on the monitor under the pointer. GUI thread only.
namespace WindowPlacement {

// Shows the window centred on the available area of the screen under the pointer, then raises
// and activates it. A window manager places a new window itself when it maps it, so a move made
// before that is undone: the window is centred, raised and activated again once it is exposed.
void showCentredOnMouseScreen(QWidget &window);

// Brings a shown window to the front and gives it the focus, where it stands.
void raiseAndActivate(QWidget &window);

// Popovers (the light preview, the emoji picker, the editor's popovers) keep this much of the
// work area free at its edges: one flush with the screen's edge looks cut off.
inline constexpr int popoverScreenMargin = 8;
// The part of the work area a popover is kept inside.
inline QRect popoverArea(const QRect &workArea)
{
    return workArea.adjusted(popoverScreenMargin, popoverScreenMargin, -popoverScreenMargin,
                             -popoverScreenMargin);
}

} // namespace WindowPlacement
} // namespace mopsel
