// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QRect>

class QWidget;

namespace mopsel {

// Opening the program's windows (settings, onboarding, statistics, about, the editor, alerts) in
// front of the user where the program wants them. GUI thread only.
namespace WindowPlacement {

// What a placement follows once its watch after the exposure has ended.
enum class Following {
    // Nothing: the user's size and place stand from then on, and the placement is gone.
    theWatch,
    // A change of the window's size or frame places it again for as long as it is shown: for a
    // window of the program's own size (an alert), which the user does not resize.
    whileShown,
};

// Places `window` with `place` where it is to appear, against a window manager that places a new
// window itself. Call before the window is shown. The window is sized as showing it would size
// it and placed at once: a window placed before it is mapped carries its place to the window
// manager as the user's own (USPosition), which the window manager keeps. It is placed again when
// it is exposed (then `exposed` runs), and for a second after the exposure a change of its
// frame, its size or its place puts it back: Qt sends no event when only the frame arrives, and a
// frame that comes late changes the size the window is centred by or shifts it by its own width.
// A window hidden or closed ends its placement and is never moved by it again.
void placeWhenShown(QWidget &window, std::function<void()> place, Following following,
                    std::function<void()> exposed = {});

// Ends the placement of `window`, if any: it is not moved by it again.
void endPlacement(QWidget &window);

// Whether a placement may still put `window` back where it placed it: from the showing until
// the watch after the exposure has ended. A move by the user after that stands.
bool isSettling(const QWidget &window);

// Shows the window centred on the available area of the screen under the pointer, then raises
// and activates it. A window already shown is centred again and raised.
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
