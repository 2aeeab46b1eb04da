// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QtGlobal>

class QObject;

namespace mopsel {

class Clock;

// A restartable one-shot delay on a Clock, used like a single-shot QTimer: start() arms it for
// the interval from now (again if it runs), stop() disarms it, and `fired` runs once the interval
// has passed since the last start. At most one step waits on the clock however often it is
// restarted, so restarting it at every scroll step costs nothing; a step that comes early for a
// later deadline waits again for the rest.
//
// `context` owns the delay (usually as a member); no step reaches it once the context is gone.
// GUI thread only.
class OneShotDelay final
{
    Q_DISABLE_COPY_MOVE(OneShotDelay)

public:
    OneShotDelay(Clock &clock, QObject *context, std::chrono::milliseconds interval,
                 std::function<void()> fired);

    std::chrono::milliseconds interval() const { return m_interval; }
    // Takes effect at the next start().
    void setInterval(std::chrono::milliseconds interval) { m_interval = interval; }

    void start();
    void stop() { m_deadline.reset(); }
    bool isActive() const { return m_deadline.has_value(); }
    // Until `fired` runs; zero when not active.
    std::chrono::milliseconds remaining() const;

private:
    void wait(std::chrono::milliseconds delay);
    void due(quint64 generation);

    Clock &m_clock;
    QObject *m_context;
    std::chrono::milliseconds m_interval;
    std::function<void()> m_fired;
    std::optional<std::chrono::milliseconds> m_deadline;
    // When the one live step comes; a step of an older generation finds nothing to do.
    std::optional<std::chrono::milliseconds> m_stepDue;
    quint64 m_generation = 0;
};

} // namespace mopsel
