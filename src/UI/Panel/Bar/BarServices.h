// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include "UI/Shared/AnimationGate.h"

namespace mopsel {

class AppSettings;
class DropGeometry;
class Motion;

// What the unified bar and its parts (the search control, the tab group and the "…" menu) are
// given by the panel; everything named must outlive them. GUI thread only.
struct BarServices
{
    const AppSettings *settings = nullptr;
    const Motion *motion = nullptr;
    DropGeometry *dropGeometry = nullptr;
    // After a menu of the bar closed (the panel takes its keyboard back).
    std::function<void()> menuClosed = {};

    // Whether a change of the bar animates now.
    bool motionOn() const
    {
        return settings && motion && AnimationGate::isMotionOn(*settings, *motion);
    }
};

} // namespace mopsel
