// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QtGlobal>

namespace mopsel::test {

// The time and the scheduled steps behind the manual clocks of the tests: time moves only when
// the test says so, and the steps run in time order (then in the order they were scheduled) as
// it passes them; a step whose context is gone is dropped. Header-only.
class ManualSchedule
{
public:
    std::chrono::milliseconds now() const { return m_now; }

    void schedule(std::chrono::milliseconds delay, QObject *context, std::function<void()> step)
    {
        m_steps.push_back(
            { m_now + delay, m_sequence++, QPointer<QObject>(context), std::move(step) });
    }

    // Moves to an absolute time, running the steps due by then.
    void advanceTo(std::chrono::milliseconds until)
    {
        for (;;) {
            auto next = std::min_element(
                m_steps.begin(), m_steps.end(), [](const Step &a, const Step &b) {
                    return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
                });
            if (next == m_steps.end() || next->due > until)
                break;
            Step step = std::move(*next);
            m_steps.erase(next);
            m_now = step.due;
            if (step.context)
                step.run();
        }
        m_now = until;
    }

    qsizetype pendingSteps() const { return qsizetype(m_steps.size()); }

private:
    struct Step
    {
        std::chrono::milliseconds due;
        quint64 sequence;
        QPointer<QObject> context;
        std::function<void()> run;
    };

    std::chrono::milliseconds m_now { 0 };
    quint64 m_sequence = 0;
    std::vector<Step> m_steps;
};

} // namespace mopsel::test
