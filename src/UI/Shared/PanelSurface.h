// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Core/Model/DynamicColor.h"

namespace mopsel {

// The two surface colours of the panel's windows. GUI thread only.
namespace PanelSurface {

// The raised surface of cards, the emoji pane and the onboarding window: opaque in both
// appearances (sRGB 0.229, 0.229, 0.236 in dark; white in light).
DynamicColor elevated();
// The faint wash behind the panel's content: translucent in both appearances (the recessed
// dark grey at 0.1, the recessed light grey at 0.15).
DynamicColor wash();

} // namespace PanelSurface
} // namespace mopsel
