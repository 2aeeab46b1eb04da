// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "Platform/KeyboardGrab.h"

namespace mopsel {

// The keyboard grab of the program's windows, on Qt's own connection: the key events then reach
// Qt as those of the grabbing window, and a grab made by one of Qt's popup menus (same client)
// simply moves it. Remembers the time of the user's last key or button press seen on Qt's
// connection, for the focus form. Created by the composition root after the global hot keys, so
// that it sees their key presses before they are taken. GUI thread only.
class X11KeyboardGrab final : public KeyboardGrab
{
public:
    X11KeyboardGrab();
    // Releases a grab still held.
    ~X11KeyboardGrab() override;

    Status grab(quint64 windowId) override;
    void release() override;
    bool isHeld() const override;
    bool takeFocus(quint64 windowId) override;

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mopsel
