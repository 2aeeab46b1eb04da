// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Lists/StripGeometry.h"

#include "UI/Shared/CardMetrics.h"

namespace mopsel {

// Adds up whole pitches and, past the shown insertion line, that line's current width to place
// cards and lines.
int StripGeometry::height(bool compactCards)
{
    return int(CardMetrics::cardSide(compactCards) + 2 * inset);
}

QRectF StripGeometry::cardRect(int position) const
{
    // With the line at 2, card 2 already moves right, while card 1 stays.
    const qreal pushed = lineIndex && *lineIndex <= position ? shownLineWidth() : 0;
    return { leadingGap + position * pitch() + pushed, inset, side, side };
}

QRectF StripGeometry::lineRect(int index) const
{
    // Strictly less, unlike cardRect(): a line does not push its own slot.
    const qreal pushed = lineIndex && *lineIndex < index ? shownLineWidth() : 0;
    const qreal width = lineIndex == index ? shownLineWidth() : 0;
    return { leadingGap + index * pitch() + pushed, inset + (side - lineHeight) / 2, width,
             lineHeight };
}

qreal StripGeometry::contentWidth() const
{
    return leadingGap + count * pitch() + (lineIndex ? shownLineWidth() : 0);
}

} // namespace mopsel
