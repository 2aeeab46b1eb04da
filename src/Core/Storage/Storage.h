// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "Core/Model/Category.h"
#include "Core/Model/CategoryId.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ContentHash.h"
#include "Core/Model/ItemId.h"
#include "Core/Model/ItemType.h"
#include "Core/Storage/Sql.h"
#include "Core/Storage/StorageError.h"

namespace mopsel {

namespace sqlite {
class Connection;
}

// The item database and the data folder: the one SQLite connection (WAL, synchronous NORMAL),
// the schema and its migrations, the row operations, the attachment files in "files", the undo
// trash ".trash" and the retention passes.
//
// Created once by AppDelegate at launch and handed to the clipboard store; lives on the GUI thread
// and is never used from another one. Every database operation throws StorageError, logged once
// where it arises; a storage whose connection is closed fails every operation with "db is closed",
// or, while a restore has closed it, "db is closed for restore" (its own kind, which the models
// take for no failure of the database). Work on another thread opens its own connection (see
// verifyDatabaseFile()).
class Storage final
{
public:
    // The pair lists that the history passes return: `marked` left the history but stay filed in
    // their category, `deleted` were removed.
    struct PassResult
    {
        QList<ItemId> marked;
        QList<ItemId> deleted;
        bool operator==(const PassResult &) const = default;
    };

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

    // Opens (creating when missing) the data folder and "mopsel.sqlite3" in it, tightens
    // permissions, wipes the undo trash, notes an interrupted restore and brings the schema up
    // to date. An empty `baseDirOverride` means defaultBaseDir(). Throws StorageError.
    explicit Storage(const QString &baseDirOverride = {});
    ~Storage();

    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    // $XDG_DATA_HOME/Mopsel, by default ~/.local/share/Mopsel.
    static QString defaultBaseDir();
    // The 16 columns of items in their canonical order.
    static const QStringList &itemsColumnOrder();

    const QString &baseDir() const { return m_baseDir; }
    const QString &filesDir() const { return m_filesDir; }
    const QString &trashDir() const { return m_trashDir; }
    QString databasePath() const;
    // The "restore-bak" folder when it held entries at creation: a restore stopped half-way.
    const std::optional<QString> &interruptedRestoreBakPath() const
    {
        return m_interruptedRestoreBakPath;
    }
    bool isOpen() const;

    // Runs constant SQL that returns no rows: pragmas, and the BEGIN/COMMIT/ROLLBACK framing of
    // callers' own batches.
    void exec(sqlite::Sql sql);

    // Closes the connection because a restore is about to move the data folder's entries. It
    // waits for a write on another thread holding a pass (see RestoreGate) to end; until
    // reopen(), every call, attachment writes and trash moves included, fails with
    // "db is closed for restore" and nothing is written into the data folder.
    void close();

    // Shared with the threads that write into the data folder on their own (the capture
    // worker): each write runs under a pass, and a pass taken while a restore has the storage
    // closed says so instead of letting the write go on.
    class RestoreGate
    {
    public:
        class Pass
        {
        public:
            explicit Pass(RestoreGate &gate)
                : m_lock(gate.m_mutex)
                , m_closed(gate.m_closed)
            {
            }
            bool storageClosed() const { return m_closed; }

        private:
            std::shared_lock<std::shared_mutex> m_lock;
            bool m_closed;
        };

    private:
        friend class Storage;
        std::shared_mutex m_mutex;
        bool m_closed = false;
    };
    const std::shared_ptr<RestoreGate> &restoreGate() const { return m_restoreGate; }
    bool isClosedForRestore() const;

    // Closes the connection and opens the database file again (after a restore replaced it),
    // bringing its schema up to date. A failure leaves the storage closed.
    void reopen();

    // Whether the open database takes the program's own writes: a text and an image row are
    // inserted, changed in every column the program writes and deleted, and a category likewise,
    // inside one transaction that is always rolled back. A database from elsewhere (a newer
    // version's extra NOT NULL column, a CHECK constraint) that refuses any of them throws
    // StorageError of kind Schema with SQLite's reason; nothing is left in the file.
    void checkTakesOwnWrites();
    // Whether the database path no longer names the open file: the file or the whole data
    // folder was removed (or replaced) while the program ran, and what is written now goes into
    // a file nobody will open again.
    bool databaseFileVanished() const;
    // Makes the data folder, its "files" folder and an empty database at the path again and
    // opens that. Throws StorageError; a failure leaves the storage closed.
    void recreateVanishedDatabase();

    // Checks, read-only and without writing anything beside it, that a database file about to
    // replace the current one passes quick_check and has an items table. Throws StorageError;
    // logs nothing. Safe on any thread (own connection).
    static void verifyDatabaseFile(const QString &path);

    // Makes a database unpacked from a backup fit to replace the live one, before the live data
    // is touched: beyond verifyDatabaseFile(), it must pass integrity_check with SQLite's
    // defensive mode on and untrusted schema off, and hold no view, no trigger other than the
    // program's three full-text triggers and no virtual table other than "items_fts". Those
    // triggers and the full-text table are dropped (reopen() recreates them with the program's
    // own text and rebuilds the index from the rows), and every image and rich-text row whose
    // file name exists in `unpackedFilesDir` is pointed at that name in `liveFilesDir`. Throws
    // StorageError with what was found; any thread (own connection).
    static void prepareRestoredDatabase(const QString &path, const QString &unpackedFilesDir,
                                        const QString &liveFilesDir);

    // Writes a consistent copy of the database at `sourcePath` (its write-ahead log included) to
    // the new file `destinationPath`, through SQLite's online backup on a read-only connection of
    // its own: writes that commit meanwhile are either wholly in the copy or not at all. Throws
    // StorageError; logs nothing. Safe on any thread.
    static void snapshotDatabase(const QString &sourcePath, const QString &destinationPath);
    // The contents of the image and rich-text rows of the database at `path` (their attachment
    // paths), read through a read-only connection of its own. Throws StorageError; any thread.
    static QStringList attachmentPaths(const QString &path);

    // Reading
    QList<ClipboardItem> fetchAll(int historyLimit);
    // fetchAll() through a read-only connection of its own to the database at `databasePath`,
    // for a worker thread. Throws StorageError.
    static QList<ClipboardItem> fetchAllAt(const QString &databasePath, int historyLimit);
    // What a search may find among the history rows: in the full-text index under every
    // `ftsTerms` phrase (none: no such condition), holding every `substringTerms` term in the
    // stored search text (a row without a stored text is kept), of `type` when given.
    struct HistoryQuery
    {
        QStringList ftsTerms = {};
        QStringList substringTerms = {};
        std::optional<ItemType> type = {};

        bool operator==(const HistoryQuery &) const = default;
    };
    // The rows in the history and not pinned, among the newest `historyLimit` of them (negative:
    // all), that the query keeps, newest first: a superset of what a search with these terms
    // finds there. Through a read-only connection of its own to the database at `databasePath`,
    // for a worker thread. Throws StorageError.
    static QList<ClipboardItem> fetchHistoryMatchingAt(const QString &databasePath,
                                                       int historyLimit,
                                                       const HistoryQuery &query);
    // The one row with this id, whatever lists it is in; none when there is no such row.
    std::optional<ClipboardItem> fetchItem(ItemId id);
    // The rows in the history and not pinned: those fetchAll()'s limit applies to.
    qsizetype historyRowCount();
    QList<Category> fetchCategories();
    // The newest of the items fetchAll() reads (pinned, filed or in the history) whose content
    // has this hash, found through the hash index.
    std::optional<ItemId> newestWithHash(const ContentHash &hash);
    // Ids of the items whose search text contains every term (each matched literally as one
    // phrase; terms shorter than three characters match nothing).
    QSet<ItemId> ftsMatchIDs(const QStringList &terms);
    // The same ids as a list, in the index's order: a search over a long history tests them
    // against every loaded item and needs no hash set of tens of thousands of ids.
    QList<ItemId> ftsMatchIDList(const QStringList &terms);
    // Ids of the items whose search text contains every term as it stands, of any length. No
    // index serves this: every row is read.
    QSet<ItemId> substringMatchIDs(const QStringList &terms);
    struct SubstringMatches
    {
        QList<ItemId> ids;
        // The newest row the scan read: rows added after it began have larger ids.
        ItemId newest;
    };
    // The same scan through a connection of its own to the database at `databasePath`, for a
    // worker thread, so that the scan does not hold up the storage's thread. Throws StorageError.
    static SubstringMatches substringMatchIDsAt(const QString &databasePath,
                                                const QStringList &terms);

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
        // Storage::newestWithHash() on this connection, so that a capture is checked for a
        // duplicate on the thread that writes it. Throws StorageError.
        std::optional<ItemId> newestWithHash(const ContentHash &hash, quint64 openCount);
        // Opens the connection ahead of the first insert, with its schema read, so the first copy
        // after launch is recorded as fast as the others. Throws StorageError.
        void prepare(quint64 openCount);

    private:
        sqlite::Connection &connection(quint64 openCount);

        QString m_databasePath;
        std::unique_ptr<sqlite::Connection> m_db;
        quint64 m_openCount = 0;
    };
    // How many times the database file was opened: moves when reopen() replaces the connection.
    quint64 openCount() const { return m_openCount; }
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

    // Categories
    Category insertCategory(const NewCategory &category);
    void renameCategory(CategoryId id, const QString &name);
    void setCategoryColor(CategoryId id, const QString &colorHex);
    void updateCategorySortOrder(CategoryId id, qint64 order);
    // Unfiles the given items (those visible nowhere else return to the top of the history,
    // stamped `now`) and deletes the category, in one transaction.
    void deleteCategory(CategoryId id, const QList<ClipboardItem> &categoryItems, double now);

    // Attachments, the undo trash and the retention passes
    // Writes a new attachment "<UUID>.<ext>" (0600) into filesDir and returns its path. Throws
    // StorageError (IO).
    QString writeFile(const QByteArray &data, QStringView ext);
    // writeFile() into a given folder; safe on any thread.
    static QString writeFileInto(const QString &filesDir, const QByteArray &data, QStringView ext);
    // Whether the item's content is an attachment this storage owns: an rtf or image item whose
    // path lies inside filesDir (PathContainment::isInsideDirectory()).
    bool ownsAttachment(const ClipboardItem &item) const;
    // Deletes the rows in one transaction, then moves their attachments into the trash.
    void deleteItems(const QList<ClipboardItem> &items);
    // Undo of a delete: the attachment back from the trash, then the row with its own id.
    void reinsert(const ClipboardItem &item);
    PassResult clearHistory(const QList<ClipboardItem> &allItems);
    PassResult pruneExpired(int days);
    PassResult pruneOverflow(int maxItems);
    void emptyTrash();

    // Runs `body` in one transaction (a savepoint when the caller already opened one): committed
    // when it returns, rolled back when it throws, the first error rethrown.
    template<typename Body> void transaction(Body &&body);

private:
    class TransactionScope;

    sqlite::Connection &requireDB();
    // For the writes into the data folder that need no connection.
    void requireNotClosedForRestore(const char *context) const;
    void open(const char *context);
    // Makes "files" (0700) when it is missing; throws when it cannot be made a folder.
    void makeFilesFolder(const char *context);
    void applySchema();
    void migrate();
    void rebuildItemsIfColumnOrderStale();
    void migrateFTS();
    int repairOrphanCategoryRefs();
    bool tableExists(const QString &name);
    QStringList orderedColumnNames(const QString &table);
    void createItemsTable();
    void createFTSTriggers();
    void dropFTSTriggers();

    // Where the rowid ranges of a split full-text lookup start (the first one open below, the
    // last open above); none when the lookup is one query.

    void moveBackingFileToTrash(const ClipboardItem &item);
    void restoreBackingFileFromTrash(const ClipboardItem &item);
    template<typename Bind> void update(sqlite::Sql sql, Bind &&bind);
    template<typename Bind> PassResult prunePass(sqlite::Sql sql, Bind &&bind);

    QString m_baseDir;
    QString m_filesDir;
    QString m_trashDir;
    std::optional<QString> m_interruptedRestoreBakPath;
    std::unique_ptr<sqlite::Connection> m_db;
    std::shared_ptr<RestoreGate> m_restoreGate = std::make_shared<RestoreGate>();
    quint64 m_openCount = 0;
};

class Storage::TransactionScope
{
public:
    explicit TransactionScope(Storage &storage);
    ~TransactionScope();
    TransactionScope(const TransactionScope &) = delete;
    TransactionScope &operator=(const TransactionScope &) = delete;
    void commit();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

template<typename Body> void Storage::transaction(Body &&body)
{
    TransactionScope scope(*this);
    std::forward<Body>(body)();
    scope.commit();
}

} // namespace mopsel
