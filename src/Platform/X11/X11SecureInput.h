// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/SecureInput.h"

struct xcb_connection_t;

namespace mopsel {

// The keyboard-grab probe on a connection of its own: a grab made on Qt's connection would
// succeed over the program's own grabs (menus, the panel) and the immediate release would end
// them. Opened on first use. GUI thread only.
class X11SecureInput final : public SecureInput
{
public:
    X11SecureInput();
    ~X11SecureInput() override;

    bool isSecureInputActive() override;

private:
    xcb_connection_t *m_connection = nullptr;
};

} // namespace mopsel
