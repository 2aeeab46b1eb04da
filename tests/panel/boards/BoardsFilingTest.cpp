// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "BoardsFixture.h"
#include "Core/Model/ViewMode.h"
#include "Core/Support/Logging.h"
#include "support/LogCapture.h"

using namespace mopsel;
using namespace mopsel::test;
using namespace Qt::StringLiterals;

namespace {

using BoardsFiling = BoardsFixture;

// Checks how items are pinned and filed into categories, one at a time and in batches, and when
// they return to the history. New entries take orders below the smallest one on the board, so they
// appear on top without renumbering the others. The single-item calls return whether the item went
// back to the history, which happens when it leaves its last other list. Results are read from the
// loaded item and compared with the stored row, and a trigger that refuses updates shows where
// nothing may be written.
QList<qint64> pinOrders(const QList<ClipboardItem> &items)
{
    QList<qint64> orders;
    for (const ClipboardItem &entry : items)
        orders.append(entry.pinOrder);
    return orders;
}

// Makes any write to the items table fail (and be logged by the storage layer).
void refuseItemWrites(Storage &storage)
{
    // Covers updates of every column but not inserts or deletes. Fixture rows that need follow-up
    // updates must therefore be added before this is called.
    storage.exec("CREATE TEMP TRIGGER refuse_item_writes BEFORE UPDATE ON items "
                 "BEGIN SELECT RAISE(ABORT, 'no write expected'); END;");
}

TEST_F(BoardsFiling, TogglePinPutsNewPinsOnTopAndReturnsOrphansToTheHistory)
{
    const CategoryId work = m_storage->insertCategory({ u"Work"_s, u"#F08E8E"_s, 0 }).id;
    const ItemId first = addItem({ .createdAt = 100 });
    const ItemId second = addItem({ .createdAt = 200 });
    // The smallest pin order in use is 7, so the next two pins get 7 - 1 = 6 and 6 - 1 = 5.
    const ItemId orphan
        = addItem({ .createdAt = 300, .inHistory = false, .pinned = true, .pinOrder = 7 });
    const ItemId filed = addItem(
        { .createdAt = 400, .inHistory = false, .pinned = true, .pinOrder = 8, .category = work });
    load();

    // Pins of the first two go on top of the two already there.
    EXPECT_FALSE(m_boards->togglePin(item(first)));
    EXPECT_EQ(item(first).pinOrder, 6);
    // The result is false because pinning returns nothing to the history.
    EXPECT_FALSE(m_boards->togglePin(item(second)));
    EXPECT_EQ(item(second).pinOrder, 5);
    EXPECT_EQ(idsOf(pinboard()), QList<ItemId>({ second, first, orphan, filed }));

    // Moves the clock, so that a returned item can be told apart by its new time.
    m_now = 5000.0;
    EXPECT_TRUE(m_boards->togglePin(item(orphan))); // in no other list
    EXPECT_EQ(historyIDs().first(), orphan);
    EXPECT_EQ(item(orphan).createdAt, 5000.0);
    EXPECT_EQ(item(orphan).pinOrder, 7); // a stale order stays

    // Unpinning leaves the item filed under work, so it is not an orphan and stays out of the
    // history.
    EXPECT_FALSE(m_boards->togglePin(item(filed))); // still in its category
    EXPECT_FALSE(item(filed).inHistory);

    for (const ItemId id : { first, second, orphan, filed })
        EXPECT_EQ(stored(id), item(id));

    // An id that is not loaded is ignored and reported as false.
    ClipboardItem missing;
    missing.id = ItemId { 999 };
    EXPECT_FALSE(m_boards->togglePin(missing));
}

TEST_F(BoardsFiling, FirstPinEverGetsZero)
{
    const ItemId only = addItem({});
    load();
    ClipboardItem stale = item(only);
    // Were this flag trusted, the call would unpin instead. The state comes from the loaded item
    // with the same id.
    stale.pinned = true; // the argument's own flag is not read
    EXPECT_FALSE(m_boards->togglePin(stale));
    EXPECT_TRUE(item(only).pinned);
    // An empty pinboard counts as having its top at 1, so the first pin gets 1 - 1 = 0.
    EXPECT_EQ(item(only).pinOrder, 0);
}

TEST_F(BoardsFiling, PinBatchLandsAboveTheTopInTheGivenOrder)
{
    // The smallest order, 0, is the top that the batch is placed above.
    const ItemId top = addItem({ .pinned = true, .pinOrder = 0 });
    const ItemId lower = addItem({ .pinned = true, .pinOrder = 4 });
    const ItemId a = addItem({});
    const ItemId b = addItem({});
    const ItemId c = addItem({});
    load();

    // Already pinned and unknown ids are skipped and do not count.
    m_boards->pinBatch({ a, top, b, ItemId { 999 }, c });
    // Three of the five ids are new, so numbering starts at 0 - 3 = -3 and runs up to -1. Counting
    // the skipped ids would start it at -5 and leave holes.
    EXPECT_EQ(pinOrders({ item(a), item(b), item(c) }), QList<qint64>({ -3, -2, -1 }));
    EXPECT_EQ(idsOf(pinboard()), QList<ItemId>({ a, b, c, top, lower }));
    for (const ItemId id : { a, b, c }) {
        EXPECT_TRUE(item(id).inHistory); // pinning never takes an item out of the history
        EXPECT_EQ(stored(id), item(id));
    }
}

TEST_F(BoardsFiling, RepeatedIDsEndAtTheirLastOccurrence)
{
    // The member at order 0 is the top of the category in the second half of the test.
    const CategoryId work = m_storage->insertCategory({ u"Work"_s, u"#F08E8E"_s, 0 }).id;
    const ItemId member = addItem({ .category = work, .sortOrder = 0 });
    const ItemId a = addItem({});
    const ItemId b = addItem({});
    load();

    m_boards->pinBatch({ a, b, a });
    // An empty pinboard counts as top 1: three slots -2, -1, 0; a ends at 0, b at -1, and -2
    // is left to nobody.
    EXPECT_EQ(item(a).pinOrder, 0);
    EXPECT_EQ(item(b).pinOrder, -1);
    EXPECT_EQ(stored(a).pinOrder, 0);
    EXPECT_EQ(idsOf(pinboard()), QList<ItemId>({ b, a }));

    m_boards->categorizeBatch({ a, b, a }, work);
    // Three slots below the member's 0 are -3, -2 and -1. The id a first gets -3 and then -1, b
    // gets -2, and -3 stays unused.
    EXPECT_EQ(item(a).sortOrder, -1);
    EXPECT_EQ(item(b).sortOrder, -2);
    EXPECT_EQ(idsOf(categoryList(work)), QList<ItemId>({ b, a, member }));
    // The stored row must hold the last value given to a repeated id as well, not the first.
    EXPECT_EQ(stored(a), item(a));
    EXPECT_EQ(stored(b), item(b));
}

TEST_F(BoardsFiling, BatchesWithNothingToDoWriteNothing)
{
    const CategoryId work = m_storage->insertCategory({ u"Work"_s, u"#F08E8E"_s, 0 }).id;
    const ItemId pinnedAndFiled = addItem({ .pinned = true, .category = work });
    load();
    // Set after seeding, because the fixture pins and files its rows with updates.
    refuseItemWrites(*m_storage);
    LogCapture log(lcStorage());
    QSignalSpy itemsChanged(m_history.get(), &HistoryModel::itemsChanged);
    m_boards->pinBatch({ pinnedAndFiled, ItemId { 999 } });
    m_boards->categorizeBatch({ pinnedAndFiled }, work);
    m_boards->pinBatch({});
    // Without a change there must be no signal either, so views are not refreshed for nothing.
    EXPECT_EQ(itemsChanged.count(), 0);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(BoardsFiling, CategorizeFilesOnTopAndOutToTheTopOfTheHistory)
{
    const CategoryId empty = m_storage->insertCategory({ u"Empty"_s, u"#F08E8E"_s, 0 }).id;
    const CategoryId work = m_storage->insertCategory({ u"Work"_s, u"#F0B48E"_s, 1 }).id;
    // With orders -4 and 2 in the category, the next item filed there gets -4 - 1 = -5.
    addItem({ .inHistory = false, .category = work, .sortOrder = -4 });
    addItem({ .inHistory = false, .category = work, .sortOrder = 2 });
    const ItemId newest = addItem({ .createdAt = 900 });
    const ItemId x = addItem({ .createdAt = 100 });
    const ItemId y = addItem({ .createdAt = 200 });
    const ItemId pinned = addItem({ .createdAt = 300, .inHistory = false, .pinned = true });
    load();

    EXPECT_FALSE(m_boards->categorize(item(x), empty));
    // A category without members gives its first item 0, as the pinboard does.
    EXPECT_EQ(item(x).sortOrder, 0);
    EXPECT_FALSE(m_boards->categorize(item(y), work));
    EXPECT_EQ(item(y).sortOrder, -5);
    EXPECT_EQ(item(y).createdAt, 200.0); // its place in the history does not change

    {
        // Filing into the category it is in already writes nothing.
        refuseItemWrites(*m_storage);
        LogCapture log(lcStorage());
        EXPECT_FALSE(m_boards->categorize(item(y), work));
        EXPECT_TRUE(log.lines().isEmpty());
        // The steps that follow need to write, so the trigger must be gone before them.
        m_storage->exec("DROP TRIGGER refuse_item_writes;");
    }

    // Taking an unpinned item out moves it to the top even though it was in the history.
    m_now = 7000.0;
    // Taking an item out returns true here although it never left the history: it gets the current
    // time and so moves to the top.
    EXPECT_TRUE(m_boards->categorize(item(x), std::nullopt));
    EXPECT_EQ(historyIDs().first(), x);
    EXPECT_EQ(item(x).createdAt, 7000.0);
    EXPECT_EQ(item(x).sortOrder, 0); // a stale order stays

    // A pinned item stays where it is.
    EXPECT_FALSE(m_boards->categorize(item(pinned), work));
    // The pinboard still holds the item, so leaving the category returns nothing to the history
    // and x stays first.
    EXPECT_FALSE(m_boards->categorize(item(pinned), std::nullopt));
    EXPECT_FALSE(item(pinned).inHistory);
    EXPECT_EQ(historyIDs().first(), x);
    EXPECT_NE(historyIDs().first(), newest);

    for (const ItemId id : { x, y, pinned })
        EXPECT_EQ(stored(id), item(id));
}

TEST_F(BoardsFiling, CategorizeBatchNeverTouchesTheHistory)
{
    const CategoryId work = m_storage->insertCategory({ u"Work"_s, u"#F08E8E"_s, 0 }).id;
    const CategoryId home = m_storage->insertCategory({ u"Home"_s, u"#F0B48E"_s, 1 }).id;
    const ItemId member = addItem({ .category = work, .sortOrder = 3 });
    const ItemId fromHome = addItem({ .inHistory = false, .category = home, .sortOrder = 0 });
    const ItemId loose = addItem({ .createdAt = 50 });
    load();
    // Taken before the batch, since both membership and order have to be the same afterwards.
    const QList<ItemId> historyBefore = historyIDs();

    // The id member is already in work and is skipped. The two others go above its order 3, at 3 -
    // 2 = 1 and 2, in the order given.
    m_boards->categorizeBatch({ fromHome, loose, member }, work);
    EXPECT_EQ(idsOf(categoryList(work)), QList<ItemId>({ fromHome, loose, member }));
    EXPECT_EQ(item(fromHome).sortOrder, 1);
    EXPECT_EQ(item(loose).sortOrder, 2);
    // Moving from one category to another does not bring an item back to the history.
    EXPECT_FALSE(item(fromHome).inHistory);
    EXPECT_EQ(historyIDs(), historyBefore);
    for (const ItemId id : { member, fromHome, loose })
        EXPECT_EQ(stored(id), item(id));
}

} // namespace
