// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include "Platform/GlobalHotkeys.h"

namespace mopsel {

class KeystrokePoster;

// Global hot keys as passive key grabs on the root window, one for every combination of Caps
// Lock and Num Lock (a grab matches the modifier state exactly, so without them a hot key is dead
// while a lock is on). Each grab's error is read back at once, so a chord another program holds
// is reported (BadAccess) rather than silently lost. The grabs follow keyboard-mapping changes.
// Key presses are seen through a native event filter on Qt's connection. GUI thread only.
//
// Created by the composition root. `ownKeystrokes`, when given, is the poster whose keystrokes
// must not fire a hot key; it must outlive this object.
class X11GlobalHotkeys final : public GlobalHotkeys
{
public:
    explicit X11GlobalHotkeys(const KeystrokePoster *ownKeystrokes = nullptr);
    // Releases every grab.
    ~X11GlobalHotkeys() override;

    int registerHotkey(int id, const KeyChord &chord) override;
    void unregisterHotkey(int id) override;
    bool isRegistered(int id) const override;

    // Whether a registered chord is held down now. The X server gives the keyboard to the
    // program from the press of a grabbed key until its release, so another program that asks
    // for the keyboard meanwhile is refused by the program's own grab. (Pressed while another
    // program already held the keyboard, the chord grabbed nothing; that is not told apart.)
    bool isHotkeyHeld() const;

    // How many keyboard-mapping changes the grabs followed (renewed, or kept when the hot keys'
    // keys did not move).
    int mappingRefreshes() const;

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mopsel
