// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <vector>

#include <QLoggingCategory>
#include <QtGlobal>

#include "Platform/KeystrokePoster.h"
#include "Platform/X11/XcbConnection.h"

struct xcb_connection_t;

// The platform layer sits below the core, so it has its own handles on the hot-key and paste
// categories; messages carry the same category names as the core's.
Q_DECLARE_LOGGING_CATEGORY(lcX11Hotkey)
Q_DECLARE_LOGGING_CATEGORY(lcX11Paste)

// Small xcb helpers shared by the hot keys and the keystroke poster, on Qt's own connection.
namespace mopsel::x11 {

// Every key of the current keyboard mapping that produces `keysym` (in any column).
std::vector<quint8> keycodesFor(xcb_connection_t *c, quint32 keysym);

// Shift, Control, Mod1 (Alt) and Mod4 (Super) of a core modifier mask, as a key event's state
// or the keyboard's state carries it.
ModifierState modifierState(quint16 mask);

// The first symbol of a key: what it types without Shift or AltGr ("1" for the key of "!"). None
// for a key the keyboard mapping leaves empty.
std::optional<quint32> unshiftedKeysym(xcb_connection_t *c, quint8 keycode);

// The modifier bit NumLock is mapped to (usually Mod2); 0 when no key is mapped to NumLock.
quint16 numLockMask(xcb_connection_t *c);

// The 32-byte key bitmap of the keyboard: which keys are down now; empty when unreadable.
std::vector<quint8> pressedKeys(xcb_connection_t *c);

// The keys mapped to each of the eight modifiers (Shift, Lock, Control, Mod1 ... Mod5).
std::vector<std::vector<quint8>> modifierKeys(xcb_connection_t *c);

} // namespace mopsel::x11
