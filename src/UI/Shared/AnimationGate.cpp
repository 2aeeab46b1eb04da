// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/AnimationGate.h"

#include "Core/Settings/AppSettings.h"
#include "Core/Settings/Motion.h"

namespace mopsel::AnimationGate {

// Combines two vetoes, read afresh on each call and kept nowhere, so a changed setting counts from
// the next call.
bool isMotionOn(const AppSettings &settings, const Motion &motion)
{
    return settings.interfaceAnimations() && !motion.reduceMotion();
}

} // namespace mopsel::AnimationGate
