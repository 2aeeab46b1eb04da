// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/SecureInput.h"

struct xcb_connection_t;

namespace mopsel {

class KeyboardGrab;
class X11GlobalHotkeys;

// The keyboard-grab probe on a connection of its own: a grab made on Qt's connection would
// succeed over the program's own grabs (menus, the panel) and the immediate release would end
// them. Opened on first use. GUI thread only.
//
// `ownGrab`, when given, is the program's own keyboard grab: while it (or one of the program's
// popup menus) holds the keyboard, the answer is "not secure" without probing, since the probe
// would only find the program's own grab. `ownHotkeys`, when given, are the program's hot keys:
// while the key of one is held down the server has given the keyboard to the program too (the
// panel's hot key is held for an instant before the panel takes the keyboard; the paste stack's
// for as long as the hand lingers). Both must outlive this object.
class X11SecureInput final : public SecureInput
{
public:
    explicit X11SecureInput(const KeyboardGrab *ownGrab = nullptr,
                            const X11GlobalHotkeys *ownHotkeys = nullptr);
    ~X11SecureInput() override;

    bool isSecureInputActive() override;

private:
    // The probe itself: whether a grab of the keyboard is refused because someone holds it.
    bool isKeyboardHeldElsewhere();

    const KeyboardGrab *m_ownGrab;
    const X11GlobalHotkeys *m_ownHotkeys;
    xcb_connection_t *m_connection = nullptr;
};

} // namespace mopsel
