// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace mopsel {

// The last scroll offsets of one card list: `x` for the strip, `y` for the grid. A plain box that
// nothing observes, so the scroll feed can write it on every scrolled frame for free; the list's
// scroll-to-selection reads it and writes its target into it before any animation starts.
struct ScrollMetricsBox
{
    double x = 0;
    double y = 0;
};

} // namespace mopsel
