// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/OneShotDelay.h"

#include <algorithm>

#include "Core/Support/Clock.h"

namespace mopsel {

// start() only moves the deadline; the step that the clock later runs compares it with the time,
// then fires or waits for the rest.
OneShotDelay::OneShotDelay(Clock &clock, QObject *context, std::chrono::milliseconds interval,
                           std::function<void()> fired)
    : m_clock(clock)
    , m_context(context)
    , m_interval(interval)
    , m_fired(std::move(fired))
{
}

void OneShotDelay::start()
{
    const auto now = m_clock.now();
    m_deadline = now + m_interval;
    // The live step comes in time unless the interval was shortened since it was scheduled.
    if (!m_stepDue || *m_stepDue > *m_deadline)
        wait(m_interval);
}

std::chrono::milliseconds OneShotDelay::remaining() const
{
    if (!m_deadline)
        return std::chrono::milliseconds(0);
    return std::max(*m_deadline - m_clock.now(), std::chrono::milliseconds(0));
}

void OneShotDelay::wait(std::chrono::milliseconds delay)
{
    // Makes a step scheduled earlier stale, since a shortened interval can leave one behind.
    const quint64 generation = ++m_generation;
    m_stepDue = m_clock.now() + delay;
    m_clock.schedule(delay, m_context, [this, generation] { due(generation); });
}

void OneShotDelay::due(quint64 generation)
{
    if (generation != m_generation)
        return;
    m_stepDue.reset();
    if (!m_deadline)
        return;
    const auto now = m_clock.now();
    // With 100 ms, started at 0 and again at 60, the step at 100 finds the deadline 160 and waits
    // 60 more.
    if (now < *m_deadline) {
        wait(*m_deadline - now);
        return;
    }
    // Disarmed before the call, so that a start() inside it keeps its new deadline.
    m_deadline.reset();
    m_fired();
}

} // namespace mopsel
