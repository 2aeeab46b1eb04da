// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>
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
#include "Core/Model/SearchText.h"
#include "Core/Storage/Sql.h"
#include "Core/Storage/StorageError.h"
#include "Core/Storage/StorageSchema.h"
#include "Core/Storage/WalCheckpoints.h"

namespace mopsel {

namespace sqlite {
class Connection;
class StatementUse;
}

// The item database and the data folder: the owner of the one SQLite connection (WAL,
// synchronous NORMAL) and the one door to it. StorageSchema brings the schema up to date at each
// opening; the operations are written beside what they work on: the rows in StorageRows.cpp, the
// searches in StorageSearch.cpp, the attachments, the undo trash and the retention passes in
// StorageFiles.cpp. Whole database files (the copies and checks of backups and restores) need no
// open storage: StorageSnapshots.
//
// Created once by AppDelegate at launch and handed to the clipboard store; lives on the GUI thread
// and is never used from another one. Every database operation throws StorageError, logged once
// where it arises; a storage whose connection is closed fails every operation with "db is closed",
// or, while a restore has closed it, "db is closed for restore" (its own kind, which the models
// take for no failure of the database). Work on another thread opens its own connection (the
// static functions ending in "At", the Inserter, verifyDatabaseFile()).
class Storage final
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

        // What its search text is made of; views of this row's texts.
        SearchText::Parts searchParts() const;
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
    // A row's content and preview as stored (UTF-8), for the reads of many rows at once.
    struct StoredTexts
    {
        QByteArray content;
        QByteArray preview;
    };

    // A text item that became a rich-text item: its attachment path, preview and hash.
    struct RichTextConversion
    {
        QString content;
        QString preview;
        ContentHash hash;
    };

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

    struct SubstringMatches
    {
        QList<ItemId> ids;
        // The newest row the scan read: rows added after it began have larger ids.
        ItemId newest;
    };

    // The start of each stored search text, for the search model's own copy: receives a row's
    // id, the first characters of its text (UTF-8, valid during the call) and whether that is all
    // of it. Rows without a stored text are left out.
    using HeadSink = std::function<void(ItemId id, QByteArrayView head, bool whole)>;

    // The pair lists that the history passes return: `marked` left the history but stay filed in
    // their category, `deleted` were removed.
    struct PassResult
    {
        QList<ItemId> marked;
        QList<ItemId> deleted;
        bool operator==(const PassResult &) const = default;
    };

    // The writes of one delete of many items: rows that leave the history, their category or
    // the pinboard and stay for the lists they are still in, and rows deleted for good.
    struct DeleteWrites
    {
        QList<ItemId> removedFromHistory = {};
        QList<ItemId> unfiled = {};
        QList<ItemId> unpinned = {};
        QList<ClipboardItem> deleted = {};
        // Rows among `deleted` whose stored texts the undo needs (the list holds less of them):
        // read before anything is written, so that a row whose texts cannot be read is never
        // deleted.
        QList<ItemId> keepTexts = {};
        // On the bulk writer: the rows of `deleted` are kept whole, read before anything is
        // written, under this key on its connection, for an undo (BulkWriter::applyRestore()'s
        // `unparked`), until BulkWriter::forgetParked().
        std::optional<qint64> parkAs = {};

        bool isEmpty() const
        {
            return removedFromHistory.isEmpty() && unfiled.isEmpty() && unpinned.isEmpty()
                && deleted.isEmpty();
        }
        qsizetype rowCount() const
        {
            return removedFromHistory.size() + unfiled.size() + unpinned.size() + deleted.size();
        }
    };

    // The writes of one undo of a delete, or of a part of it: rows written back whole (content
    // and preview as they were stored, the attachment taken back from the trash) under their
    // own ids, and rows that return to the history, to a category or to the pinboard.
    struct RestoreWrites
    {
        QList<ClipboardItem> reinserted = {};
        QList<ItemId> toHistory = {};
        QList<std::pair<ItemId, std::optional<CategoryId>>> refiled = {};
        QList<ItemId> repinned = {};
        // On the bulk writer: rows written back as they were kept under the key `parkedAs`
        // (DeleteWrites::parkAs), every column as it was stored; `attachments` are the items of
        // those that have an attachment in the trash.
        std::optional<qint64> parkedAs = {};
        QList<ItemId> unparked = {};
        QList<ClipboardItem> attachments = {};

        qsizetype rowCount() const
        {
            return reinserted.size() + toHistory.size() + refiled.size() + repinned.size()
                + unparked.size();
        }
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
    // Moves the files SQLite keeps beside a database that is no longer there (moved away or
    // removed while its connection was open, or before a crash could fold them in) out of the
    // way of the new database about to be made at its path: a write-ahead log or a journal left
    // from the old file would be read as part of the empty new one, and the rows it holds would
    // end up in neither. Renamed to "<name>.set-aside-<yyyyMMdd-HHmmss>" (a number added when that
    // name is taken), where they can still be put beside the old file to read them. Nothing is
    // done while the database file exists. Throws StorageError when one cannot be moved, since a
    // new database must not be made over it. GUI thread, before the database is opened.
    static QList<SetAside> setAsideStaleCompanions(const QString &baseDir);
    // Whether another program holds a lock on the database in `baseDir` that keeps a start
    // from reading or writing it right now: the error it meets (database is locked), else none.
    // Never waits; nothing when the database does not exist yet. Any thread.
    static std::optional<StorageError> lockedElsewhere(const QString &baseDir);
    // Whether `error` is a lock of another connection (database is locked or busy).
    static bool isLockError(const StorageError &error);
    // Whether `error` came from reading what a delete keeps for its undo (applyDeletes()'s
    // `keepTexts`, the rows a BulkWriter parks).
    static bool isStoredTextsReadError(const StorageError &error);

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
    // When the database's write-ahead log is copied back, for every connection of the program
    // that writes to it (the Inserter's and BulkWriter's too).
    const std::shared_ptr<WalCheckpoints> &walCheckpoints() const { return m_walCheckpoints; }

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

    // --- reading rows (StorageRows.cpp) --------------------------------------------------------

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
    // The size in bytes of the row's content, read without the content; none when there is no
    // such row, its content is no text, or it cannot be read.
    std::optional<qsizetype> contentBytes(ItemId id);
    // fetchContent() and fetchPreview() of one row through a read-only connection of its own to
    // the database at `databasePath`, for a worker thread: the content by incremental I/O
    // straight into one array of its size (a statement would hold SQLite's copy of a huge text
    // beside it). None when there is no such row, or it no longer holds the content of `hash`
    // (an edit rewrote it, a restore replaced the database). Throws StorageError.
    static std::optional<StoredTexts> fetchStoredTextsAt(const QString &databasePath, ItemId id,
                                                         const ContentHash &hash);
    // Moves the row to the top of the history (its time `createdAt`, back in the history) through
    // a connection of its own to the database at `databasePath`, for a worker thread: SQLite
    // rewrites the whole row for any change, holding a huge text twice over while it does, which
    // must neither hold up the GUI thread nor meet the text read for a paste. Only while the row
    // holds the content of `hash`; false when it does not. Throws StorageError.
    static bool moveToTopAt(const QString &databasePath, ItemId id, const ContentHash &hash,
                            double createdAt);
    // How many characters (Unicode scalar values) the row's content holds, counted through a
    // read-only connection of its own slice by slice, so that a huge text is never held whole.
    // None as for fetchStoredTextsAt(). Throws StorageError.
    static std::optional<qsizetype> contentCharactersAt(const QString &databasePath, ItemId id,
                                                        const ContentHash &hash);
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

    // Whether the open database takes the program's own writes: a text and an image row are
    // inserted, changed in every column the program writes and deleted, and a category likewise,
    // inside one transaction that is always rolled back. A database from elsewhere (a newer
    // version's extra NOT NULL column, a CHECK constraint) that refuses any of them throws
    // StorageError of kind Schema with SQLite's reason; nothing is left in the file.
    void checkTakesOwnWrites();

    // --- writing rows (StorageRows.cpp) --------------------------------------------------------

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
        Inserter(QString databasePath, std::shared_ptr<WalCheckpoints> checkpoints);
        ~Inserter();
        Inserter(const Inserter &) = delete;
        Inserter &operator=(const Inserter &) = delete;

        // The search text is given (SearchText::of() the item);
        // `openCount` is the storage's openCount() when the insert was asked for. `contentUtf8`
        // is item.content.toUtf8() when the caller holds it already (a capture's own bytes), else
        // empty: it is stored as it is, without a copy. Throws StorageError.
        ItemId insert(const NewItem &item, const QString &searchBlob, quint64 openCount,
                      const QByteArray &contentUtf8 = {});
        // Storage::newestWithHash() on this connection, so that a capture is checked for a
        // duplicate on the thread that writes it. Throws StorageError.
        std::optional<ItemId> newestWithHash(const ContentHash &hash, quint64 openCount);
        // A copy of an item's content again: its row, while it still holds that content, goes
        // to the top of the history with `createdAt` as its time, unless it has a later one.
        // Throws StorageError.
        void moveToTop(ItemId id, const ContentHash &hash, double createdAt, quint64 openCount);
        // Storage::moveToTop() on this connection, of the row while it holds the content of
        // `hash` (a move written late leaves a row that holds other content by then). Throws
        // StorageError.
        void moveToTop(ItemId id, const ContentHash &hash, double createdAt, bool restoreHistory,
                       quint64 openCount);
        // How long the writes of this connection wait for another connection's write lock from
        // now on (defaultBusyWaitMs unless set).
        void setBusyWait(int milliseconds) { m_busyWaitMs = milliseconds; }
        static constexpr int defaultBusyWaitMs = 5000;
        // Ends a write of this connection waiting for a lock or running, from another thread:
        // it fails with SQLite's interrupt error (or the lock's) and writes nothing, and no later
        // write waits for a lock any more (the program is quitting). SQLite's own interrupt does
        // not end a wait for a lock, hence the connection's busy handler of its own.
        void interrupt();
        // Opens the connection ahead of the first insert, with its schema read, so the first copy
        // after launch is recorded as fast as the others. Throws StorageError.
        void prepare(quint64 openCount);

    private:
        sqlite::Connection &connection(quint64 openCount);

        QString m_databasePath;
        std::shared_ptr<WalCheckpoints> m_checkpoints;
        // Replaced on the worker only; interrupt() reads it from another thread under the mutex.
        std::mutex m_dbMutex;
        std::unique_ptr<sqlite::Connection> m_db;
        quint64 m_openCount = 0;
        int m_busyWaitMs = defaultBusyWaitMs;
        // SQLite's busy handler of m_db: waits up to m_busyWaitMs from the first refusal, in
        // short sleeps that look at m_interrupted between them.
        static int waitForLock(void *inserter, int tries);
        std::atomic<bool> m_interrupted { false };
        std::chrono::steady_clock::time_point m_waitingSince;
    };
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
    // A move to the top of the history: the row takes `createdAt` as its time unless it has a
    // later one already (a move written late never puts a row below a newer move of it), and
    // goes back into the history when `restoreHistory`.
    void moveToTop(ItemId id, double createdAt, bool restoreHistory);
    void convertToRichText(ItemId id, const RichTextConversion &values);
    void updateSortOrders(const QList<std::pair<ItemId, qint64>> &orders);
    void updatePinOrders(const QList<std::pair<ItemId, qint64>> &orders);
    void touchBatch(const QList<std::pair<ItemId, double>> &times);

    // --- categories (StorageRows.cpp) ----------------------------------------------------------

    Category insertCategory(const NewCategory &category);
    void renameCategory(CategoryId id, const QString &name);
    void setCategoryColor(CategoryId id, const QString &colorHex);
    void updateCategorySortOrder(CategoryId id, qint64 order);
    // Unfiles the given items (those visible nowhere else return to the top of the history,
    // stamped `now`) and deletes the category, in one transaction.
    void deleteCategory(CategoryId id, const QList<ClipboardItem> &categoryItems, double now);

    // --- searches (StorageSearch.cpp) ----------------------------------------------------------
    //
    // The full-text index (trigram, terms of three characters and more), the plain scan of the
    // stored search text for shorter terms, and the candidate rows of a history search. What a
    // search finally shows is decided above; these answer with supersets.

    // The rows in the history and not pinned, among the newest `historyLimit` of them (negative:
    // all), that the query keeps, newest first: a superset of what a search with these terms
    // finds there. Through a read-only connection of its own to the database at `databasePath`,
    // for a worker thread. Throws StorageError.
    static QList<ClipboardItem> fetchHistoryMatchingAt(const QString &databasePath,
                                                       int historyLimit, const HistoryQuery &query);
    // Ids of the items whose search text contains every term (each matched literally as one
    // phrase; terms shorter than three characters match nothing).
    QSet<ItemId> ftsMatchIDs(const QStringList &terms);
    // The same ids as a list, in the index's order: a search over a long history tests them
    // against every loaded item and needs no hash set of tens of thousands of ids.
    QList<ItemId> ftsMatchIDList(const QStringList &terms);
    // The same lookup through a connection of its own to the database at `databasePath`, for a
    // worker thread, with the newest row at its start. Throws StorageError.
    static SubstringMatches ftsMatchIDsAt(const QString &databasePath, const QStringList &terms);
    // Ids of the items whose search text contains every term as it stands, of any length, read
    // through a connection of its own to the database at `databasePath`, for a worker thread.
    // No index serves this: every row is read. Throws StorageError.
    static SubstringMatches substringMatchIDsAt(const QString &databasePath,
                                                const QStringList &terms);
    // The same scan over the rows `among` alone (read by their ids, not every row). Throws
    // StorageError.
    static SubstringMatches substringMatchIDsAmongAt(const QString &databasePath,
                                                     const QStringList &terms,
                                                     const QList<ItemId> &among);
    // The same through the storage's connection, for a few rows.
    QList<ItemId> substringMatchIDsAmong(const QStringList &terms, const QList<ItemId> &among);
    // The start of every stored search text, `characters` long, newest id first, through a
    // read-only connection of its own to the database at `databasePath`, for a worker thread.
    // Throws StorageError.
    static void readSearchHeadsAt(const QString &databasePath, qsizetype characters,
                                  const HeadSink &each);
    // The rows `ids`, in any order, through the storage's connection. Throws StorageError.
    void readSearchHeads(const QList<ItemId> &ids, qsizetype characters, const HeadSink &each);

    // --- attachments, the undo trash, retention (StorageFiles.cpp) ------------------------------
    //
    // The private attachment files in "files", the undo trash ".trash" that deleted items' files
    // wait in, and the retention passes (clear, prune by age, prune by count) that remove rows
    // together with their files. While a restore has the storage closed, every write into the
    // data folder fails with "db is closed for restore" and nothing is written.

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
    // All the writes of one delete in one transaction, a statement for each kind of write
    // whatever the number of rows; the deleted rows' attachments move into the trash once it is
    // committed. Answers the stored texts of `writes.keepTexts` (rows missing from the database
    // are left out), read inside the transaction before anything is written: when they cannot
    // be read, nothing is written and StorageError is thrown.
    QHash<ItemId, StoredTexts> applyDeletes(const DeleteWrites &writes);
    // Undo of a delete: the attachment back from the trash, then the row with its own id.
    void reinsert(const ClipboardItem &item);
    // All the writes of an undo in one transaction (reinsert() for each row written back).
    void applyRestore(const RestoreWrites &writes);
    // The deletes and undos of many rows for one other thread, through a connection of its own
    // to the database file, opened at first use and again when the storage has been opened again
    // since (as the Inserter). Each operation is one transaction, holding the database's write
    // lock for as long as it runs; while it runs, setWaitingForBulkWrite() lets the storage's own
    // writes wait for it. Created on the storage's thread, then used and destroyed on the other
    // one (or after it has ended).
    class BulkWriter
    {
    public:
        BulkWriter(QString databasePath, QString filesDir, QString trashDir,
                   std::shared_ptr<WalCheckpoints> checkpoints);
        ~BulkWriter();
        BulkWriter(const BulkWriter &) = delete;
        BulkWriter &operator=(const BulkWriter &) = delete;

        // Storage::applyDeletes() and applyRestore() on this connection, with the rows parked
        // for an undo. Throw StorageError.
        QHash<ItemId, StoredTexts> applyDeletes(const DeleteWrites &writes, quint64 openCount);
        void applyRestore(const RestoreWrites &writes, quint64 openCount);
        // Lets go of the rows parked under `key`, or of all of them; nothing is written into the
        // database. Throws StorageError.
        void forgetParked(std::optional<qint64> key);
        // Takes out of the full-text index, in one transaction, up to `rows` of the entries that
        // deleted rows left there and no undo of this connection needs any more. Answers
        // whether more are left. Throws StorageError.
        bool cleanStaleIndex(quint64 openCount, qsizetype rows);
        // Copies the write-ahead log into the database file (WalCheckpoints::checkpoint()), on
        // this connection while it is open with the database of `openCount`. Answers false when
        // some of it is left (a reader still on older pages), true also when there is nothing to
        // copy from here.
        bool checkpoint(quint64 openCount);

    private:
        sqlite::Connection &connection(quint64 openCount);

        QString m_databasePath;
        QString m_filesDir;
        QString m_trashDir;
        std::shared_ptr<WalCheckpoints> m_checkpoints;
        std::unique_ptr<sqlite::Connection> m_db;
        quint64 m_openCount = 0;
    };
    // While a BulkWriter of this program writes, the writes of the storage's connection wait
    // for its transaction to end (up to 15 s) instead of failing after the short wait kept for
    // other programs' locks: a bulk delete holds the lock for seconds.
    void setWaitingForBulkWrite(bool waiting);
    // Whether the full-text index holds entries of deleted rows, left by a bulk delete for its
    // undo (BulkWriter::cleanStaleIndex()). Throws StorageError.
    bool hasStaleIndexEntries();
    PassResult clearHistory(const QList<ClipboardItem> &allItems);
    PassResult pruneExpired(int days);
    PassResult pruneOverflow(int maxItems);
    void emptyTrash();

    // Runs `body` in one transaction (a savepoint when the caller already opened one): committed
    // when it returns, rolled back when it throws, the first error rethrown.
    template<typename Body> void transaction(Body &&body);

    // A write of this connection that must not hold its thread (the interface's) while another
    // connection holds the database's write lock: the transaction takes the lock waiting at most
    // `waitMs` (0: not at all), and otherwise throws the lock error (isLockError()) at once,
    // unlogged, with nothing written. Once it is open, the writes inside wait for nothing.
    // commit() ends it; destroyed before, it rolls back. Inside an open transaction it is a
    // savepoint of it.
    class WriteNow
    {
    public:
        WriteNow(Storage &storage, int waitMs);
        ~WriteNow();
        WriteNow(const WriteNow &) = delete;
        WriteNow &operator=(const WriteNow &) = delete;
        void commit();

    private:
        struct Impl;
        std::unique_ptr<Impl> m_impl;
    };

private:
    class TransactionScope;
    // The schema works through the storage's connection.
    friend class StorageSchema;

    sqlite::Connection &requireDB();
    // For the writes into the data folder that need no connection.
    void requireNotClosedForRestore(const char *context) const;
    void open(const char *context);
    // One statement of a single row's write, bound by `bind`, run to its end.
    void update(sqlite::Sql sql, const std::function<void(sqlite::StatementUse &)> &bind);

    // The data folder (StorageFiles.cpp).
    // At creation: makes "files", tightens the permissions of the data folder and the
    // attachments, wipes the undo trash and the work folders a crash left behind. Returns the
    // "restore-bak" folder when it holds entries: a restore stopped half-way.
    std::optional<QString> prepareDataFolder(const char *context);
    // Makes "files" (0700) when it is missing; throws when it cannot be made a folder.
    void makeFilesFolder(const char *context);
    // Makes the data folder and "files" again after they vanished, private.
    void recreateFolders(const char *context);
    // Tightens the entries of the data folder to 0700 folders and 0600 files.
    void tightenDataFolder();
    template<typename Bind> PassResult prunePass(sqlite::Sql sql, Bind &&bind);

    QString m_baseDir;
    QString m_filesDir;
    QString m_trashDir;
    std::optional<QString> m_interruptedRestoreBakPath;
    // Before the connection, which it hooks, so that it outlives it.
    std::shared_ptr<WalCheckpoints> m_walCheckpoints = std::make_shared<WalCheckpoints>();
    std::unique_ptr<sqlite::Connection> m_db;
    std::shared_ptr<RestoreGate> m_restoreGate = std::make_shared<RestoreGate>();
    quint64 m_openCount = 0;
    // setWaitingForBulkWrite(): a WriteNow gives the connection back the longer wait.
    bool m_waitingForBulkWrite = false;
    StorageSchema m_schema;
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
