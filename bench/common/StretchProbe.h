// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace mopsel::bench {

// The longest time between two ticks of a zero timer while it lives: the GUI thread's longest
// stretch without returning to its event loop.
class StretchProbe
{
public:
    StretchProbe()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            m_longest = std::max(m_longest, double(m_tick.nsecsElapsed()) / 1e6);
            m_tick.restart();
        });
        m_tick.start();
        m_timer.start();
    }
    double longestMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_tick;
    double m_longest = 0;
};

} // namespace mopsel::bench
