// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/StripGeometry.h"

#include <algorithm>
#include <cmath>

#include "UI/Shared/CardMetrics.h"

namespace mopsel {

// Works out by arithmetic where the strip's cards and insertion lines lie, which card is under a
// point and how far to scroll. The hit test goes back through cardRect(), so it agrees with the
// layout, an open line included. The scroll targets leave the line out.
int StripGeometry::height(bool compactCards)
{
    return int(CardMetrics::cardSide(compactCards) + 2 * inset);
}

QRectF StripGeometry::cardRect(int position) const
{
    const qreal pushed = lineIndex && *lineIndex <= position ? shownLineWidth() : 0;
    return { leadingGap + position * pitch() + pushed, inset, side, side };
}

QRectF StripGeometry::lineRect(int index) const
{
    const qreal pushed = lineIndex && *lineIndex < index ? shownLineWidth() : 0;
    const qreal width = lineIndex == index ? shownLineWidth() : 0;
    return { leadingGap + index * pitch() + pushed, inset + (side - lineHeight) / 2, width,
             lineHeight };
}

qreal StripGeometry::contentWidth() const
{
    return leadingGap + count * pitch() + (lineIndex ? shownLineWidth() : 0);
}

std::optional<int> StripGeometry::cardAt(qreal x) const
{
    if (pitch() <= 0)
        return std::nullopt;
    const int guess = int(std::floor((x - leadingGap) / pitch()));
    for (const int position : { guess, guess - 1 }) {
        if (position < 0 || position >= count)
            continue;
        const QRectF card = cardRect(position);
        if (x >= card.left() && x < card.right())
            return position;
    }
    return std::nullopt;
}

std::optional<qreal> StripGeometry::scrollTarget(int position, qreal viewportWidth,
                                                 qreal current) const
{
    if (position < 0 || position >= std::min(count, cardCap))
        return std::nullopt;
    const qreal left = leadingGap + pitch() * position;
    const qreal right = left + side;
    const qreal maxOffset = std::max<qreal>(leadingGap + pitch() * count - viewportWidth, 0);
    if (current <= left && right <= current + viewportWidth)
        return std::nullopt;
    if (current + viewportWidth < right)
        return std::min(right + gap - viewportWidth, maxOffset);
    return std::max<qreal>(left - gap, 0);
}

qreal StripGeometry::autoScrollTarget(qreal base, qreal distance, qreal maxOffset)
{
    const qreal target = base + distance;
    // NaN fails every comparison and would pass through the clamp below.
    if (std::isnan(target))
        return 0;
    return std::max<qreal>(std::min(target, std::max<qreal>(maxOffset, 0)), 0);
}

} // namespace mopsel
