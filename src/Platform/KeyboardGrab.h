// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

namespace mopsel {

// The keyboard held by one of the program's windows while it is shown, so that it can be typed
// into without being activated: the program the user worked in stays the active window and
// receives the later paste. Where no grab can be had, the window takes the focus the ordinary
// way instead and gives it back later. One per process, shared by the panel and its overlays.
// GUI thread only.
class KeyboardGrab
{
public:
    enum class Status {
        grabbed,
        // Another program holds the keyboard (a password prompt, a screen locker).
        heldElsewhere,
        // The window is not on screen yet; worth asking again shortly.
        notViewable,
        // No grab here (no X11 session), or the server refused it for another reason.
        unavailable,
    };

    KeyboardGrab() = default;
    virtual ~KeyboardGrab() = default;
    KeyboardGrab(const KeyboardGrab &) = delete;
    KeyboardGrab &operator=(const KeyboardGrab &) = delete;

    // Grabs the keyboard for the native window `windowId` (moving a grab the program already
    // holds to that window).
    virtual Status grab(quint64 windowId) = 0;
    // Ends the program's grab; nothing when none is held.
    virtual void release() = 0;
    // Whether a grab made by grab() is in force (as far as the program knows: a popup menu of
    // the program ends it when it closes).
    virtual bool isHeld() const = 0;
    // Gives the window the input focus the ordinary way, stamped with the time of the user's
    // last key or button press; false when it cannot be asked.
    virtual bool takeFocus(quint64 windowId) = 0;
};

} // namespace mopsel
