// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QList>

#include "UI/Panel/Lists/StripGeometry.h"

namespace mopsel::test {
namespace {

// Checks the strip's layout as plain arithmetic, without a widget. The helper builds a geometry
// with gaps of 10 and no insertion line; the tests then change the line's index or growth on that
// value and read the rectangles again, so each result must follow the current fields.
StripGeometry strip(int count, qreal leadingGap = 10, qreal side = 250)
{
    return StripGeometry { .side = side, .gap = 10, .leadingGap = leadingGap, .count = count,
                           .lineIndex = std::nullopt };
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
        // For a side of 250 both centres are at 133: the line starts at 8 + 7.5 = 15.5, and the
        // half is kept here.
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
    // Card 1 ends at 520, so the line starts at 530, where card 2 stood before.
    EXPECT_EQ(geometry.lineRect(2).left(), before.at(1).right() + 10);
    EXPECT_EQ(geometry.contentWidth(), 10 + 4 * 260 + 4);
    geometry.lineGrowth = 0.5;
    // Half of the line's 4 is 2, for the push and the width alike.
    EXPECT_EQ(geometry.cardRect(2), before.at(2).translated(2, 0)) << "half open";
    EXPECT_EQ(geometry.lineRect(2).width(), 2);
    geometry.lineGrowth = 1;

    // The index after the last card: the line stands after the last card's gap.
    geometry.lineIndex = 4;
    EXPECT_EQ(geometry.cardRect(3), before.at(3));
    // 1040 + 10 = 1050, the content's width without a line.
    EXPECT_EQ(geometry.lineRect(4).left(), before.at(3).right() + 10);
    EXPECT_EQ(geometry.lineRect(4).width(), 4);
}

} // namespace
} // namespace mopsel::test
