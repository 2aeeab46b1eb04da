// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/Storage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "Core/Model/SearchText.h"
#include "Core/Storage/Connection.h"
#include "Core/Storage/PathContainment.h"
#include "Core/Storage/Statement.h"
#include "Core/Storage/StorageSchema.h"
#include "Core/Storage/StorageSupport.h"
#include "Core/Storage/Transaction.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

using sqlite::Sql;
using sqlite::StatementUse;
using storage::busyTimeoutSql;
using storage::encoded;
using storage::idArray;
using storage::interactiveBusyTimeoutSql;
using storage::isAttachmentType;
using storage::itemTypeOfColumn;
using storage::logged;
using storage::nowSeconds;

bool ownsAttachmentIn(const QString &filesDir, const ClipboardItem &item)
{
    return isAttachmentType(item.type)
        && PathContainment::isInsideDirectory(item.content.toString(), filesDir);
}

QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

void tightenPermissions(const QString &folder)
{
    if (::chmod(encoded(folder).constData(), 0700) != 0) {
        qCDebug(lcStorage).noquote().nospace()
            << "tighten permissions skipped for " << lastComponent(folder) << ": "
            << QString::fromLocal8Bit(strerror(errno));
    }
}

void tightenExistingAttachments(const QString &folder)
{
    QDir dir(folder);
    if (!dir.isReadable())
        return;
    int count = 0;
    const QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QByteArray path = encoded(dir.filePath(name));
        struct stat info = {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if ((info.st_mode & 07777) != 0600 && ::chmod(path.constData(), 0600) == 0)
            ++count;
    }
    if (count >= 1) {
        qCInfo(lcStorage).noquote().nospace()
            << "tightened permissions on " << count << " existing attachment(s)";
    }
}

void tightenBaseDirTree(const QString &baseDir)
{
    QDir dir(baseDir);
    int folders = 0;
    int files = 0;
    const QStringList names
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QByteArray path = encoded(dir.filePath(name));
        struct stat info = {};
        if (::lstat(path.constData(), &info) != 0)
            continue;
        const mode_t mode = info.st_mode & 07777;
        if (S_ISDIR(info.st_mode)) {
            if (mode != 0700 && ::chmod(path.constData(), 0700) == 0)
                ++folders;
        } else if (S_ISREG(info.st_mode)) {
            if (mode != 0600 && ::chmod(path.constData(), 0600) == 0)
                ++files;
        }
    }
    if (folders + files >= 1) {
        qCInfo(lcStorage).noquote().nospace()
            << "tightened baseDir tree: " << folders << " dir(s), " << files << " file(s)";
    }
}

std::optional<QString> detectInterruptedRestore(const QString &baseDir)
{
    const QString path = QDir(baseDir).filePath(QStringLiteral("restore-bak"));
    QDir dir(path);
    if (!dir.exists() || !dir.isReadable())
        return std::nullopt;
    const qsizetype entries
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
              .size();
    if (entries == 0)
        return std::nullopt;
    qCWarning(lcStorage).noquote().nospace()
        << "interrupted restore detected: restore-bak has " << entries << " item(s)";
    return path;
}

// Removes a file, a link or a whole folder; a link is removed, never followed.
void removeTree(const QString &path)
{
    struct stat info = {};
    const QByteArray raw = encoded(path);
    if (::lstat(raw.constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(raw.constData());
}

// The work folders of backups and restores that a crash or a power cut left behind (a
// "restore-bak" that holds anything is the user's data and stays).
void removeLeftoverWorkFolders(const QString &baseDir)
{
    const QStringList names = QDir(baseDir).entryList(
        { QStringLiteral("MopselBackup-*"), QStringLiteral("MopselRestore-*"),
          QStringLiteral("restore-bak-old-*") },
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        removeTree(QDir(baseDir).filePath(name));
        qCInfo(lcStorage).noquote().nospace() << "removed leftover backup work folder " << name;
    }
}

} // namespace

std::optional<QString> Storage::prepareDataFolder(const char *context)
{
    makeFilesFolder(context);
    tightenPermissions(baseDir());
    tightenExistingAttachments(filesDir());
    removeTree(trashDir());
    removeLeftoverWorkFolders(baseDir());
    return detectInterruptedRestore(baseDir());
}

void Storage::makeFilesFolder(const char *context)
{
    const QByteArray raw = encoded(filesDir());
    struct stat info = {};
    const bool isFolder = ::lstat(raw.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!isFolder && !QDir().mkpath(filesDir())) {
        StorageError error(StorageError::Kind::IO,
                           QStringLiteral("cannot create the folder \"files\""));
        error.logOnce(context);
        throw error;
    }
    tightenPermissions(filesDir());
}

void Storage::recreateFolders(const char *context)
{
    if (!QDir().mkpath(filesDir())) {
        StorageError error(StorageError::Kind::IO,
                           QStringLiteral("cannot create the folder \"files\""));
        error.logOnce(context);
        throw error;
    }
    tightenPermissions(baseDir());
    tightenPermissions(filesDir());
}

void Storage::tightenDataFolder()
{
    tightenBaseDirTree(baseDir());
}

QString Storage::writeFile(const QByteArray &data, QStringView ext)
{
    requireNotClosedForRestore("writeFile(data:ext:)");
    return writeFileInto(filesDir(), data, ext);
}

QString Storage::writeFileInto(const QString &filesDir, const QByteArray &data, QStringView ext)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + ext;
    const QString path = QDir(filesDir).filePath(name);
    QFile file(path);
    // Created 0600 from the start, so the content is never readable by others, not even briefly.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    ok = ok && file.write(data) == data.size();
    ok = ok && file.flush();
    if (!ok) {
        StorageError error(StorageError::Kind::IO, file.errorString());
        file.close();
        QFile::remove(path);
        error.logOnce("writeFile(data:ext:)");
        throw error;
    }
    file.close();
    ::chmod(encoded(path).constData(), 0600);
    return path;
}

bool Storage::ownsAttachment(const ClipboardItem &item) const
{
    return ownsAttachmentIn(filesDir(), item);
}

namespace {

// The deleted rows' attachments wait in the trash for an undo.
void moveAttachmentsToTrash(const QString &filesDir, const QString &trashDir,
                            const QList<ClipboardItem> &items)
{
    bool trashMade = false;
    for (const ClipboardItem &item : items) {
        if (!ownsAttachmentIn(filesDir, item))
            continue;
        if (!trashMade) {
            if (!QDir().mkpath(trashDir))
                return;
            ::chmod(encoded(trashDir).constData(), 0700);
            trashMade = true;
        }
        const QString destination = QDir(trashDir).filePath(QFileInfo(item.content).fileName());
        removeTree(destination);
        QFile::rename(item.content, destination);
    }
}

void restoreAttachmentFromTrash(const QString &filesDir, const QString &trashDir,
                                const ClipboardItem &item)
{
    if (!ownsAttachmentIn(filesDir, item))
        return;
    struct stat info = {};
    if (::lstat(encoded(item.content).constData(), &info) == 0)
        return;
    const QString source = QDir(trashDir).filePath(QFileInfo(item.content).fileName());
    if (QFileInfo(source).isFile())
        QFile::rename(source, item.content);
}

// One statement over the rows of `ids`, bound as its first parameter (a JSON array).
void updateRows(sqlite::Connection &db, Sql sql, const QList<ItemId> &ids,
                const std::function<void(StatementUse &)> &bind = {})
{
    if (ids.isEmpty())
        return;
    StatementUse use(db.cached(sql));
    const QByteArray list = idArray(ids);
    use.bindUtf8(1, list);
    if (bind)
        bind(use);
    use.stepDone();
}

constexpr char readStoredTextsSql[]
    = "SELECT id, content, preview FROM items WHERE id IN (SELECT value FROM json_each(?)) AND "
      "content IS NOT NULL AND preview IS NOT NULL;";

// The stored texts of the rows of `ids` (those missing from the database left out).
QHash<ItemId, Storage::StoredTexts> readStoredTexts(sqlite::Connection &db,
                                                    const QList<ItemId> &ids)
{
    QHash<ItemId, Storage::StoredTexts> found;
    if (ids.isEmpty())
        return found;
    // Not cached: the statement would keep the last value's memory.
    sqlite::Statement statement = db.prepare(readStoredTextsSql);
    StatementUse use(statement);
    const QByteArray list = idArray(ids);
    use.bindUtf8(1, list);
    found.reserve(ids.size());
    while (use.step()) {
        Storage::StoredTexts texts { use.bytes(1).toByteArray(), {} };
        // A short text is its own preview: one buffer serves both while the undo waits.
        texts.preview = use.bytes(2) == QByteArrayView(texts.content) ? texts.content
                                                                      : use.bytes(2).toByteArray();
        found.insert(ItemId { use.int64(0) }, std::move(texts));
    }
    return found;
}

// The columns of items, for the copies a bulk writer parks.
#define MOPSEL_PARKED_COLUMNS                                                                      \
    "id, type, hash, created_at, app_bundle_id, app_name, title, category_id, sort_order, "        \
    "pinned, pin_order, in_history, preview, content, media_meta, search_blob"

// The rows a bulk delete keeps for its undo, on the bulk writer's own connection: a temporary
// table lives and dies with it, and nothing of it reaches the database file.
// clang-format off
constexpr char createParkedRowsSql[]
    = "CREATE TEMP TABLE IF NOT EXISTS parked_rows (group_id INTEGER NOT NULL, "
      MOPSEL_PARKED_COLUMNS ");"
      "CREATE INDEX IF NOT EXISTS temp.parked_rows_by_group ON parked_rows(group_id, id);";
constexpr char parkRowsSql[]
    = "INSERT INTO temp.parked_rows (group_id, " MOPSEL_PARKED_COLUMNS ") SELECT ?1, "
      MOPSEL_PARKED_COLUMNS " FROM main.items WHERE id IN (SELECT value FROM json_each(?2));";
constexpr char unparkRowsSql[]
    = "INSERT INTO main.items (" MOPSEL_PARKED_COLUMNS ") SELECT " MOPSEL_PARKED_COLUMNS
      " FROM temp.parked_rows WHERE group_id = ?2 AND id IN (SELECT value FROM json_each(?1)) "
      "AND ?3 = EXISTS (SELECT 1 FROM main.fts_stale_rows AS stale WHERE stale.id = "
      "parked_rows.id);";
// clang-format on
#undef MOPSEL_PARKED_COLUMNS

QHash<ItemId, Storage::StoredTexts> writeDeletes(sqlite::Connection &db,
                                                 const Storage::DeleteWrites &writes)
{
    QHash<ItemId, Storage::StoredTexts> texts = readStoredTexts(db, writes.keepTexts);
    const QList<ItemId> deleted = ClipboardItem::idsOf(writes.deleted);
    const QByteArray deletedList = idArray(deleted);
    if (writes.parkAs) {
        StatementUse use(db.cached(parkRowsSql));
        use.bind(1, *writes.parkAs);
        use.bindUtf8(2, deletedList);
        use.stepDone();
    }
    updateRows(db, "UPDATE items SET in_history = 0 WHERE id IN (SELECT value FROM json_each(?));",
               writes.removedFromHistory);
    updateRows(db,
               "UPDATE items SET category_id = NULL WHERE id IN (SELECT value FROM json_each(?));",
               writes.unfiled);
    updateRows(db, "UPDATE items SET pinned = 0 WHERE id IN (SELECT value FROM json_each(?));",
               writes.unpinned);
    if (writes.parkAs)
        StorageSchema::deleteRowsKeepingIndex(db, deletedList);
    else
        StorageSchema::deleteRows(db, deletedList, deleted.size());
    return texts;
}

void insertRowAgain(sqlite::Connection &db, const ClipboardItem &item)
{
    StatementUse use(db.cached(
        "INSERT INTO items (id, type, content, preview, hash, created_at, app_bundle_id, "
        "app_name, title, category_id, sort_order, pinned, in_history, search_blob, "
        "pin_order, media_meta) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"));
    use.bind(1, item.id.value);
    use.bind(2, toStorageString(item.type).toString());
    use.bind(3, item.content);
    use.bind(4, item.preview);
    use.bind(5, item.hash.toString());
    use.bind(6, item.createdAt);
    use.bind(7, item.appBundleID());
    use.bind(8, item.appName());
    use.bind(9, item.title);
    if (item.categoryID)
        use.bind(10, item.categoryID->value);
    else
        use.bindNull(10);
    use.bindClampedInt32(11, item.sortOrder);
    use.bind(12, qint64(item.pinned ? 1 : 0));
    use.bind(13, qint64(item.inHistory ? 1 : 0));
    use.bind(14, SearchText::of(item));
    use.bindClampedInt32(15, item.pinOrder);
    use.bind(16, item.mediaMeta);
    use.stepDone();
}

void writeRestore(sqlite::Connection &db, const QString &filesDir, const QString &trashDir,
                  const Storage::RestoreWrites &writes)
{
    if (writes.parkedAs && !writes.unparked.isEmpty()) {
        for (const ClipboardItem &item : writes.attachments)
            restoreAttachmentFromTrash(filesDir, trashDir, item);
        const QByteArray ids = idArray(writes.unparked);
        const qint64 written = StorageSchema::insertRowsIndexed(
            db, unparkRowsSql,
            [&](StatementUse &use) {
                use.bindUtf8(1, ids);
                use.bind(2, *writes.parkedAs);
            },
            ids, writes.unparked.size());
        // Rows that were not parked any more (a connection opened again since) must not pass
        // for restored.
        if (written != writes.unparked.size()) {
            throw StorageError(StorageError::Kind::Step,
                               QStringLiteral("the rows kept for the undo are gone"));
        }
        // The copies stay parked until the undo is over (forgetParked()): taking them out here
        // would cost the undo a third more.
    }
    // The rows differ in every column: one prepared statement stepped once per row, whose cost
    // beside the full-text index's is nothing.
    for (const ClipboardItem &item : writes.reinserted) {
        restoreAttachmentFromTrash(filesDir, trashDir, item);
        insertRowAgain(db, item);
    }
    updateRows(db, "UPDATE items SET in_history = 1 WHERE id IN (SELECT value FROM json_each(?));",
               writes.toHistory);
    updateRows(db, "UPDATE items SET pinned = 1 WHERE id IN (SELECT value FROM json_each(?));",
               writes.repinned);
    // One statement per category the rows go back to.
    QList<std::optional<CategoryId>> categories;
    for (const auto &[id, category] : writes.refiled) {
        if (!categories.contains(category))
            categories.append(category);
    }
    for (const std::optional<CategoryId> &category : std::as_const(categories)) {
        QList<ItemId> ids;
        for (const auto &[id, filedIn] : writes.refiled) {
            if (filedIn == category)
                ids.append(id);
        }
        updateRows(db,
                   "UPDATE items SET category_id = ?2 WHERE id IN (SELECT value FROM "
                   "json_each(?1));",
                   ids, [&](StatementUse &use) {
                       if (category)
                           use.bind(2, category->value);
                       else
                           use.bindNull(2);
                   });
    }
}

} // namespace

bool Storage::isStoredTextsReadError(const StorageError &error)
{
    return error.sql() == QByteArrayView(readStoredTextsSql)
        || error.sql() == QByteArrayView(parkRowsSql);
}

void Storage::deleteItems(const QList<ClipboardItem> &items)
{
    applyDeletes({ .deleted = items });
}

QHash<ItemId, Storage::StoredTexts> Storage::applyDeletes(const DeleteWrites &writes)
{
    if (writes.isEmpty())
        return {};
    requireNotClosedForRestore("deleteItems(_:)");
    QHash<ItemId, StoredTexts> texts;
    logged("deleteItems(_:)",
           [&] { transaction([&] { texts = writeDeletes(requireDB(), writes); }); });
    moveAttachmentsToTrash(filesDir(), trashDir(), writes.deleted);
    return texts;
}

void Storage::reinsert(const ClipboardItem &item)
{
    // The row first needs the connection; the file must not come back into a moving folder.
    requireNotClosedForRestore("reinsert(_:)");
    restoreAttachmentFromTrash(filesDir(), trashDir(), item);
    logged("reinsert(_:)", [&] { insertRowAgain(requireDB(), item); });
}

void Storage::applyRestore(const RestoreWrites &writes)
{
    if (writes.rowCount() == 0)
        return;
    requireNotClosedForRestore("reinsert(_:)");
    logged("reinsert(_:)", [&] {
        transaction([&] { writeRestore(requireDB(), filesDir(), trashDir(), writes); });
    });
}

void Storage::setWaitingForBulkWrite(bool waiting)
{
    if (!isOpen())
        return;
    // Long enough for a bulk delete of a whole history; a wait that long means something else
    // holds the database too.
    m_waitingForBulkWrite = waiting;
    if (waiting)
        requireDB().exec(storage::bulkWriteBusyTimeoutSql);
    else
        requireDB().exec(interactiveBusyTimeoutSql);
}

Storage::BulkWriter::BulkWriter(QString databasePath, QString filesDir, QString trashDir,
                                std::shared_ptr<WalCheckpoints> checkpoints)
    : m_databasePath(std::move(databasePath))
    , m_filesDir(std::move(filesDir))
    , m_trashDir(std::move(trashDir))
    , m_checkpoints(std::move(checkpoints))
{
}

Storage::BulkWriter::~BulkWriter() = default;

QHash<ItemId, Storage::StoredTexts> Storage::BulkWriter::applyDeletes(const DeleteWrites &writes,
                                                                      quint64 openCount)
{
    if (writes.isEmpty())
        return {};
    QHash<ItemId, StoredTexts> texts;
    logged("BulkWriter::applyDeletes(_:openCount:)", [&] {
        sqlite::Connection &db = connection(openCount);
        sqlite::Transaction transaction(db);
        texts = writeDeletes(db, writes);
        transaction.commit();
    });
    moveAttachmentsToTrash(m_filesDir, m_trashDir, writes.deleted);
    return texts;
}

void Storage::BulkWriter::forgetParked(std::optional<qint64> key)
{
    // Never opened, or opened again since: nothing of it is parked.
    if (!m_db)
        return;
    if (!key) {
        m_db.reset();
        return;
    }
    logged("BulkWriter::forgetParked(_:)", [&] {
        StatementUse use(m_db->cached("DELETE FROM temp.parked_rows WHERE group_id = ?;"));
        use.bind(1, *key);
        use.stepDone();
    });
}

bool Storage::BulkWriter::cleanStaleIndex(quint64 openCount, qsizetype rows)
{
    return logged("BulkWriter::cleanStaleIndex(openCount:rows:)", [&] {
        sqlite::Connection &db = connection(openCount);
        sqlite::Transaction transaction(db);
        const bool more = StorageSchema::removeStaleEntries(db, rows);
        transaction.commit();
        return more;
    });
}

bool Storage::BulkWriter::checkpoint(quint64 openCount)
{
    if (!m_db || m_openCount != openCount)
        return true;
    bool whole = false;
    const int rc = WalCheckpoints::checkpoint(m_db->handle(), &whole);
    // Busy: another connection copies it now.
    if (rc == SQLITE_OK || (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
        return whole;
    // Tried again by the next commit after the hold, as SQLite would.
    qCWarning(lcStorage).noquote()
        << QStringLiteral("the write-ahead log was not copied: %1").arg(m_db->errorMessage());
    return true;
}

bool Storage::hasStaleIndexEntries()
{
    return logged("hasStaleIndexEntries()",
                  [this] { return StorageSchema::hasStaleEntries(requireDB()); });
}

void Storage::BulkWriter::applyRestore(const RestoreWrites &writes, quint64 openCount)
{
    if (writes.rowCount() == 0)
        return;
    logged("BulkWriter::applyRestore(_:openCount:)", [&] {
        sqlite::Connection &db = connection(openCount);
        sqlite::Transaction transaction(db);
        writeRestore(db, m_filesDir, m_trashDir, writes);
        transaction.commit();
    });
}

sqlite::Connection &Storage::BulkWriter::connection(quint64 openCount)
{
    if (!m_db || m_openCount != openCount) {
        m_db.reset();
        // No CREATE: a file that is gone (a restore in progress) is an error, not a new
        // database.
        auto db = std::make_unique<sqlite::Connection>(
            encoded(m_databasePath), SQLITE_OPEN_READWRITE, QStringLiteral("no db"));
        db->exec(busyTimeoutSql);
        db->exec("PRAGMA synchronous = NORMAL;");
        // The system's SQLite overwrites every deleted row with zeros, which doubles what a
        // delete of a whole history writes. The rows it deletes stay whole in the parked copy
        // and among the index's stale entries until the undo can no longer come: what is
        // deleted is overwritten where the pages are written anyway, and the freed pages are
        // written over as the database takes them again.
        db->exec("PRAGMA secure_delete = FAST;");
        m_checkpoints->attach(db->handle());
        // A history row fills most of a 4 KiB page: the parked copy would be written and read
        // back a page, and a system call, per row. Set before its table makes the file.
        db->exec("PRAGMA temp.page_size = 65536;");
        db->exec(createParkedRowsSql);
        m_db = std::move(db);
        m_openCount = openCount;
    }
    return *m_db;
}

Storage::PassResult Storage::clearHistory(const QList<ClipboardItem> &allItems)
{
    PassResult result;
    DeleteWrites writes;
    for (const ClipboardItem &item : allItems) {
        if (!item.inHistory || item.pinned)
            continue;
        if (item.categoryID) {
            writes.removedFromHistory.append(item.id);
            result.marked.append(item.id);
        } else {
            writes.deleted.append(item);
            result.deleted.append(item.id);
        }
    }
    applyDeletes(writes);
    return result;
}

template<typename Bind> Storage::PassResult Storage::prunePass(Sql sql, Bind &&bind)
{
    struct Candidate
    {
        qint64 id;
        std::optional<ItemType> type;
        OptionalText content;
    };
    PassResult result;
    QList<Candidate> deletions;
    logged("prunePass(sql:bind:)", [&] {
        StatementUse use(requireDB().cached(sql));
        bind(use);
        // A failing step throws: a shorter candidate list would keep rows the user asked to lose.
        while (use.step()) {
            if (!use.isNull(3)) {
                result.marked.append(ItemId { use.int64(0) });
                continue;
            }
            deletions.append({ use.int64(0), itemTypeOfColumn(use, 1), use.optionalText(2) });
        }
    });

    if (!result.marked.isEmpty()) {
        transaction([&] {
            for (ItemId id : std::as_const(result.marked))
                markRemovedFromHistory(id);
        });
    }
    if (!deletions.isEmpty()) {
        transaction([&] {
            for (const Candidate &candidate : std::as_const(deletions)) {
                update("DELETE FROM items WHERE id = ?;",
                       [&](StatementUse &use) { use.bind(1, candidate.id); });
            }
        });
        for (const Candidate &candidate : std::as_const(deletions)) {
            result.deleted.append(ItemId { candidate.id });
            if (isAttachmentType(candidate.type) && candidate.content
                && PathContainment::isInsideDirectory(*candidate.content, filesDir())) {
                ::unlink(encoded(*candidate.content).constData());
            }
        }
    }
    return result;
}

Storage::PassResult Storage::pruneExpired(int days)
{
    if (days < 1)
        return {};
    const double cutoff = nowSeconds() - static_cast<double>(days) * 86400.0;
    return prunePass("SELECT id, type, content, category_id FROM items "
                     "INDEXED BY idx_items_retention "
                     "WHERE in_history = 1 AND pinned = 0 AND created_at < ?;",
                     [cutoff](StatementUse &use) { use.bind(1, cutoff); });
}

Storage::PassResult Storage::pruneOverflow(int maxItems)
{
    if (maxItems < 1)
        return {};
    // The rows past the newest `maxItems` are the oldest `count - maxItems`: counting and then
    // reading only those rows touches no row that stays. Counting the history rows themselves
    // would step through 100,000 index entries at every showing of the panel; the table's size
    // comes from its pages alone, and the rows that are not unpinned history (pinned, or filed
    // and out of history) are few, so their ranges of the index are short. The four ranges
    // together are exactly the rows where in_history <> 1 or pinned <> 0 (both NOT NULL).
    const qint64 overflow = logged("pruneOverflow(maxItems:)", [&] {
        StatementUse use(requireDB().cached(
            "SELECT (SELECT COUNT(*) FROM items)"
            " - (SELECT COUNT(*) FROM items INDEXED BY idx_items_retention WHERE in_history < 1)"
            " - (SELECT COUNT(*) FROM items INDEXED BY idx_items_retention WHERE in_history > 1)"
            " - (SELECT COUNT(*) FROM items INDEXED BY idx_items_retention"
            " WHERE in_history = 1 AND pinned < 0)"
            " - (SELECT COUNT(*) FROM items INDEXED BY idx_items_retention"
            " WHERE in_history = 1 AND pinned > 0);"));
        return use.step() ? use.int64(0) - maxItems : qint64 { 0 };
    });
    if (overflow < 1)
        return {};
    PassResult result = prunePass("SELECT id, type, content, category_id FROM items "
                                  "INDEXED BY idx_items_retention "
                                  "WHERE in_history = 1 AND pinned = 0 "
                                  "ORDER BY created_at ASC, id ASC LIMIT ?;",
                                  [overflow](StatementUse &use) { use.bind(1, overflow); });
    // Reported newest first, in the order of the list they leave.
    std::reverse(result.marked.begin(), result.marked.end());
    std::reverse(result.deleted.begin(), result.deleted.end());
    return result;
}

void Storage::emptyTrash()
{
    requireNotClosedForRestore("emptyTrash()");
    removeTree(trashDir());
}

} // namespace mopsel
