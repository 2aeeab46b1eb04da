// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

class QObject;

namespace mopsel {

// Monotonic time and one-shot steps for the timings of the models (the toast, the dimming of the
// page indicator) and of the paste road (the send window, the paste stack's swaps), so that tests
// can drive them with a manual clock. GUI thread only.
class Clock
{
public:
    Clock() = default;
    virtual ~Clock() = default;
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;

    // Time since some fixed point.
    virtual std::chrono::milliseconds now() const = 0;

    // Runs `step` once, `delay` from now, from the event loop; never when `context` is destroyed
    // first. A zero delay means the next turn of the loop.
    virtual void schedule(std::chrono::milliseconds delay, QObject *context,
                          std::function<void()> step)
        = 0;

    // The monotonic clock and the event loop's precise timers, shared by every user.
    static Clock &system();
};

} // namespace mopsel
