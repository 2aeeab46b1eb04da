// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/KeyboardRetry.h"

#include <QTimer>

namespace mopsel::KeyboardRetry {

// Schedules one further try with a timer whose lambda reads `generation` by reference and compares
// it with the value copied at the call, so a count gone from 3 to 4 drops the try.
bool scheduleNext(QObject *context, const int &generation, int attempt,
                  std::function<void(int)> next)
{
    // Try 49 still schedules try 50; after 50 the answer is false.
    if (attempt >= attempts)
        return false;
    QTimer::singleShot(interval, context,
                       [&generation, shown = generation, attempt, next = std::move(next)] {
                           if (generation == shown)
                               next(attempt + 1);
                       });
    return true;
}

} // namespace mopsel::KeyboardRetry
