// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QStringView>

#include "Platform/KeystrokePoster.h"

namespace mopsel {

// Posts the paste chord with XTEST on Qt's connection. XTEST events carry no mark of their
// sender, so after each post the poster sends a message to a window of its own; the server
// delivers it after every event the post caused, and until it arrives the program's own
// keystrokes are still on their way (isPostingOwnKeystrokes()). GUI thread only.
class X11KeystrokePoster final : public KeystrokePoster
{
public:
    X11KeystrokePoster();
    ~X11KeystrokePoster() override;

    bool canPost() override;
    ModifierState heldModifiers() override;
    // Ctrl+Shift+V for the terminal emulators of terminalClasses(), Ctrl+V for everything else.
    PasteChord pasteChordFor(const ActiveWindow &target) override;
    bool postPaste(PasteChord chord) override;
    bool isPostingOwnKeystrokes() const override;

private:
    // Whether a window class (either part of WM_CLASS) or desktop-file id names a terminal
    // emulator that pastes with Ctrl+Shift+V; compared without regard to case.
    static bool isTerminal(QStringView windowClassOrId);

    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace mopsel
