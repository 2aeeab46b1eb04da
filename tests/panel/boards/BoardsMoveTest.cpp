// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include <QSignalSpy>

#include "BoardsFixture.h"
#include "Core/Model/ViewMode.h"
#include "Core/Support/Logging.h"
#include "support/LogCapture.h"

using namespace mopsel;
using namespace mopsel::test;
using namespace Qt::StringLiterals;

namespace {

using BoardsMove = BoardsFixture;

// Checks moveDragged() on the history, the pinboard and a category. A move in the history is
// stored as new creation times for the dragged cards, while a board is renumbered from zero. A
// test passes the list as shown along with the dragged ids and a drop position, then reads the new
// order back from the models and compares it with the database. Special care goes to neighbours
// whose times leave no room between them and to moves that must not write at all.
TEST_F(BoardsMove, HistoryMovesGiveOnlyTheDraggedCardsNewTimes)
{
    // Ten seconds before the clock's time, which is the room available above the newest card.
    const double aTime = m_now - 10.0;
    const ItemId d = addItem({ .createdAt = aTime - 300 });
    const ItemId c = addItem({ .createdAt = aTime - 200 });
    const ItemId b = addItem({ .createdAt = aTime - 100 });
    const ItemId a = addItem({ .createdAt = aTime });
    const QList<ItemId> all { a, b, c, d };

    struct Case
    {
        const char *name;
        QList<ItemId> group;
        // A gap in the list as it was before the move, with the dragged cards still counted: 0 is
        // before the first card, 4 after the last of four.
        qsizetype to;
        QList<ItemId> expected;
        // Expected new times of the group in its list order.
        QList<double> times;
    };
    // Cards are 100 apart, from aTime down to aTime - 300. Between a and b the middle is aTime -
    // 50. At the top, two cards split the 10 seconds up to now into thirds. At the bottom they
    // follow d at -301 and -302, and a position of 99 acts like 4.
    const Case cases[] = {
        { "between two cards: halfway", { c }, 1, { a, c, b, d }, { aTime - 50 } },
        { "to the top: up to now in thirds",
          { c, d },
          0,
          { c, d, a, b },
          { aTime + 10.0 * 2 / 3, aTime + 10.0 / 3 } },
        { "to the bottom: a second apart",
          { a, b },
          4,
          { c, d, a, b },
          { aTime - 301, aTime - 302 } },
        { "beyond the end: as after the last", { b }, 99, { a, c, d, b }, { aTime - 301 } },
        { "group order follows the list, not the drag",
          { d, b },
          0,
          { b, d, a, c },
          { aTime + 10.0 * 2 / 3, aTime + 10.0 / 3 } },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Puts the four times back to aTime, -100, -200 and -300, since the case before changed
        // some of them.
        for (const ItemId id : all)
            m_storage->touch(id, aTime - 100.0 * double(all.indexOf(id)));
        load();
        const QList<ClipboardItem> before = m_history->items();

        m_boards->moveDragged(k.group, historyList(), ViewMode::history(), k.to);

        EXPECT_EQ(historyIDs(), k.expected);
        QList<ItemId> moved;
        // The expected times follow the list order of the group, so the ids are collected from the
        // expected list and not from the drag.
        for (const ItemId id : k.expected) {
            if (k.group.contains(id))
                moved.append(id);
        }
        for (qsizetype i = 0; i < moved.size(); ++i)
            EXPECT_DOUBLE_EQ(item(moved.at(i)).createdAt, k.times.at(i));
        for (const ClipboardItem &old : before) {
            if (!k.group.contains(old.id)) {
                EXPECT_EQ(item(old.id), old); // nothing else changes
            }
            EXPECT_EQ(stored(old.id), item(old.id));
        }
    }
}

TEST_F(BoardsMove, DroppedAtTheTopUnderAFreshCardSpansOneSecond)
{
    const ItemId b = addItem({ .createdAt = m_now - 50 });
    // Up to now there would be just half a second of room. The span is widened to one second, and
    // its middle is m_now - 0.5 + 0.5, exactly now.
    const ItemId a = addItem({ .createdAt = m_now - 0.5 }); // less than a second ago
    load();
    m_boards->moveDragged({ b }, historyList(), ViewMode::history(), 0);
    EXPECT_EQ(historyIDs(), QList<ItemId>({ b, a }));
    EXPECT_DOUBLE_EQ(item(b).createdAt, m_now - 0.5 + 0.5);

    // A card dated in the future is treated the same way.
    m_storage->touch(a, m_now + 30);
    load();
    m_boards->moveDragged({ b }, historyList(), ViewMode::history(), 0);
    EXPECT_DOUBLE_EQ(item(b).createdAt, m_now + 30.5);
}

// Neighbours with the same creation time left no room for the dragged cards: they got that time
// too, and the history ordered the tie by id, so the card jumped away from where it was dropped.
TEST_F(BoardsMove, DropBetweenCardsThatShareATimeKeepsThePosition)
{
    // At this size neighbouring doubles are about 0.00000024 apart, so a time halfway between two
    // adjacent values rounds to one of them.
    constexpr double epoch = 1.7e9;
    struct Case
    {
        const char *name;
        QList<double> times; // by insertion (id) order
        QList<int> group; // positions in the history list before the move
        qsizetype to;
    };
    // In the first case the tied cards are listed with the larger id first, giving inserts 1, 3,
    // 2, 4. Card 4 is dropped at gap 2, between the two that share time 200, and must end up as 1,
    // 3, 4, 2.
    const Case cases[] = {
        { "two tied neighbours", { 300, 200, 200, 100 }, { 3 }, 2 },
        { "a tie runs above the drop", { 300, 200, 200, 200, 100 }, { 4 }, 2 },
        { "everything shares one time", { 500, 500, 500, 500 }, { 0, 3 }, 2 },
        // Real times: the two neighbours are one representable step apart.
        { "neighbours a hair apart",
          { epoch + 300, std::nextafter(epoch, epoch + 1), epoch, epoch - 100 },
          { 3, 0 },
          2 },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Clears the previous case from the model and then from storage, so the positions in the
        // list refer to the new cards alone.
        m_history->setItems({});
        for (const ClipboardItem &old : m_storage->fetchAll(100000))
            m_storage->deleteItems({ old });
        for (const double time : k.times)
            addItem({ .createdAt = time });
        load();
        const QList<ClipboardItem> filtered = historyList();
        QList<ItemId> group;
        for (const int position : k.group)
            group.append(filtered.at(position).id);
        // What the panel showed when the cards were dropped.
        QList<ItemId> expected;
        // Runs one step past the last card so that a drop at the very end would be covered too. At
        // the gap the whole group goes in, in list order, and the dragged cards are left out at
        // their old places.
        for (qsizetype i = 0; i <= filtered.size(); ++i) {
            if (i == k.to) {
                for (const ClipboardItem &entry : filtered) {
                    if (group.contains(entry.id))
                        expected.append(entry.id);
                }
            }
            if (i < filtered.size() && !group.contains(filtered.at(i).id))
                expected.append(filtered.at(i).id);
        }

        m_boards->moveDragged(group, filtered, ViewMode::history(), k.to);
        EXPECT_EQ(historyIDs(), expected);
        load(); // and the database agrees
        EXPECT_EQ(historyIDs(), expected);
    }
}

TEST_F(BoardsMove, AMoveThatChangesNothingWritesNothing)
{
    const CategoryId work = m_storage->insertCategory({ u"Work"_s, u"#F08E8E"_s, 0 }).id;
    // Times and both orders are chosen so that all three views show a, b, c, which lets the same
    // moves run on each.
    const ItemId b = addItem(
        { .createdAt = 200, .pinned = true, .pinOrder = 1, .category = work, .sortOrder = 1 });
    const ItemId a = addItem(
        { .createdAt = 300, .pinned = true, .pinOrder = 0, .category = work, .sortOrder = 0 });
    const ItemId c = addItem(
        { .createdAt = 100, .pinned = true, .pinOrder = 2, .category = work, .sortOrder = 2 });
    load();
    m_storage->exec("CREATE TEMP TRIGGER refuse_item_writes BEFORE UPDATE ON items "
                    "BEGIN SELECT RAISE(ABORT, 'no write expected'); END;");
    // A refused update would be logged, so an empty log at the end shows that none was tried.
    LogCapture log(lcStorage());
    QSignalSpy itemsChanged(m_history.get(), &HistoryModel::itemsChanged);

    const QList<std::pair<ViewMode, QList<ClipboardItem>>> views {
        { ViewMode::history(), historyList() },
        { ViewMode::pinboard(), pinboard() },
        { ViewMode::category(work), categoryList(work) },
    };
    for (const auto &[view, filtered] : views) {
        ASSERT_EQ(idsOf(filtered), QList<ItemId>({ a, b, c }));
        // With b at index 1, the gaps 1 and 2 are the ones on either side of it, and both leave
        // the list as it is.
        m_boards->moveDragged({ b }, filtered, view, 1); // right before itself
        m_boards->moveDragged({ b }, filtered, view, 2); // right after itself
        // When the whole list is dragged, no card remains for it to move past.
        m_boards->moveDragged({ a, b, c }, filtered, view, 0); // everything
        m_boards->moveDragged({ ItemId { 999 } }, filtered, view, 0); // not in the list
        m_boards->moveDragged({}, filtered, view, 0);
    }
    EXPECT_EQ(itemsChanged.count(), 0);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(BoardsMove, BoardsAreRenumberedFromZero)
{
    const CategoryId work = m_storage->insertCategory({ u"Work"_s, u"#F08E8E"_s, 0 }).id;
    // The pin orders -2, 0, 7 list x, y, z, while the sort orders 5, 1, 2 list y, z, x. The two
    // boards thus start in different sequences with gaps.
    const ItemId x = addItem(
        { .inHistory = false, .pinned = true, .pinOrder = -2, .category = work, .sortOrder = 5 });
    const ItemId y = addItem(
        { .inHistory = false, .pinned = true, .pinOrder = 0, .category = work, .sortOrder = 1 });
    const ItemId z = addItem(
        { .inHistory = false, .pinned = true, .pinOrder = 7, .category = work, .sortOrder = 2 });
    load();
    // Orders that already match their new position are not written.
    m_storage->exec("CREATE TEMP TRIGGER refuse_same BEFORE UPDATE ON items "
                    "WHEN OLD.pin_order = NEW.pin_order AND OLD.sort_order = NEW.sort_order "
                    "BEGIN SELECT RAISE(ABORT, 'unchanged order written'); END;");
    LogCapture log(lcStorage());

    ASSERT_EQ(idsOf(pinboard()), QList<ItemId>({ x, y, z }));
    // Moving z to gap 1 gives x, z, y, numbered 0, 1, 2. All three orders change: x from -2, z
    // from 7 and y from 0.
    m_boards->moveDragged({ z }, pinboard(), ViewMode::pinboard(), 1);
    EXPECT_EQ(idsOf(pinboard()), QList<ItemId>({ x, z, y }));
    EXPECT_EQ(item(x).pinOrder, 0);
    EXPECT_EQ(item(z).pinOrder, 1);
    EXPECT_EQ(item(y).pinOrder, 2);

    // y and z already sit at 1 and 2 afterwards: only x is written.
    ASSERT_EQ(idsOf(categoryList(work)), QList<ItemId>({ y, z, x }));
    m_boards->moveDragged({ x }, categoryList(work), ViewMode::category(work), 0);
    EXPECT_EQ(idsOf(categoryList(work)), QList<ItemId>({ x, y, z }));
    // Only the sort order changes with this move; the pin orders of the first one have to survive
    // it.
    EXPECT_EQ(item(x).sortOrder, 0);
    EXPECT_EQ(item(y).sortOrder, 1);
    EXPECT_EQ(item(z).sortOrder, 2);

    for (const ItemId id : { x, y, z }) {
        EXPECT_EQ(stored(id), item(id));
        EXPECT_FALSE(item(id).inHistory); // reordering a board never touches the history
    }
    // Covers both moves: writing y or z in the second would have tripped the trigger and been
    // logged.
    EXPECT_TRUE(log.lines().isEmpty());
}

} // namespace
