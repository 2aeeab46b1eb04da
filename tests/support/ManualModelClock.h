// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

#include "Core/Support/Clock.h"
#include "support/ManualSchedule.h"

namespace mopsel::test {

// The models' clock, moved only by the test. Header-only.
class ManualModelClock final : public Clock
{
public:
    std::chrono::milliseconds now() const override { return m_schedule.now(); }

    void schedule(std::chrono::milliseconds delay, QObject *context,
                  std::function<void()> step) override
    {
        // The delay counts from the schedule's present time; a step with no delay still waits for
        // the next advance, even one of zero.
        m_schedule.schedule(delay, context, std::move(step));
    }

    // At 100 ms, advancing by 50 runs the steps due up to and including 150 ms.
    void advance(std::chrono::milliseconds by) { m_schedule.advanceTo(m_schedule.now() + by); }
    qsizetype pendingSteps() const { return m_schedule.pendingSteps(); }

private:
    ManualSchedule m_schedule;
};

} // namespace mopsel::test
