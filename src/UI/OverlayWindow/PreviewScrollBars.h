// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QAbstractScrollArea;

namespace mopsel::PreviewScrollBars {

// Gives the area's scroll bars the previews' look: a slim rounded grey handle on a clear track,
// without the style's arrow buttons, in either appearance. GUI thread.
void apply(QAbstractScrollArea &area);

} // namespace mopsel::PreviewScrollBars
