// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/LaunchClock.h"

#include <QTimer>

namespace mopsel {

void TimerLaunchClock::schedule(std::chrono::milliseconds delay, QObject *context,
                                std::function<void()> step)
{
    // A precise timer: the hourly check would drift by up to 5 % on a coarse one.
    QTimer::singleShot(delay, Qt::PreciseTimer, context, std::move(step));
}

} // namespace mopsel
