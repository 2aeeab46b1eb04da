// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

#include <QString>

namespace mopsel {

// Whether the current input source is an input method that composes text (Pinyin, Zhuyin,
// Cangjie…) rather than a plain keyboard layout. The running input-method framework is asked over
// D-Bus: Fcitx5 for its current input method, else IBus (on its own bus) for its global engine.
// Neither running, or no answer within the time-out, means no. A framework that is installed but
// not running is never started by the question (no D-Bus activation).
namespace InputMethodProbe {

bool isComposingEngineActive(std::chrono::milliseconds timeout = std::chrono::milliseconds(150));

// Whether an input method's or engine's name is a plain layout: Fcitx5's "keyboard-…" and IBus's
// "xkb:…" (an empty name counts as one).
bool isLayoutName(const QString &name);

// The file in which IBus publishes its bus address for `display` ("host:N.S" or ":N").
QString ibusAddressFile(const QString &configHome, const QString &machineId,
                        const QString &display);

} // namespace InputMethodProbe
} // namespace mopsel
