// SPDX-License-Identifier: GPL-3.0-or-later
// Deletes with their scopes, undo and clearing the history.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include "Core/Model/ContentHasher.h"
#include "Core/Model/ViewMode.h"
#include "Core/Store/ItemDeletion.h"
#include "Core/Support/Logging.h"
#include "HistoryFixture.h"
#include "support/LogCapture.h"
#include "support/StoredTexts.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

using Scope = HistoryModel::DeleteScope;

class HistoryDelete : public HistoryFixture
{
protected:
    // An image item whose attachment exists in the attachments folder.
    ClipboardItem imageItem(qint64 id, double createdAt)
    {
        ClipboardItem item = textItem(id, {}, createdAt);
        item.type = ItemType::image;
        item.content = storage().writeFile("png bytes " + QByteArray::number(id), u"png");
        item.preview = u"Image"_s;
        return item;
    }
    QString trashed(const ClipboardItem &item) const
    {
        return QDir(m_storage->trashDir()).filePath(QFileInfo(item.content).fileName());
    }
    // Every row as stored, in one text.
    QString storedRows()
    {
        return raw()
            .scalar(u"SELECT group_concat(row, '|') FROM (SELECT id || ':' || hex(content) || ':' "
                    "|| hex(preview) || ':' || created_at || ':' || pinned || ':' || pin_order || "
                    "':' || ifnull(category_id, '-') || ':' || in_history || ':' || "
                    "hex(search_blob) AS row FROM items ORDER BY id);"_s)
            .toString();
    }
};

// Each test runs on both roads of a delete: written at once through the storage's connection,
// and on the bulk writer's thread (every delete and undo longer than two rows).
enum class Road { atOnce, bulkWriter };

class HistoryDeleteOnEachRoad : public HistoryDelete, public ::testing::WithParamInterface<Road>
{
protected:
    HistoryModel &makeModelForTheRoad()
    {
        HistoryModel &history = makeModel();
        if (GetParam() == Road::bulkWriter)
            history.setBulkRows(2);
        return history;
    }
    void waitForTheWriter()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return model().bulkWork().isIdle(); }, 30000));
    }
    // The undo of the newest group, once every row of it is back.
    QList<ItemId> undoAndWait()
    {
        QSignalSpy restored(&model(), &HistoryModel::undoRestored);
        const QList<ItemId> ids = model().undoDelete();
        if (!ids.isEmpty() || GetParam() == Road::atOnce)
            return ids;
        if (!restored.wait(30000))
            return {};
        return restored.first().first().value<QList<ItemId>>();
    }
    // A page of a stored text gone bad under the database: every page that holds the part of a
    // long row beyond its first.
    void damageOverflowPages()
    {
        raw().exec(u"PRAGMA wal_checkpoint(TRUNCATE);"_s);
        const QStringList pages
            = raw()
                  .scalar(u"SELECT group_concat(pageno) FROM dbstat WHERE name = 'items' AND "
                          "pagetype = 'overflow';"_s)
                  .toString()
                  .split(u',', Qt::SkipEmptyParts);
        ASSERT_FALSE(pages.isEmpty());
        const qint64 pageSize = raw().scalar(u"PRAGMA page_size;"_s).toLongLong();
        QFile file(storage().databasePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        for (const QString &page : pages) {
            ASSERT_TRUE(file.seek((page.toLongLong() - 1) * pageSize));
            ASSERT_EQ(file.write(QByteArray(pageSize, '\xff')), pageSize);
        }
    }
};

TEST(HistoryDeleteScope, FollowsTheViewAndTheGlobalSearch)
{
    ClipboardItem pinned;
    pinned.pinned = true;
    ClipboardItem filedHere;
    filedHere.categoryID = CategoryId { 5 };
    ClipboardItem filedElsewhere;
    filedElsewhere.categoryID = CategoryId { 6 };
    ClipboardItem plain;
    const ViewMode category = ViewMode::category(CategoryId { 5 });
    struct Case
    {
        const char *name;
        const ClipboardItem &item;
        ViewMode view;
        bool global;
        Scope expected;
    };
    const Case cases[] = {
        { "history view", pinned, ViewMode::history(), false, Scope::history },
        { "pinboard view", plain, ViewMode::pinboard(), false, Scope::pinboard },
        { "category view", plain, category, false, Scope::category },
        { "global search in history", filedHere, ViewMode::history(), true, Scope::history },
        { "global search on the pinboard, pinned", pinned, ViewMode::pinboard(), true,
          Scope::pinboard },
        { "global search on the pinboard, not pinned", plain, ViewMode::pinboard(), true,
          Scope::history },
        { "global search in the category, filed there", filedHere, category, true,
          Scope::category },
        { "global search in the category, filed elsewhere", filedElsewhere, category, true,
          Scope::history },
        { "global search in the category, not filed", plain, category, true, Scope::history },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ItemDeletion::deleteScope(c.item, c.view, c.global), c.expected);
    }
}

TEST_F(HistoryDelete, AnItemOnThreeListsLeavesThemOneByOne)
{
    ClipboardItem item = textItem(1, u"everywhere"_s, 100);
    item.pinned = true;
    item.pinOrder = -3;
    item.categoryID = CategoryId { 2 };
    seed(item);
    HistoryModel &history = makeModel();

    history.deleteItems({ item }, Scope::pinboard);
    EXPECT_FALSE(history.item(ItemId { 1 })->pinned);
    EXPECT_EQ(history.item(ItemId { 1 })->pinOrder, -3);
    EXPECT_EQ(column(ItemId { 1 }, "pinned").toLongLong(), 0);

    history.deleteItems({ item }, Scope::history);
    EXPECT_FALSE(history.item(ItemId { 1 })->inHistory);
    EXPECT_EQ(column(ItemId { 1 }, "in_history").toLongLong(), 0);
    EXPECT_EQ(history.item(ItemId { 1 })->categoryID, CategoryId { 2 });

    QSignalSpy evicted(&history, &HistoryModel::evictSearchBlob);
    history.deleteItems({ item }, Scope::category);
    EXPECT_FALSE(history.item(ItemId { 1 }));
    EXPECT_FALSE(rowExists(ItemId { 1 }));
    EXPECT_EQ(evicted.count(), 1);
    EXPECT_EQ(history.undoGroupCount(), 3);

    // Undone newest first, each step restoring exactly what it took.
    EXPECT_EQ(history.undoDelete(), (QList<ItemId> { ItemId { 1 } }));
    EXPECT_EQ(history.item(ItemId { 1 })->categoryID, CategoryId { 2 });
    EXPECT_FALSE(history.item(ItemId { 1 })->inHistory);
    history.undoDelete();
    EXPECT_TRUE(history.item(ItemId { 1 })->inHistory);
    history.undoDelete();
    EXPECT_EQ(withStoredTexts(storage(), history.item(ItemId { 1 }).value_or(ClipboardItem())),
              item);
    EXPECT_EQ(column(ItemId { 1 }, "pinned").toLongLong(), 1);
    EXPECT_EQ(column(ItemId { 1 }, "category_id").toLongLong(), 2);
    EXPECT_TRUE(history.undoDelete().isEmpty());
}

// A delete remembers its items in the order they were given, each once, whatever their order in
// the list: the undo answers them in that order.
TEST_F(HistoryDelete, TheUndoAnswersTheItemsInTheOrderTheyWereGiven)
{
    for (qint64 id = 1; id <= 5; ++id)
        seed(textItem(id, u"Note %1"_s.arg(id), double(id)));
    HistoryModel &history = makeModel();
    const auto item = [&](qint64 id) { return *history.item(ItemId { id }); };
    for (const QList<qint64> &given : { QList<qint64> { 1, 3, 5 }, QList<qint64> { 4, 1, 2, 4 } }) {
        QList<ClipboardItem> items;
        for (const qint64 id : given)
            items.append(item(id));
        history.deleteItems(items, Scope::history);
        QList<ItemId> expected;
        for (const qint64 id : given) {
            if (!expected.contains(ItemId { id }))
                expected.append(ItemId { id });
        }
        EXPECT_EQ(history.undoDelete(), expected);
    }
    EXPECT_EQ(rowCount(), 5);
}

TEST_F(HistoryDelete, EachScopeDeletesForGoodOnlyFromTheLastList)
{
    struct Case
    {
        const char *name;
        Scope scope;
        std::function<void(ClipboardItem &)> place;
    };
    const Case cases[] = {
        { "history, only in history", Scope::history, [](ClipboardItem &) {} },
        { "category, only filed", Scope::category,
          [](ClipboardItem &item) {
              item.inHistory = false;
              item.categoryID = CategoryId { 9 };
          } },
        { "pinboard, only pinned", Scope::pinboard,
          [](ClipboardItem &item) {
              item.inHistory = false;
              item.pinned = true;
          } },
    };
    qint64 id = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ClipboardItem image = imageItem(id, 200);
        c.place(image);
        seed(image);
        seed(textItem(id + 1, u"newer"_s, 300));
        seed(textItem(id + 2, u"older"_s, 100));
        HistoryModel &history = makeModel();
        QSignalSpy thumbnails(&history, &HistoryModel::thumbnailsStale);

        history.deleteItems({ image }, c.scope);
        EXPECT_FALSE(history.item(image.id));
        EXPECT_FALSE(rowExists(image.id));
        EXPECT_FALSE(QFile::exists(image.content));
        EXPECT_TRUE(QFile::exists(trashed(image)));
        EXPECT_EQ(thumbnails.count(), 1);

        // Back under its id, with its time, at its place, with its attachment.
        EXPECT_EQ(history.undoDelete(), (QList<ItemId> { image.id }));
        EXPECT_EQ(idsOf(history.items()), (QList<qint64> { id + 1, id, id + 2 }));
        EXPECT_EQ(history.item(image.id), image);
        EXPECT_TRUE(rowExists(image.id));
        EXPECT_EQ(column(image.id, "created_at").toDouble(), 200);
        EXPECT_TRUE(QFile::exists(image.content));
        EXPECT_FALSE(QFile::exists(trashed(image)));
        raw().exec(u"DELETE FROM items;"_s);
        id += 3;
    }
}

TEST_F(HistoryDelete, OneGroupPerCallAndNothingForUnknownItems)
{
    for (int i = 1; i <= 4; ++i)
        seed(textItem(i, QString::number(i), 100 * i));
    ClipboardItem link = textItem(5, u"https://example.com"_s, 50);
    link.type = ItemType::url;
    seed(link);
    HistoryModel &history = makeModel();
    QSignalSpy links(&history, &HistoryModel::linkMetadataStale);

    history.deleteItems({}, Scope::history);
    history.deleteItems({ textItem(77, u"gone"_s, 1) }, Scope::history);
    EXPECT_EQ(history.undoGroupCount(), 0);

    history.deleteItems({ *history.item(ItemId { 3 }), link, *history.item(ItemId { 1 }) },
                        Scope::history);
    EXPECT_EQ(history.undoGroupCount(), 1);
    EXPECT_EQ(links.count(), 1);
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 4, 2 }));
    EXPECT_EQ(history.undoDelete(), (QList<ItemId> { ItemId { 3 }, ItemId { 5 }, ItemId { 1 } }));
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 4, 3, 2, 1, 5 }));
}

// Select All + Delete hands over the whole history: the list changes once, whatever the count,
// and the undo brings it all back in one change too.
TEST_F(HistoryDelete, ManyItemsLeaveInOneChangeAndComeBackInOne)
{
    ClipboardItem pinned = textItem(1, u"pinned"_s, 100);
    pinned.pinned = true;
    ClipboardItem filed = textItem(2, u"filed"_s, 200);
    filed.categoryID = CategoryId { 4 };
    const ClipboardItem image = imageItem(3, 300);
    seed(pinned);
    seed(filed);
    seed(image);
    for (int i = 4; i <= 40; ++i)
        seed(textItem(i, QString::number(i), 100.0 * i));
    HistoryModel &history = makeModel();
    const QList<ClipboardItem> before = history.items();
    QSignalSpy changed(&history, &HistoryModel::itemsChanged);
    QSignalSpy evicted(&history, &HistoryModel::evictSearchBlob);

    history.deleteItems(before, Scope::history);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(evicted.count(), 38);
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 2, 1 }));
    EXPECT_FALSE(history.item(ItemId { 1 })->inHistory);
    EXPECT_FALSE(history.item(ItemId { 2 })->inHistory);
    EXPECT_EQ(column(ItemId { 1 }, "in_history").toLongLong(), 0);
    EXPECT_EQ(column(ItemId { 2 }, "in_history").toLongLong(), 0);
    EXPECT_FALSE(rowExists(ItemId { 40 }));
    EXPECT_TRUE(QFile::exists(trashed(image)));
    EXPECT_EQ(history.undoGroupCount(), 1);

    changed.clear();
    QList<ItemId> given;
    for (const ClipboardItem &item : before)
        given.append(item.id);
    EXPECT_EQ(history.undoDelete(), given);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(history.items(), before);
    EXPECT_EQ(column(ItemId { 1 }, "in_history").toLongLong(), 1);
    EXPECT_TRUE(rowExists(ItemId { 40 }));
    EXPECT_TRUE(QFile::exists(image.content));
}

// The list holds only the start of a long text; its undo must write the whole back, not the start.
TEST_F(HistoryDelete, TheUndoOfALongTextGivesBackItsWholeStoredTexts)
{
    const QString text = u"Stra\u00dfe \u9be8\u9b5a "_s.repeated(400) + u"the end"_s;
    seed(textItem(1, text, 100));
    seed(textItem(2, u"short"_s, 200));
    // Another long text in the same delete: the whole texts of the group are read together.
    seed(textItem(3, u"another long text "_s.repeated(300), 300));
    HistoryModel &history = makeModel();
    const QList<ItemId> longOnes { ItemId { 1 }, ItemId { 3 } };
    QList<QVariantList> stored;
    for (const ItemId id : longOnes) {
        stored.append({ column(id, "content"), column(id, "preview"), column(id, "search_blob") });
        ASSERT_TRUE(history.item(id)->contentIsHead);
    }

    history.deleteItems(history.items(), Scope::history);
    ASSERT_FALSE(rowExists(ItemId { 1 }));
    history.undoDelete();

    for (qsizetype i = 0; i < longOnes.size(); ++i) {
        const ItemId id = longOnes.at(i);
        EXPECT_EQ(column(id, "content"), stored.at(i).at(0));
        EXPECT_EQ(column(id, "preview"), stored.at(i).at(1));
        EXPECT_EQ(column(id, "search_blob"), stored.at(i).at(2));
        // The list holds the start again, as it did before the delete.
        EXPECT_TRUE(history.item(id)->contentIsHead);
    }
    EXPECT_EQ(column(ItemId { 2 }, "content").toString(), u"short"_s);
}

TEST_F(HistoryDelete, TheFiftyFirstGroupDropsTheOldestGroupsAttachments)
{
    const ClipboardItem first = imageItem(1, 1);
    seed(first);
    for (int i = 2; i <= 51; ++i)
        seed(textItem(i, QString::number(i), i));
    HistoryModel &history = makeModel();

    history.deleteItems({ first }, Scope::history);
    ASSERT_TRUE(QFile::exists(trashed(first)));
    for (int i = 2; i <= 50; ++i)
        history.deleteItems({ *history.item(ItemId { i }) }, Scope::history);
    EXPECT_EQ(history.undoGroupCount(), 50);
    EXPECT_TRUE(QFile::exists(trashed(first)));

    history.deleteItems({ *history.item(ItemId { 51 }) }, Scope::history);
    EXPECT_EQ(history.undoGroupCount(), 50);
    EXPECT_FALSE(QFile::exists(trashed(first)));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(history.undoDelete().size(), 1);
    EXPECT_TRUE(history.undoDelete().isEmpty());
    EXPECT_FALSE(history.item(ItemId { 1 }));
}

TEST_F(HistoryDelete, ClearKeepsPinnedAndFiledItemsAndEndsUndo)
{
    ClipboardItem pinned = textItem(1, u"pinned"_s, 100);
    pinned.pinned = true;
    ClipboardItem filed = textItem(2, u"filed"_s, 200);
    filed.categoryID = CategoryId { 4 };
    const ClipboardItem image = imageItem(3, 300);
    seed(pinned);
    seed(filed);
    seed(image);
    seed(textItem(4, u"deleted before"_s, 400));
    HistoryModel &history = makeModel();
    history.deleteItems({ *history.item(ItemId { 4 }) }, Scope::history);

    history.clearHistory();
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 2, 1 }));
    EXPECT_TRUE(history.item(ItemId { 1 })->inHistory);
    EXPECT_FALSE(history.item(ItemId { 2 })->inHistory);
    EXPECT_EQ(history.item(ItemId { 2 })->categoryID, CategoryId { 4 });
    EXPECT_EQ(column(ItemId { 2 }, "in_history").toLongLong(), 0);
    EXPECT_FALSE(rowExists(ItemId { 3 }));
    EXPECT_FALSE(QFileInfo::exists(storage().trashDir()));
    EXPECT_EQ(history.undoGroupCount(), 0);
    EXPECT_TRUE(history.undoDelete().isEmpty());
}

TEST_F(HistoryDelete, AFailedClearKeepsEarlierDeletesUndoable)
{
    const ClipboardItem image = imageItem(1, 100);
    seed(image);
    seed(textItem(2, u"stays"_s, 200));
    HistoryModel &history = makeModel();
    history.deleteItems({ image }, Scope::history);
    const QList<ClipboardItem> before = history.items();

    // Regression: the rolled-back clear still emptied the undo groups and the trash, so the
    // earlier delete could no longer be undone although nothing had been cleared.
    raw().refuse("DELETE");
    history.clearHistory();
    EXPECT_EQ(history.items(), before);
    EXPECT_TRUE(rowExists(ItemId { 2 }));
    EXPECT_TRUE(history.databaseUnavailable());
    EXPECT_EQ(history.undoGroupCount(), 1);
    EXPECT_TRUE(QFile::exists(trashed(image)));

    EXPECT_EQ(history.undoDelete(), (QList<ItemId> { ItemId { 1 } }));
    EXPECT_TRUE(QFile::exists(image.content));
}

TEST_F(HistoryDelete, AFailedUndoChangesNothing)
{
    const ClipboardItem image = imageItem(1, 100);
    ClipboardItem pinned = textItem(2, u"pinned"_s, 200);
    pinned.pinned = true;
    seed(image);
    seed(pinned);
    HistoryModel &history = makeModel();
    history.deleteItems({ image, pinned }, Scope::history);
    const QList<ClipboardItem> before = history.items();
    QSignalSpy changed(&history, &HistoryModel::itemsChanged);
    LogCapture log;

    // Regression: the items came back on screen although the database refused them, so the
    // list showed rows that did not exist.
    raw().refuse("INSERT");
    EXPECT_TRUE(history.undoDelete().isEmpty());
    EXPECT_EQ(history.items(), before);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(history.databaseUnavailable());
    EXPECT_TRUE(log.containsStart(u"undoDelete() failed: "_s));
    EXPECT_EQ(column(ItemId { 2 }, "in_history").toLongLong(), 0); // rolled back with the rest
    EXPECT_TRUE(QFile::exists(trashed(image)));
    EXPECT_FALSE(QFile::exists(image.content));
    EXPECT_EQ(history.undoGroupCount(), 1);

    raw().allow("INSERT");
    EXPECT_EQ(history.undoDelete(), (QList<ItemId> { ItemId { 1 }, ItemId { 2 } }));
    EXPECT_TRUE(QFile::exists(image.content));
    EXPECT_TRUE(history.item(ItemId { 2 })->inHistory);
}

// Regression: the texts an undo needs were read apart from the delete, and a read that failed was
// only logged: the rows were deleted all the same (or the delete failed and the list showed
// them gone), and the undo wrote them back with what the list holds of a text, nothing. A delete
// whose texts cannot be read deletes nothing and says why.
TEST_P(HistoryDeleteOnEachRoad, ADeleteWhoseTextsCannotBeReadDeletesNothing)
{
    seed(textItem(1, u"第一行：a long note that does not fit on its row's page\n"_s.repeated(400),
                  100));
    seed(textItem(2, u"short one"_s, 200));
    seed(textItem(3, u"short two"_s, 300));
    HistoryModel &history = makeModelForTheRoad();
    const QList<ClipboardItem> before = history.items();
    ASSERT_TRUE(history.item(ItemId { 1 })->contentIsHead);
    damageOverflowPages();
    QSignalSpy refused(&history, &HistoryModel::deleteRefused);

    history.deleteItems(before, Scope::history);
    waitForTheWriter();
    EXPECT_EQ(history.items(), before);
    EXPECT_EQ(rowCount(), 3);
    EXPECT_EQ(history.undoGroupCount(), 0);
    EXPECT_TRUE(history.undoDelete().isEmpty());
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.first().first().value<HistoryModel::DeleteRefusal>(),
              HistoryModel::DeleteRefusal::textsUnreadable);
    EXPECT_TRUE(history.databaseUnavailable());
}

// Select All + Delete: the list changes at once, the rows go (on the bulk writer, in one
// transaction), and the undo, asked while the delete still waits or once it is written, brings
// every row back as it was stored (on the bulk writer, in batches): its texts, time, pin and
// category, its attachment out of the trash, its place in the list.
TEST_P(HistoryDeleteOnEachRoad, EveryRowOfAWholeHistoryDeleteComesBackWithItsUndo)
{
    ClipboardItem pinned = textItem(1, u"pinned"_s, 100);
    pinned.pinned = true;
    pinned.pinOrder = -2;
    seed(pinned);
    ClipboardItem filed = textItem(2, u"filed"_s, 200);
    filed.categoryID = CategoryId { 4 };
    seed(filed);
    const ClipboardItem image = imageItem(3, 300);
    seed(image);
    for (int i = 4; i <= 24; ++i) {
        seed(textItem(i, u"Note %1\n第二行：鯨魚 Straße\n"_s.arg(i).repeated(i * 5), 100.0 * i));
    }
    HistoryModel &history = makeModelForTheRoad();
    const QList<ClipboardItem> before = history.items();
    const QString rows = storedRows();

    for (const bool waitForTheDelete : { false, true }) {
        SCOPED_TRACE(waitForTheDelete ? "undo once the delete is written"
                                      : "undo while the delete waits");
        history.deleteItems(before, Scope::history);
        EXPECT_EQ(idsOf(history.items()), (QList<qint64> { 2, 1 }));
        if (waitForTheDelete) {
            waitForTheWriter();
            EXPECT_EQ(rowCount(), 2);
            EXPECT_EQ(column(ItemId { 1 }, "in_history").toLongLong(), 0);
            EXPECT_TRUE(QFile::exists(trashed(image)));
            EXPECT_TRUE(storage().ftsMatchIDList({ u"note"_s }).isEmpty());
        }

        EXPECT_EQ(undoAndWait().size(), before.size());
        waitForTheWriter();
        EXPECT_EQ(history.items(), before);
        EXPECT_EQ(storedRows(), rows);
        EXPECT_TRUE(QFile::exists(image.content));
        raw().exec(u"INSERT INTO items_fts(items_fts) VALUES('integrity-check');"_s);
        EXPECT_EQ(history.undoGroupCount(), 0);
    }
}

// A bulk delete leaves its rows' entries in the full-text index, so that its undo need not read
// every text into it again: no search answers them, and they go once no undo can come any more,
// later in the same run or at the next launch when the program ended first. Either way the
// index ends up matching the rows.
TEST_F(HistoryDelete, TheIndexEntriesABulkDeleteKeepsGoOnceNoUndoNeedsThem)
{
    const auto staleEntries
        = [this] { return raw().scalar(u"SELECT count(*) FROM fts_stale_rows;"_s).toLongLong(); };
    for (const bool relaunch : { false, true }) {
        SCOPED_TRACE(relaunch ? "the program ends with the undo still possible"
                              : "the undo drops off the end of the undo stack");
        const qint64 first = relaunch ? 1000 : 0;
        for (qint64 id = first + 1; id <= first + 12; ++id)
            seed(textItem(id, u"Note %1 鯨魚 Straße"_s.arg(id), double(id)));
        for (qint64 id = first + 13; id <= first + 13 + HistoryModel::maxUndoGroups; ++id)
            seed(textItem(id, u"filler %1"_s.arg(id), double(id)));
        HistoryModel &history = makeModel();
        history.ensureFullyLoaded();
        history.setBulkRows(2);
        QList<ClipboardItem> notes;
        QList<ClipboardItem> fillers;
        for (const ClipboardItem &item : history.items())
            (item.id.value <= first + 12 ? notes : fillers).append(item);
        ASSERT_EQ(notes.size(), 12);

        history.deleteItems(notes, Scope::history);
        ASSERT_TRUE(QTest::qWaitFor([&] { return history.bulkWork().isIdle(); }, 30000));
        EXPECT_EQ(staleEntries(), 12);
        EXPECT_TRUE(storage().ftsMatchIDList({ u"note"_s }).isEmpty());
        EXPECT_EQ(storage().ftsMatchIDList({ u"filler"_s }).size(), fillers.size());

        if (relaunch) {
            m_model.reset();
            makeModel();
        } else {
            for (const ClipboardItem &filler : std::as_const(fillers))
                history.deleteItems({ filler }, Scope::history);
            EXPECT_EQ(history.undoGroupCount(), HistoryModel::maxUndoGroups);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return staleEntries() == 0; }, 30000));
        raw().exec(u"INSERT INTO items_fts(items_fts) VALUES('integrity-check');"_s);
        EXPECT_TRUE(storage().ftsMatchIDList({ u"note"_s }).isEmpty());
        // The next round's notes are found again once seeded.
        raw().exec(u"DELETE FROM items;"_s);
    }
}

// The undo writes a row back without indexing it only while its entry stayed in the index: rows
// whose entries went meanwhile (another program rebuilt the index) are indexed again, in the same
// batch as the others.
TEST_F(HistoryDelete, AnUndoIndexesAgainTheRowsWhoseEntriesWentMeanwhile)
{
    for (qint64 id = 1; id <= 6; ++id)
        seed(textItem(id, u"Note %1 鯨魚"_s.arg(id), double(id)));
    HistoryModel &history = makeModel();
    history.ensureFullyLoaded();
    history.setBulkRows(2);
    history.deleteItems(history.items(), Scope::history);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.bulkWork().isIdle(); }, 30000));
    ASSERT_EQ(rowCount(), 0);

    raw().exec(u"INSERT INTO items_fts(items_fts, rowid, search_blob) SELECT 'delete', id, "
               "search_blob FROM fts_stale_rows WHERE id % 2 = 0;"_s);
    raw().exec(u"DELETE FROM fts_stale_rows WHERE id % 2 = 0;"_s);

    QSignalSpy restored(&history, &HistoryModel::undoRestored);
    EXPECT_TRUE(history.undoDelete().isEmpty());
    ASSERT_TRUE(restored.wait(30000));
    EXPECT_EQ(restored.first().first().value<QList<ItemId>>().size(), 6);
    EXPECT_EQ(rowCount(), 6);
    EXPECT_EQ(raw().scalar(u"SELECT count(*) FROM fts_stale_rows;"_s).toLongLong(), 0);
    raw().exec(u"INSERT INTO items_fts(items_fts) VALUES('integrity-check');"_s);
    EXPECT_EQ(storage().ftsMatchIDList({ u"note"_s }).size(), 6);
}

// No connection copies the write-ahead log back while the bulk writer works: an undo started at
// once finds the hold still on, and the writer lets go of it, having copied the log, once it has
// had nothing to do for a moment. A hold that stayed would leave the log to grow for good.
TEST_F(HistoryDelete, TheBulkWriterHoldsTheLogCopyOnlyWhileItWorks)
{
    for (qint64 id = 1; id <= 8; ++id)
        seed(textItem(id, u"Note %1"_s.arg(id), double(id)));
    HistoryModel &history = makeModel();
    history.setBulkRows(2);
    const std::shared_ptr<WalCheckpoints> checkpoints = storage().walCheckpoints();
    EXPECT_FALSE(checkpoints->isHeld());

    history.deleteItems(history.items(), Scope::history);
    EXPECT_TRUE(checkpoints->isHeld());
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.bulkWork().isIdle(); }, 30000));
    history.undoDelete();
    EXPECT_TRUE(checkpoints->isHeld());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !checkpoints->isHeld(); }, 30000));
    EXPECT_TRUE(history.bulkWork().isIdle());
    EXPECT_EQ(rowCount(), 8);

    // A reader on older pages keeps part of the log from being copied: the hold stays until the
    // copy is whole, or the interface's next commit would copy the rest on its thread.
    test::LogCapture log(lcStorage());
    raw().exec(u"BEGIN; SELECT count(*) FROM items;"_s);
    history.deleteItems(history.items(), Scope::history);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log.contains(u"a reader keeps part of the write-ahead log"_s); }, 30000));
    EXPECT_TRUE(checkpoints->isHeld());
    raw().exec(u"COMMIT;"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !checkpoints->isHeld(); }, 30000));
    EXPECT_EQ(rowCount(), 0);
}

// A copy of a deleted item's text, made while the delete still waits for the writer, matches a
// row on its way out: it becomes a new item, which stays when the old row goes.
TEST_P(HistoryDeleteOnEachRoad, ACopyOfADeletedTextMadeDuringTheDeleteIsKept)
{
    const auto noteText = [](int i) { return u"note %1\n第二行：鯨魚"_s.arg(i); };
    for (int i = 1; i <= 6; ++i) {
        ClipboardItem item = textItem(i, noteText(i), 100.0 * i);
        item.hash = ContentHasher::hash(CapturedContent::text(noteText(i)));
        seed(item);
    }
    HistoryModel &history = makeModelForTheRoad();

    history.deleteItems(history.items(), Scope::history);
    std::optional<HistoryModel::AddOutcome> outcome;
    bool recorded = false;
    history.addInBackground(CapturedContent::text(noteText(3)), {},
                            [&](const std::optional<HistoryModel::AddOutcome> &added) {
                                outcome = added;
                                recorded = true;
                            });
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorded; }, 30000));
    waitForTheWriter();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, HistoryModel::AddOutcome::Kind::inserted);
    EXPECT_EQ(idsOf(history.items()), (QList<qint64> { outcome->item.id.value }));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(storedContent(storage(), history.items().first()), noteText(3));
}

// The model going (the program quits) while the bulk writer still has work: what the user asked
// for is in the database at the next launch. A delete and its undo that both still wait cancel
// out, one being written is undone after it, and an undo under way writes what it had left,
// instead of the undo being dropped and its rows lost.
TEST_F(HistoryDelete, WhatTheBulkWriterHadLeftIsWrittenWhenTheModelGoes)
{
    for (int i = 1; i <= 24; ++i)
        seed(textItem(i, u"Note %1\n第二行：鯨魚 Straße\n"_s.arg(i).repeated(i * 5), 100.0 * i));
    const QString rows = storedRows();
    for (const bool waitForTheDeletes : { false, true }) {
        SCOPED_TRACE(waitForTheDeletes ? "undo once the deletes are written"
                                       : "undo while the deletes wait");
        HistoryModel &history = makeModel();
        history.setBulkRows(2);
        const QList<ClipboardItem> all = history.items();
        ASSERT_EQ(all.size(), 24);
        history.deleteItems(all.mid(0, 12), Scope::history);
        history.deleteItems(all.mid(12), Scope::history);
        if (waitForTheDeletes) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return history.bulkWork().isIdle(); }, 30000));
            ASSERT_EQ(rowCount(), 0);
        }
        history.undoDelete();
        history.undoDelete();
        m_model.reset();
        EXPECT_EQ(storedRows(), rows);
    }
}

INSTANTIATE_TEST_SUITE_P(, HistoryDeleteOnEachRoad,
                         ::testing::Values(Road::atOnce, Road::bulkWriter),
                         [](const ::testing::TestParamInfo<Road> &info) {
                             return info.param == Road::atOnce ? "atOnce" : "bulkWriter";
                         });

} // namespace
} // namespace mopsel::test
