// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "Platform/CompositingManager.h"
#include "Platform/GlobalHotkeys.h"
#include "Platform/KeyboardGrab.h"
#include "Platform/KeystrokePoster.h"
#include "Platform/PasteKeyWatcher.h"
#include "Platform/PointerPressWatcher.h"
#include "Platform/Pasteboard.h"
#include "Platform/ScreenSaverWatcher.h"
#include "Platform/SecureInput.h"
#include "Platform/WindowSystem.h"

namespace mopsel {

// The desktop as the program sees it. Members are declared so that the hot keys and the paste-key
// watch, which hold the poster, go first when the set is destroyed.
struct PlatformObjects
{
    std::unique_ptr<Pasteboard> pasteboard;
    std::unique_ptr<WindowSystem> windowSystem;
    std::unique_ptr<SecureInput> secureInput;
    std::unique_ptr<KeystrokePoster> poster;
    std::unique_ptr<GlobalHotkeys> globalHotkeys;
    // The paste stack's watch of Ctrl+V; none where the desktop offers none.
    std::unique_ptr<PasteKeyWatcher> pasteKeyWatcher;
    // Whether windows may be translucent; always there (the degraded one answers no).
    std::unique_ptr<CompositingManager> compositingManager;
    // The floating panel's keyboard grab, its watch for presses outside it and the screen
    // saver's notice; always there (the degraded ones grab and report nothing).
    std::unique_ptr<KeyboardGrab> keyboardGrab;
    std::unique_ptr<PointerPressWatcher> pointerPressWatcher;
    std::unique_ptr<ScreenSaverWatcher> screenSaverWatcher;
    // Puts a native window on every virtual desktop; none where the desktop has no such notion.
    std::function<void(quint64 windowId)> showOnAllDesktops;
    // The first keysym of a key event's native key code (the key as typed without Shift), for
    // the hot-key recorder; none where key codes are not the desktop's.
    std::function<std::optional<quint32>(quint32 nativeScanCode)> unshiftedKeysym;
    // Leaves a mapped window out of the taskbar and the pager; none where there is no such thing.
    std::function<void(quint64 windowId)> keepOutOfTaskbar;
    // Gives a native window its role, before it is mapped; none off X11.
    std::function<void(quint64 windowId, const QString &role)> setWindowRole;
    // Whether a composing input method (not a plain layout) is the current input source.
    std::function<bool()> isInputMethodActive;
    bool isX11 = false;
};

namespace PlatformFactory {

// The X11 objects when Qt runs on xcb (and the build has them), else the degraded ones: a
// clipboard of the program's own, no active window, no hot keys ("unavailable") and no
// keystrokes. GUI thread, after the application object exists.
PlatformObjects create();

// The degraded set alone.
PlatformObjects createNull();

} // namespace PlatformFactory
} // namespace mopsel
