// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "Core/Storage/Sql.h"

namespace mopsel {

class Storage;

namespace sqlite {
class Connection;
class StatementUse;
} // namespace sqlite

// The schema of the item database and its migrations: the two tables, their indexes, the
// full-text index and its triggers, brought up to date from every older layout (pinboards, added
// columns, a stale column order, rows without search text, orphaned category references).
//
// Owned by Storage, one per storage, and run on its thread through its connection each time the
// database file is opened. Every step throws StorageError, logged once where it arises.
class StorageSchema final
{
public:
    explicit StorageSchema(Storage &storage);

    StorageSchema(const StorageSchema &) = delete;
    StorageSchema &operator=(const StorageSchema &) = delete;

    // The 16 columns of items in their canonical order.
    static const QStringList &itemsColumnOrder();

    // Creates the items and categories tables when they are missing (a new database file).
    void createTables(const char *context);
    // Brings the open database up to date: the migrations, the indexes, the full-text index and
    // the repair of orphaned category references.
    void applySchema();

    // Deletes the rows whose ids the JSON array `ids` holds (`count` of them), on any connection,
    // inside a transaction the caller holds. The full-text index learns of a deleted row by
    // reading its search text again, which costs as much as indexing it: when the rows deleted
    // outnumber those that stay (Select All + Delete), the index is instead rebuilt from the
    // rows that stay, with its delete trigger taken away for the delete and put back as it was.
    static void deleteRows(sqlite::Connection &db, const QByteArray &ids, qsizetype count);

    // The rows of `ids` are deleted, and their entries in the full-text index stay as they
    // are, noted with their search texts in "fts_stale_rows": a bulk delete keeps its rows for
    // an undo, which then writes them back without indexing them again (insertRowsIndexed()).
    // Reading 100,000 texts again into the index costs tens of seconds; the rows alone, one.
    // An entry of a row that is gone matches no row, and every search reads the row it finds.
    // Inside a transaction the caller holds.
    static void deleteRowsKeepingIndex(sqlite::Connection &db, const QByteArray &ids);
    // Runs the insert `sql` (rows given back under their own ids) twice, bound by `bind`: first
    // for the rows whose entries stayed in the index, without indexing them, then for the
    // others, which are indexed; each statement's `sql` ends with the condition
    // `?3 = EXISTS (SELECT 1 FROM main.fts_stale_rows AS stale WHERE stale.id = <its id>)`,
    // its third parameter bound here.
    // The second is left out once the first has written all `count` rows of `ids`: it would
    // only look every row up again. The stale notes of the rows are dropped. Answers the number
    // of rows written. Inside a transaction the caller holds.
    static qint64 insertRowsIndexed(sqlite::Connection &db, sqlite::Sql sql,
                                    const std::function<void(sqlite::StatementUse &)> &bind,
                                    const QByteArray &ids, qsizetype count);
    // On a bulk writer's connection: takes out of the index up to `rows` entries of deleted rows
    // that its "temp.parked_rows" no longer keeps for an undo, or rebuilds the index when few
    // rows stay and none is kept. Answers whether entries of that kind are left. Inside a
    // transaction the caller holds.
    static bool removeStaleEntries(sqlite::Connection &db, qsizetype rows);
    // Whether the index holds entries of deleted rows.
    static bool hasStaleEntries(sqlite::Connection &db);

private:
    void migrate();
    void rebuildItemsIfColumnOrderStale();
    void migrateFTS();
    int repairOrphanCategoryRefs();
    bool tableExists(const QString &name);
    QStringList orderedColumnNames(const QString &table);
    void createFTSTriggers();
    void dropFTSTriggers();
    // 'rebuild' of the index from the rows, which leaves no stale entry.
    static void rebuildIndex(sqlite::Connection &db);

    Storage &m_storage;
};

} // namespace mopsel
