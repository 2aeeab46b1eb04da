// SPDX-License-Identifier: GPL-3.0-or-later
// The panel's drop host over a real store, with real pills and a real card grid inside it: drag
// events sent to it as Qt delivers them, per kind of drag, the edge auto-scroll with its pace and
// resting timer, and its log lines.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QUrl>

#include "ArrangeFixture.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Panel/DragDrop/DropHostView.h"
#include "UI/Panel/Lists/CardGrid.h"
#include "UI/Panel/Session/CardListModel.h"
#include "UI/Panel/Tabs/TabPillView.h"
#include "support/LogCapture.h"

namespace mopsel::test {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Tab key under which a category's pill is registered. Taking it from ViewMode gives the same
// string the host reports in targetedTabKey(), so the tests can compare the two directly.
QString keyOf(const Category &category)
{
    return ViewMode::category(category.id).key();
}

// Builds a drop host with four pills and a card grid, then plays drag events into it synchronously
// through sendEvent, so each answer can be read as soon as the call returns. The kind of drag
// comes from the ids set on the session, not from the mime data. The host, the pills and the grid
// share one geometry registry, through which the host finds its targets and scrollers. SetUp only
// fills the store; a test calls makeHost() before it sends anything. Time is the fake m_now unless
// a test replaces the clock.
class DropHostTest : public ArrangeFixture
{
protected:
    // The base goes first because the settings and the store used here come from it.
    void SetUp() override
    {
        ArrangeFixture::SetUp();
        m_settings->setInterfaceAnimations(false);
        // Work is created before Home, and the reorder test starts from that order.
        m_work = store().boards().createCategory(u"Work"_s).value();
        m_home = store().boards().createCategory(u"Home"_s).value();
        // Six cards give rows 0 to 5. The rows used by the tests and the "cards=6" parts of the
        // expected log lines depend on this number.
        addTexts(6);
    }
    void TearDown() override
    {
        // The host holds plain pointers to the fixture's settings, motion and registry, so it has
        // to go before the base takes its own parts down. The pills and the grid are its children
        // and are deleted with it.
        m_host.reset();
        ArrangeFixture::TearDown();
    }

    // Lays out the pills at y 10 to 39, each 100 wide with gaps of 10, and the grid from y 60
    // down. The positions tests use, such as (700,20) beside the pills, rely on this layout. The
    // ASSERT at the end returns from this helper only, so a failed exposure is recorded but the
    // calling test goes on.
    void makeHost()
    {
        m_host = std::make_unique<DropHostView>(
            session(),
            DropHostView::Services {
                .settings = m_settings.get(), .motion = &m_motion, .dropGeometry = &m_registry });
        // Reads m_now at each call, so a test moves the host's time just by adding to the member.
        m_host->setClock([this] { return m_now; });
        m_host->resize(800, 700);
        // History is the one pill that does not accept items. Pinboard accepts them without
        // belonging to a category, hence the nullopt with true.
        pill(u"History"_s, u"history"_s, std::nullopt, false, 10);
        pill(u"Pinboard"_s, u"pinboard"_s, std::nullopt, true, 120);
        pill(u"Work"_s, keyOf(m_work), m_work.id, true, 230);
        pill(u"Home"_s, keyOf(m_home), m_home.id, true, 340);
        // The host is the parent and owns the grid; m_grid is a plain pointer that is valid only
        // while m_host lives.
        m_grid = new CardGrid(session(),
                              CardListView::Services { .settings = m_settings.get(),
                                                       .motion = &m_motion,
                                                       .dropGeometry = &m_registry,
                                                       .loaders = {},
                                                       .linkGeneration = {} },
                              m_host.get());
        m_grid->setGeometry(0, 60, 798, CardGrid::gridHeight);
        m_host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_host.get()));
    }

    // Creates one pill as a child of the host. The key serves both as the pill's tab key and as
    // its name in m_pills, so each key may be used for one pill only.
    void pill(const QString &title, const QString &key, std::optional<CategoryId> category,
              bool accepts, int x)
    {
        auto *view = new TabPillView(
            session(),
            { .settings = m_settings.get(), .motion = &m_motion, .dropGeometry = &m_registry },
            { .title = title, .tabKey = key, .categoryID = category, .acceptsItems = accepts },
            m_host.get());
        view->setGeometry(x, 10, 100, 30);
        m_pills.insert(key, view);
    }

    // The geometry is relative to the parent, which is the host, so it needs no mapping. The key
    // must be one that makeHost() registered: an unknown one yields a null pointer that is then
    // dereferenced.
    QPoint pillCentre(const QString &key) const { return m_pills.value(key)->geometry().center(); }
    // The middle of the card at `row` in the host.
    QPoint cardCentre(int row) const
    {
        // The card's rectangle is relative to the viewport, so two offsets are added: the grid's
        // place in the host and the viewport's place in the grid.
        return m_grid->cardRect(row).center() + m_grid->geometry().topLeft()
            + m_grid->viewport()->geometry().topLeft();
    }

    // Puts the session into the state of dragging the store's own cards. Rows index the list as
    // currently filtered and sorted, so call this after changing the view if the new rows are
    // meant, and before if the new list is empty. At least one row is needed, since the first one
    // becomes the lead card.
    void dragOwn(QList<int> rows)
    {
        const QList<ClipboardItem> items = store().search().filtered();
        QList<ItemId> ids;
        for (const int row : rows)
            ids.append(items.at(row).id);
        session().setDraggingItemID(ids.front());
        session().setDraggingItemIDs(ids);
    }

    // One drag event of `type` at `p`; answers whether it was accepted and with what.
    std::pair<bool, Qt::DropAction> send(QEvent::Type type, QPoint p, const QMimeData &mime,
                                         Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction)
    {
        // Qt hands moves and drops only to the widget a drag entered.
        if (type != QEvent::DragEnter && !m_entered)
            send(QEvent::DragEnter, p, mime, actions);
        // A drop ends the drag, so the next event sent has to enter the host again. This comes
        // after the implied enter above, which would otherwise set the flag back to true.
        if (type == QEvent::Drop)
            m_entered = false;
        if (type == QEvent::DragEnter) {
            m_entered = true;
            // Drag events start out ignored, so an accepted one shows that the host really took
            // it.
            QDragEnterEvent event(p, actions, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_host.get(), &event);
            return { event.isAccepted(), event.dropAction() };
        }
        if (type == QEvent::DragMove) {
            QDragMoveEvent event(p, actions, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(m_host.get(), &event);
            return { event.isAccepted(), event.dropAction() };
        }
        // Anything that is neither an enter nor a move ends up here as a drop. Leaving has no
        // answer to return and goes through leave() instead.
        QDropEvent event(QPointF(p), actions, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_host.get(), &event);
        return { event.isAccepted(), event.dropAction() };
    }

    // Clears m_entered as well, so that the next send() begins a new drag with its own enter
    // event.
    void leave()
    {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(m_host.get(), &event);
        m_entered = false;
    }

    // Ids in the order of the list shown at this moment. It follows the view, search and sort in
    // force, so it is the history only while those are at their defaults.
    QList<ItemId> historyIds()
    {
        QList<ItemId> ids;
        for (const ClipboardItem &item : store().search().filtered())
            ids.append(item.id);
        return ids;
    }

    Category m_work;
    Category m_home;
    // Fake time for the auto-scroll pace. It stands still until a test adds to it, so two events
    // sent in a row happen at the same instant for the host.
    AutoScrollThrottle::Clock::time_point m_now { 100s };
    std::unique_ptr<DropHostView> m_host;
    // Pills by tab key; the host owns them.
    QHash<QString, TabPillView *> m_pills;
    CardGrid *m_grid = nullptr;
    // Left empty on purpose of the tests' design: an own drag is recognised by the session's ids,
    // so no data has to be filled in.
    QMimeData m_ownMime;
    // True between an enter and the drop or leave that ends it; send() uses it to supply a missing
    // enter.
    bool m_entered = false;
};

// Each case sets up a kind of drag, moves it over one place and checks the answer, the lit pill
// and the insertion mark. The same empty mime data serves for outside content and for own cards,
// so only the session's state tells them apart.
TEST_F(DropHostTest, HoverAnswersPerKindOfDrag)
{
    makeHost();
    PanelUIState &ui = store().ui();
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        // A function rather than a point, so the position is worked out after arrange() has run.
        std::function<QPoint()> at;
        Qt::DropAction action;
        // The tab key expected to be lit; none means that no pill may light up even though the
        // move is accepted.
        std::optional<QString> lit;
        bool indicator;
    };
    // For the point 3 outside Work: the pill spans x 230 to 329, so topRight() plus 3 is x 332.
    // That lies in the gap before Home at 340, nearer to Work, and Work is the one to light.
    // History answers with a move like the others but stays unlit, since it takes no items.
    const Case cases[] = {
        { "outside content over the grid", [] {}, [&] { return cardCentre(1); }, Qt::CopyAction,
          std::nullopt, false },
        { "outside content over a pill", [] {}, [&] { return pillCentre(u"pinboard"_s); },
          Qt::CopyAction, std::nullopt, false },
        { "own card over the Pinboard pill", [&] { dragOwn({ 0 }); },
          [&] { return pillCentre(u"pinboard"_s); }, Qt::MoveAction, u"pinboard"_s, false },
        { "own card over a category pill, 3 outside it", [&] { dragOwn({ 0 }); },
          [&] { return m_pills.value(keyOf(m_work))->geometry().topRight() + QPoint(3, 0); },
          Qt::MoveAction, keyOf(m_work), false },
        { "own card over the History pill", [&] { dragOwn({ 0 }); },
          [&] { return pillCentre(u"history"_s); }, Qt::MoveAction, std::nullopt, false },
        { "own card over the grid", [&] { dragOwn({ 0 }); }, [&] { return cardCentre(4); },
          Qt::MoveAction, std::nullopt, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's own drag. The outside cases arrange nothing and would
        // otherwise be treated as own cards.
        session().setDraggingItemID(std::nullopt);
        session().setDraggingItemIDs({});
        c.arrange();
        const auto [accepted, action] = send(QEvent::DragMove, c.at(), m_ownMime);
        EXPECT_TRUE(accepted);
        EXPECT_EQ(action, c.action);
        EXPECT_EQ(ui.targetedTabKey(), c.lit);
        EXPECT_EQ(ui.dropIndicatorIndex().has_value(), c.indicator);
        // Leaving has to take back both marks, whichever of them the case had set.
        leave();
        EXPECT_FALSE(ui.targetedTabKey());
        EXPECT_FALSE(ui.dropIndicatorIndex());
    }
    // Right of a card's centre means after it: 60 to the right on row 4 gives index 5. Left of the
    // centre would give the card's own row, as the move onto row 1 in a later test shows.
    dragOwn({ 0 });
    send(QEvent::DragMove, cardCentre(4) + QPoint(60, 0), m_ownMime);
    EXPECT_EQ(ui.dropIndicatorIndex(), 5);
    EXPECT_TRUE(ui.dropTargetingSeen());
}

// A dragged category is moved in the store during hovering, without waiting for a drop. The pills
// stay where makeHost() put them, so their centres remain usable after the order has changed.
TEST_F(DropHostTest, ACategoryPillReordersTheCategoriesWhileItMoves)
{
    makeHost();
    // Reads the store afresh at each call, so the result shows what the last event changed.
    const auto order = [&] {
        QList<CategoryId> ids;
        for (const Category &category : store().boards().categories())
            ids.append(category.id);
        return ids;
    };
    ASSERT_EQ(order(), (QList<CategoryId> { m_work.id, m_home.id }));
    session().setDraggingCategoryID(m_work.id);
    // Pinboard is no category and cannot change places, yet the drag is answered as a move there;
    // the order check below shows that nothing shifted.
    EXPECT_EQ(send(QEvent::DragMove, pillCentre(u"pinboard"_s), m_ownMime).second, Qt::MoveAction);
    send(QEvent::DragMove, pillCentre(keyOf(m_work)), m_ownMime);
    EXPECT_EQ(order(), (QList<CategoryId> { m_work.id, m_home.id })) << "over itself or Pinboard";
    // Work over Home takes Home's place, turning Work, Home into Home, Work.
    send(QEvent::DragMove, pillCentre(keyOf(m_home)), m_ownMime);
    EXPECT_EQ(order(), (QList<CategoryId> { m_home.id, m_work.id }));
    // Lighting a pill is for cards about to be dropped on it; a moving category lights none.
    EXPECT_FALSE(store().ui().targetedTabKey());
    // Released anywhere: taken, and the drag is over.
    EXPECT_TRUE(send(QEvent::Drop, cardCentre(0), m_ownMime).first);
    EXPECT_FALSE(session().draggingCategoryID());
}

// One drop per kind of target: the Pinboard pins, a category pill files, and the list moves. Ids
// are noted beforehand because rows may stand for other cards after each drop.
TEST_F(DropHostTest, OwnCardsArePinnedFiledOrMovedWhereTheyAreDropped)
{
    makeHost();
    const QList<ItemId> before = historyIds();

    // Two rows, to show that the drop acts on the whole list of dragged ids and not just on the
    // lead card.
    dragOwn({ 1, 2 });
    EXPECT_TRUE(send(QEvent::Drop, pillCentre(u"pinboard"_s), m_ownMime).first);
    EXPECT_TRUE(store().history().item(before.at(1))->pinned);
    EXPECT_TRUE(store().history().item(before.at(2))->pinned);
    // A finished drop clears both the lead id and the list, so the following drag starts from a
    // clean session.
    EXPECT_FALSE(session().draggingItemID());
    EXPECT_TRUE(session().draggingItemIDs().isEmpty());

    dragOwn({ 3 });
    EXPECT_TRUE(send(QEvent::Drop, pillCentre(keyOf(m_home)), m_ownMime).first);
    EXPECT_EQ(store().history().item(before.at(3))->categoryID, m_home.id);

    // Into the list: the last card before the second.
    m_grid->refresh();
    // Taken anew after the pin and the filing, since row 5 below refers to the list as it is now.
    const QList<ItemId> listed = historyIds();
    dragOwn({ 5 });
    // 60 left of the centre of row 1 lies in its left half, so the card goes in before it, at
    // index 1.
    send(QEvent::DragMove, cardCentre(1) - QPoint(60, 0), m_ownMime);
    EXPECT_EQ(store().ui().dropIndicatorIndex(), 1);
    const auto [taken, action] = send(QEvent::Drop, cardCentre(1) - QPoint(60, 0), m_ownMime);
    EXPECT_TRUE(taken);
    EXPECT_EQ(action, Qt::MoveAction);
    // The card that was last, row 5, now stands at the index that the indicator had shown.
    EXPECT_EQ(historyIds().at(1), listed.at(5));
    EXPECT_FALSE(store().ui().dropIndicatorIndex());

    // A drag that offers only a copy (cards dragged outside arrange mode) is taken as a copy.
    dragOwn({ 0 });
    EXPECT_EQ(send(QEvent::Drop, pillCentre(u"pinboard"_s), m_ownMime, Qt::CopyAction).second,
              Qt::CopyAction);
}

// A drop that hits neither a pill nor the list is refused and leaves one log line with enough
// geometry to tell why it missed.
TEST_F(DropHostTest, AMissLeavesTheCardsAndLogsWhereTheTabsWere)
{
    makeHost();
    const QList<ItemId> before = historyIds();
    // Capturing starts after makeHost(), which keeps lines from building the panel out of the
    // count.
    LogCapture log(lcUi());
    dragOwn({ 2 });
    // More than 24 above the top card, beside the pills.
    EXPECT_FALSE(send(QEvent::Drop, QPoint(700, 20), m_ownMime).first);
    EXPECT_EQ(historyIds(), before);
    // Even a refused drop ends the drag in the session.
    EXPECT_FALSE(session().draggingItemID());
    const QStringList misses = log.messages(QtInfoMsg).filter(u"drop miss: "_s);
    // An ASSERT, because front() below needs a line to exist.
    ASSERT_EQ(misses.size(), 1);
    EXPECT_TRUE(misses.front().startsWith(u"drop miss: p=(700,20) arrange=false "
                                          u"sort=defaultOrder cards=6/6 tabs[4]: "_s))
        << misses.front().toStdString();
    // Each pill is logged as x, y and size in the host's coordinates: History at 10,10 with
    // 100x30, just as makeHost() placed it.
    EXPECT_TRUE(misses.front().contains(u"history=[(10,10,100x30)] pinboard=[(120,10,100x30)]"_s));
}

// A manual position means something only in the full list in its default order. Under a search, a
// type filter or another sort there is no insertion mark, and a drop on the list is refused.
TEST_F(DropHostTest, NoInsertionIndexInASearchedFilteredOrSortedList)
{
    makeHost();
    const std::function<void()> changes[] = {
        [&] { store().search().setSearchText(u"card"_s); },
        [&] { store().search().setTypeFilter(ItemType::text); },
        [&] { store().search().setSortOption(SortOption::newestFirst); },
    };
    for (const auto &change : changes) {
        // Back to the defaults before each change, so that every round tests a single cause.
        store().search().setSearchText({});
        store().search().setTypeFilter(std::nullopt);
        store().search().setSortOption(SortOption::defaultOrder);
        change();
        // Comes after the change because row 0 must exist in the altered list; each change
        // therefore has to leave at least one card.
        dragOwn({ 0 });
        send(QEvent::DragMove, cardCentre(2), m_ownMime);
        EXPECT_FALSE(store().ui().dropIndicatorIndex());
        EXPECT_FALSE(send(QEvent::Drop, cardCentre(2), m_ownMime).first);
    }
}

TEST_F(DropHostTest, AnEmptyListGivesIndexZero)
{
    makeHost();
    // The drag is set up before the view changes: Work holds no cards, so there would be no row 0
    // to pick afterwards.
    dragOwn({ 0 });
    store().search().setViewMode(ViewMode::category(m_work.id));
    // The point lies inside the grid, where a card would normally decide the index. With none
    // there, the only possible place is the start.
    EXPECT_EQ(m_host->insertIndex(QPoint(400, 300)), 0);
}

// Outside content becomes a card in the view being shown, wherever on the host it is released.
TEST_F(DropHostTest, ContentFromAnotherProgramBecomesCardsOfTheViewShown)
{
    makeHost();
    store().search().setViewMode(ViewMode::category(m_work.id));
    QMimeData text;
    text.setText(u"dropped from elsewhere"_s);
    EXPECT_EQ(send(QEvent::DragEnter, QPoint(400, 300), text).second, Qt::CopyAction);
    // Released over the Pinboard pill on purpose: the card still lands in Work, the view shown,
    // and stays unpinned, unlike an own card dropped there.
    const auto [taken, action] = send(QEvent::Drop, pillCentre(u"pinboard"_s), text);
    EXPECT_TRUE(taken);
    EXPECT_EQ(action, Qt::CopyAction);
    const QList<ClipboardItem> work = store().search().filtered();
    ASSERT_EQ(work.size(), 1);
    EXPECT_EQ(store().fullItem(work.front())->content, u"dropped from elsewhere"_s);
    EXPECT_FALSE(work.front().pinned);

    // Mime data without any format offers nothing to make a card from, so the drop is not
    // accepted.
    QMimeData nothing;
    EXPECT_FALSE(send(QEvent::Drop, QPoint(400, 300), nothing).first);
}

// The test deletes the category in the store but leaves its pill alone. The hit test must
// therefore go by the categories that exist and not just by the rectangles.
TEST_F(DropHostTest, ADeletedCategorysPillIsNeverHit)
{
    makeHost();
    // Shows first that the pill can be hit at this point, so the later miss is due to the
    // deletion.
    ASSERT_TRUE(m_host->hitTab(pillCentre(keyOf(m_home))));
    store().boards().deleteCategory(m_home);
    EXPECT_FALSE(m_host->hitTab(pillCentre(keyOf(m_home))));
    dragOwn({ 0 });
    send(QEvent::DragMove, pillCentre(keyOf(m_home)), m_ownMime);
    EXPECT_FALSE(store().ui().targetedTabKey());
}

// Scroll steps are recorded instead of carried out. The first half runs on the fake clock to check
// the pace exactly, the second on the real clock to let the resting timer work.
TEST_F(DropHostTest, EdgeScrollingIsPacedAndRepeatsWhileThePointerRests)
{
    makeHost();
    QList<qreal> steps;
    // The callbacks refer to the lists local to this test, so they may run only while its body
    // does.
    m_registry.setGridScrollBy([&](qreal step) { steps.append(step); });
    QList<qreal> rail;
    m_registry.setRailScrollBy([&](qreal step) { rail.append(step); });
    dragOwn({ 0 });
    const QPoint nearBottom(400, 650); // gridTop = 168: the bottom band
    send(QEvent::DragMove, nearBottom, m_ownMime);
    // The first move into the band steps at once. A positive step at the bottom scrolls further
    // down the list.
    EXPECT_EQ(steps, QList<qreal> { 52 });
    // 50 ms after the first step is too soon, so the next move adds nothing. The 40 ms added below
    // bring it to 90 ms, and the second step is allowed.
    m_now += 50ms;
    send(QEvent::DragMove, nearBottom, m_ownMime);
    EXPECT_EQ(steps.size(), 1);
    m_now += 40ms;
    send(QEvent::DragMove, nearBottom, m_ownMime);
    EXPECT_EQ(steps.size(), 2);
    EXPECT_TRUE(m_host->isRestingInBand());
    // Over the rail the other scroller takes the next step, by the same throttle.
    m_now += 90ms;
    send(QEvent::DragMove, QPoint(100, 200), m_ownMime);
    // Near the rail's upper end the step is negative, so it scrolls back, and the grid's scroller
    // gets nothing from this move.
    EXPECT_EQ(rail, QList<qreal> { -40 });

    // Resting with the real clock: the timer keeps stepping.
    m_host->setClock([] { return AutoScrollThrottle::Clock::now(); });
    send(QEvent::DragMove, nearBottom, m_ownMime);
    // Counted after the move has been handled. No event is sent during the wait, so any further
    // step comes from the timer.
    const qsizetype resting = steps.size();
    // Three steps at the 90 ms pace seen above take about 270 ms, well within the two seconds
    // allowed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return steps.size() >= resting + 3; }, 2000));
    // Out of the band, or the drag left: no more steps.
    send(QEvent::DragMove, QPoint(400, 400), m_ownMime);
    EXPECT_FALSE(m_host->isRestingInBand());
    send(QEvent::DragMove, nearBottom, m_ownMime);
    // Sent while the pointer rests in the band again, so the leave itself has to end the resting
    // state.
    leave();
    EXPECT_FALSE(m_host->isRestingInBand());
    // Outside content never scrolls.
    session().setDraggingItemID(std::nullopt);
    const qsizetype done = steps.size();
    m_now += 1s;
    send(QEvent::DragMove, nearBottom, m_ownMime);
    EXPECT_EQ(steps.size(), done);
}

// The line is written on a change of index, not on each move, which keeps a long drag from filling
// the log.
TEST_F(DropHostTest, TheCursorLineIsWrittenWhenTheIndexChanges)
{
    makeHost();
    LogCapture log(lcUi());
    dragOwn({ 0 });
    send(QEvent::DragMove, cardCentre(1) - QPoint(60, 0), m_ownMime);
    // One pixel further on is still the left half of row 1, so the index stays 1 and no second
    // line may appear.
    send(QEvent::DragMove, cardCentre(1) - QPoint(59, 0), m_ownMime);
    const QStringList lines = log.messages(QtInfoMsg).filter(u"insert: cursor=("_s);
    ASSERT_EQ(lines.size(), 1);
    // "was nil" is the state before the first index of this drag.
    EXPECT_TRUE(lines.front().contains(u" → 1 (was nil) cards=6 missing=0 | 0:["_s))
        << lines.front().toStdString();
}

} // namespace
} // namespace mopsel::test
