// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Support/Clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace mopsel {

namespace {

class SystemClock final : public Clock
{
public:
    SystemClock() { m_started.start(); }

    std::chrono::milliseconds now() const override
    {
        return std::chrono::milliseconds(m_started.elapsed());
    }

    void schedule(std::chrono::milliseconds delay, QObject *context,
                  std::function<void()> step) override
    {
        // Precise: a coarse timer may fire up to 5 % early, and a toast stays its full time; the
        // paste road's 20 ms checks must not stretch to a coarse timer's slack either.
        QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(step));
    }

private:
    QElapsedTimer m_started;
};

} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace mopsel
