// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Arrange/ArrangeGridLayout.h"

#include <algorithm>
#include <cmath>

namespace mopsel {

namespace ArrangeGridLayout {

// Sizes the arrange grid by trying column counts upward from the fewest, and so from the largest
// cards, until the rows fit the height or the width allows no more columns. The throttle at the
// end is separate: it remembers the last step it granted and refuses the next until the interval
// has passed.
Params compute(qreal width, qreal height, int count, bool compactCards)
{
    const qreal usableWidth = std::max<qreal>(width - 2 * inset, 1);
    const qreal usableHeight = std::max<qreal>(height - 2 * inset, 0);
    // Cards stay between 187.5 and 410 (compact) or 210 and 459.2.
    const qreal smallestPitch = compactCards ? 203.5 : 226;
    // A pitch is a card plus one gap of 16, hence 459.2 + 16 = 475.2. Adding one gap to the usable
    // width lets whole pitches be counted.
    const qreal preferredPitch = compactCards ? 426 : 475.2;
    const int most = std::max(1, int((usableWidth + spacing) / smallestPitch));
    const int fewest = int(std::ceil((usableWidth + spacing) / preferredPitch));

    const auto side
        = [&](int columns) { return (usableWidth - (columns - 1) * spacing) / columns; };
    const auto gridHeight = [&](int columns) {
        const int rows = std::max(1, int(std::ceil(qreal(count) / columns)));
        return side(columns) * rows + (rows - 1) * spacing;
    };

    int chosen = most;
    qreal topPadding = 0;
    if (count >= 1 && usableHeight > 0) {
        // At 1048 by 700 with 5 regular cards, the usable area is 1000 by 652 and the range is 3
        // to 4 columns. Three give two rows, 661.3 high, which is too tall; four give 238 cards
        // and a height of 492, so the padding is 80.
        for (int c = std::min(std::max(fewest, 1), most);; ++c) {
            if (gridHeight(c) <= usableHeight || c >= most) {
                chosen = c;
                break;
            }
        }
        const qreal grid = gridHeight(chosen);
        if (grid < usableHeight)
            topPadding = (usableHeight - grid) / 2;
    }
    // The side comes from the chosen count, not the reduced one: two cards in a four-column grid
    // keep the four-column size.
    return { .columns = count > 0 ? std::min(count, chosen) : chosen,
             .side = side(chosen),
             .topPadding = topPadding };
}

} // namespace ArrangeGridLayout

bool AutoScrollThrottle::take(Clock::time_point now)
{
    // The first call is tested apart because subtracting the clock's minimum from now would
    // overflow.
    if (m_last != Clock::time_point::min() && now - m_last <= interval)
        return false;
    m_last = now;
    return true;
}

} // namespace mopsel
