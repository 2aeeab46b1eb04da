// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include "Core/Model/Category.h"
#include "Core/Model/CategoryId.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ContentHash.h"
#include "Core/Model/ItemId.h"
#include "Core/Model/ItemType.h"
#include "Core/Storage/Sql.h"

namespace mopsel {

namespace sqlite {
class Connection;
}

class Storage;

// The rows of items and categories: the loads that read them, the inserts that make them (on
// the storage's connection and on the capture worker's own) and the updates of their columns.
//
// Owned by Storage, one per storage, and used on its thread through its connection; the static
// functions and an Inserter open connections of their own for other threads. Every operation
// throws StorageError, logged once where it arises.
class ItemRows final
{
public:
    // A new row for insert(): everything else takes the column defaults.
    struct NewItem
    {
        ItemType type = ItemType::text;
        QString content;
        QString preview;
        ContentHash hash;
        double createdAt = 0.0;
        std::optional<QString> appBundleID;
        std::optional<QString> appName;
    };

    struct NewCategory
    {
        QString name;
        QString colorHex;
        qint64 sortOrder = 0;
    };

    struct ContentAndPreview
    {
        QString content;
        QString preview;
    };

    // A text item that became a rich-text item: its attachment path, preview and hash.
    struct RichTextConversion
    {
        QString content;
        QString preview;
        ContentHash hash;
    };

    explicit ItemRows(Storage &storage);

    ItemRows(const ItemRows &) = delete;
    ItemRows &operator=(const ItemRows &) = delete;

    // Reading
    QList<ClipboardItem> fetchAll(int historyLimit);
    // fetchAll() through a read-only connection of its own to the database at `databasePath`,
    // for a worker thread. Throws StorageError.
    static QList<ClipboardItem> fetchAllAt(const QString &databasePath, int historyLimit);
    // The one row with this id, whatever lists it is in; none when there is no such row.
    std::optional<ClipboardItem> fetchItem(ItemId id);
    // The row's content as stored, whole (the loads hold only the head of a huge text); none
    // when there is no such row.
    std::optional<QByteArray> fetchContent(ItemId id);
    // The row's preview as stored, whole (the loads hold only what a card shows of a long text).
    std::optional<QByteArray> fetchPreview(ItemId id);
    // The first bytes of the row's content, HeldContent::head(content, maxBytes), read without
    // the rest of a huge text; none when there is no such row or it has no content.
    std::optional<QByteArray> fetchContentHead(ItemId id, qsizetype maxBytes);
    // A row's content and preview as stored (UTF-8), for the reads of many rows at once.
    struct StoredTexts
    {
        QByteArray content;
        QByteArray preview;
    };
    // fetchContent() and fetchPreview() of every row of `ids`, in one statement; rows missing
    // either are left out.
    QHash<ItemId, StoredTexts> fetchStoredTexts(const QList<ItemId> &ids);
    // fetchContentHead() and fetchPreview() of every row of `ids`, in one read transaction: the
    // previews in one statement, the heads through one incremental reader moved from row to row.
    // Rows missing either are left out.
    QHash<ItemId, StoredTexts> fetchTextStarts(const QList<ItemId> &ids, qsizetype maxBytes);
    // The rows in the history and not pinned: those fetchAll()'s limit applies to.
    qsizetype historyRowCount();
    QList<Category> fetchCategories();
    // The newest of the items fetchAll() reads (pinned, filed or in the history) whose content
    // has this hash, found through the hash index.
    std::optional<ItemId> newestWithHash(const ContentHash &hash);

    // Writing items
    ItemId insert(const NewItem &item);
    // insert() for one other thread (the capture worker), through a connection of its own to
    // the database file (the storage's connection stays on its thread). The connection is opened
    // on the first insert and kept, and opened again when the storage has been opened again
    // since (a restore replaced the file). Waits for a write of the storage's connection to end,
    // as that one waits for this. Created on the storage's thread, then used and destroyed on
    // the other one (or after it has ended).
    class Inserter
    {
    public:
        explicit Inserter(QString databasePath);
        ~Inserter();
        Inserter(const Inserter &) = delete;
        Inserter &operator=(const Inserter &) = delete;

        // The search text is given (ContentRecognition::computedSearchBlob() of the item);
        // `openCount` is the storage's openCount() when the insert was asked for. `contentUtf8`
        // is item.content.toUtf8() when the caller holds it already (a capture's own bytes), else
        // empty: it is stored as it is, without a copy. Throws StorageError.
        ItemId insert(const NewItem &item, const QString &searchBlob, quint64 openCount,
                      const QByteArray &contentUtf8 = {});
        // ItemRows::newestWithHash() on this connection, so that a capture is checked for a
        // duplicate on the thread that writes it. Throws StorageError.
        std::optional<ItemId> newestWithHash(const ContentHash &hash, quint64 openCount);
        // A copy of an item's content again: its row, while it still holds that content, goes
        // to the top of the history with `createdAt` as its time. Throws StorageError.
        void moveToTop(ItemId id, const ContentHash &hash, double createdAt, quint64 openCount);
        // Opens the connection ahead of the first insert, with its schema read, so the first copy
        // after launch is recorded as fast as the others. Throws StorageError.
        void prepare(quint64 openCount);

    private:
        sqlite::Connection &connection(quint64 openCount);

        QString m_databasePath;
        std::unique_ptr<sqlite::Connection> m_db;
        quint64 m_openCount = 0;
    };
    // The search text a new row gets; any thread.
    static QString searchBlobOf(const NewItem &item);
    void updateContent(ItemId id, const ContentAndPreview &values);
    void updatePreview(ItemId id, const QString &preview);
    void updateHash(ItemId id, const ContentHash &hash);
    void updateSearchBlob(ItemId id, const QString &blob);
    void updateTitle(ItemId id, const std::optional<QString> &title);
    void updateMediaMeta(ItemId id, const std::optional<QString> &json);
    void updateCategory(ItemId id, std::optional<CategoryId> categoryID);
    void updatePinned(ItemId id, bool pinned);
    void updatePinOrder(ItemId id, qint64 order);
    void updateSortOrder(ItemId id, qint64 order);
    void markRemovedFromHistory(ItemId id);
    void restoreToHistory(ItemId id);
    void touch(ItemId id, double createdAt);
    void convertToRichText(ItemId id, const RichTextConversion &values);
    void updateSortOrders(const QList<std::pair<ItemId, qint64>> &orders);
    void updatePinOrders(const QList<std::pair<ItemId, qint64>> &orders);
    void touchBatch(const QList<std::pair<ItemId, double>> &times);

    // Whether the open database takes the program's own writes: a text and an image row are
    // inserted, changed in every column the program writes and deleted, and a category likewise,
    // inside one transaction that is always rolled back. A database from elsewhere (a newer
    // version's extra NOT NULL column, a CHECK constraint) that refuses any of them throws
    // StorageError of kind Schema with SQLite's reason; nothing is left in the file.
    void checkTakesOwnWrites();

    // Categories
    Category insertCategory(const NewCategory &category);
    void renameCategory(CategoryId id, const QString &name);
    void setCategoryColor(CategoryId id, const QString &colorHex);
    void updateCategorySortOrder(CategoryId id, qint64 order);
    // Unfiles the given items (those visible nowhere else return to the top of the history,
    // stamped `now`) and deletes the category, in one transaction.
    void deleteCategory(CategoryId id, const QList<ClipboardItem> &categoryItems, double now);

private:
    template<typename Bind> void update(sqlite::Sql sql, Bind &&bind);

    Storage &m_storage;
};

} // namespace mopsel
