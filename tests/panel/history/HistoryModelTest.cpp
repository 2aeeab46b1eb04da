// SPDX-License-Identifier: GPL-3.0-or-later
// The item list: loading, the notification rules, single-item updates and their failures.
#include <QSignalSpy>

#include "HistoryFixture.h"
#include "support/StoredTexts.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

using HistoryModelList = HistoryFixture;

// Drives the model's list operations and compares three things: the list in memory, the signals
// sent, and the row in the database. Tests seed rows first and then call makeModel, because the
// model reads them as it is built. Some operations, such as updateItem and removeItem, change
// memory alone, while updateTitle and its relatives write the row as well. Failures are provoked
// through the raw connection, by a refusing trigger or a dropped table.
TEST_F(HistoryModelList, LoadsNewestFirstWithIdBreakingTies)
{
    seed(textItem(1, u"a"_s, 100));
    seed(textItem(2, u"b"_s, 300));
    seed(textItem(3, u"c"_s, 300));
    seed(textItem(4, u"d"_s, 200));
    HistoryModel &history = makeModel();
    // Items 2 and 3 share the time 300, so the larger id comes first; 4 (200) and 1 (100) follow.
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 3, 2, 4, 1 }));
    EXPECT_FALSE(history.databaseUnavailable());
}

TEST_F(HistoryModelList, EqualAssignmentNotifiesNobodyButDropsTheFilteredList)
{
    seed(textItem(1, u"a"_s, 100));
    HistoryModel &history = makeModel();
    QSignalSpy about(&history, &HistoryModel::itemsAboutToChange);
    QSignalSpy changed(&history, &HistoryModel::itemsChanged);
    QSignalSpy invalidated(&history, &HistoryModel::invalidateFiltered);

    // A copy with equal contents, so the list signals stay silent. The filtered list is dropped
    // all the same, which is why invalidated reaches 2 after the real change below while the
    // others reach 1.
    history.setItems(QList<ClipboardItem>(history.items()));
    EXPECT_EQ(about.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(invalidated.count(), 1);

    QList<ClipboardItem> other = history.items();
    other[0].preview = u"other"_s;
    history.setItems(other);
    EXPECT_EQ(about.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(invalidated.count(), 2);
}

// The model does not compare the item before and after the callback: finding the id is enough to
// notify. With an unknown id the callback is not run and no signal is sent.
TEST_F(HistoryModelList, UpdateItemNotifiesOnceEvenWithoutChangeAndNotAtAllForUnknownIds)
{
    seed(textItem(1, u"a"_s, 100));
    HistoryModel &history = makeModel();
    QSignalSpy changed(&history, &HistoryModel::itemsChanged);
    QSignalSpy invalidated(&history, &HistoryModel::invalidateFiltered);

    bool called = false;
    history.updateItem(ItemId { 99 }, [&](ClipboardItem &) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(invalidated.count(), 0);

    history.updateItem(ItemId { 1 }, [&](ClipboardItem &) { called = true; });
    EXPECT_TRUE(called);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(invalidated.count(), 1);
    // Memory only.
    history.updateItem(ItemId { 1 }, [](ClipboardItem &item) { item.preview = u"changed"_s; });
    EXPECT_EQ(column(ItemId { 1 }, "preview").toString(), u"a"_s);
}

TEST_F(HistoryModelList, InsertClampsRemoveAndSortRestoreTheOrder)
{
    seed(textItem(1, u"a"_s, 100));
    seed(textItem(2, u"b"_s, 200));
    HistoryModel &history = makeModel();
    // Starting from 2, 1, the index -3 is clamped to the front and 99 to the end, which gives 7,
    // 2, 1, 8. Insertion goes by index, not by date.
    history.insertItem(textItem(7, u"x"_s, 200), -3);
    history.insertItem(textItem(8, u"y"_s, 50), 99);
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 7, 2, 1, 8 }));

    // Items 7 and 2 are both at 200, and the larger id already leads, so sorting changes nothing.
    // Once 7 is moved to time 10 it falls behind 8, which is at 50.
    history.sortByCreatedAt();
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 7, 2, 1, 8 }));
    history.updateItem(ItemId { 7 }, [](ClipboardItem &item) { item.createdAt = 10; });
    history.sortByCreatedAt();
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 2, 1, 8, 7 }));

    // value_or supplies an empty item if nothing was removed, so a miss shows up as a failed
    // comparison instead of reading an empty optional.
    EXPECT_EQ(storedContent(storage(), history.removeItem(ItemId { 1 }).value_or(ClipboardItem())),
              u"a"_s);
    EXPECT_FALSE(history.removeItem(ItemId { 1 }));
    EXPECT_FALSE(history.item(ItemId { 1 }));
    EXPECT_TRUE(rowExists(ItemId { 1 })); // the row is the caller's business
}

TEST_F(HistoryModelList, UpdateOperationsWriteTheRowAndAskForANewSearchText)
{
    ClipboardItem link = textItem(1, u"https://example.com"_s, 100);
    link.type = ItemType::url;
    seed(link);
    HistoryModel &history = makeModel();
    QSignalSpy reindex(&history, &HistoryModel::invalidateSearchBlob);

    history.updateTitle(ItemId { 1 }, u"Example"_s);
    EXPECT_EQ(history.item(ItemId { 1 })->title, u"Example"_s);
    EXPECT_EQ(column(ItemId { 1 }, "title").toString(), u"Example"_s);
    // Clearing a title has to store SQL NULL, not an empty string; the isNull() check on the
    // column tells the two apart.
    history.updateTitle(ItemId { 1 }, std::nullopt);
    EXPECT_FALSE(history.item(ItemId { 1 })->title);
    EXPECT_TRUE(column(ItemId { 1 }, "title").isNull());
    EXPECT_EQ(reindex.count(), 2);

    history.updateMediaMeta(ItemId { 1 }, u"{\"storeURL\":\"x\"}"_s);
    EXPECT_EQ(column(ItemId { 1 }, "media_meta").toString(), u"{\"storeURL\":\"x\"}"_s);
    // Still 2: the media metadata is written to the row without asking for a new search text.
    EXPECT_EQ(reindex.count(), 2);

    history.updateContent(ItemId { 1 }, { .content = u"new"_s, .preview = u"new preview"_s });
    EXPECT_EQ(column(ItemId { 1 }, "content").toString(), u"new"_s);
    EXPECT_EQ(history.item(ItemId { 1 })->preview, u"new preview"_s);

    history.upgradeToRTF(ItemId { 1 },
                         { .content = u"/x.rtf"_s, .preview = u"p"_s, .hash = u"h"_s });
    EXPECT_EQ(history.item(ItemId { 1 })->type, ItemType::rtf);
    EXPECT_EQ(column(ItemId { 1 }, "type").toString(), u"rtf"_s);
    EXPECT_EQ(column(ItemId { 1 }, "hash").toString(), u"h"_s);
    // Two title changes, one content change and the upgrade to RTF make four requests.
    EXPECT_EQ(reindex.count(), 4);
    EXPECT_FALSE(history.databaseUnavailable());
}

// A refused write does not roll the model back: memory shows the new title while the row keeps its
// NULL. The second failing update finds the flag already raised, so the signal count stays at one.
TEST_F(HistoryModelList, FailedUpdateKeepsMemoryAndRaisesTheDatabaseFlag)
{
    seed(textItem(1, u"a"_s, 100));
    HistoryModel &history = makeModel();
    QSignalSpy flag(&history, &HistoryModel::databaseUnavailableChanged);
    raw().refuse("UPDATE");
    history.updateTitle(ItemId { 1 }, u"T"_s);
    EXPECT_EQ(history.item(ItemId { 1 })->title, u"T"_s);
    EXPECT_TRUE(column(ItemId { 1 }, "title").isNull());
    EXPECT_TRUE(history.databaseUnavailable());
    history.updateTitle(ItemId { 1 }, u"U"_s);
    EXPECT_EQ(flag.count(), 1); // notified only when the flag flips
}

TEST_F(HistoryModelList, FailedFirstLoadStartsEmptyAndUsable)
{
    // The storage created the table in SetUp; dropping it before makeModel makes the model's very
    // first read fail.
    raw().exec(u"DROP TABLE items;"_s);
    // Has to be in place before makeModel, since the line it looks for is logged while the model
    // loads.
    LogCapture log;
    HistoryModel &history = makeModel();
    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_TRUE(history.databaseUnavailable());
    EXPECT_TRUE(log.containsStart(u"fetchAll failed at init: "_s));
}

TEST_F(HistoryModelList, ReloadHonoursALoweredLimitAndAFailedReloadShowsTheBanner)
{
    for (int i = 1; i <= 5; ++i)
        seed(textItem(i, QString::number(i), 100 + i));
    HistoryModel &history = makeModel();
    ASSERT_EQ(history.items().size(), 5);
    settings().setMaxHistoryItems(2);
    history.reloadItems();
    // The items are created at 101 to 105, so a limit of 2 leaves 5 and 4. The flag is checked
    // here as well, so that its later rise can only come from the dropped table.
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 5, 4 }));
    EXPECT_FALSE(history.databaseUnavailable());

    // Regression: a failed reload used to leave an empty list that looked like a real, empty
    // history, with no log line and no banner.
    raw().exec(u"DROP TABLE items;"_s);
    LogCapture log;
    history.reloadItems();
    EXPECT_TRUE(history.items().isEmpty());
    EXPECT_TRUE(history.databaseUnavailable());
    EXPECT_TRUE(log.containsStart(u"fetchAll failed at reload: "_s));
}

} // namespace
} // namespace mopsel::test
