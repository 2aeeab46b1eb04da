// SPDX-License-Identifier: GPL-3.0-or-later
// Arrange mode's grid over a real store: how each new list is taken up, the metrics and insets,
// the insertion line, going back to the top, the auto-scroll hook and the state line; and the
// root view's arrange body.
#include <gtest/gtest.h>

#include <QPointer>
#include <QStackedWidget>

#include "ArrangeFixture.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/Lists/ItemCardDelegate.h"
#include "UI/Panel/Lists/ViewIdentityKey.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Panel/Session/PanelSession.h"
#include "UI/Panel/Window/PanelRootView.h"
#include "support/LogCapture.h"

namespace mopsel::test {
namespace {

using namespace Qt::StringLiterals;
using Outcome = ArrangeCollectionView::SyncOutcome;

using ArrangeViewTest = ArrangeFixture;

QStringList stateLines(const LogCapture &log)
{
    return log.messages(QtInfoMsg).filter(u"arrange state["_s);
}

TEST_F(ArrangeViewTest, RegistersItselfAndLaysOutTheComputedGrid)
{
    addTexts(3);
    ArrangeCollectionView &view = makeView({ 1500, 900 });
    EXPECT_EQ(m_registry.arrangeCollectionView(), &view);
    EXPECT_FALSE(view.cardModel().isNumbered());
    EXPECT_EQ(m_registry.arrangeCols(), 3);
    EXPECT_EQ(view.cellSide(), 351);
    EXPECT_EQ(view.cardDelegate().side(), 351);
    // A grid that fits stands centred: padding + 24 above, the padding below.
    EXPECT_EQ(view.sectionInsets(), QMarginsF(24, 274.5, 24, 250.5));
    EXPECT_EQ(view.cellFrame(0), QRectF(24, 274.5, 351, 351).toRect());
    EXPECT_EQ(view.cellFrame(2), QRectF(24 + 2 * 367, 274.5, 351, 351).toRect());
    EXPECT_FALSE(view.cellFrame(3));
}

TEST_F(ArrangeViewTest, AGridThatDoesNotFitKeeps200BelowItsLastRow)
{
    m_settings->setCompactCards(false);
    addTexts(20);
    ArrangeCollectionView &view = makeView({ 1500, 900 });
    EXPECT_EQ(m_registry.arrangeCols(), 6);
    EXPECT_EQ(view.sectionInsets(), QMarginsF(24, 24, 24, 200));
    EXPECT_NEAR(view.contentExtent(), 24 + 4 * view.cellSide() + 3 * 16 + 200, 1);
}

TEST_F(ArrangeViewTest, EachListIsARefreshAMoveOrAReload)
{
    addTexts(8);
    ArrangeCollectionView &view = makeView({ 900, 700 }, /*motionOn=*/true);
    // The glide is seen before it ends however slowly the machine runs: its clock stands still.
    view.setAnimationClock([] { return qint64(0); });
    m_settings->store().setValue(u"debugArrangeLog"_s, true);
    LogCapture log(lcUi());
    const QString key = ViewIdentityKey::of(store().search());
    const QList<ClipboardItem> items = store().search().filtered();

    view.sync(items, view.available(), key);
    EXPECT_EQ(view.lastOutcome(), Outcome::refresh);

    view.sync(items, QSizeF(700, 700), key);
    EXPECT_EQ(view.lastOutcome(), Outcome::relayout);

    // A selection change repaints the same cards in place.
    store().selection().setSelectedIDs({ items.at(1).id });
    view.sync(store().search().filtered(), view.available(), key);
    EXPECT_EQ(view.lastOutcome(), Outcome::refresh);

    // The store moves the card at 2 to before 6: one card glides there.
    session().setDraggingItemID(items.at(2).id);
    store().pins().moveDragged(session().draggedGroup(), 6);
    settle();
    EXPECT_EQ(view.lastOutcome(), Outcome::move);
    EXPECT_EQ(shownIds().at(5), items.at(2).id);
    EXPECT_TRUE(view.isAnimatingList());
    session().setDraggingItemID(std::nullopt);

    // Two cards moved at once, and a new card, each show the new list at once.
    QList<ClipboardItem> swapped = store().search().filtered();
    swapped.swapItemsAt(0, 1);
    swapped.swapItemsAt(2, 3);
    view.sync(swapped, view.available(), key);
    EXPECT_EQ(view.lastOutcome(), Outcome::reload);
    addUser(CapturedContent::text(u"a new card"_s));
    settle();
    EXPECT_EQ(view.lastOutcome(), Outcome::reload);
    EXPECT_EQ(view.cardModel().rowCount(), 9);

    const QStringList lines = stateLines(log);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines.at(0).startsWith(u"arrange state[refresh]: n=8 ids=["_s));
    EXPECT_TRUE(lines.at(1).startsWith(u"arrange state[refresh]"_s));
    EXPECT_TRUE(lines.at(3).startsWith(u"arrange state[reload]"_s)) << "a move says reload";
    EXPECT_TRUE(lines.at(2).contains(u" sel=["_s + QString::number(items.at(1).id.value) + u']'));
    EXPECT_TRUE(lines.at(2).contains(u" tab=history cvItems=8 cellSide="_s));
}

TEST_F(ArrangeViewTest, OnlyTheFirst150CardsAreShown)
{
    addTexts(160);
    ArrangeCollectionView &view = makeView({ 1200, 800 });
    EXPECT_EQ(view.cardModel().rowCount(), 150);
}

TEST_F(ArrangeViewTest, TheInsertionLineStandsBesideTheCardOfItsIndex)
{
    addTexts(4);
    ArrangeCollectionView &view = makeView({ 1500, 900 });
    const QRect first = view.cardRect(0);
    const QRect last = view.cardRect(3);
    const auto rectOf = [&](std::optional<int> index) {
        store().ui().setDropIndicatorIndex(index);
        return index ? view.insertionLineRect(*index) : QRect();
    };
    // 8 left of the first card, 8 right of the last; as high as the card less 36.
    EXPECT_EQ(rectOf(0),
              QRect(first.left() - 10, first.center().y() - (first.height() - 36) / 2, 4,
                    first.height() - 36));
    const QRect after = rectOf(4);
    EXPECT_EQ(after.left(), last.left() + last.width() + 6);
    EXPECT_EQ(view.insertionLineOpacity(4), 1);
    EXPECT_TRUE(rectOf(std::nullopt).isEmpty());
    EXPECT_EQ(view.insertionLineOpacity(4), 0) << "no index hides the line";
    EXPECT_TRUE(view.insertionLineRect(-1).isEmpty());
}

TEST_F(ArrangeViewTest, TheLineIs174BesideA210CardAndAtLeast24)
{
    m_settings->setCompactCards(false);
    addTexts(2);
    // Before a real width the cards keep their default side.
    ArrangeCollectionView &wide = makeView({ 1, 900 });
    EXPECT_EQ(wide.cellSide(), 210);
    EXPECT_EQ(wide.insertionLineRect(0).height(), 174);
    ArrangeCollectionView &narrow = makeView({ 100, 900 });
    EXPECT_EQ(narrow.cellSide(), 52);
    EXPECT_EQ(narrow.insertionLineRect(1).height(), 24);
}

TEST_F(ArrangeViewTest, ANewViewGoesBackToTheTopButTheFirstListStaysPut)
{
    m_settings->setCompactCards(false);
    addTexts(30);
    ArrangeCollectionView &view = makeView({ 900, 500 });
    EXPECT_EQ(view.scrollOffset(), 0);
    const DropGeometry::ScrollHook hook = m_registry.gridScrollBy();
    ASSERT_TRUE(hook);
    hook(52);
    hook(52);
    EXPECT_EQ(view.scrollOffset(), 104);
    EXPECT_EQ(m_registry.gridScrollY(), 104);

    // The same view taken up again keeps its place.
    view.sync(store().search().filtered(), view.available(), ViewIdentityKey::of(store().search()));
    EXPECT_EQ(view.scrollOffset(), 104);

    // Another sort: the same cards (here in another order) from the top.
    store().search().setSortOption(SortOption::oldestFirst);
    settle();
    EXPECT_EQ(view.scrollOffset(), 0);
    EXPECT_EQ(m_registry.gridScrollY(), 0);
}

TEST_F(ArrangeViewTest, TheHookStopsAtBothEnds)
{
    m_settings->setCompactCards(false);
    addTexts(30);
    ArrangeCollectionView &view = makeView({ 900, 500 });
    const DropGeometry::ScrollHook hook = m_registry.gridScrollBy();
    hook(-52);
    EXPECT_EQ(view.scrollOffset(), 0);
    for (int i = 0; i < 200; ++i)
        hook(52);
    EXPECT_EQ(view.scrollOffset(), qRound(view.maxScrollOffset()));
    EXPECT_GT(view.maxScrollOffset(), 0);

    // A grid shorter than its area does not move.
    ArrangeCollectionView &shortGrid = makeView({ 1500, 1400 });
    ASSERT_EQ(shortGrid.maxScrollOffset(), 0);
    m_registry.gridScrollBy()(52);
    EXPECT_EQ(shortGrid.scrollOffset(), 0);
}

TEST_F(ArrangeViewTest, TheStateLineNeedsItsDefaultAndNamesAtMost12Cells)
{
    addTexts(30);
    {
        LogCapture log(lcUi());
        ArrangeCollectionView &view = makeView({ 1500, 900 });
        view.sync(store().search().filtered(), view.available(),
                  ViewIdentityKey::of(store().search()));
        EXPECT_TRUE(stateLines(log).isEmpty());
    }
    m_settings->store().setValue(u"debugArrangeLog"_s, true);
    LogCapture log(lcUi());
    ArrangeCollectionView &view = makeView({ 1500, 900 });
    view.logState(u"refresh"_s);
    const QStringList lines = stateLines(log);
    ASSERT_FALSE(lines.isEmpty());
    const QString line = lines.last();
    const qsizetype open = line.indexOf(u"cells=["_s) + 7;
    const QString cells = line.mid(open, line.indexOf(u']', open) - open);
    EXPECT_EQ(cells.split(u';').size(), 12);
    EXPECT_TRUE(line.contains(u"n=30 "_s));
    EXPECT_TRUE(line.endsWith(u" scrollY=0"_s));
}

} // namespace
} // namespace mopsel::test

namespace mopsel::test {
namespace {

// The root view's arrange body: the grid exists only while arrange mode is on, and the empty
// state stands over it when the view has no cards.
TEST_F(ArrangeViewTest, TheRootViewMakesTheGridForArrangeModeAndDropsItAfter)
{
    addTexts(3);
    PanelRootView::Parts parts;
    int made = 0;
    parts.arrangeGrid = [&](QWidget *parent, PanelSession &session) -> QWidget * {
        ++made;
        return new ArrangeCollectionView(session,
                                         CardListView::Services { .settings = m_settings.get(),
                                                                  .motion = &m_motion,
                                                                  .dropGeometry = &m_registry,
                                                                  .loaders = {},
                                                                  .linkGeneration = {} },
                                         &m_settings->store(), parent);
    };
    PanelRootView root(session(), *m_settings, &m_motion, parts);
    root.resize(1200, 800);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    EXPECT_FALSE(root.arrangeGrid());
    EXPECT_EQ(made, 0);

    store().ui().setArrangeMode(true);
    ASSERT_TRUE(root.arrangeGrid());
    EXPECT_EQ(root.body(), PanelRootView::Body::arrange);
    EXPECT_TRUE(root.arrangeGrid()->isVisible());
    EXPECT_FALSE(root.arrangeEmptyState()->isVisible());
    EXPECT_EQ(m_registry.arrangeCollectionView(), root.arrangeGrid());
    // The grid takes the body's whole width.
    EXPECT_EQ(root.arrangeGrid()->width(), root.bodies()->width());

    store().search().setViewMode(ViewMode::pinboard());
    EXPECT_TRUE(root.arrangeEmptyState()->isVisible());

    QPointer<QWidget> grid = root.arrangeGrid();
    store().ui().setArrangeMode(false);
    EXPECT_FALSE(root.arrangeGrid());
    EXPECT_FALSE(root.arrangeEmptyState()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return grid.isNull(); }, 2000));
    EXPECT_FALSE(m_registry.arrangeCollectionView());

    store().ui().setArrangeMode(true);
    EXPECT_EQ(made, 2) << "a new grid for each time the mode turns on";
}

} // namespace
} // namespace mopsel::test
