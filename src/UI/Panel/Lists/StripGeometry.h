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

    qreal side = 250;
    qreal gap = 0;
    qreal leadingGap = 0;
    // Cards shown.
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
};

} // namespace mopsel
