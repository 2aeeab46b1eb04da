// SPDX-License-Identifier: GPL-3.0-or-later
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>

#include "CardGridFixture.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SelectionModel.h"
#include "UI/Panel/Lists/ItemCardDelegate.h"
#include "UI/Panel/Lists/ViewIdentityKey.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Shared/DynamicColors.h"

namespace mopsel::test {
namespace {

using CardGridTest = CardGridFixture;

// Checks the key that names a view, then drives the card grid through the store and its own scroll
// calls and reads back geometry, offsets, row looks, painted pixels and menu entries. Cards added
// before makeGrid are there from the start; later ones reach the grid once settle has run. The
// expected numbers rest on one layout: three columns of 250 pixel cards at a pitch of 262, in a
// viewport 528 high. With motion on, offsets and looks are reached over time, so tests wait for
// them or move a clock by hand.
TEST(ViewIdentityKeyOf, JoinsScopeTypeAndSort)
{
    struct Case
    {
        const char *name;
        ViewMode mode;
        std::optional<ItemType> type;
        SortOption sort;
        QString key;
    };
    // The key has three parts joined by bars. A missing type filter is written as all, and a
    // category goes by its number, so categories 3 and 12 get different keys.
    const Case cases[] = {
        { "history", ViewMode::history(), std::nullopt, SortOption::defaultOrder,
          QStringLiteral("history|all|defaultOrder") },
        { "pinboard", ViewMode::pinboard(), ItemType::text, SortOption::newestFirst,
          QStringLiteral("pinboard|text|newestFirst") },
        { "category", ViewMode::category(CategoryId { 12 }), ItemType::image,
          SortOption::newestFirst, QStringLiteral("cat-12|image|newestFirst") },
        { "rich text by name", ViewMode::history(), ItemType::rtf, SortOption::byName,
          QStringLiteral("history|rtf|byName") },
        { "links oldest first", ViewMode::history(), ItemType::url, SortOption::oldestFirst,
          QStringLiteral("history|url|oldestFirst") },
        { "files", ViewMode::category(CategoryId { 3 }), ItemType::file,
          SortOption::defaultOrder, QStringLiteral("cat-3|file|defaultOrder") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ViewIdentityKey::of(c.mode, c.type, c.sort), c.key);
    }
}

TEST_F(CardGridTest, ScrollsTheCursorCardIntoViewOverSevenCards)
{
    addTexts(7);
    CardGrid &grid = makeGrid();
    ASSERT_EQ(grid.cardModel().rowCount(), 7);
    // Seven cards in three columns take three rows: 3 * 262 + 4 = 790, which is 8 above the first
    // row, three cards, two gaps of 12 and 8 below. With 528 visible, the largest offset is 790 -
    // 528 = 262.
    EXPECT_EQ(grid.contentExtent(), 790);
    EXPECT_EQ(grid.maxScrollOffset(), 262);
    EXPECT_EQ(grid.cardRect(0), QRect(12, 8, 250, 250));
    // Card 4 is in the second row and the second column, one pitch on from card 0 both ways.
    EXPECT_EQ(grid.cardRect(4), QRect(12 + 262, 8 + 262, 250, 250));

    struct Step
    {
        const char *name;
        int position;
        qreal offset;
    };
    // Each step starts at the offset the last one left, so their order matters. Card 6 spans 532
    // to 782 and needs the view from 262 to 790; card 3 spans 270 to 520, already inside that
    // view, so the last step must not move it.
    const Step steps[] = {
        { "seventh card from the top", 6, 262 },
        { "first card from the bottom", 0, 0 },
        { "seventh again", 6, 262 },
        { "fourth card, wholly visible at 262", 3, 262 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        store().selection().setSelectedIDs({ idAt(step.position) });
        EXPECT_EQ(grid.scrollOffset(), step.offset);
        EXPECT_EQ(grid.scrollMetrics().y, step.offset);
        EXPECT_EQ(m_registry.gridScrollY(), step.offset);
    }
}

TEST_F(CardGridTest, NeverScrollsForACursorPastTheCapOrAnEmptyList)
{
    CardGrid &grid = makeGrid();
    // The list is empty, so the id belongs to no row and the offset has to stay where it is.
    grid.scrollToSelection(ItemId { 42 }, false);
    EXPECT_EQ(grid.scrollOffset(), 0);

    addTexts(160);
    settle();
    EXPECT_EQ(grid.cardModel().rowCount(), CardListModel::itemCap);
    // The extent counts the 150 cards shown and not the 160 items: 50 rows give 13104.
    EXPECT_EQ(grid.contentExtent(), 50 * 262 + 4);
    // Position 155 is in the store's list but has no card, which leaves nothing to scroll to.
    store().selection().setSelectedIDs({ idAt(155) });
    EXPECT_EQ(grid.scrollOffset(), 0);
    // The last card shown does scroll: its row ends at the largest offset.
    store().selection().setSelectedIDs({ idAt(149) });
    EXPECT_EQ(grid.scrollOffset(), grid.maxScrollOffset());
    // The scroll tick brings the cursor back without animation.
    grid.scrollToOffset(0, CardListView::ScrollAnimation::none);
    // The selection is still card 149, so no change of selection can bring it back into view; the
    // tick asks for the scroll again.
    store().selection().bumpScrollToSelectionTick();
    EXPECT_EQ(grid.scrollOffset(), grid.maxScrollOffset());
}

TEST_F(CardGridTest, AChangeOfViewReturnsToTheTopAtOnceAndTypingDoesNot)
{
    addTexts(12);
    CardGrid &grid = makeGrid(true);
    grid.scrollToOffset(300, CardListView::ScrollAnimation::none);
    ASSERT_EQ(grid.scrollOffset(), 300);
    EXPECT_TRUE(grid.hasUserScrolled());
    // Twelve cards make four rows, 1052 high, so the largest offset is 524 and 300 / 524 is about
    // 0.57.
    EXPECT_GT(grid.scrollProgress().fraction(), 0.5);
    grid.scrollProgress().setDimDelay(std::chrono::milliseconds(1));
    // The shorter delay is set first and a scroll of one pixel follows, so that the indicator
    // comes to rest under the new delay.
    grid.scrollToOffset(301, CardListView::ScrollAnimation::none);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.scrollProgress().isDimmed(); }, 2000));

    // Typing a search keeps the place, the edge fade and the indicator.
    store().search().setSearchText(QStringLiteral("card"));
    settle();
    // All twelve cards still match, and the search text is no part of the identity key, so the
    // grid sees the same view as before.
    EXPECT_EQ(grid.cardModel().rowCount(), 12);
    EXPECT_EQ(grid.scrollOffset(), 301);
    EXPECT_TRUE(grid.hasUserScrolled());
    EXPECT_TRUE(grid.scrollProgress().isDimmed());

    struct Change
    {
        const char *name;
        std::function<void()> apply;
    };
    const Change changes[] = {
        { "sort", [&] { store().search().setSortOption(SortOption::oldestFirst); } },
        { "type filter", [&] { store().search().setTypeFilter(ItemType::text); } },
        { "tab", [&] {
             // The search text stays in place through the first two changes. It is cleared
             // together with the switch of tab, so both reach the grid in one settle.
             store().search().setSearchText({});
             store().search().setViewMode(ViewMode::pinboard());
         } },
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        // Going back to the same view undoes the change before. The settle has to come ahead of
        // the scroll: undoing a change is itself a change of view and would send the offset back
        // to 0.
        store().search().setViewMode(ViewMode::history());
        store().search().setTypeFilter(std::nullopt);
        store().search().setSortOption(SortOption::defaultOrder);
        settle();
        grid.scrollToOffset(300, CardListView::ScrollAnimation::none);
        ASSERT_TRUE(grid.hasUserScrolled());
        change.apply();
        settle();
        // The grid has taken in the new key. Although motion is on, the return is a jump: no
        // scroll runs, no card slides or fades, and the progress starts afresh as if the user had
        // not scrolled.
        EXPECT_EQ(grid.lastIdentityKey(), grid.identityKey());
        EXPECT_EQ(grid.scrollOffset(), 0);
        EXPECT_FALSE(grid.isScrollAnimating());
        EXPECT_FALSE(grid.isAnimatingList());
        EXPECT_FALSE(grid.hasUserScrolled());
        EXPECT_EQ(grid.scrollProgress().fraction(), 0);
        EXPECT_FALSE(grid.scrollProgress().isDimmed());
        EXPECT_EQ(grid.rowLook(0).opacity, 1);
    }
}

TEST_F(CardGridTest, NumbersTheFirstNineCardsAndKeeps250PixelCardsWithoutCompactCards)
{
    m_settings->setCompactCards(false);
    addTexts(12);
    CardGrid &grid = makeGrid();
    for (int row = 0; row < 12; ++row) {
        SCOPED_TRACE(row);
        const QVariant number = grid.cardModel().index(row).data(CardListModel::QuickPasteIndexRole);
        // Rows 0 to 8 carry the numbers 1 to 9; from row 9 on the role gives an invalid QVariant,
        // not 0.
        EXPECT_EQ(number.isValid(), row < 9);
        if (row < 9) {
            EXPECT_EQ(number.toInt(), row + 1);
        }
        EXPECT_EQ(grid.cardRect(row).size(), QSize(250, 250));
    }
    EXPECT_EQ(grid.cardDelegate().side(), 250);
}

TEST_F(CardGridTest, LightsTheInsertionLineOfTheDropIndex)
{
    addTexts(160);
    CardGrid &grid = makeGrid();
    const QRect first = grid.cardRect(0);
    // Index 150 has no card to stand before, though the list goes on, so its line is placed 4
    // pixels after this one.
    const QRect last = grid.cardRect(149);
    struct Case
    {
        const char *name;
        int index;
        QRect line;
    };
    // The line is 4 wide in the middle of the 12 pixel gap: card 4 starts at 274, so its line
    // starts at 266. It is 214 high and shares the card's middle. QRect::center rounds down here:
    // card 0 covers 8 to 257 and gives 132, and 132 + 1 - 107 = 26 leaves 18 pixels free above and
    // below.
    const Case cases[] = {
        { "before the first card", 0,
          QRect(first.left() - 8, first.center().y() + 1 - 107, 4, 214) },
        { "before the fifth card", 4,
          QRect(grid.cardRect(4).left() - 8, grid.cardRect(4).center().y() + 1 - 107, 4, 214) },
        { "150 of a longer list: after the last card shown", 150,
          QRect(last.right() + 1 + 4, last.center().y() + 1 - 107, 4, 214) },
        { "past the cards shown", 151, QRect() },
        { "none", -1, QRect() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(grid.insertionLineRect(c.index), c.line);
    }

    // Painted over the viewport, at once with motion off, in gold.
    store().ui().setDropIndicatorIndex(0);
    EXPECT_EQ(grid.insertionLineOpacity(0), 1);
    QImage image(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // On a transparent ground, a colour near gold at the centre of the line has to come from what
    // the viewport painted.
    image.fill(Qt::transparent);
    grid.viewport()->render(&image);
    const QColor gold = DynamicColors::mopselGold().resolved(DynamicColors::appearanceOf(grid));
    const QColor painted = image.pixelColor(grid.insertionLineRect(0).center());
    // The three channel differences are added up, so a small shift from blending or rounding
    // passes while another colour does not.
    EXPECT_LT(std::abs(painted.red() - gold.red()) + std::abs(painted.green() - gold.green())
                  + std::abs(painted.blue() - gold.blue()),
              30);
    store().ui().setDropIndicatorIndex(std::nullopt);
    EXPECT_EQ(grid.insertionLineOpacity(0), 0);
}

TEST_F(CardGridTest, AutoScrollStepsAddUpFromTheTargetAndStopAtBothEnds)
{
    addTexts(30);
    CardGrid &grid = makeGrid(true);
    ASSERT_TRUE(m_registry.gridScrollBy());
    const qreal largest = grid.maxScrollOffset();
    // Thirty cards fill ten rows, 2624 high; less the 528 visible this gives 2096.
    ASSERT_EQ(largest, 10 * 262 + 4 - 528);
    grid.scrollToOffset(100, CardListView::ScrollAnimation::none);
    ASSERT_EQ(m_registry.gridScrollY(), 100);
    session().setDraggingItemID(idAt(0));

    // The hook is copied out of the registry, so it can still be called at the end, after the grid
    // is destroyed.
    const auto step = m_registry.gridScrollBy();
    // Faster than their 0.08 s animations: each heads on from the last target, never below 0.
    for (const qreal target : { 60.0, 20.0, 0.0 }) {
        step(-40);
        // From 100 the targets go to 60, 20 and then 20 - 40, held at 0. Counting from the offset
        // on screen would lose ground, since the animation has hardly moved it when the next step
        // comes.
        EXPECT_EQ(grid.autoScrollTarget(), target);
        EXPECT_TRUE(grid.isScrollAnimating());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.scrollOffset() == 0; }, 2000));

    // The next drag, held at the bottom: the targets stop at the largest offset, so the first
    // step back up moves at once.
    session().setDraggingItemID(std::nullopt);
    // The target is let go at the first evaluation after the drag has ended, which the new drop
    // index sets off.
    store().ui().setDropIndicatorIndex(2);
    EXPECT_FALSE(grid.autoScrollTarget());
    session().setDraggingItemID(idAt(0));
    grid.scrollToOffset(largest - 50, CardListView::ScrollAnimation::none);
    for (const qreal target : { largest - 10, largest, largest, largest }) {
        step(40);
        EXPECT_EQ(grid.autoScrollTarget(), target);
        store().ui().setDropIndicatorIndex(int(target)); // evaluations during the drag keep it
    }
    step(-40);
    // From 2096 a step back gives 2056. Had the four steps run on past the end, they would have
    // reached 2206, and this one would still be beyond the largest offset and move nothing.
    EXPECT_EQ(grid.autoScrollTarget(), largest - 40);

    // The drag ends: the next drag starts from the offset published.
    session().setDraggingItemID(std::nullopt);
    store().ui().setDropIndicatorIndex(std::nullopt);
    EXPECT_FALSE(grid.autoScrollTarget());

    // Motion off: every step jumps.
    m_settings->setInterfaceAnimations(false);
    grid.scrollToOffset(100, CardListView::ScrollAnimation::none);
    // With no target left from a drag, the step counts from the offset itself: 100 - 40 = 60.
    step(-40);
    EXPECT_FALSE(grid.isScrollAnimating());
    EXPECT_EQ(grid.scrollOffset(), 60);

    // A hook left behind by a grid that is gone does nothing.
    m_grid.reset();
    step(40);
}

// An insertion, a removal and a scroll past the top, with motion on or off.
class CardGridAnimationTest : public CardGridFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(CardGridAnimationTest, AnimatesListChangesAndFadesEdgesOnlyWithMotionOn)
{
    const bool motionOn = GetParam();
    addTexts(8);
    CardGrid &grid = makeGrid(motionOn);
    // The list's motions run on a clock the test moves on, so that a slow machine cannot end one
    // before it is looked at.
    const auto clock = std::make_shared<qint64>(0);
    // The grid belongs to the fixture and outlives the locals of this test, so the lambda holds
    // its own share of the counter.
    grid.setAnimationClock([clock] { return *clock; });
    // The id is taken before the insertion: the new card takes row 0 and pushes this one to row 1,
    // so its row is looked up again below.
    const ItemId first = idAt(0);
    addUser(CapturedContent::text(QStringLiteral("new card")));
    settle();
    ASSERT_EQ(grid.cardModel().rowCount(), 9);
    EXPECT_EQ(grid.isAnimatingList(), motionOn);
    const CardListView::RowLook inserted = grid.rowLook(0);
    const CardListView::RowLook moved = grid.rowLook(*grid.cardModel().rowOf(first));
    if (motionOn) {
        // The new card grows from 0.92 while fading in; the one it pushed along slides.
        EXPECT_LT(inserted.scale, 1);
        EXPECT_GE(inserted.scale, CardListView::insertedScale);
        EXPECT_LT(inserted.opacity, 1);
        // The pushed card goes from the first column to the second, so it starts to the left of
        // its new place.
        EXPECT_LT(moved.offset.x(), 0);
        *clock += 10'000;
        // Moving the clock does not end the motion by itself; the event loop has to run for the
        // grid to notice the new time.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !grid.isAnimatingList(); }, 3000));
    } else {
        EXPECT_EQ(inserted.scale, 1);
        EXPECT_EQ(inserted.opacity, 1);
        EXPECT_TRUE(moved.offset.isNull());
    }
    EXPECT_EQ(grid.rowLook(0).opacity, 1);

    // A removal leaves a fading ghost only with motion on.
    store().deletion().deleteItems({ *liveItem(first) });
    settle();
    ASSERT_EQ(grid.cardModel().rowCount(), 8);
    EXPECT_EQ(grid.isAnimatingList(), motionOn);
    *clock += 10'000;
    // With motion off nothing is running and this returns at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid.isAnimatingList(); }, 3000));

    // Once scrolled, the partly visible third row fades toward 0.6 with motion on.
    grid.scrollToOffset(100, CardListView::ScrollAnimation::none);
    EXPECT_TRUE(grid.hasUserScrolled());
    // Row 6 is a card of the third row, from 532 to 782. At offset 100 the view ends at 628, so 96
    // of its 250 pixels show. Row 3, from 270 to 520, is wholly in view and keeps its full
    // opacity.
    const qreal opacity = grid.rowLook(6).opacity;
    if (motionOn) {
        EXPECT_LT(opacity, 1);
        EXPECT_GE(opacity, CardListView::edgeFadeOpacity);
    } else {
        EXPECT_EQ(opacity, 1);
    }
    EXPECT_EQ(grid.rowLook(3).opacity, 1);
}

INSTANTIATE_TEST_SUITE_P(Motion, CardGridAnimationTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("On") : std::string("Off");
                         });

TEST_F(CardGridTest, ScrollsToTheSelectionWithAnAnimationOnlyWithMotionOn)
{
    addTexts(7);
    CardGrid &grid = makeGrid(true);
    store().selection().setSelectedIDs({ idAt(6) });
    EXPECT_TRUE(grid.isScrollAnimating());
    // The metrics already give the place the scroll is heading for, while scrollOffset follows the
    // animation and has to be waited for.
    EXPECT_EQ(grid.scrollMetrics().y, 262);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.scrollOffset() == 262; }, 2000));
    // The page indicator follows: all the way down, two rows of three visible.
    EXPECT_EQ(grid.scrollProgress().fraction(), 1);
    EXPECT_NEAR(grid.scrollProgress().visibleRatio(), 528.0 / 790, 1e-9);
}

// A secondary click on a card opens the menu of that card, from its view state at that moment;
// a click between cards opens none.
TEST_F(CardGridTest, ASecondaryClickOnACardOpensItsMenu)
{
    addUser(CapturedContent::text(QStringLiteral("plain")));
    // The newest item comes first, so this one is row 0 and the plain one is row 1.
    addUser(CapturedContent::text(QStringLiteral("漢語")));
    CardGrid &grid = makeGrid();
    settle();
    QList<ClipboardItem> pasted;
    std::function<QString(const QString &)> transform;
    grid.setMenuHooks({ .paste =
                            [&](const QList<ClipboardItem> &items, bool,
                                const std::function<QString(const QString &)> &given) {
                                pasted = items;
                                transform = given;
                            },
                        .closed = {},
                        .sharing = nullptr });
    // The card's loader found the ideographs.
    const ClipboardItem chinese
        = grid.cardModel().index(0, 0).data(CardListModel::ItemRole).value<ClipboardItem>();
    // The flag is set by hand in place of a loader's result, and before the click, because the
    // menu is built from this state.
    grid.cardModel().states().ensure(chinese.id).containsChinese = true;

    const QPoint inCard = grid.cardRect(0).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, inCard, grid.viewport()->mapToGlobal(inCard));
    // sendEvent delivers the event before it returns, so the menu can be looked up straight away.
    QApplication::sendEvent(grid.viewport(), &click);
    QMenu *menu = grid.findChild<QMenu *>(QStringLiteral("cardMenu"));
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction *action : menu->actions())
        titles.append(action->text());
    EXPECT_EQ(titles.mid(0, 4),
              (QStringList {
                  QStringLiteral("Paste\tReturn"), QStringLiteral("Paste as Traditional Chinese"),
                  QStringLiteral("Paste as Simplified Chinese"), QStringLiteral("Copy\tCtrl+C") }));
    // Entry 2 is the simplified one. The hook receives the item and a conversion rather than
    // converted text, so the test applies the conversion itself.
    menu->actions().at(2)->trigger();
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_EQ(pasted.at(0).id, chinese.id);
    ASSERT_TRUE(transform);
    EXPECT_EQ(transform(QStringLiteral("漢語")), QStringLiteral("汉语"));
    menu->close();
    // The closed menu goes away through a deferred delete. Handling that now keeps the last check
    // from finding the old menu.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The second card has no ideograph: no Chinese entries.
    EXPECT_EQ(MenuModel::ids(grid.menuEntries(1)).mid(0, 2),
              (QStringList { QStringLiteral("paste"), QStringLiteral("copy") }));
    // Card 0 ends at pixel 261 and the next starts at 274, so 265 lies in the gap.
    const QPoint between(grid.cardRect(0).right() + 4, grid.cardRect(0).center().y());
    QContextMenuEvent outside(QContextMenuEvent::Mouse, between,
                              grid.viewport()->mapToGlobal(between));
    QApplication::sendEvent(grid.viewport(), &outside);
    EXPECT_FALSE(grid.findChild<QMenu *>(QStringLiteral("cardMenu")));
}

} // namespace
} // namespace mopsel::test
