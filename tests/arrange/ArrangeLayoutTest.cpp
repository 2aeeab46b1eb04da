// SPDX-License-Identifier: GPL-3.0-or-later
// The arrange grid's metrics, the auto-scroll pace, the single-move rule and the insertion rule:
// pure functions, as tables.
#include <gtest/gtest.h>

#include "UI/Panel/Arrange/ArrangeCollectionView.h"
#include "UI/Panel/Arrange/ArrangeGridLayout.h"
#include "UI/Panel/DragDrop/DropHostView.h"

namespace mopsel::test {
namespace {

using namespace std::chrono_literals;

// The expected numbers take 48 off both the width and the height and put gaps of 16 between cards.
// For 20 compact cards, six columns give a side of (1452 - 80) / 6, about 228.67, and their four
// rows need about 962.67 of the 852 available. Seven columns give about 193.71, and three rows
// need only about 613.14.
TEST(ArrangeGridLayoutCompute, ChoosesColumnsSideAndCentring)
{
    struct Case
    {
        const char *name;
        qreal width;
        qreal height;
        int count;
        // Where no column count fits, the compact cases end at 7 columns and the large one at 6.
        bool compact;
        // The count told to the panel is capped at the number of cards, but an empty list does not
        // bring it to 0: two cards give 2, none still give 7.
        int columns;
        // Worked out before the columns are capped, so three cards keep the side of four columns,
        // (1452 - 48) / 4 = 351. At a width of 10, less than the 48 taken off, it is held at 1.
        qreal side;
        // Half the height the rows leave free, or 0 when they overflow or there are no cards. Five
        // cards of side 1 in one column take 5 + 4 * 16 = 69.
        qreal topPadding;
    };
    const Case cases[] = {
        // 4, 5 and 6 columns are too tall; 7 fit in three rows.
        { "20 compact cards", 1500, 900, 20, true, 7, 1356.0 / 7,
          (852 - (3 * 1356.0 / 7 + 32)) / 2 },
        // No column count fits: the most columns, and the grid scrolls.
        { "20 large cards", 1500, 900, 20, false, 6, (1452 - 80) / 6.0, 0 },
        // Four columns fit at once; the panel is told 3.
        { "3 compact cards", 1500, 900, 3, true, 3, 351, 250.5 },
        { "no cards", 1500, 900, 0, true, 7, 1356.0 / 7, 0 },
        { "height of 48", 1500, 48, 20, true, 7, 1356.0 / 7, 0 },
        { "height of 20", 1500, 20, 2, true, 2, 1356.0 / 7, 0 },
        { "width of 49", 49, 900, 5, true, 1, 1, (852 - 69) / 2.0 },
        { "width of 10", 10, 900, 0, false, 1, 1, 0 },
    };
    for (const Case &c : cases) {
        // A failed expectation in the loop would otherwise not say which row of the table it came
        // from.
        SCOPED_TRACE(c.name);
        const ArrangeGridLayout::Params params
            = ArrangeGridLayout::compute(c.width, c.height, c.count, c.compact);
        EXPECT_EQ(params.columns, c.columns);
        EXPECT_NEAR(params.side, c.side, 0.01);
        EXPECT_NEAR(params.topPadding, c.topPadding, 0.01);
    }
    // The worked example of seven columns: a padding of about 119.43.
    EXPECT_NEAR(ArrangeGridLayout::compute(1500, 900, 20, true).topPadding, 119.43, 0.01);
}

// The times are handed in rather than read from a clock, so the limits are tested to the
// millisecond without sleeping.
TEST(AutoScrollThrottleTake, AllowsOneStepPerEightyMilliseconds)
{
    AutoScrollThrottle throttle;
    const auto start = AutoScrollThrottle::Clock::time_point(10s);
    EXPECT_TRUE(throttle.take(start)) << "the first step after creation";
    EXPECT_FALSE(throttle.take(start + 50ms));
    EXPECT_FALSE(throttle.take(start + 80ms)) << "exactly 0.08 s is not more than 0.08 s";
    // Refused calls must not restart the wait: counted from the refusal at 80 ms, this step would
    // come after only 10 ms and be refused too.
    EXPECT_TRUE(throttle.take(start + 90ms));
    EXPECT_EQ(throttle.last(), start + 90ms);
    // Measured from the step taken at 90 ms, only 50 ms have passed; measured from the start it
    // would be allowed.
    EXPECT_FALSE(throttle.take(start + 140ms));
}

// A move is reported only when taking out one card and putting it back elsewhere turns the first
// list into the second. Everything else, equal lists included, gives no value.
TEST(ArrangeCollectionViewSingleMove, FindsOneCardTakenOutAndPutBack)
{
    const auto ids = [](std::initializer_list<qint64> values) {
        QList<ItemId> out;
        for (const qint64 value : values)
            out.append(ItemId { value });
        return out;
    };
    using Move = std::optional<std::pair<int, int>>;
    struct Case
    {
        const char *name;
        QList<ItemId> from;
        QList<ItemId> to;
        // The card's index in the old list, then its index in the new one. In "forward", card 2
        // goes from 1 to 3. A neighbour swap could be read either way, and the forward reading {
        // 0, 1 } is expected.
        Move move;
    };
    const Case cases[] = {
        { "forward", ids({ 1, 2, 3, 4, 5 }), ids({ 1, 3, 4, 2, 5 }), Move({ 1, 3 }) },
        { "back", ids({ 1, 2, 3, 4, 5 }), ids({ 1, 4, 2, 3, 5 }), Move({ 3, 1 }) },
        { "neighbour swap is a forward move", ids({ 1, 2, 3 }), ids({ 2, 1, 3 }), Move({ 0, 1 }) },
        { "last to first", ids({ 1, 2, 3 }), ids({ 3, 1, 2 }), Move({ 2, 0 }) },
        { "two swaps", ids({ 1, 2, 3, 4 }), ids({ 2, 1, 4, 3 }), std::nullopt },
        { "equal", ids({ 1, 2, 3 }), ids({ 1, 2, 3 }), std::nullopt },
        { "empty", ids({}), ids({}), std::nullopt },
        { "different lengths", ids({ 1, 2 }), ids({ 1, 2, 3 }), std::nullopt },
        { "a card replaced", ids({ 1, 2, 3 }), ids({ 1, 9, 3 }), std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArrangeCollectionView::singleMove(c.from, c.to), c.move);
    }
}

// Cards in the cursor's row count as passed once the cursor is beyond their middle: the second
// card's lies near x = 160, so 150 gives 1 and 170 gives 2.
TEST(DropHostViewInsertionIndex, CountsTheCardsBeforeTheCursor)
{
    const QList<QRect> row { QRect(0, 0, 100, 100), QRect(110, 0, 100, 100),
                             QRect(220, 0, 100, 100) };
    // Cards 5 to 9 of ten in two rows; cards 0 to 4 have no frame.
    const QList<QRect> partial { QRect(0, 0, 100, 100), QRect(110, 0, 100, 100),
                                 QRect(220, 0, 100, 100), QRect(0, 110, 100, 100),
                                 QRect(110, 110, 100, 100) };
    struct Case
    {
        const char *name;
        QPoint cursor;
        QList<QRect> cards;
        // Upper bound of the answer: below three framed cards, a total of 2 gives 2.
        int total;
        // No value means there is no place to insert, which differs from index 0, the place before
        // the first card. The index counts framed cards only, so passing cards 5, 6 and 7 gives 3.
        std::optional<int> index;
    };
    const Case cases[] = {
        { "30 above the top card", { 50, -30 }, row, 3, std::nullopt },
        { "20 above the top card", { 50, -20 }, row, 3, 0 },
        { "left of the second card's middle", { 150, 50 }, row, 3, 1 },
        { "right of the second card's middle", { 170, 50 }, row, 3, 2 },
        { "below all rows", { 10, 400 }, row, 3, 3 },
        { "below all rows, fewer visible", { 10, 400 }, row, 2, 2 },
        { "after card 7 of a partly framed list", { 330, 50 }, partial, 10, 3 },
        { "no frames", { 10, 10 }, {}, 3, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DropHostView::insertionIndex(c.cursor, c.cards, c.total), c.index);
    }
}

// The layout decides which area scrolls and along which axis: the strip sideways by x, the grid
// and the rail up or down by y. A negative step goes towards the start.
TEST(DropHostViewEdgeStep, BandsAndStepsPerLayout)
{
    using Area = DropHostView::ScrollArea;
    using Step = std::optional<DropHostView::EdgeStep>;
    const QSize size(990, 584); // gridTop = 52
    struct Case
    {
        const char *name;
        QPoint p;
        // Takes precedence over the layout: the grid steps by 52 in both layouts when this is set.
        bool arrange;
        // Outside arranging, classic scrolls the strip, while in mopselWindow x chooses between
        // the rail (100 and 191 here) and the grid (300).
        PanelLayoutMode layout;
        Step step;
    };
    const Case cases[] = {
        { "arrange top", { 500, 119 }, true, PanelLayoutMode::classic, Step({ Area::grid, -52 }) },
        { "arrange middle", { 500, 300 }, true, PanelLayoutMode::classic, std::nullopt },
        { "arrange bottom",
          { 500, 484 },
          true,
          PanelLayoutMode::mopselWindow,
          Step({ Area::grid, 52 }) },
        { "strip left", { 119, 20 }, false, PanelLayoutMode::classic, Step({ Area::strip, -60 }) },
        { "strip right", { 871, 20 }, false, PanelLayoutMode::classic, Step({ Area::strip, 60 }) },
        { "strip middle", { 500, 20 }, false, PanelLayoutMode::classic, std::nullopt },
        { "grid top",
          { 300, 100 },
          false,
          PanelLayoutMode::mopselWindow,
          Step({ Area::grid, -52 }) },
        { "grid bottom",
          { 300, 500 },
          false,
          PanelLayoutMode::mopselWindow,
          Step({ Area::grid, 52 }) },
        { "grid middle", { 300, 300 }, false, PanelLayoutMode::mopselWindow, std::nullopt },
        { "above the scrolling area",
          { 300, 52 },
          false,
          PanelLayoutMode::mopselWindow,
          std::nullopt },
        { "rail top",
          { 100, 60 },
          false,
          PanelLayoutMode::mopselWindow,
          Step({ Area::rail, -40 }) },
        { "rail bottom",
          { 191, 570 },
          false,
          PanelLayoutMode::mopselWindow,
          Step({ Area::rail, 40 }) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The strip points lie 119 from either side, as 990 - 871 = 119, so both bands are tested
        // at the same depth.
        EXPECT_EQ(DropHostView::edgeStep(c.p, size, c.arrange, c.layout), c.step);
    }
    // Where the top and bottom bands overlap, the top one wins.
    EXPECT_EQ(DropHostView::edgeStep({ 500, 100 }, QSize(400, 200), true, PanelLayoutMode::classic),
              Step({ Area::grid, -52 }));
}

} // namespace
} // namespace mopsel::test
