// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace mopsel {

// The panel shows at most this many cards of the filtered list: the card lists hold no more, the
// keyboard stays within them, and the bar's count says when the list goes beyond.
inline constexpr int visibleCardLimit = 150;

} // namespace mopsel
