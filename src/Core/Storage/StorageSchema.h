// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace mopsel {

class Storage;

namespace sqlite {
class Connection;
}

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

private:
    void migrate();
    void rebuildItemsIfColumnOrderStale();
    void migrateFTS();
    int repairOrphanCategoryRefs();
    bool tableExists(const QString &name);
    QStringList orderedColumnNames(const QString &table);
    void createFTSTriggers();
    void dropFTSTriggers();

    Storage &m_storage;
};

} // namespace mopsel
