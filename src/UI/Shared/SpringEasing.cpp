// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/SpringEasing.h"

#include <cmath>
#include <numbers>

namespace mopsel::SpringEasing {

namespace {

// ωt at which (1 + ωt)·e^(−ωt) falls to 0.001.
constexpr qreal settledPhase = 9.2335;

qreal settle(qreal phase)
{
    return 1 - (1 + phase) * std::exp(-phase);
}

qreal eased(qreal progress)
{
    if (progress >= 1)
        return 1;
    // settle(settledPhase) is about 0.999; dividing by it stretches the curve to arrive at 1
    // without a jump on the last frame.
    return settle(progress * settledPhase) / settle(settledPhase);
}

} // namespace

qreal position(qreal response, qreal seconds)
{
    // Time is judged first: at or before 0 the position is 0 even without a response. Later, a
    // response of 0 means already arrived.
    if (response <= 0 || seconds <= 0)
        return seconds <= 0 ? 0 : 1;
    const qreal omega = 2 * std::numbers::pi / response;
    return settle(omega * seconds);
}

std::chrono::milliseconds duration(qreal response)
{
    if (response <= 0)
        return std::chrono::milliseconds(0);
    const qreal omega = 2 * std::numbers::pi / response;
    // A response of 0.5 s gives ω ≈ 12.566, so 9.2335 / 12.566 ≈ 0.735 s, or 735 ms.
    return std::chrono::milliseconds(std::llround(settledPhase / omega * 1000));
}

QEasingCurve curve()
{
    QEasingCurve curve;
    curve.setCustomType(&eased);
    return curve;
}

} // namespace mopsel::SpringEasing
