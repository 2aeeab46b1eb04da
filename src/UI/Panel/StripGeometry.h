// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QRectF>

namespace mopsel {

// Where the card strip puts things, in content coordinates (x from the start of the content, y
// from the strip's top): a leading gap, then for every card its insertion line's slot (4 wide
// while that line shows, else nothing), the card and a trailing gap; after the last card's gap
// the last line's slot. Cards stand 8 below the top, and the strip is the side plus 16 high.
// A value type; the strip makes one for every layout.
struct StripGeometry
{
    static constexpr qreal inset = 8;
    static constexpr qreal lineWidth = 4;
    static constexpr qreal lineHeight = 235;
    static constexpr int cardCap = 150;

    qreal side = 250;
    qreal gap = 0;
    qreal leadingGap = 0;
    // Cards shown (at most 150).
    int count = 0;
    // The insertion line shown, 0 to count; none for no line.
    std::optional<int> lineIndex;
    // How far the shown line has grown, 0 to 1 (it springs open and shut while motion is on).
    qreal lineGrowth = 1;

    qreal shownLineWidth() const { return lineWidth * lineGrowth; }

    // 266 with compact cards, else 296.
    static int height(bool compactCards);

    qreal pitch() const { return side + gap; }
    QRectF cardRect(int position) const;
    QRectF lineRect(int index) const;
    // leadingGap + count × pitch, plus the line's width while one shows.
    qreal contentWidth() const;
    // The position of the card over content x `x` (its trailing gap excluded); none elsewhere.
    std::optional<int> cardAt(qreal x) const;

    // Where to scroll so that the card at `position` is wholly in a viewport `viewportWidth`
    // wide that stands at `current`: none when it is visible already or not shown. A card cut at
    // the right ends one gap before the right edge, never past the largest offset; one cut at
    // the left starts one gap after the left edge, never below 0. (The largest offset leaves an
    // insertion line out: it exists only during a drag.)
    std::optional<qreal> scrollTarget(int position, qreal viewportWidth, qreal current) const;

    // One auto-scroll step of `distance` from `base` (the last step's target, else the offset),
    // kept between 0 and `maxOffset`.
    static qreal autoScrollTarget(qreal base, qreal distance, qreal maxOffset);
};

} // namespace mopsel
