// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "StorageFixture.h"

namespace mopsel {
namespace {

using namespace Qt::StringLiterals;
using test::RawDatabase;
using test::StorageLogCapture;

// Opens databases of older or damaged layouts and checks what the storage makes of them: columns,
// rows, search index, id counter and log. Each test loads an SQL script into the temporary folder
// before the storage exists, lets open() run the migration, and then reads the file through a
// separate raw connection, so the result is not judged by the storage's own reading alone. Some
// tests close and open again, because part of the work is done only at a second start or must not
// be repeated there.
class StorageMigration : public test::StorageFixture
{
protected:
    // Opens a read-only connection for each call and closes it on return, so it never creates a
    // missing file. Naming the columns makes the result independent of their order in the table,
    // and sorting by id lets tests compare it with a fixed list.
    QList<QVariantList> itemRows(const QString &columns)
    {
        RawDatabase db(databasePath(), true);
        return db.rows(QStringLiteral("SELECT ") + columns
                       + QStringLiteral(" FROM items ORDER BY id"));
    }
};

// Wraps a number in the same type that RawDatabase::rows() gives integer columns, which keeps the
// expected tables short.
QVariant v(qint64 value)
{
    return QVariant::fromValue<qint64>(value);
}

TEST_F(StorageMigration, PinboardsBecomeCategoriesWithEveryRowIntact)
{
    createDatabaseFromScript(QStringLiteral("v1_pinboards.sql"));
    {
        // The column order is checked before the search text column is added, so the first start
        // finds 15 columns and leaves the order; the next start puts it right.
        StorageLogCapture log;
        // The result is unused because only the effect on the file counts: the 15 columns found
        // plus the search text column make the 16 checked below.
        open();
        EXPECT_TRUE(log.containsExactly(QtCriticalMsg,
                                        QStringLiteral("skip column reorder: unexpected "
                                                       "schema (15 cols, expected 16)")));
        EXPECT_EQ(RawDatabase(databasePath(), true).columnNames(QStringLiteral("items")).size(),
                  16);
        // The storage must be gone before the next open(), so that the second start finds a
        // finished first one.
        close();
    }
    Storage &storage = open();

    RawDatabase db(databasePath(), true);
    EXPECT_EQ(
        db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'pinboards'")),
        v(0));
    EXPECT_EQ(db.columnNames(QStringLiteral("items")), StorageSchema::itemsColumnOrder());
    const QList<Category> categories = storage.fetchCategories();
    ASSERT_EQ(categories.size(), 2);
    EXPECT_EQ(categories[0].id, CategoryId { 1 });
    EXPECT_EQ(categories[0].name, QStringLiteral("Work"));
    EXPECT_EQ(categories[1].name, QStringLiteral("工作"));
    EXPECT_EQ(categories[1].colorHex, QStringLiteral("#F08E8E"));

    const QList<QVariantList> rows = itemRows(QStringLiteral(
        "id, type, hash, created_at, app_bundle_id, app_name, title, category_id, sort_order, "
        "pinned, pin_order, in_history, preview, content, media_meta"));
    // The ids keep their gaps (1, 2, 5, 7), and rows 2 and 5 now point to categories 1 and 2. The
    // search text is not in this list; the lookups below cover it.
    const QList<QVariantList> expected = {
        { v(1), u"text"_s, u"h1"_s, 100.5, u"org.kde.kate"_s, u"Kate"_s, QVariant(), QVariant(),
          v(0), v(0), v(0), v(1), u"Hello World"_s, u"Hello World"_s, QVariant() },
        { v(2), u"url"_s, u"h2"_s, 200.25, QVariant(), QVariant(), QVariant(), v(1), v(0), v(0),
          v(0), v(1), u"https://example.org/path"_s, u"https://example.org/path"_s, QVariant() },
        { v(5), u"text"_s, u"h5"_s, 300.0, QVariant(), QVariant(), QVariant(), v(2), v(0), v(0),
          v(0), v(1), u"剪貼簿歷史"_s, u"剪貼簿歷史"_s, QVariant() },
        { v(7), u"image"_s, u"h7"_s, 400.0, u"com.example"_s, u"Example"_s, QVariant(), QVariant(),
          v(0), v(0), v(0), v(1), u"Image 10×20"_s, u"/nowhere/files/X.png"_s, QVariant() },
    };
    EXPECT_EQ(rows, expected);

    // The term is typed in simplified characters while row 5 holds the traditional ones, so this
    // also checks that the rebuilt index folds the two together.
    EXPECT_EQ(storage.ftsMatchIDs({ QStringLiteral("剪贴簿") }), QSet<ItemId>({ ItemId { 5 } }));
    // Row 2 matches through its address. Row 7 has the word only in its app fields, so these must
    // be part of the search text.
    EXPECT_EQ(storage.ftsMatchIDs({ QStringLiteral("example") }),
              QSet<ItemId>({ ItemId { 2 }, ItemId { 7 } }));
    // Rows 8 and 9 were deleted before the rebuild; their ids stay retired.
    EXPECT_EQ(addText(QStringLiteral("new")), ItemId { 10 });
}

TEST_F(StorageMigration, PinOrderNumbersPinnedRowsNewestFirst)
{
    createDatabaseFromScript(QStringLiteral("v2_no_pin_order.sql"));
    open();
    // Two starts, as for the pinboards: the column order is asserted only after the second one.
    close();
    open();
    EXPECT_EQ(RawDatabase(databasePath(), true).columnNames(QStringLiteral("items")),
              StorageSchema::itemsColumnOrder());
    // Rows 2 and 3 share a time: the larger id counts as newer.
    const QList<QVariantList> expected = {
        { v(1), v(3) }, { v(2), v(1) }, { v(3), v(0) },
        { v(4), v(2) }, { v(5), v(0) }, { v(6), v(4) },
    };
    // Numbers start at 0 for the newest pin: rows 3, 2, 4, 1 and 6 get 0 to 4. Row 5 is outside
    // that sequence and has 0 as well, so a 0 alone does not tell the newest pin from a row
    // without a number.
    EXPECT_EQ(itemRows(QStringLiteral("id, pin_order")), expected);
    const QList<QVariantList> kept = {
        { v(1), QVariant(), v(0), v(1) }, { v(2), u"Second"_s, v(0), v(1) },
        { v(3), QVariant(), v(4), v(0) }, { v(4), QVariant(), v(0), v(1) },
        { v(5), QVariant(), v(0), v(1) }, { v(6), QVariant(), v(2), v(1) },
    };
    // The numbering and the column change must leave the other values as they were, such as the
    // sort order 4 of row 3, which is not in the history.
    EXPECT_EQ(itemRows(QStringLiteral("id, title, sort_order, in_history")), kept);
}

// Adding the column and numbering the pins is one step: a failure in the numbering must not
// leave the column behind with every pin at 0, which the next start would take as numbered.
TEST_F(StorageMigration, FailedPinNumberingLeavesNoColumnBehind)
{
    createDatabaseFromScript(QStringLiteral("v2_no_pin_order.sql"));
    {
        RawDatabase db(databasePath());
        // The trigger refuses updates of rows but not the adding of a column, so the migration
        // gets past the first half of the step and fails in the second.
        db.exec(QStringLiteral("CREATE TRIGGER refuse_updates BEFORE UPDATE ON items "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    }
    // The constructor throws before m_storage is assigned, so there is no storage to close before
    // the next open().
    EXPECT_THROW(open(), StorageError);
    {
        RawDatabase db(databasePath());
        EXPECT_FALSE(db.columnNames(QStringLiteral("items")).contains(QStringLiteral("pin_order")));
        db.exec(QStringLiteral("DROP TRIGGER refuse_updates;"));
    }
    // With the trigger gone, this start meets the old layout again and has to do the whole step.
    open();
    // Rows are counted from 0 here, so these are ids 3 and 6. The 4 is the telling value: a column
    // that was added but never numbered would hold 0 in both.
    EXPECT_EQ(itemRows(QStringLiteral("pin_order")).value(2), QVariantList({ v(0) }));
    EXPECT_EQ(itemRows(QStringLiteral("pin_order")).value(5), QVariantList({ v(4) }));
}

TEST_F(StorageMigration, ReorderedColumnsAreRebuiltWithIdsValuesAndIndex)
{
    createDatabaseFromScript(QStringLiteral("reordered_columns.sql"));
    const QString columns = QStringLiteral(
        "id, type, hash, created_at, app_bundle_id, app_name, title, category_id, sort_order, "
        "pinned, pin_order, in_history, preview, content, media_meta");
    // Taken before the storage touches the file, to be compared by column name after the rebuild.
    const QList<QVariantList> before = itemRows(columns);

    StorageLogCapture log;
    Storage &storage = open();
    EXPECT_TRUE(
        log.containsExactly(QtInfoMsg, QStringLiteral("rebuilding items table for column order")));
    RawDatabase db(databasePath(), true);
    EXPECT_EQ(db.columnNames(QStringLiteral("items")), StorageSchema::itemsColumnOrder());
    EXPECT_EQ(itemRows(columns), before);

    // The index was built afresh, the backfill ran, and the unknown type kept no search text.
    EXPECT_EQ(storage.ftsMatchIDs({ QStringLiteral("example.net") }),
              QSet<ItemId>({ ItemId { 9 } }));
    EXPECT_EQ(storage.ftsMatchIDs({ QStringLiteral("formatted") }),
              QSet<ItemId>({ ItemId { 12 } }));
    EXPECT_EQ(storage.ftsMatchIDs({ QStringLiteral("greek") }), QSet<ItemId>({ ItemId { 2 } }));
    EXPECT_EQ(storage.ftsMatchIDs({ QStringLiteral("zzz") }), QSet<ItemId>());
    EXPECT_TRUE(db.scalar(QStringLiteral("SELECT search_blob FROM items WHERE id = 4")).isNull());
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT search_blob FROM items WHERE id = 12")).toString(),
              QStringLiteral("formatted words\ndoc\n"));
    // In LIKE an underscore stands for any one character, so this counts the index triggers whose
    // names differ in the last letter. SQLite drops a table's triggers together with the table, so
    // a rebuild has to create them again.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' "
                                       "AND name LIKE 'items_fts_a_'")),
              v(3));
    // The id counter came through the rebuild at 50. Had it been lost, ids of deleted rows could
    // be handed out again.
    EXPECT_EQ(addText(QStringLiteral("after")), ItemId { 51 });
}

TEST_F(StorageMigration, UnexpectedColumnSetsAreLeftAlone)
{
    struct Case
    {
        const char *script;
        int columns;
    };
    const Case cases[] = { { "fifteen_columns.sql", 15 }, { "seventeen_columns.sql", 17 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        // Both cases share one temporary folder, so the storage is released and its files removed
        // first. A leftover -wal or -shm would belong to the previous database. In the first round
        // there is nothing to close or remove, which does no harm.
        close();
        QFile::remove(databasePath());
        QFile::remove(databasePath() + QStringLiteral("-wal"));
        QFile::remove(databasePath() + QStringLiteral("-shm"));
        createDatabaseFromScript(QString::fromLatin1(c.script));
        const QStringList before
            = RawDatabase(databasePath(), true).columnNames(QStringLiteral("items"));

        // Created anew for each case, so the message of the first is not counted in the second.
        StorageLogCapture log;
        Storage &storage = open();
        EXPECT_TRUE(
            log.containsExactly(QtCriticalMsg,
                                QStringLiteral("skip column reorder: unexpected schema (%1 cols, "
                                               "expected 16)")
                                    .arg(c.columns)));
        // Names and order both stay. Unlike the pinboards database, whose 15 columns grew to 16,
        // this one keeps its 15.
        EXPECT_EQ(RawDatabase(databasePath(), true).columnNames(QStringLiteral("items")), before);
        EXPECT_EQ(storage.ftsMatchIDs({ QStringLiteral("kept") }), QSet<ItemId>({ ItemId { 1 } }));
    }
}

// A reference to a category that does not exist is cleared, and an item returns to the history
// only if it would otherwise be in no list. So row 2 stays out of the history because it is
// pinned, and row 4 because category 1 is there.
TEST_F(StorageMigration, OrphanedCategoryReferencesAreRepaired)
{
    createDatabaseFromScript(QStringLiteral("current_orphans.sql"));
    StorageLogCapture log;
    Storage &storage = open();
    EXPECT_TRUE(log.containsExactly(QtInfoMsg, QStringLiteral("repaired 4 orphaned item(s)")));

    const QList<QVariantList> expected = {
        { v(1), QVariant(), v(0), v(1) }, // visible nowhere: back in the history
        { v(2), QVariant(), v(1), v(0) }, // still on the pinboard
        { v(3), QVariant(), v(0), v(1) }, { v(4), v(1), v(0), v(0) }, // its category exists
        { v(5), QVariant(), v(0), v(1) }, // in no list at all
        { v(6), QVariant(), v(0), v(1) }, { v(7), QVariant(), v(0), v(1) },
    };
    EXPECT_EQ(itemRows(QStringLiteral("id, category_id, pinned, in_history")), expected);

    // These lookups check the index after the repair: row 6 is now found, and so is row 1, which
    // the repair changed.
    EXPECT_EQ(storage.ftsMatchIDs({ QStringLiteral("unindexed") }), QSet<ItemId>({ ItemId { 6 } }));
    EXPECT_EQ(storage.ftsMatchIDs({ QStringLiteral("unknown") }), QSet<ItemId>());
    EXPECT_EQ(storage.ftsMatchIDs({ QStringLiteral("nowhere") }), QSet<ItemId>({ ItemId { 1 } }));
}

TEST_F(StorageMigration, OlderDatabaseGetsTheRetentionAndSearchTextIndexes)
{
    // The layout before these two indexes, with rows whose search text was never written.
    createDatabaseFromScript(QStringLiteral("current_orphans.sql"));
    // The stored SQL is read along with the name, so the comparison below fixes the order of the
    // columns and the partial index's condition too.
    const QString indexes = QStringLiteral(
        "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND name IN "
        "('idx_items_retention', 'idx_items_search_blob_missing') ORDER BY name");
    // Shows that the script has neither index, so finding them later proves that opening the
    // storage created them.
    EXPECT_TRUE(RawDatabase(databasePath(), true).rows(indexes).isEmpty());
    const QList<QVariantList> before = itemRows(QStringLiteral("id, type, content, created_at"));
    open();
    close();

    RawDatabase db(databasePath(), true);
    const QList<QVariantList> expected = {
        { u"idx_items_retention"_s,
          u"CREATE INDEX idx_items_retention ON items(in_history, pinned, created_at, id)"_s },
        { u"idx_items_search_blob_missing"_s,
          u"CREATE INDEX idx_items_search_blob_missing ON items(id) WHERE search_blob IS NULL"_s },
    };
    EXPECT_EQ(db.rows(indexes), expected);
    EXPECT_EQ(itemRows(QStringLiteral("id, type, content, created_at")), before);
    // The rows that lacked a search text got one (but the row of a type nobody knows), and the
    // check at the next opening asks the partial index, not the table.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT count(*) FROM items WHERE search_blob IS NULL")),
              v(1));
    // The last column of a plan row is its readable detail, which names the index used. The check
    // for an empty plan must come first, since last() needs an element.
    const QList<QVariantList> plan = db.rows(QStringLiteral(
        "EXPLAIN QUERY PLAN SELECT 1 FROM items WHERE search_blob IS NULL LIMIT 1"));
    ASSERT_FALSE(plan.isEmpty());
    EXPECT_TRUE(plan.last().last().toString().contains(u"idx_items_search_blob_missing"))
        << plan.last().last().toString().toStdString();
    // A second opening changes nothing.
    const QVariant version = db.scalar(QStringLiteral("PRAGMA schema_version"));
    // SQLite raises schema_version with every change of the schema, so an equal number means that
    // this start neither dropped nor created anything, not even to put back the same index.
    open();
    close();
    EXPECT_EQ(RawDatabase(databasePath(), true).scalar(QStringLiteral("PRAGMA schema_version")),
              version);
}

} // namespace
} // namespace mopsel
