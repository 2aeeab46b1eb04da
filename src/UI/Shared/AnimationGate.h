// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace mopsel {

class AppSettings;
class Motion;

// Whether a change of the interface animates: only while the interfaceAnimations setting is on
// and the desktop does not ask for less motion. Ask at the moment of each change; otherwise the
// same change is applied at once. GUI thread only.
namespace AnimationGate {

bool isMotionOn(const AppSettings &settings, const Motion &motion);

} // namespace AnimationGate
} // namespace mopsel
