// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/WindowSystem.h"

namespace mopsel {

// Modifier keys as they are logically down now.
struct ModifierState
{
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool super = false;

    bool operator==(const ModifierState &) const = default;
};

// The paste keystroke: Ctrl+V, or Ctrl+Shift+V for terminal emulators, whose Ctrl+V is a control
// character.
enum class PasteChord { control, controlShift };

// Posts keystrokes into whatever window has the keyboard focus, as if typed. Lives on the GUI
// thread.
//
// The program must not react to its own keystrokes (its hot keys, the paste stack's watch for
// the paste key). Posted events carry no mark of their sender on X11, so the poster itself knows
// when they are still on their way: isPostingOwnKeystrokes().
class KeystrokePoster
{
public:
    KeystrokePoster() = default;
    virtual ~KeystrokePoster() = default;
    KeystrokePoster(const KeystrokePoster &) = delete;
    KeystrokePoster &operator=(const KeystrokePoster &) = delete;

    // Whether keystrokes can be posted at all (on X11: the XTEST extension is there). Without it,
    // pasting only writes the clipboard.
    virtual bool canPost() = 0;

    // The modifiers held down now, by the user or anyone else.
    virtual ModifierState heldModifiers() = 0;

    // The chord that pastes the clipboard in `target`.
    virtual PasteChord pasteChordFor(const ActiveWindow &target) = 0;

    // Releases every modifier still held (so the chord arrives as posted, not with the user's
    // Shift or Alt added), then posts the chord: key down, then key up. False when nothing could
    // be posted.
    virtual bool postPaste(PasteChord chord) = 0;

    // True from a post until every event it caused has reached this program.
    virtual bool isPostingOwnKeystrokes() const = 0;
};

} // namespace mopsel
