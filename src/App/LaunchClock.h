// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

class QObject;

namespace mopsel {

// Delays of the deferred launch work (the two-second steps, the backup checks, the panel after
// onboarding), so that tests can drive them with a manual clock. GUI thread only.
class LaunchClock
{
public:
    LaunchClock() = default;
    virtual ~LaunchClock() = default;
    LaunchClock(const LaunchClock &) = delete;
    LaunchClock &operator=(const LaunchClock &) = delete;

    // Runs `step` once, `delay` from now, from the event loop; never when `context` is destroyed
    // first.
    virtual void schedule(std::chrono::milliseconds delay, QObject *context,
                          std::function<void()> step)
        = 0;
};

// The event loop's single-shot timers.
class TimerLaunchClock final : public LaunchClock
{
public:
    void schedule(std::chrono::milliseconds delay, QObject *context,
                  std::function<void()> step) override;
};

} // namespace mopsel
