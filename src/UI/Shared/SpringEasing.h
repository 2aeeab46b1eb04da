// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

#include <QEasingCurve>

namespace mopsel {

// A spring with a response (its period, in seconds) and a damping fraction of 1: critically
// damped, so it reaches its target without overshoot. As an animation it is an easing curve over
// the time the spring needs to settle within 0.1 % of the distance; the curve's shape is the same
// for every response, only that time scales with it. Pure.
namespace SpringEasing {

// x(t) = 1 − (1 + ωt)·e^(−ωt) with ω = 2π / response: the spring's position from 0 towards 1.
qreal position(qreal response, qreal seconds);

// The time the spring takes to come within 0.1 % of its target.
std::chrono::milliseconds duration(qreal response);

// The easing curve to run over duration(response); it ends exactly at 1.
QEasingCurve curve();

} // namespace SpringEasing
} // namespace mopsel
