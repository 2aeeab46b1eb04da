// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

class QObject;

namespace mopsel::KeyboardRetry {

// The server refuses a keyboard grab, and the input focus, to a window that is not mapped yet,
// and the window manager maps a shown window a moment after it is shown: the panel and the
// overlay window ask again at this interval, at most this many times.
inline constexpr std::chrono::milliseconds interval { 10 };
inline constexpr int attempts = 50;

// Runs `next(attempt + 1)` one interval from now, unless `attempt` was the last try; false then.
// The try is dropped when `context` goes first, or when `generation` (the owner's count of
// showings, a member of `context`) has moved on meanwhile: the window was hidden or shown anew.
// GUI thread only.
bool scheduleNext(QObject *context, const int &generation, int attempt,
                  std::function<void(int)> next);

} // namespace mopsel::KeyboardRetry
