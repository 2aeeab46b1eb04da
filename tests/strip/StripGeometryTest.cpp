// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QList>

#include "UI/Panel/StripGeometry.h"

namespace mopsel::test {
namespace {

StripGeometry strip(int count, qreal leadingGap = 10, qreal side = 250)
{
    return StripGeometry { .side = side, .gap = 10, .leadingGap = leadingGap, .count = count,
                           .lineIndex = std::nullopt };
}

TEST(StripGeometry, ScrollToSelectionKeepsAGapAndStaysWithinTheContent)
{
    struct Case
    {
        const char *name;
        StripGeometry geometry;
        int position;
        qreal viewport;
        qreal current;
        std::optional<qreal> expected;
    };
    // Ten cards: 10 + 10 × 260 = 2610 wide; in 800 the largest offset is 1810.
    const Case cases[] = {
        { "cut at the right ends one gap before the edge", strip(10), 3, 800, 0, 250 },
        { "the last card stops at the largest offset", strip(10), 9, 800, 0, 1810 },
        { "the largest offset bounds a card cut at the right", strip(10, 10, 250), 9, 800, 1700,
          1810 },
        { "cut at the left starts one gap after the edge", strip(10), 3, 800, 1000, 780 },
        { "the first card never goes below 0", strip(10, 0), 0, 800, 5, 0 },
        { "a wholly visible card does not move", strip(10), 1, 800, 0, std::nullopt },
        { "exactly at both edges is visible", strip(10), 1, 250, 270, std::nullopt },
        { "few cards: the largest offset is 0", strip(2), 1, 800, 0, std::nullopt },
        { "few cards scrolled too far come back to 0", strip(2), 0, 800, 200, 0 },
        { "a card past the 150 shown", strip(150), 150, 800, 0, std::nullopt },
        { "no cards", strip(0), 0, 800, 0, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.geometry.scrollTarget(c.position, c.viewport, c.current), c.expected);
    }
}

TEST(StripGeometry, AutoScrollStepsAddUpAndStayWithinTheContent)
{
    EXPECT_EQ(StripGeometry::autoScrollTarget(30, -100, 1810), 0);
    // Steps faster than their animations add up from the last target.
    qreal target = 100;
    for (const qreal expected : { 140.0, 180.0, 220.0 }) {
        target = StripGeometry::autoScrollTarget(target, 40, 1810);
        EXPECT_EQ(target, expected);
    }
    EXPECT_EQ(StripGeometry::autoScrollTarget(1790, 40, 1810), 1810);
    EXPECT_EQ(StripGeometry::autoScrollTarget(0, 40, -20), 0) << "content narrower than the strip";
    EXPECT_EQ(
        StripGeometry::autoScrollTarget(std::numeric_limits<qreal>::quiet_NaN(), 40, 1810), 0);
}

TEST(StripGeometry, SizesFollowCompactCardsAndTheLineStays235High)
{
    EXPECT_EQ(StripGeometry::height(true), 266);
    EXPECT_EQ(StripGeometry::height(false), 296);
    for (const qreal side : { 250.0, 280.0 }) {
        SCOPED_TRACE(side);
        StripGeometry geometry = strip(3, 10, side);
        geometry.lineIndex = 1;
        const QRectF line = geometry.lineRect(1);
        EXPECT_EQ(line.height(), 235);
        EXPECT_EQ(line.width(), 4);
        EXPECT_EQ(line.center().y(), geometry.cardRect(0).center().y());
        EXPECT_EQ(geometry.cardRect(0), QRectF(10, 8, side, side));
    }
}

TEST(StripGeometry, AShownLinePushesTheFollowingCardsByFour)
{
    StripGeometry geometry = strip(4);
    const QList<QRectF> before = { geometry.cardRect(0), geometry.cardRect(1),
                                   geometry.cardRect(2), geometry.cardRect(3) };
    EXPECT_EQ(geometry.contentWidth(), 10 + 4 * 260);
    EXPECT_EQ(geometry.lineRect(2).width(), 0) << "no line shows without an index";

    geometry.lineIndex = 2;
    EXPECT_EQ(geometry.cardRect(0), before.at(0));
    EXPECT_EQ(geometry.cardRect(1), before.at(1));
    EXPECT_EQ(geometry.cardRect(2), before.at(2).translated(4, 0));
    EXPECT_EQ(geometry.cardRect(3), before.at(3).translated(4, 0));
    EXPECT_EQ(geometry.lineRect(2).left(), before.at(1).right() + 10);
    EXPECT_EQ(geometry.contentWidth(), 10 + 4 * 260 + 4);
    EXPECT_EQ(geometry.cardAt(before.at(2).left() + 2), std::nullopt) << "the line's slot";
    EXPECT_EQ(geometry.cardAt(before.at(2).right() + 2), 2);

    // The index after the last card: the line stands after the last card's gap.
    geometry.lineIndex = 4;
    EXPECT_EQ(geometry.cardRect(3), before.at(3));
    EXPECT_EQ(geometry.lineRect(4).left(), before.at(3).right() + 10);
    EXPECT_EQ(geometry.lineRect(4).width(), 4);
}

TEST(StripGeometry, CardAtSkipsTheGaps)
{
    const StripGeometry geometry = strip(3);
    EXPECT_EQ(geometry.cardAt(5), std::nullopt);
    EXPECT_EQ(geometry.cardAt(10), 0);
    EXPECT_EQ(geometry.cardAt(259.5), 0);
    EXPECT_EQ(geometry.cardAt(265), std::nullopt);
    EXPECT_EQ(geometry.cardAt(270), 1);
    EXPECT_EQ(geometry.cardAt(10 + 3 * 260 + 1), std::nullopt);
}

} // namespace
} // namespace mopsel::test
