// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

#include <QElapsedTimer>

class QObject;

namespace mopsel {

// Time and one-shot delays for the paste road, so that its timings can be driven by a manual
// clock in tests. GUI thread only.
class PasteClock
{
public:
    PasteClock() = default;
    virtual ~PasteClock() = default;
    PasteClock(const PasteClock &) = delete;
    PasteClock &operator=(const PasteClock &) = delete;

    // Monotonic time since some fixed point.
    virtual std::chrono::milliseconds now() const = 0;

    // Runs `step` once, `delay` from now, from the event loop; not at all when `context` is
    // destroyed first. A zero delay means the next turn of the loop.
    virtual void schedule(std::chrono::milliseconds delay, QObject *context,
                          std::function<void()> step)
        = 0;
};

// The event loop's timers and the monotonic clock.
class SystemPasteClock final : public PasteClock
{
public:
    SystemPasteClock();

    std::chrono::milliseconds now() const override;
    void schedule(std::chrono::milliseconds delay, QObject *context,
                  std::function<void()> step) override;

private:
    QElapsedTimer m_started;
};

} // namespace mopsel
