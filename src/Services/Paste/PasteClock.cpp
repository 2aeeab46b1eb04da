// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Paste/PasteClock.h"

#include <QTimer>

namespace mopsel {

SystemPasteClock::SystemPasteClock()
{
    m_started.start();
}

std::chrono::milliseconds SystemPasteClock::now() const
{
    return std::chrono::milliseconds(m_started.elapsed());
}

void SystemPasteClock::schedule(std::chrono::milliseconds delay, QObject *context,
                                std::function<void()> step)
{
    // Precise: the 20 ms checks of the send window must not stretch to coarse-timer slack.
    QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(step));
}

} // namespace mopsel
