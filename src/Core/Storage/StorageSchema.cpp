// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/StorageSchema.h"

#include <optional>
#include <utility>

#include <QSet>

#include "Core/Model/SearchText.h"
#include "Core/Storage/Connection.h"
#include "Core/Storage/Statement.h"
#include "Core/Storage/Storage.h"
#include "Core/Storage/StorageSupport.h"
#include "Core/Storage/Transaction.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

using sqlite::StatementUse;
using storage::itemTypeOfColumn;
using storage::logged;
using storage::nowSeconds;

// The creating statement of items. Small fixed columns first, the large variable ones last, so
// the columns every start reads for every row stay on the row's first page.
#define MOPSEL_ITEMS_COLUMNS                                                                       \
    "    -- identity\n"                                                                            \
    "    id            INTEGER PRIMARY KEY AUTOINCREMENT,\n"                                       \
    "    type          TEXT NOT NULL,\n"                                                           \
    "    hash          TEXT NOT NULL,\n"                                                           \
    "    created_at    REAL NOT NULL,\n"                                                           \
    "    -- source\n"                                                                              \
    "    app_bundle_id TEXT,\n"                                                                    \
    "    app_name      TEXT,\n"                                                                    \
    "    -- meaning given by the user\n"                                                           \
    "    title         TEXT,\n"                                                                    \
    "    category_id   INTEGER,\n"                                                                 \
    "    sort_order    INTEGER NOT NULL DEFAULT 0,\n"                                              \
    "    pinned        INTEGER NOT NULL DEFAULT 0,\n"                                              \
    "    pin_order     INTEGER NOT NULL DEFAULT 0,\n"                                              \
    "    in_history    INTEGER NOT NULL DEFAULT 1,\n"                                              \
    "    -- large variable columns, kept last\n"                                                   \
    "    preview       TEXT NOT NULL,\n"                                                           \
    "    content       TEXT NOT NULL,\n"                                                           \
    "    media_meta    TEXT,\n"                                                                    \
    "    search_blob   TEXT\n"

// Shares its column list with createItemsNewSql, so a new table and a rebuilt one get the same
// layout. The order must also match itemsColumnOrder(), against which the table is compared at
// each opening. IF NOT EXISTS leaves an older items table as it is; migrate() then brings it up to
// date.
constexpr char createItemsSql[] = "CREATE TABLE IF NOT EXISTS items (\n" MOPSEL_ITEMS_COLUMNS ");";
// Without IF NOT EXISTS: an items_new left in place must fail here rather than receive the copied
// rows on top of its own.
constexpr char createItemsNewSql[] = "CREATE TABLE items_new (\n" MOPSEL_ITEMS_COLUMNS ");";
#undef MOPSEL_ITEMS_COLUMNS

// Used for both the target and the source of the copy, so values are matched by column name and
// the order in the old table does not matter.
#define MOPSEL_CANONICAL_COLUMNS                                                                   \
    "id, type, hash, created_at, app_bundle_id, app_name, title, category_id, sort_order, "        \
    "pinned, pin_order, in_history, preview, content, media_meta, search_blob"

// Copies the ids as well, so a row keeps its identity through a rebuild.
constexpr char copyIntoItemsNewSql[] = "INSERT INTO items_new (" MOPSEL_CANONICAL_COLUMNS
                                       ") SELECT " MOPSEL_CANONICAL_COLUMNS " FROM items;";
#undef MOPSEL_CANONICAL_COLUMNS

constexpr char createCategoriesSql[] = "CREATE TABLE IF NOT EXISTS categories (\n"
                                       "    id         INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                       "    name       TEXT NOT NULL,\n"
                                       "    color      TEXT NOT NULL,\n"
                                       "    sort_order INTEGER NOT NULL DEFAULT 0\n"
                                       ");";

// The entries the full-text index keeps for deleted rows (StorageSchema::deleteRowsKeepingIndex()):
// each with the search text it was made from, which taking it out needs.
constexpr char createStaleRowsSql[] = "CREATE TABLE IF NOT EXISTS fts_stale_rows (\n"
                                      "    id          INTEGER PRIMARY KEY,\n"
                                      "    search_blob TEXT\n"
                                      ");";

// An external-content index: it holds the trigram terms but not the text, which it reads from
// items by id. It does not follow changes to items by itself; the three triggers below do that.
// Creating it indexes nothing, so a 'rebuild' has to follow.
constexpr char createFtsSql[] = "CREATE VIRTUAL TABLE items_fts USING fts5(search_blob, "
                                "content='items', content_rowid='id', tokenize='trigram');";

constexpr char createTriggerInsertSql[]
    = "CREATE TRIGGER IF NOT EXISTS items_fts_ai AFTER INSERT ON items BEGIN\n"
      "    INSERT INTO items_fts(rowid, search_blob) VALUES (new.id, new.search_blob);\n"
      "END;";
// The 'delete' command of FTS5 must be given the very text that was indexed, since the index works
// out from it which terms to remove. A different text would leave wrong terms behind, hence
// old.search_blob.
constexpr char createTriggerDeleteSql[]
    = "CREATE TRIGGER IF NOT EXISTS items_fts_ad AFTER DELETE ON items BEGIN\n"
      "    INSERT INTO items_fts(items_fts, rowid, search_blob) VALUES ('delete', old.id, "
      "old.search_blob);\n"
      "END;";
// Fires only for updates that name search_blob, so pinning or sorting a row costs no index work.
// The old entry goes first, with the old text, and then the new one is added under the same id.
constexpr char createTriggerUpdateSql[]
    = "CREATE TRIGGER IF NOT EXISTS items_fts_au AFTER UPDATE OF search_blob ON items BEGIN\n"
      "    INSERT INTO items_fts(items_fts, rowid, search_blob) VALUES ('delete', old.id, "
      "old.search_blob);\n"
      "    INSERT INTO items_fts(rowid, search_blob) VALUES (new.id, new.search_blob);\n"
      "END;";

} // namespace

StorageSchema::StorageSchema(Storage &storage)
    : m_storage(storage)
{
}

// Runs before applySchema(), whose migrations alter items and so need the table to exist. On an
// existing database both statements do nothing, except that one which still has pinboards gets an
// empty categories table, which migrate() drops again.
void StorageSchema::createTables(const char *context)
{
    logged(context, [this] {
        sqlite::Connection &db = m_storage.requireDB();
        db.exec(createItemsSql);
        db.exec(createCategoriesSql);
    });
}

// The names must stay in step with the two column macros above. A different order here would make
// every opening rebuild the table; a different set of names would make
// rebuildItemsIfColumnOrderStale() refuse to reorder at all.
const QStringList &StorageSchema::itemsColumnOrder()
{
    static const QStringList columns = {
        QStringLiteral("id"),
        QStringLiteral("type"),
        QStringLiteral("hash"),
        QStringLiteral("created_at"),
        QStringLiteral("app_bundle_id"),
        QStringLiteral("app_name"),
        QStringLiteral("title"),
        QStringLiteral("category_id"),
        QStringLiteral("sort_order"),
        QStringLiteral("pinned"),
        QStringLiteral("pin_order"),
        QStringLiteral("in_history"),
        QStringLiteral("preview"),
        QStringLiteral("content"),
        QStringLiteral("media_meta"),
        QStringLiteral("search_blob"),
    };
    return columns;
}

// The order matters: the indexes name columns that an older table gets only in migrate(), and a
// table rebuilt there loses its indexes with the old table, so they are created afterwards. The
// repair comes last because it needs category_id, in_history and the categories table under its
// present name.
void StorageSchema::applySchema()
{
    migrate();
    logged("applySchema()", [this] {
        sqlite::Connection &db = m_storage.requireDB();
        db.exec("CREATE INDEX IF NOT EXISTS idx_items_hash ON items(hash);");
        db.exec("CREATE INDEX IF NOT EXISTS idx_items_history ON items(in_history, created_at "
                "DESC);");
        db.exec("CREATE INDEX IF NOT EXISTS idx_items_category ON items(category_id);");
        db.exec("CREATE INDEX IF NOT EXISTS idx_items_pinned ON items(pinned);");
        // The retention passes walk the history rows in age order through this index and read
        // only the rows they remove; without it every pass reads the whole table.
        db.exec("CREATE INDEX IF NOT EXISTS idx_items_retention ON items(in_history, pinned, "
                "created_at, id);");
        // Rows still waiting for their search text, so that the check at every opening finds
        // none without reading the table.
        db.exec("CREATE INDEX IF NOT EXISTS idx_items_search_blob_missing ON items(id) "
                "WHERE search_blob IS NULL;");
    });
    repairOrphanCategoryRefs();
}

// Virtual tables are listed with type 'table' too, so this also answers for items_fts. An error is
// logged and counts as "not there".
bool StorageSchema::tableExists(const QString &name)
{
    try {
        StatementUse use(m_storage.requireDB().cached(
            "SELECT name FROM sqlite_master WHERE type='table' AND name=?;"));
        use.bind(1, name);
        return use.step();
    } catch (StorageError &error) {
        error.logOnce("tableExists(_:)");
        return false;
    }
}

// Gives the columns in the order the table holds them. The list is empty when the database is
// closed, the table does not exist or the query fails.
QStringList StorageSchema::orderedColumnNames(const QString &table)
{
    QStringList names;
    if (!m_storage.isOpen())
        return names;
    try {
        StatementUse use(
            m_storage.requireDB().cached("SELECT name FROM pragma_table_info(?) ORDER BY cid;"));
        use.bind(1, table);
        while (use.step())
            names.append(use.text(0));
    } catch (StorageError &error) {
        error.logOnce("orderedColumnNames(of:)");
        // Drops the names read before the error, so a caller does not take part of a table for its
        // whole layout.
        names.clear();
    }
    return names;
}

// Each step looks at the actual columns and tables instead of a version number, so a step already
// done is skipped and an interrupted migration goes on at the next opening. The column list is
// read again after changes, because the earlier copy no longer describes the table.
void StorageSchema::migrate()
{
    logged("migrate()", [this] {
        sqlite::Connection &db = m_storage.requireDB();
        if (tableExists(QStringLiteral("pinboards"))) {
            // In such a database "categories" is the empty table the opening just made.
            db.exec("DROP TABLE IF EXISTS categories;");
            // The name categories has to be free for this, which the drop above sees to. The rows
            // keep their ids, so the references in items stay valid.
            db.exec("ALTER TABLE pinboards RENAME TO categories;");
        }

        const QString items = QStringLiteral("items");
        QStringList columns = orderedColumnNames(items);
        if (!columns.contains(u"title"))
            db.exec("ALTER TABLE items ADD COLUMN title TEXT;");
        // Not added while pinboard_id is there: the rename below would then fail on a column name
        // already taken.
        if (!columns.contains(u"pinboard_id") && !columns.contains(u"category_id"))
            db.exec("ALTER TABLE items ADD COLUMN category_id INTEGER;");
        if (!columns.contains(u"sort_order"))
            db.exec("ALTER TABLE items ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0;");

        columns = orderedColumnNames(items);
        // Renaming instead of adding and copying keeps each row's reference as it is.
        if (columns.contains(u"pinboard_id"))
            db.exec("ALTER TABLE items RENAME COLUMN pinboard_id TO category_id;");

        columns = orderedColumnNames(items);
        if (!columns.contains(u"pinned"))
            db.exec("ALTER TABLE items ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;");
        // The default of 1 puts every row that existed before this column into the history.
        if (!columns.contains(u"in_history"))
            db.exec("ALTER TABLE items ADD COLUMN in_history INTEGER NOT NULL DEFAULT 1;");

        columns = orderedColumnNames(items);
        if (!columns.contains(u"pin_order")) {
            // One transaction: a failure must not leave the column added with every pinned row
            // at 0, which a later start would take as already numbered.
            sqlite::Transaction transaction(db);
            db.exec("ALTER TABLE items ADD COLUMN pin_order INTEGER NOT NULL DEFAULT 0;");
            // Numbers the pinned rows from the newest, starting at 0, by counting the pinned rows
            // newer than each. Rows created at 10, 20 and 30 get 2, 1 and 0. With equal times the
            // higher id counts as newer, so no two pinned rows share a number.
            db.exec("UPDATE items SET pin_order = (SELECT COUNT(*) FROM items AS newer "
                    "WHERE newer.pinned = 1 AND (newer.created_at > items.created_at "
                    "OR (newer.created_at = items.created_at AND newer.id > items.id))) "
                    "WHERE pinned = 1;");
            transaction.commit();
        }

        columns = orderedColumnNames(items);
        if (!columns.contains(u"media_meta"))
            db.exec("ALTER TABLE items ADD COLUMN media_meta TEXT;");
    });
    // Has to come before migrateFTS(): a rebuild leaves the database without triggers and index,
    // and migrateFTS() makes both again.
    rebuildItemsIfColumnOrderStale();
    migrateFTS();
}

// ADD COLUMN can only append, so a migrated table may hold the right columns in another order.
// This copies such a table into one with the canonical layout. It does nothing when the order is
// right already or the columns could not be read.
void StorageSchema::rebuildItemsIfColumnOrderStale()
{
    const QStringList columns = orderedColumnNames(QStringLiteral("items"));
    const QStringList &canonical = itemsColumnOrder();
    if (columns.isEmpty() || columns == canonical)
        return;
    const QSet<QString> have(columns.begin(), columns.end());
    const QSet<QString> want(canonical.begin(), canonical.end());
    // Reorders only when the names are exactly the expected ones. The copy lists fixed columns: an
    // extra one would be lost with its data, and a missing one would make the copy fail.
    if (have != want || columns.size() != canonical.size()) {
        qCCritical(lcStorage).noquote().nospace()
            << "skip column reorder: unexpected schema (" << columns.size() << " cols, expected "
            << canonical.size() << ")";
        return;
    }

    qCInfo(lcStorage) << "rebuilding items table for column order";
    logged("rebuildItemsIfColumnOrderStale()", [this] {
        sqlite::Connection &db = m_storage.requireDB();
        // These triggers belong to the table about to be dropped and write to the index dropped
        // below.
        dropFTSTriggers();
        {
            // Copy, drop and rename take effect together, so a failure on the way leaves the old
            // table with its rows.
            sqlite::Transaction transaction(db);
            db.exec("DROP TABLE IF EXISTS items_new;");
            db.exec(createItemsNewSql);
            db.exec(copyIntoItemsNewSql);
            // Carry the AUTOINCREMENT high-water mark over: dropping items forgets it, and ids of
            // deleted items must never be handed out again (an undo would find its id taken).
            db.exec("DELETE FROM sqlite_sequence WHERE name = 'items_new';");
            // Takes the larger of the old counter and the highest copied id. With a counter of 120
            // and a highest id of 100 the value is 120, so the next item gets 121. The COALESCE
            // calls turn a missing counter or an empty table into 0. This must run before items is
            // dropped, which removes its counter.
            db.exec("INSERT INTO sqlite_sequence(name, seq) SELECT 'items_new', "
                    "max(COALESCE((SELECT MAX(seq) FROM sqlite_sequence WHERE name = 'items'), 0), "
                    "COALESCE((SELECT MAX(id) FROM items_new), 0));");
            db.exec("DROP TABLE items;");
            // SQLite renames the row in sqlite_sequence along with the table, so the counter set
            // above now serves items.
            db.exec("ALTER TABLE items_new RENAME TO items;");
            transaction.commit();
        }
        // With the index gone, migrateFTS() finds no items_fts and builds it anew even if no row
        // lacks its search text.
        db.exec("DROP TABLE IF EXISTS items_fts;");
    });
}

// `count` must be the number of ids in `ids`: it decides between the two ways, while the delete
// itself goes by the array alone. A rebuild also clears the notes in fts_stale_rows, so rows kept
// for an undo are indexed again when they come back.
void StorageSchema::deleteRows(sqlite::Connection &db, const QByteArray &ids, qsizetype count)
{
    if (count == 0)
        return;
    qint64 staying = 0;
    {
        StatementUse use(db.cached("SELECT count(*) FROM items;"));
        if (use.step())
            staying = use.int64(0) - qint64(count);
    }
    // Deleting 900 of 1000 rows leaves 100, and 900 > 100 means a rebuild. Deleting 500 of 1000 is
    // a tie and goes through the trigger.
    const bool rebuild = qint64(count) > staying;
    if (rebuild)
        db.exec("DROP TRIGGER IF EXISTS items_fts_ad;");
    {
        // The ids travel as one JSON parameter, so the statement text is the same for any number
        // of them and the cached statement serves again.
        StatementUse use(
            db.cached("DELETE FROM items WHERE id IN (SELECT value FROM json_each(?));"));
        use.bindUtf8(1, ids);
        use.stepDone();
    }
    if (rebuild) {
        // After the delete, since the rebuild indexes whatever rows items holds at that moment.
        rebuildIndex(db);
        db.exec(createTriggerDeleteSql);
    }
}

void StorageSchema::rebuildIndex(sqlite::Connection &db)
{
    // Throws away the whole index and makes it again from the rows now in items.
    db.exec("INSERT INTO items_fts(items_fts) VALUES('rebuild');");
    // The notes must go with the entries they describe. A note left behind would make
    // removeStaleEntries() take out an entry that no longer exists, and make insertRowsIndexed()
    // bring its row back without indexing it.
    db.exec("DELETE FROM fts_stale_rows;");
}

// Notes the rows first, deletes them second: after the delete their search texts could no longer
// be read. The delete trigger is away in between, as it would take out the very entries meant to
// stay.
void StorageSchema::deleteRowsKeepingIndex(sqlite::Connection &db, const QByteArray &ids)
{
    {
        StatementUse use(db.cached("INSERT OR REPLACE INTO fts_stale_rows (id, search_blob) SELECT "
                                   "id, search_blob FROM items WHERE id IN (SELECT value FROM "
                                   "json_each(?));"));
        use.bindUtf8(1, ids);
        use.stepDone();
    }
    // Inside the caller's transaction: no other connection ever sees the table without it.
    db.exec("DROP TRIGGER IF EXISTS items_fts_ad;");
    {
        StatementUse use(
            db.cached("DELETE FROM items WHERE id IN (SELECT value FROM json_each(?));"));
        use.bindUtf8(1, ids);
        use.stepDone();
    }
    // Put back before the caller commits, so later single deletes take their entries out of the
    // index again.
    db.exec(createTriggerDeleteSql);
}

qint64 StorageSchema::insertRowsIndexed(sqlite::Connection &db, sqlite::Sql sql,
                                        const std::function<void(StatementUse &)> &bind,
                                        const QByteArray &ids, qsizetype count)
{
    qint64 written = 0;
    // One pass of the insert. EXISTS yields 1 or 0, so binding 1 selects the rows with a note in
    // fts_stale_rows and binding 0 those without. Parameter 3 belongs to this function; `bind`
    // sets the others and runs once per pass.
    const auto insert = [&](bool entryStayed) {
        StatementUse use(db.cached(sql));
        bind(use);
        use.bind(3, qint64(entryStayed ? 1 : 0));
        use.stepDone();
        written += db.changes();
    };
    // Rows of the first pass still have their entries, and the trigger would index them a second
    // time.
    db.exec("DROP TRIGGER IF EXISTS items_fts_ai;");
    insert(true);
    db.exec(createTriggerInsertSql);
    // With 10 rows of which 7 kept their entries, the first pass writes 7, and the second, with
    // the trigger back, writes and indexes the other 3.
    if (written < count)
        insert(false);
    // Only after both passes, since their conditions read these notes: without them the second
    // pass would try to insert the rows of the first again. They must not stay either, or
    // removeStaleEntries() would take the entries of living rows out of the index.
    StatementUse use(
        db.cached("DELETE FROM fts_stale_rows WHERE id IN (SELECT value FROM json_each(?));"));
    use.bindUtf8(1, ids);
    use.stepDone();
    return written;
}

// Counts the entries still kept for an undo too, so it can answer true when removeStaleEntries()
// has nothing to do.
bool StorageSchema::hasStaleEntries(sqlite::Connection &db)
{
    StatementUse use(db.cached("SELECT 1 FROM fts_stale_rows LIMIT 1;"));
    return use.step();
}

// Works in batches: call it again while it answers true. The connection must have a
// temp.parked_rows table, even an empty one, because the statements name it.
bool StorageSchema::removeStaleEntries(sqlite::Connection &db, qsizetype rows)
{
    const auto count = [&db](sqlite::Sql sql) {
        StatementUse use(db.cached(sql));
        return use.step() ? use.int64(0) : qint64(0);
    };
    // Only entries no longer kept for an undo; a parked id is left alone here and in both
    // statements below.
    const qint64 stale = count("SELECT count(*) FROM fts_stale_rows WHERE id NOT IN (SELECT id "
                               "FROM temp.parked_rows);");
    if (stale == 0)
        return false;
    // A rebuild reads every row in one go: when few rows stay it costs less than taking the
    // entries out one by one, and holds the database only briefly. It would drop the entries
    // still kept for an undo too, which would then index its rows again.
    constexpr qint64 rebuildUpTo = 5000;
    const qint64 staying = count("SELECT count(*) FROM items;");
    // With 2,000 rows staying, 30,000 stale entries and none parked, the index is rebuilt. One
    // parked entry makes the total 30,001, which differs from `stale`, so the entries go in
    // batches instead. The same happens with 6,000 rows staying.
    if (staying <= rebuildUpTo && staying < stale
        && count("SELECT count(*) FROM fts_stale_rows;") == stale) {
        rebuildIndex(db);
        return false;
    }
    {
        // Must run before the notes are deleted, since each 'delete' takes its search text from
        // them.
        StatementUse use(db.cached(
            "INSERT INTO items_fts(items_fts, rowid, search_blob) SELECT 'delete', id, "
            "search_blob FROM fts_stale_rows WHERE id NOT IN (SELECT id FROM temp.parked_rows) "
            "ORDER BY id LIMIT ?;"));
        use.bind(1, qint64(rows));
        use.stepDone();
    }
    {
        // Uses the same filter, order and limit as the statement above, so it picks the same rows.
        // If the two differed, an entry could lose its note while still in the index, or be taken
        // out twice.
        StatementUse use(db.cached(
            "DELETE FROM fts_stale_rows WHERE id IN (SELECT id FROM fts_stale_rows WHERE id NOT "
            "IN (SELECT id FROM temp.parked_rows) ORDER BY id LIMIT ?);"));
        use.bind(1, qint64(rows));
        use.stepDone();
    }
    // `stale` was counted before this batch. With 2,500 entries and batches of 1,000, the calls
    // answer true, true and false.
    return stale > rows;
}

void StorageSchema::dropFTSTriggers()
{
    sqlite::Connection &db = m_storage.requireDB();
    db.exec("DROP TRIGGER IF EXISTS items_fts_ai;");
    db.exec("DROP TRIGGER IF EXISTS items_fts_ad;");
    db.exec("DROP TRIGGER IF EXISTS items_fts_au;");
}

// A trigger already there is kept, whatever its text. A changed trigger statement therefore
// reaches an existing database only once dropFTSTriggers() has run on it.
void StorageSchema::createFTSTriggers()
{
    sqlite::Connection &db = m_storage.requireDB();
    db.exec(createTriggerInsertSql);
    db.exec(createTriggerDeleteSql);
    db.exec(createTriggerUpdateSql);
}

// Finds the rows without search text and works it out for them. If there are none and the index
// exists, only the triggers are ensured; otherwise the texts are written and the index is built
// anew, all in one transaction.
void StorageSchema::migrateFTS()
{
    logged("migrateFTS()", [this] {
        sqlite::Connection &db = m_storage.requireDB();
        // A column added here is NULL in every row, so the whole table goes through the backfill
        // below.
        if (!orderedColumnNames(QStringLiteral("items")).contains(u"search_blob"))
            db.exec("ALTER TABLE items ADD COLUMN search_blob TEXT;");
        // Also in a database from a backup, whose copy of it was dropped with the index.
        db.exec(createStaleRowsSql);

        // Collected in full before anything is written, so the update does not change the table
        // while the query is still walking it.
        QList<std::pair<qint64, QString>> pending;
        bool anyMissing = true;
        {
            // Usually answered by the partial index without reading a row; an older database
            // without it is scanned once, up to its first such row.
            StatementUse use(db.cached("SELECT 1 FROM items WHERE search_blob IS NULL LIMIT 1;"));
            anyMissing = use.step();
        }
        if (anyMissing) {
            sqlite::Statement select
                = db.prepare("SELECT id, type, content, preview, title, app_name FROM items "
                             "WHERE search_blob IS NULL;");
            StatementUse use(select);
            while (use.step()) {
                const std::optional<ItemType> type = itemTypeOfColumn(use, 1);
                // Such a row keeps its NULL and is looked at again at the next opening. It is not
                // pending, so by itself it does not cause a rebuild.
                if (!type || use.isNull(2) || use.isNull(3))
                    continue;
                ClipboardItem item;
                item.id = ItemId { use.int64(0) };
                item.type = *type;
                item.content = use.text(2);
                item.preview = use.text(3);
                item.title = use.optionalText(4);
                item.setAppName(use.optionalText(5));
                // This item exists only to work out the search text. The time is not stored: the
                // update below writes search_blob alone.
                item.createdAt = nowSeconds();
                pending.append({ item.id.value, SearchText::of(item) });
            }
        }

        // The usual case at opening. The index is missing in a new database and after
        // rebuildItemsIfColumnOrderStale(), and is then built even with nothing pending.
        if (pending.isEmpty() && tableExists(QStringLiteral("items_fts"))) {
            createFTSTriggers();
            return;
        }

        // Without the triggers, writing the backfill does not touch the old index, which is
        // rebuilt from the table as a whole right after.
        sqlite::Transaction transaction(db);
        dropFTSTriggers();
        if (!pending.isEmpty()) {
            sqlite::Statement update = db.prepare("UPDATE items SET search_blob = ? WHERE id = ?;");
            for (const auto &[id, blob] : pending) {
                StatementUse use(update);
                use.bind(1, blob);
                use.bind(2, id);
                use.stepDone();
            }
        }
        db.exec("DROP TABLE IF EXISTS items_fts;");
        db.exec(createFtsSql);
        // Fills the new, empty index from items, so the backfilled texts must be written by now.
        // It also empties fts_stale_rows, which is why that table is created earlier in this
        // function.
        rebuildIndex(db);
        createFTSTriggers();
        transaction.commit();
    });
}

// Answers the number of rows changed. The two updates never count a row twice: an unpinned row
// from the first has in_history 1 afterwards, and a pinned one is left out of the second.
int StorageSchema::repairOrphanCategoryRefs()
{
    return logged("repairOrphanCategoryRefs()", [this] {
        sqlite::Connection &db = m_storage.requireDB();
        int count = 0;
        {
            // Clears references to categories that no longer exist. A row neither pinned nor in
            // the history would then belong nowhere, so it returns to the history. One with pinned
            // 0 and in_history 0 ends with in_history 1; one with pinned 1 and in_history 0 keeps
            // its 0.
            StatementUse use(db.cached(
                "UPDATE items SET category_id = NULL, in_history = CASE WHEN pinned = 0 AND "
                "in_history = 0 THEN 1 ELSE in_history END WHERE category_id IS NOT NULL AND "
                "category_id NOT IN (SELECT id FROM categories);"));
            use.stepDone();
            count += db.changes();
        }
        {
            // Catches rows that had no category to begin with and are neither pinned nor in the
            // history, which the first update passes over.
            StatementUse use(db.cached("UPDATE items SET in_history = 1 WHERE in_history = 0 "
                                       "AND pinned = 0 AND category_id IS NULL;"));
            use.stepDone();
            count += db.changes();
        }
        if (count >= 1)
            qCInfo(lcStorage).noquote().nospace() << "repaired " << count << " orphaned item(s)";
        return count;
    });
}

} // namespace mopsel
