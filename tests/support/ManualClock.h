// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

#include "Core/Support/Clock.h"
#include "support/ManualSchedule.h"

namespace mopsel::test {

// A clock that moves only when the test says so; scheduled steps run in time order (then in the
// order they were scheduled) as the clock passes them. Header-only.
class ManualClock final : public Clock
{
public:
    std::chrono::milliseconds now() const override { return m_schedule.now(); }

    void schedule(std::chrono::milliseconds delay, QObject *context,
                  std::function<void()> step) override
    {
        m_schedule.schedule(delay, context, std::move(step));
    }

    void advance(std::chrono::milliseconds by) { m_schedule.advanceTo(m_schedule.now() + by); }

    // Moves to an absolute time.
    void advanceTo(std::chrono::milliseconds time) { m_schedule.advanceTo(time); }

    qsizetype pendingSteps() const { return m_schedule.pendingSteps(); }

private:
    ManualSchedule m_schedule;
};

} // namespace mopsel::test
