// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/SecureInput.h"

struct xcb_connection_t;

namespace mopsel {

class KeyboardGrab;

// The keyboard-grab probe on a connection of its own: a grab made on Qt's connection would
// succeed over the program's own grabs (menus, the panel) and the immediate release would end
// them. Opened on first use. GUI thread only.
//
// `ownGrab`, when given, is the program's own keyboard grab: while it (or one of the program's
// popup menus) holds the keyboard, the answer is "not secure" without probing, since the probe
// would only find the program's own grab. It must outlive this object.
class X11SecureInput final : public SecureInput
{
public:
    explicit X11SecureInput(const KeyboardGrab *ownGrab = nullptr);
    ~X11SecureInput() override;

    bool isSecureInputActive() override;

private:
    const KeyboardGrab *m_ownGrab;
    xcb_connection_t *m_connection = nullptr;
};

} // namespace mopsel
