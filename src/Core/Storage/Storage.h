// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QHash>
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
#include "Core/Storage/ItemRows.h"
#include "Core/Storage/ItemSearch.h"
#include "Core/Storage/Sql.h"
#include "Core/Storage/StorageError.h"
#include "Core/Storage/StorageFiles.h"
#include "Core/Storage/StorageSchema.h"

namespace mopsel {

namespace sqlite {
class Connection;
}

// The item database and the data folder: the owner of the one SQLite connection (WAL,
// synchronous NORMAL) and of the parts that work through it. StorageSchema brings the schema up
// to date at each opening, ItemRows reads and writes the rows, ItemSearch answers the searches,
// StorageFiles keeps the attachments, the undo trash and the retention passes, and
// StorageSnapshots copies and checks whole database files for backups and restores. The
// functions below are the names callers use; each hands over to its part.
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
    using PassResult = StorageFiles::PassResult;
    using DeleteWrites = StorageFiles::DeleteWrites;
    using NewItem = ItemRows::NewItem;
    using NewCategory = ItemRows::NewCategory;
    using ContentAndPreview = ItemRows::ContentAndPreview;
    using StoredTexts = ItemRows::StoredTexts;
    using RichTextConversion = ItemRows::RichTextConversion;
    using Inserter = ItemRows::Inserter;
    using HistoryQuery = ItemSearch::HistoryQuery;
    using SubstringMatches = ItemSearch::SubstringMatches;
    using HeadSink = ItemSearch::HeadSink;

    // Opens (creating when missing) the data folder and "mopsel.sqlite3" in it, tightens
    // permissions, wipes the undo trash, notes an interrupted restore and brings the schema up
    // to date. An empty `baseDirOverride` means defaultBaseDir(). Throws StorageError.
    explicit Storage(const QString &baseDirOverride = {});
    ~Storage();

    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    // $XDG_DATA_HOME/Mopsel, by default ~/.local/share/Mopsel.
    static QString defaultBaseDir();

    // The first of the database file and the files SQLite keeps beside it (its write-ahead log,
    // its shared memory, its rollback journal) in `baseDir` that is neither missing nor a
    // regular file (also behind a link): SQLite would read a FIFO there, or write into a
    // device. Never opens anything. Any thread.
    static std::optional<QString> unusualDatabaseFile(const QString &baseDir);

    // A file SQLite keeps beside the database that was no regular file, moved aside.
    struct SetAside
    {
        QString path;
        // What it was ("a FIFO", "a link to a character device", …).
        QString found;
        QString movedTo;
    };
    // Moves the files beside the database that are no regular files out of SQLite's way (a
    // FIFO, device or socket holds none of the history; SQLite makes new ones): renamed to
    // "<name>.set-aside-<yyyyMMdd-HHmmss>", a link as the link, so nothing it leads to is
    // touched. Stops at the first that cannot be moved and leaves it in place. GUI thread, before
    // the database is opened.
    static QList<SetAside> setAsideUnusualCompanions(const QString &baseDir);
    // Whether another program holds a lock on the database in `baseDir` that keeps a start
    // from reading or writing it right now: the error it meets (database is locked), else none.
    // Never waits; nothing when the database does not exist yet. Any thread.
    static std::optional<StorageError> lockedElsewhere(const QString &baseDir);
    // Whether `error` is a lock of another connection (database is locked or busy).
    static bool isLockError(const StorageError &error);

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

    // The parts, for code and tests that work with one of them.
    ItemRows &rows() { return m_rows; }
    ItemSearch &search() { return m_search; }
    StorageFiles &files() { return m_files; }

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

    // Whether the database path no longer names the open file: the file or the whole data
    // folder was removed (or replaced) while the program ran, and what is written now goes into
    // a file nobody will open again.
    bool databaseFileVanished() const;
    // Makes the data folder, its "files" folder and an empty database at the path again and
    // opens that. Throws StorageError; a failure leaves the storage closed.
    void recreateVanishedDatabase();

    // How many times the database file was opened: moves when reopen() replaces the connection.
    quint64 openCount() const { return m_openCount; }

    // Whole database files: see StorageSnapshots.
    static void verifyDatabaseFile(const QString &path);
    static void prepareRestoredDatabase(const QString &path, const QString &unpackedFilesDir,
                                        const QString &liveFilesDir);
    static void snapshotDatabase(const QString &sourcePath, const QString &destinationPath);
    static QStringList attachmentPaths(const QString &path);

    // Rows: see ItemRows.
    void checkTakesOwnWrites();
    QList<ClipboardItem> fetchAll(int historyLimit);
    static QList<ClipboardItem> fetchAllAt(const QString &databasePath, int historyLimit);
    std::optional<ClipboardItem> fetchItem(ItemId id);
    // The whole stored content of the row (UTF-8), where the loaded item holds only its head.
    std::optional<QByteArray> fetchContent(ItemId id);
    // The whole stored preview, where the loaded item holds what its card shows of it.
    std::optional<QByteArray> fetchPreview(ItemId id);
    // The first bytes of the stored content, without reading the rest of a huge text.
    std::optional<QByteArray> fetchContentHead(ItemId id, qsizetype maxBytes);
    // The same of many rows at once: see ItemRows.
    QHash<ItemId, StoredTexts> fetchStoredTexts(const QList<ItemId> &ids);
    QHash<ItemId, StoredTexts> fetchTextStarts(const QList<ItemId> &ids, qsizetype maxBytes);
    qsizetype historyRowCount();
    QList<Category> fetchCategories();
    std::optional<ItemId> newestWithHash(const ContentHash &hash);
    ItemId insert(const NewItem &item);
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
    Category insertCategory(const NewCategory &category);
    void renameCategory(CategoryId id, const QString &name);
    void setCategoryColor(CategoryId id, const QString &colorHex);
    void updateCategorySortOrder(CategoryId id, qint64 order);
    void deleteCategory(CategoryId id, const QList<ClipboardItem> &categoryItems, double now);

    // Searches: see ItemSearch.
    static QList<ClipboardItem> fetchHistoryMatchingAt(const QString &databasePath,
                                                       int historyLimit, const HistoryQuery &query);
    QList<ItemId> ftsMatchIDList(const QStringList &terms);
    static SubstringMatches ftsMatchIDsAt(const QString &databasePath, const QStringList &terms);
    static SubstringMatches substringMatchIDsAt(const QString &databasePath,
                                                const QStringList &terms);
    static SubstringMatches substringMatchIDsAmongAt(const QString &databasePath,
                                                     const QStringList &terms,
                                                     const QList<ItemId> &among);
    QList<ItemId> substringMatchIDsAmong(const QStringList &terms, const QList<ItemId> &among);
    static void readSearchHeadsAt(const QString &databasePath, qsizetype characters,
                                  const HeadSink &each);
    void readSearchHeads(const QList<ItemId> &ids, qsizetype characters, const HeadSink &each);

    // Attachments, the undo trash and the retention passes: see StorageFiles.
    QString writeFile(const QByteArray &data, QStringView ext);
    static QString writeFileInto(const QString &filesDir, const QByteArray &data, QStringView ext);
    bool ownsAttachment(const ClipboardItem &item) const;
    void deleteItems(const QList<ClipboardItem> &items);
    void applyDeletes(const DeleteWrites &writes);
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
    // The parts work through the storage's connection and its restore state.
    friend class StorageSchema;
    friend class ItemRows;
    friend class ItemSearch;
    friend class StorageFiles;

    sqlite::Connection &requireDB();
    // For the writes into the data folder that need no connection.
    void requireNotClosedForRestore(const char *context) const;
    void open(const char *context);

    QString m_baseDir;
    QString m_filesDir;
    QString m_trashDir;
    std::optional<QString> m_interruptedRestoreBakPath;
    std::unique_ptr<sqlite::Connection> m_db;
    std::shared_ptr<RestoreGate> m_restoreGate = std::make_shared<RestoreGate>();
    quint64 m_openCount = 0;
    StorageSchema m_schema;
    ItemRows m_rows;
    ItemSearch m_search;
    StorageFiles m_files;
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
