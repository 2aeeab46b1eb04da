// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/Storage.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "Core/Model/HeldContent.h"
#include "Core/Storage/Connection.h"
#include "Core/Storage/Statement.h"
#include "Core/Storage/StorageSupport.h"
#include "Core/Storage/Transaction.h"

namespace mopsel {

namespace {

using sqlite::Sql;
using sqlite::StatementUse;
using storage::busyTimeoutSql;
using storage::encoded;
using storage::idArray;
using storage::logged;
using storage::ReaderConnection;
using storage::readItems;

} // namespace

namespace {

// The rows pinned, filed, or among the newest `historyLimit` of the history, found through the
// pinned, category and history indexes; the rows themselves are then read by id, so a large
// table is never scanned whole for a short history. They are put in order here rather than by
// SQLite, whose sorter would copy every whole row once more.
QList<ClipboardItem> fetchAllOn(sqlite::Connection &db, int historyLimit)
{
    StatementUse use(db.cached(
        "SELECT " MOPSEL_ITEM_COLUMNS " FROM items "
        "WHERE id IN (SELECT id FROM items WHERE pinned = 1 "
        "UNION ALL SELECT id FROM items WHERE category_id IS NOT NULL "
        "UNION ALL SELECT id FROM (SELECT id FROM items WHERE in_history = 1 AND pinned = 0 "
        "ORDER BY created_at DESC, id DESC LIMIT ?));"));
    use.bindClampedInt32(1, historyLimit);
    QList<ClipboardItem> items;
    readItems(use, historyLimit, items);
    // Each row was read once: the pages the load left in the cache are not read again
    // soon, and would stay among the loaded strings for as long as the program runs.
    db.releaseMemory();
    return items;
}

} // namespace

QList<ClipboardItem> Storage::fetchAll(int historyLimit)
{
    return logged("fetchAll(historyLimit:)", [&] { return fetchAllOn(requireDB(), historyLimit); });
}

QList<ClipboardItem> Storage::fetchAllAt(const QString &databasePath, int historyLimit)
{
    return logged("fetchAllAt(databasePath:historyLimit:)", [&] {
        ReaderConnection db(databasePath);
        return fetchAllOn(db, historyLimit);
    });
}

std::optional<ClipboardItem> Storage::fetchItem(ItemId id)
{
    return logged("fetchItem(id:)", [&]() -> std::optional<ClipboardItem> {
        StatementUse use(requireDB().cached(
            "SELECT " MOPSEL_ITEM_COLUMNS " FROM items WHERE id = ?;"));
        use.bind(1, id.value);
        QList<ClipboardItem> items;
        readItems(use, 1, items);
        if (items.isEmpty())
            return std::nullopt;
        return items.first();
    });
}

std::optional<QByteArray> Storage::fetchContent(ItemId id)
{
    return logged("fetchContent(id:)", [&]() -> std::optional<QByteArray> {
        // Not cached: the statement would keep a huge value's memory while it waits.
        sqlite::Statement statement
            = requireDB().prepare("SELECT content FROM items WHERE id = ?;");
        StatementUse use(statement);
        use.bind(1, id.value);
        if (!use.step() || use.isNull(0))
            return std::nullopt;
        return use.bytes(0).toByteArray();
    });
}

std::optional<QByteArray> Storage::fetchPreview(ItemId id)
{
    return logged("fetchPreview(id:)", [&]() -> std::optional<QByteArray> {
        // Read for every card shown of a long text: kept prepared.
        StatementUse use(requireDB().cached("SELECT preview FROM items WHERE id = ?;"));
        use.bind(1, id.value);
        if (!use.step() || use.isNull(0))
            return std::nullopt;
        return use.bytes(0).toByteArray();
    });
}

namespace {

// Reads rows' contents by incremental I/O, which reads only the pages of a value that are asked
// for: a statement would read all of a text of 200 MiB to hand out its start, and hold SQLite's
// copy of a whole text beside the caller's. One handle serves row after row
// (sqlite3_blob_reopen() moves it without preparing anything again).
class ContentBlobReader
{
public:
    explicit ContentBlobReader(sqlite3 *db)
        : m_db(db)
    {
    }
    ~ContentBlobReader() { sqlite3_blob_close(m_blob); }
    ContentBlobReader(const ContentBlobReader &) = delete;
    ContentBlobReader &operator=(const ContentBlobReader &) = delete;

    // Moves to the row: the size of its content in bytes, read from the row without the value;
    // none when there is no such row or its content is no text (a row without one).
    std::optional<qsizetype> open(ItemId id)
    {
        const int moved = m_blob
            ? sqlite3_blob_reopen(m_blob, id.value)
            : sqlite3_blob_open(m_db, "main", "items", "content", id.value, 0, &m_blob);
        if (moved != SQLITE_OK) {
            // A handle that failed to move is spent; the next row opens a new one.
            spend();
            return std::nullopt;
        }
        return sqlite3_blob_bytes(m_blob);
    }

    // `size` bytes of the open row's content from `offset` into `into`; false when they cannot
    // be read (the handle is then spent), with SQLite's code in `rc`.
    bool read(char *into, qsizetype size, qsizetype offset, int *rc = nullptr)
    {
        const int result = sqlite3_blob_read(m_blob, into, int(size), int(offset));
        if (rc)
            *rc = result;
        if (result == SQLITE_OK)
            return true;
        spend();
        return false;
    }

    // HeldContent::head(content, maxBytes) of the row; none when there is no such row, its
    // content is no text, or it cannot be read.
    std::optional<QByteArray> head(ItemId id, qsizetype maxBytes)
    {
        const std::optional<qsizetype> size = open(id);
        if (!size)
            return std::nullopt;
        // One byte past the bound tells head() whether a character goes on across it.
        QByteArray bytes(std::min<qsizetype>(*size, maxBytes + 1), Qt::Uninitialized);
        if (!read(bytes.data(), bytes.size(), 0))
            return std::nullopt;
        bytes.truncate(HeldContent::head(bytes, maxBytes).size());
        return bytes;
    }

private:
    void spend()
    {
        sqlite3_blob_close(m_blob);
        m_blob = nullptr;
    }

    sqlite3 *m_db;
    sqlite3_blob *m_blob = nullptr;
};

// Whether the row still holds the content of `hash`: a row read by id on a connection of its
// own may have been replaced meanwhile (a restore swapped the database, an edit rewrote it).
bool rowHasHash(sqlite::Connection &db, ItemId id, const ContentHash &hash)
{
    StatementUse use(db.cached("SELECT hash FROM items WHERE id = ?;"));
    use.bind(1, id.value);
    return use.step() && !use.isNull(0) && ContentHash::fromUtf8(use.bytes(0)) == hash;
}

[[noreturn]] void throwUnreadable(sqlite::Connection &db, int rc)
{
    throw StorageError(StorageError::Kind::IO, db.errorMessage("content could not be read"), rc,
                       sqlite3_extended_errcode(db.handle()));
}

// What the worker reads the content of a row in: large enough that SQLite walks the pages in
// long runs, small enough that counting characters holds no more than this.
constexpr qsizetype contentSliceBytes = 1024 * 1024;

} // namespace

std::optional<QByteArray> Storage::fetchContentHead(ItemId id, qsizetype maxBytes)
{
    return ContentBlobReader(requireDB().handle()).head(id, maxBytes);
}

std::optional<qsizetype> Storage::contentBytes(ItemId id)
{
    return ContentBlobReader(requireDB().handle()).open(id);
}

std::optional<Storage::StoredTexts> Storage::fetchStoredTextsAt(const QString &databasePath,
                                                                ItemId id, const ContentHash &hash)
{
    return logged("fetchStoredTextsAt(databasePath:id:hash:)", [&]() -> std::optional<StoredTexts> {
        ReaderConnection db(databasePath);
        // The hash, the preview and the content from one snapshot.
        sqlite::Savepoint read(db);
        if (!rowHasHash(db, id, hash))
            return std::nullopt;
        StoredTexts texts;
        {
            StatementUse use(db.cached("SELECT preview FROM items WHERE id = ?;"));
            use.bind(1, id.value);
            if (!use.step() || use.isNull(0))
                return std::nullopt;
            texts.preview = use.bytes(0).toByteArray();
        }
        ContentBlobReader content(db.handle());
        const std::optional<qsizetype> size = content.open(id);
        if (!size)
            return std::nullopt;
        // Straight into the one array the text is handed on in.
        texts.content = QByteArray(*size, Qt::Uninitialized);
        for (qsizetype offset = 0; offset < *size; offset += contentSliceBytes) {
            int rc = SQLITE_OK;
            if (!content.read(texts.content.data() + offset,
                              std::min(contentSliceBytes, *size - offset), offset, &rc))
                throwUnreadable(db, rc);
        }
        read.release();
        return texts;
    });
}

bool Storage::moveToTopAt(const QString &databasePath, ItemId id, const ContentHash &hash,
                          double createdAt)
{
    return logged("moveToTopAt(databasePath:id:hash:createdAt:)", [&] {
        // No CREATE: a file that is gone (a restore in progress) is an error, not a new database.
        sqlite::Connection db(encoded(databasePath), SQLITE_OPEN_READWRITE,
                              QStringLiteral("no db"));
        db.exec(busyTimeoutSql);
        db.exec("PRAGMA synchronous = NORMAL;");
        StatementUse use(db.cached(
            "UPDATE items SET created_at = MAX(created_at, ?), in_history = 1 "
            "WHERE id = ? AND hash = ?;"));
        use.bind(1, createdAt);
        use.bind(2, id.value);
        use.bind(3, hash.toString());
        use.stepDone();
        return db.changes() > 0;
    });
}

std::optional<qsizetype> Storage::contentCharactersAt(const QString &databasePath, ItemId id,
                                                      const ContentHash &hash)
{
    return logged("contentCharactersAt(databasePath:id:hash:)", [&]() -> std::optional<qsizetype> {
        ReaderConnection db(databasePath);
        sqlite::Savepoint read(db);
        if (!rowHasHash(db, id, hash))
            return std::nullopt;
        ContentBlobReader content(db.handle());
        const std::optional<qsizetype> size = content.open(id);
        if (!size)
            return std::nullopt;
        QByteArray slice(std::min(contentSliceBytes, *size), Qt::Uninitialized);
        qsizetype characters = 0;
        for (qsizetype offset = 0; offset < *size; offset += slice.size()) {
            const qsizetype length = std::min(slice.size(), *size - offset);
            int rc = SQLITE_OK;
            if (!content.read(slice.data(), length, offset, &rc))
                throwUnreadable(db, rc);
            // Every byte that is no continuation byte starts a character.
            for (qsizetype i = 0; i < length; ++i)
                characters += (static_cast<uchar>(slice.at(i)) & 0xC0) != 0x80;
        }
        read.release();
        return characters;
    });
}

QHash<ItemId, Storage::StoredTexts> Storage::fetchStoredTexts(const QList<ItemId> &ids)
{
    if (ids.isEmpty())
        return {};
    return logged("fetchStoredTexts(ids:)", [&] {
        // Not cached, as fetchContent(): the statement would keep a huge value's memory.
        sqlite::Statement statement = requireDB().prepare(
            "SELECT id, content, preview FROM items WHERE id IN (SELECT value FROM json_each(?)) "
            "AND content IS NOT NULL AND preview IS NOT NULL;");
        StatementUse use(statement);
        const QByteArray list = idArray(ids);
        use.bindUtf8(1, list);
        QHash<ItemId, StoredTexts> found;
        found.reserve(ids.size());
        while (use.step())
            found.insert(ItemId { use.int64(0) },
                         { use.bytes(1).toByteArray(), use.bytes(2).toByteArray() });
        return found;
    });
}

QHash<ItemId, Storage::StoredTexts> Storage::fetchTextStarts(const QList<ItemId> &ids,
                                                               qsizetype maxBytes)
{
    if (ids.isEmpty())
        return {};
    return logged("fetchTextStarts(ids:maxBytes:)", [&] {
        sqlite::Connection &db = requireDB();
        // One snapshot for the previews and the heads, and one lock taken for all of them.
        sqlite::Savepoint read(db);
        QHash<ItemId, StoredTexts> found;
        {
            StatementUse use(db.cached("SELECT id, preview FROM items WHERE id IN (SELECT value "
                                       "FROM json_each(?)) AND preview IS NOT NULL;"));
            const QByteArray list = idArray(ids);
            use.bindUtf8(1, list);
            while (use.step())
                found.insert(ItemId { use.int64(0) }, { {}, use.bytes(1).toByteArray() });
        }
        {
            ContentBlobReader heads(db.handle());
            for (auto it = found.begin(); it != found.end();) {
                if (std::optional<QByteArray> head = heads.head(it.key(), maxBytes)) {
                    it->content = std::move(*head);
                    ++it;
                } else {
                    it = found.erase(it);
                }
            }
        }
        read.release();
        return found;
    });
}

qsizetype Storage::historyRowCount()
{
    return logged("historyRowCount()", [&] {
        // Counted in the retention index alone, without reading a row.
        qsizetype count = 0;
        {
            StatementUse use(requireDB().cached(
                "SELECT count(*) FROM items WHERE in_history = 1 AND pinned = 0;"));
            use.step();
            count = qsizetype(use.int64(0));
        }
        // The whole index was read once (megabytes at a large history): its pages would stay in
        // this connection's cache for as long as the program runs.
        requireDB().releaseMemory();
        return count;
    });
}

QList<Category> Storage::fetchCategories()
{
    return logged("fetchCategories()", [&] {
        StatementUse use(requireDB().cached(
            "SELECT id, name, color, sort_order FROM categories ORDER BY sort_order, id;"));
        QList<Category> categories;
        while (use.step()) {
            if (use.isNull(1) || use.isNull(2)
                || !OptionalCategoryId::isCategoryRowId(use.int64(0)))
                continue;
            Category category;
            category.id = CategoryId { use.int64(0) };
            category.name = use.text(1);
            category.colorHex = use.text(2);
            category.sortOrder = use.int64(3);
            categories.append(std::move(category));
        }
        return categories;
    });
}

namespace {

std::optional<ItemId> newestRowWithHash(sqlite::Connection &db, const ContentHash &hash)
{
    // A content's rows are few, so the order costs nothing beside the index lookup.
    StatementUse use(
        db.cached("SELECT id FROM items WHERE hash = ? AND (pinned = 1 OR category_id IS NOT NULL "
                  "OR in_history = 1) ORDER BY created_at DESC, id DESC LIMIT 1;"));
    use.bind(1, hash.toString());
    if (!use.step())
        return std::nullopt;
    return ItemId { use.int64(0) };
}

ItemId insertRow(sqlite::Connection &db, const Storage::NewItem &newItem, const QString &blob,
                 const QByteArray &contentUtf8 = {})
{
    StatementUse use(
        db.cached("INSERT INTO items (type, content, preview, hash, created_at, app_bundle_id, "
                  "app_name, search_blob) VALUES (?, ?, ?, ?, ?, ?, ?, ?);"));
    use.bind(1, toStorageString(newItem.type).toString());
    if (contentUtf8.isEmpty())
        use.bind(2, newItem.content);
    else
        use.bindUtf8(2, contentUtf8);
    use.bind(3, newItem.preview);
    use.bind(4, newItem.hash.toString());
    use.bind(5, newItem.createdAt);
    use.bind(6, newItem.appBundleID);
    use.bind(7, newItem.appName);
    use.bind(8, blob);
    use.stepDone();
    return ItemId { db.lastInsertRowId() };
}

void moveRowToTop(sqlite::Connection &db, ItemId id, const std::optional<ContentHash> &hash,
                  double createdAt, bool restoreHistory)
{
    StatementUse use(db.cached("UPDATE items SET created_at = MAX(created_at, ?), in_history = "
                               "CASE WHEN ? THEN 1 ELSE in_history END WHERE id = ? AND "
                               "(? IS NULL OR hash = ?);"));
    use.bind(1, createdAt);
    use.bind(2, qint64(restoreHistory ? 1 : 0));
    use.bind(3, id.value);
    const std::optional<QString> text
        = hash ? std::optional(hash->toString()) : std::optional<QString>();
    use.bind(4, text);
    use.bind(5, text);
    use.stepDone();
}

} // namespace

std::optional<ItemId> Storage::newestWithHash(const ContentHash &hash)
{
    return logged("newestWithHash(_:)", [&] { return newestRowWithHash(requireDB(), hash); });
}

ItemId Storage::insert(const NewItem &newItem)
{
    return logged("insert(type:content:preview:hash:createdAt:appBundleID:appName:)", [&] {
        return insertRow(requireDB(), newItem, SearchText::of(newItem.searchParts()));
    });
}

void Storage::checkTakesOwnWrites()
{
    sqlite::Connection &db = requireDB();
    try {
        sqlite::Transaction trial(db);
        for (const ItemType type : { ItemType::text, ItemType::image }) {
            NewItem item;
            item.type = type;
            item.content
                = type == ItemType::text ? QStringLiteral("trial") : filesDir() + u"/trial.png";
            item.preview = QStringLiteral("trial");
            item.hash = QStringLiteral("trial");
            item.createdAt = 1.0;
            item.appBundleID = QStringLiteral("trial");
            item.appName = QStringLiteral("trial");
            const ItemId id = insertRow(db, item, SearchText::of(item.searchParts()));
            StatementUse update(db.cached(
                "UPDATE items SET content = ?, preview = ?, hash = ?, created_at = ?, title = ?, "
                "category_id = ?, sort_order = ?, pinned = ?, pin_order = ?, in_history = ?, "
                "media_meta = ?, search_blob = ? WHERE id = ?;"));
            update.bind(1, item.content);
            update.bind(2, item.preview);
            update.bind(3, item.hash.toString());
            update.bind(4, 2.0);
            update.bind(5, QStringLiteral("trial"));
            update.bind(6, std::optional<qint64>());
            update.bind(7, qint64 { 1 });
            update.bind(8, qint64 { 1 });
            update.bind(9, qint64 { 1 });
            update.bind(10, qint64 { 0 });
            update.bind(11, QStringLiteral("{}"));
            update.bind(12, QStringLiteral("trial"));
            update.bind(13, id.value);
            update.stepDone();
            StatementUse remove(db.cached("DELETE FROM items WHERE id = ?;"));
            remove.bind(1, id.value);
            remove.stepDone();
        }
        StatementUse category(
            db.cached("INSERT INTO categories (name, color, sort_order) VALUES (?, ?, ?);"));
        category.bind(1, QStringLiteral("trial"));
        category.bind(2, QStringLiteral("#000000"));
        category.bind(3, qint64 { 0 });
        category.stepDone();
        const qint64 categoryId = db.lastInsertRowId();
        StatementUse rename(
            db.cached("UPDATE categories SET name = ?, color = ?, sort_order = ? WHERE id = ?;"));
        rename.bind(1, QStringLiteral("trial 2"));
        rename.bind(2, QStringLiteral("#FFFFFF"));
        rename.bind(3, qint64 { 1 });
        rename.bind(4, categoryId);
        rename.stepDone();
        StatementUse removeCategory(db.cached("DELETE FROM categories WHERE id = ?;"));
        removeCategory.bind(1, categoryId);
        removeCategory.stepDone();
        // Destroyed uncommitted: rolled back.
    } catch (const StorageError &error) {
        throw StorageError(StorageError::Kind::Schema, error.message(), error.primaryCode(),
                           error.extendedCode(), error.sql());
    }
}

SearchText::Parts Storage::NewItem::searchParts() const
{
    return { .type = type,
             .content = content,
             .preview = preview,
             .title = {},
             .appName = appName ? QStringView(*appName) : QStringView() };
}

Storage::Inserter::Inserter(QString databasePath, std::shared_ptr<WalCheckpoints> checkpoints)
    : m_databasePath(std::move(databasePath))
    , m_checkpoints(std::move(checkpoints))
{
}

Storage::Inserter::~Inserter() = default;

ItemId Storage::Inserter::insert(const NewItem &newItem, const QString &searchBlob,
                                 quint64 openCount, const QByteArray &contentUtf8)
{
    return logged("Inserter::insert(item:searchBlob:)", [&] {
        return insertRow(connection(openCount), newItem, searchBlob, contentUtf8);
    });
}

std::optional<ItemId> Storage::Inserter::newestWithHash(const ContentHash &hash, quint64 openCount)
{
    return logged("Inserter::newestWithHash(_:openCount:)",
                  [&] { return newestRowWithHash(connection(openCount), hash); });
}

void Storage::Inserter::moveToTop(ItemId id, const ContentHash &hash, double createdAt,
                                  quint64 openCount)
{
    logged("Inserter::moveToTop(id:hash:createdAt:)", [&] {
        StatementUse use(connection(openCount).cached(
            "UPDATE items SET created_at = MAX(created_at, ?), in_history = 1 WHERE id = ? AND "
            "hash = ?;"));
        use.bind(1, createdAt);
        use.bind(2, id.value);
        use.bind(3, hash.toString());
        use.stepDone();
    });
}

void Storage::Inserter::moveToTop(ItemId id, const ContentHash &hash, double createdAt,
                                  bool restoreHistory, quint64 openCount)
{
    logged("Inserter::moveToTop(id:hash:createdAt:restoreHistory:)",
           [&] { moveRowToTop(connection(openCount), id, hash, createdAt, restoreHistory); });
}

void Storage::Inserter::interrupt()
{
    m_interrupted.store(true);
    const std::lock_guard lock(m_dbMutex);
    if (m_db)
        sqlite3_interrupt(m_db->handle());
}

int Storage::Inserter::waitForLock(void *inserter, int tries)
{
    auto &self = *static_cast<Inserter *>(inserter);
    if (self.m_interrupted.load())
        return 0;
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        self.m_waitingSince = now;
    const auto left = std::chrono::milliseconds(std::max(0, self.m_busyWaitMs))
        - std::chrono::duration_cast<std::chrono::milliseconds>(now - self.m_waitingSince);
    if (left <= std::chrono::milliseconds::zero())
        return 0;
    // Short enough that an interrupt ends the wait at once; SQLite's own handler sleeps up to
    // 100 ms at a time.
    constexpr std::chrono::milliseconds step { 10 };
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, step));
    return 1;
}

void Storage::Inserter::prepare(quint64 openCount)
{
    logged("Inserter::prepare(openCount:)", [&] {
        // Reading a row makes SQLite parse the schema, which the first insert would otherwise do;
        // the duplicate check's statement is made too.
        StatementUse use(connection(openCount).cached("SELECT 1 FROM items LIMIT 1;"));
        use.step();
        newestRowWithHash(connection(openCount), ContentHash());
    });
}

sqlite::Connection &Storage::Inserter::connection(quint64 openCount)
{
    if (!m_db || m_openCount != openCount) {
        {
            const std::lock_guard lock(m_dbMutex);
            m_db.reset();
        }
        // No CREATE: a file that is gone (a restore in progress) is an error, not a new
        // database.
        auto db = std::make_unique<sqlite::Connection>(
            encoded(m_databasePath), SQLITE_OPEN_READWRITE, QStringLiteral("no db"));
        db->exec("PRAGMA synchronous = NORMAL;");
        m_checkpoints->attach(db->handle());
        const std::lock_guard lock(m_dbMutex);
        m_db = std::move(db);
        m_openCount = openCount;
    }
    sqlite3_busy_handler(m_db->handle(), &Inserter::waitForLock, this);
    return *m_db;
}

void Storage::updateContent(ItemId id, const ContentAndPreview &values)
{
    update("UPDATE items SET content = ?, preview = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bind(1, values.content);
        use.bind(2, values.preview);
        use.bind(3, id.value);
    });
}

void Storage::updatePreview(ItemId id, const QString &preview)
{
    update("UPDATE items SET preview = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bind(1, preview);
        use.bind(2, id.value);
    });
}

void Storage::updateHash(ItemId id, const ContentHash &hash)
{
    update("UPDATE items SET hash = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bind(1, hash.toString());
        use.bind(2, id.value);
    });
}

void Storage::updateSearchBlob(ItemId id, const QString &blob)
{
    update("UPDATE items SET search_blob = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bind(1, blob);
        use.bind(2, id.value);
    });
}

void Storage::updateTitle(ItemId id, const std::optional<QString> &title)
{
    update("UPDATE items SET title = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bind(1, title);
        use.bind(2, id.value);
    });
}

void Storage::updateMediaMeta(ItemId id, const std::optional<QString> &json)
{
    update("UPDATE items SET media_meta = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bind(1, json);
        use.bind(2, id.value);
    });
}

void Storage::updateCategory(ItemId id, std::optional<CategoryId> categoryID)
{
    update("UPDATE items SET category_id = ? WHERE id = ?;", [&](StatementUse &use) {
        if (categoryID)
            use.bind(1, categoryID->value);
        else
            use.bindNull(1);
        use.bind(2, id.value);
    });
}

void Storage::updatePinned(ItemId id, bool pinned)
{
    update("UPDATE items SET pinned = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bind(1, qint64(pinned ? 1 : 0));
        use.bind(2, id.value);
    });
}

void Storage::updatePinOrder(ItemId id, qint64 order)
{
    update("UPDATE items SET pin_order = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bindClampedInt32(1, order);
        use.bind(2, id.value);
    });
}

void Storage::updateSortOrder(ItemId id, qint64 order)
{
    update("UPDATE items SET sort_order = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bindClampedInt32(1, order);
        use.bind(2, id.value);
    });
}

void Storage::markRemovedFromHistory(ItemId id)
{
    update("UPDATE items SET in_history = 0 WHERE id = ?;",
           [&](StatementUse &use) { use.bind(1, id.value); });
}

void Storage::restoreToHistory(ItemId id)
{
    update("UPDATE items SET in_history = 1 WHERE id = ?;",
           [&](StatementUse &use) { use.bind(1, id.value); });
}

void Storage::moveToTop(ItemId id, double createdAt, bool restoreHistory)
{
    logged("moveToTop(id:createdAt:restoreHistory:)",
           [&] { moveRowToTop(requireDB(), id, std::nullopt, createdAt, restoreHistory); });
}

void Storage::touch(ItemId id, double createdAt)
{
    update("UPDATE items SET created_at = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bind(1, createdAt);
        use.bind(2, id.value);
    });
}

void Storage::convertToRichText(ItemId id, const RichTextConversion &values)
{
    update("UPDATE items SET type = 'rtf', content = ?, preview = ?, hash = ? WHERE id = ?;",
           [&](StatementUse &use) {
               use.bind(1, values.content);
               use.bind(2, values.preview);
               use.bind(3, values.hash.toString());
               use.bind(4, id.value);
           });
}

void Storage::updateSortOrders(const QList<std::pair<ItemId, qint64>> &orders)
{
    if (orders.isEmpty())
        return;
    transaction([&] {
        for (const auto &[id, order] : orders)
            updateSortOrder(id, order);
    });
}

void Storage::updatePinOrders(const QList<std::pair<ItemId, qint64>> &orders)
{
    if (orders.isEmpty())
        return;
    transaction([&] {
        for (const auto &[id, order] : orders)
            updatePinOrder(id, order);
    });
}

void Storage::touchBatch(const QList<std::pair<ItemId, double>> &times)
{
    if (times.isEmpty())
        return;
    transaction([&] {
        for (const auto &[id, time] : times)
            touch(id, time);
    });
}

Category Storage::insertCategory(const NewCategory &category)
{
    return logged("insertCategory(name:colorHex:sortOrder:)", [&] {
        sqlite::Connection &db = requireDB();
        StatementUse use(
            db.cached("INSERT INTO categories (name, color, sort_order) VALUES (?, ?, ?);"));
        use.bind(1, category.name);
        use.bind(2, category.colorHex);
        use.bindClampedInt32(3, category.sortOrder);
        use.stepDone();
        Category result;
        result.id = CategoryId { db.lastInsertRowId() };
        result.name = category.name;
        result.colorHex = category.colorHex;
        result.sortOrder = category.sortOrder;
        return result;
    });
}

void Storage::renameCategory(CategoryId id, const QString &name)
{
    update("UPDATE categories SET name = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bind(1, name);
        use.bind(2, id.value);
    });
}

void Storage::setCategoryColor(CategoryId id, const QString &colorHex)
{
    update("UPDATE categories SET color = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bind(1, colorHex);
        use.bind(2, id.value);
    });
}

void Storage::updateCategorySortOrder(CategoryId id, qint64 order)
{
    update("UPDATE categories SET sort_order = ? WHERE id = ?;", [&](StatementUse &use) {
        use.bindClampedInt32(1, order);
        use.bind(2, id.value);
    });
}

void Storage::deleteCategory(CategoryId id, const QList<ClipboardItem> &categoryItems, double now)
{
    transaction([&] {
        for (const ClipboardItem &item : categoryItems) {
            updateCategory(item.id, std::nullopt);
            if (!item.inHistory && !item.pinned) {
                restoreToHistory(item.id);
                touch(item.id, now);
            }
        }
        update("DELETE FROM categories WHERE id = ?;",
               [&](StatementUse &use) { use.bind(1, id.value); });
    });
}

} // namespace mopsel
