// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/Storage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUuid>

#include "Core/Recognition/ContentRecognition.h"
#include "Core/Storage/Connection.h"
#include "Core/Storage/PathContainment.h"
#include "Core/Storage/Statement.h"
#include "Core/Storage/Transaction.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

using sqlite::Sql;
using sqlite::StatementUse;

constexpr char databaseFileName[] = "mopsel.sqlite3";

// How long a write waits for the other connection's write (a capture's insert, a few ms; a
// megabyte of text, a few hundred).
constexpr char busyTimeoutSql[] = "PRAGMA busy_timeout = 5000;";

// Runs `body`; a StorageError that leaves it is logged once with `context` (unless something
// deeper logged it already) and rethrown unchanged.
template<typename Body> auto logged(const char *context, Body &&body) -> decltype(body())
{
    try {
        return body();
    } catch (StorageError &error) {
        error.logOnce(context);
        throw;
    }
}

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

constexpr char createItemsSql[] = "CREATE TABLE IF NOT EXISTS items (\n" MOPSEL_ITEMS_COLUMNS ");";
constexpr char createItemsNewSql[] = "CREATE TABLE items_new (\n" MOPSEL_ITEMS_COLUMNS ");";
#undef MOPSEL_ITEMS_COLUMNS

#define MOPSEL_CANONICAL_COLUMNS                                                                   \
    "id, type, hash, created_at, app_bundle_id, app_name, title, category_id, sort_order, "        \
    "pinned, pin_order, in_history, preview, content, media_meta, search_blob"

constexpr char copyIntoItemsNewSql[] = "INSERT INTO items_new (" MOPSEL_CANONICAL_COLUMNS
                                       ") SELECT " MOPSEL_CANONICAL_COLUMNS " FROM items;";
#undef MOPSEL_CANONICAL_COLUMNS

constexpr char createCategoriesSql[] = "CREATE TABLE IF NOT EXISTS categories (\n"
                                       "    id         INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                       "    name       TEXT NOT NULL,\n"
                                       "    color      TEXT NOT NULL,\n"
                                       "    sort_order INTEGER NOT NULL DEFAULT 0\n"
                                       ");";

constexpr char createFtsSql[] = "CREATE VIRTUAL TABLE items_fts USING fts5(search_blob, "
                                "content='items', content_rowid='id', tokenize='trigram');";

constexpr char createTriggerInsertSql[]
    = "CREATE TRIGGER IF NOT EXISTS items_fts_ai AFTER INSERT ON items BEGIN\n"
      "    INSERT INTO items_fts(rowid, search_blob) VALUES (new.id, new.search_blob);\n"
      "END;";
constexpr char createTriggerDeleteSql[]
    = "CREATE TRIGGER IF NOT EXISTS items_fts_ad AFTER DELETE ON items BEGIN\n"
      "    INSERT INTO items_fts(items_fts, rowid, search_blob) VALUES ('delete', old.id, "
      "old.search_blob);\n"
      "END;";
constexpr char createTriggerUpdateSql[]
    = "CREATE TRIGGER IF NOT EXISTS items_fts_au AFTER UPDATE OF search_blob ON items BEGIN\n"
      "    INSERT INTO items_fts(items_fts, rowid, search_blob) VALUES ('delete', old.id, "
      "old.search_blob);\n"
      "    INSERT INTO items_fts(rowid, search_blob) VALUES (new.id, new.search_blob);\n"
      "END;";

// --- the data folder ---------------------------------------------------------------------------

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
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
    const QStringList names = QDir(baseDir).entryList({ QStringLiteral("MopselBackup-*"),
                                                        QStringLiteral("MopselRestore-*"),
                                                        QStringLiteral("restore-bak-old-*") },
                                                      QDir::AllEntries | QDir::Hidden
                                                          | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        removeTree(QDir(baseDir).filePath(name));
        qCInfo(lcStorage).noquote().nospace() << "removed leftover backup work folder " << name;
    }
}

double nowSeconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The item type of a column's raw text, without building a string for it.
std::optional<ItemType> itemTypeOfColumn(const StatementUse &use, int column)
{
    if (use.isNull(column))
        return std::nullopt;
    const QByteArrayView raw = use.bytes(column);
    const QLatin1StringView text(raw.data(), raw.size());
    for (ItemType type : allItemTypes) {
        if (toStorageString(type) == text)
            return type;
    }
    return std::nullopt;
}

// Source names repeat across thousands of rows: one shared string per distinct value while a
// list is read keeps a large history load from allocating each of them again.
class TextInterner
{
public:
    OptionalText take(const StatementUse &use, int column)
    {
        if (use.isNull(column))
            return std::nullopt;
        const QByteArrayView raw = use.bytes(column);
        for (const auto &[bytes, text] : m_seen) {
            if (bytes == raw)
                return text;
        }
        QString text = QString::fromUtf8(raw);
        if (m_seen.size() < 32)
            m_seen.append({ raw.toByteArray(), text });
        return text;
    }

private:
    QList<std::pair<QByteArray, QString>> m_seen;
};

// Newest first, ties by the larger id. The small keys are sorted and the items then put in place
// along the permutation's cycles, so each item moves about once and no second list of a possibly
// huge history is allocated.
void sortNewestFirst(QList<ClipboardItem> &items)
{
    struct Key
    {
        double createdAt;
        qint64 id;
        qsizetype index;
    };
    const qsizetype count = items.size();
    std::vector<Key> keys;
    keys.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i)
        keys.push_back({ items.at(i).createdAt, items.at(i).id.value, i });
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });

    ClipboardItem *data = items.data();
    std::vector<bool> placed(size_t(count), false);
    for (qsizetype start = 0; start < count; ++start) {
        if (placed[size_t(start)] || keys[size_t(start)].index == start) {
            placed[size_t(start)] = true;
            continue;
        }
        ClipboardItem first = std::move(data[start]);
        qsizetype position = start;
        while (true) {
            placed[size_t(position)] = true;
            const qsizetype source = keys[size_t(position)].index;
            if (source == start) {
                data[position] = std::move(first);
                break;
            }
            data[position] = std::move(data[source]);
            position = source;
        }
    }
}

// The rows of fetchAll's statement, newest first, into `items`; only those `accept` keeps, when
// given, which looks at the row before anything of it is copied.
void readItems(StatementUse &use, int historyLimit, QList<ClipboardItem> &items,
               const std::function<bool(const StatementUse &)> &accept = {})
{
    // One allocation for a history at the largest limit; the pinned and filed items beyond it
    // grow the list once.
    items.reserve(qBound(0, historyLimit, 100000));
    TextInterner sources;
    while (use.step()) {
        const std::optional<ItemType> type = itemTypeOfColumn(use, 1);
        if (!type || use.isNull(2) || use.isNull(3) || use.isNull(4) || (accept && !accept(use)))
            continue;
        // Filled where it lies in the list: no item is moved after it is read.
        ClipboardItem &item = items.emplace_back();
        item.id = ItemId { use.int64(0) };
        item.type = *type;
        // As stored: UTF-8, copied without a conversion.
        item.content = ItemText::fromUtf8(use.bytes(2));
        // Short texts are their own preview: share the string instead of a second copy.
        item.preview
            = use.bytes(3) == use.bytes(2) ? item.content : ItemText::fromUtf8(use.bytes(3));
        item.hash = ContentHash::fromUtf8(use.bytes(4));
        item.createdAt = use.real(5);
        item.appBundleID = sources.take(use, 6);
        item.appName = sources.take(use, 7);
        item.title = use.optionalText(8);
        if (const std::optional<qint64> category = use.optionalInt64(9);
            category && OptionalCategoryId::isCategoryRowId(*category))
            item.categoryID = CategoryId { *category };
        item.sortOrder = use.int64(10);
        item.pinned = use.int64(11) == 1;
        item.inHistory = use.int64(12) == 1;
        item.pinOrder = use.int64(13);
        item.mediaMeta = use.optionalText(14);
    }
    sortNewestFirst(items);
}

bool isAttachmentType(std::optional<ItemType> type)
{
    return type == ItemType::rtf || type == ItemType::image;
}

// FTS5 query text for terms matched literally: each term one quoted phrase, inner quotes doubled,
// so operators, parentheses, "*" and column filters in what the user typed have no effect.
QString ftsQuery(const QStringList &terms)
{
    QStringList phrases;
    phrases.reserve(terms.size());
    for (const QString &term : terms) {
        QString escaped = term;
        // A NUL would end the query text inside the phrase; SQLite's complaint would then quote
        // the search text into the log.
        escaped.remove(QChar(u'\0'));
        escaped.replace(u'"', QStringLiteral("\"\""));
        phrases.append(u'"' + escaped + u'"');
    }
    return phrases.join(QStringLiteral(" AND "));
}

} // namespace

// --- transactions --------------------------------------------------------------------------------

struct Storage::TransactionScope::Impl
{
    std::optional<sqlite::Transaction> transaction;
    std::optional<sqlite::Savepoint> savepoint;
};

Storage::TransactionScope::TransactionScope(Storage &storage)
    : m_impl(std::make_unique<Impl>())
{
    sqlite::Connection &db = storage.requireDB();
    if (db.isAutocommit())
        m_impl->transaction.emplace(db);
    else
        m_impl->savepoint.emplace(db);
}

Storage::TransactionScope::~TransactionScope() = default;

void Storage::TransactionScope::commit()
{
    if (m_impl->transaction)
        m_impl->transaction->commit();
    else
        m_impl->savepoint->release();
}

// --- opening -------------------------------------------------------------------------------------

Storage::Storage(const QString &baseDirOverride)
    : m_baseDir(baseDirOverride.isEmpty() ? defaultBaseDir() : QDir::cleanPath(baseDirOverride))
    , m_filesDir(QDir(m_baseDir).filePath(QStringLiteral("files")))
    , m_trashDir(QDir(m_baseDir).filePath(QStringLiteral(".trash")))
{
    makeFilesFolder("init(baseDirOverride:)");
    tightenPermissions(m_baseDir);
    tightenExistingAttachments(m_filesDir);
    removeTree(m_trashDir);
    removeLeftoverWorkFolders(m_baseDir);
    m_interruptedRestoreBakPath = detectInterruptedRestore(m_baseDir);

    open("init(baseDirOverride:)");
    logged("init(baseDirOverride:)", [this] {
        m_db->exec(createItemsSql);
        m_db->exec(createCategoriesSql);
    });
    applySchema();
}

Storage::~Storage() = default;

void Storage::makeFilesFolder(const char *context)
{
    const QByteArray raw = encoded(m_filesDir);
    struct stat info = {};
    const bool isFolder = ::lstat(raw.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!isFolder && !QDir().mkpath(m_filesDir)) {
        StorageError error(StorageError::Kind::IO,
                           QStringLiteral("cannot create the folder \"files\""));
        error.logOnce(context);
        throw error;
    }
    tightenPermissions(m_filesDir);
}

QString Storage::defaultBaseDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Mopsel"));
}

const QStringList &Storage::itemsColumnOrder()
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

QString Storage::databasePath() const
{
    return QDir(m_baseDir).filePath(QLatin1String(databaseFileName));
}

bool Storage::isOpen() const
{
    return m_db != nullptr;
}

// Opens the database file with its pragmas and tightens the data folder; on any failure the
// storage is left closed.
void Storage::open(const char *context)
{
    m_db.reset();
    try {
        auto db = std::make_unique<sqlite::Connection>(encoded(databasePath()),
                                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                                       QStringLiteral("no db"));
        // Before the switch to WAL: switching a file in rollback mode needs it to itself, and
        // another process reading it (a backup tool, the sqlite3 shell) must make the switch
        // wait for the read to end, not fail the launch or a restore at once.
        // Captures are written from a worker's connection as well: a write here waits for one of
        // those to end instead of failing at once.
        db->exec(busyTimeoutSql);
        {
            // Read the mode back: a database that cannot switch to WAL answers with its old mode
            // instead of failing.
            sqlite::Statement pragma = db->prepare("PRAGMA journal_mode = WAL;");
            StatementUse use(pragma);
            const QString mode = use.step() ? use.text(0) : QString();
            if (mode.compare(u"wal", Qt::CaseInsensitive) != 0) {
                throw StorageError(StorageError::Kind::Open,
                                   QStringLiteral("journal_mode is ") + mode + u", not wal");
            }
        }
        db->exec("PRAGMA synchronous = NORMAL;");
        m_db = std::move(db);
        ++m_openCount;
    } catch (StorageError &error) {
        error.logOnce(context);
        throw;
    }
    tightenBaseDirTree(m_baseDir);
}

void Storage::reopen()
{
    {
        // A failed reopen leaves a plainly closed storage: that one is unavailable.
        const std::unique_lock lock(m_restoreGate->m_mutex);
        m_restoreGate->m_closed = false;
    }
    try {
        // A restore may bring a data folder without attachments: the folder every image and
        // rich-text copy is written into is there again, private, before anything is captured.
        makeFilesFolder("reopen()");
        open("reopen()");
        applySchema();
    } catch (...) {
        // A half-migrated restore must not be worked on: closed is a clear state.
        m_db.reset();
        throw;
    }
}

bool Storage::databaseFileVanished() const
{
    if (!m_db)
        return false;
    // SQLite compares the inode its path names now with the one it opened.
    int moved = 0;
    return sqlite3_file_control(m_db->handle(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK
        && moved != 0;
}

void Storage::recreateVanishedDatabase()
{
    m_db.reset();
    if (!QDir().mkpath(m_filesDir)) {
        StorageError error(StorageError::Kind::IO,
                           QStringLiteral("cannot create the folder \"files\""));
        error.logOnce("recreateVanishedDatabase()");
        throw error;
    }
    tightenPermissions(m_baseDir);
    tightenPermissions(m_filesDir);
    try {
        open("recreateVanishedDatabase()");
        logged("recreateVanishedDatabase()", [this] {
            m_db->exec(createItemsSql);
            m_db->exec(createCategoriesSql);
        });
        applySchema();
    } catch (...) {
        m_db.reset();
        throw;
    }
}

namespace {

StorageError closedForRestoreError()
{
    return StorageError(StorageError::Kind::ClosedForRestore,
                        QStringLiteral("db is closed for restore"));
}

} // namespace

bool Storage::isClosedForRestore() const
{
    // Only this thread changes the flag; the lock is for the other side's readers.
    return m_restoreGate->m_closed;
}

void Storage::requireNotClosedForRestore(const char *context) const
{
    if (isClosedForRestore()) {
        StorageError error = closedForRestoreError();
        error.logOnce(context);
        throw error;
    }
}

sqlite::Connection &Storage::requireDB()
{
    if (!m_db) {
        StorageError error = isClosedForRestore()
            ? closedForRestoreError()
            : StorageError(StorageError::Kind::Open, QStringLiteral("db is closed"));
        error.logOnce("requireDB()");
        throw error;
    }
    return *m_db;
}

void Storage::exec(Sql sql)
{
    requireDB().exec(sql);
}

void Storage::applySchema()
{
    migrate();
    logged("applySchema()", [this] {
        sqlite::Connection &db = requireDB();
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

bool Storage::tableExists(const QString &name)
{
    try {
        StatementUse use(
            requireDB().cached("SELECT name FROM sqlite_master WHERE type='table' AND name=?;"));
        use.bind(1, name);
        return use.step();
    } catch (StorageError &error) {
        error.logOnce("tableExists(_:)");
        return false;
    }
}

QStringList Storage::orderedColumnNames(const QString &table)
{
    QStringList names;
    if (!m_db)
        return names;
    try {
        StatementUse use(m_db->cached("SELECT name FROM pragma_table_info(?) ORDER BY cid;"));
        use.bind(1, table);
        while (use.step())
            names.append(use.text(0));
    } catch (StorageError &error) {
        error.logOnce("orderedColumnNames(of:)");
        names.clear();
    }
    return names;
}

void Storage::migrate()
{
    logged("migrate()", [this] {
        sqlite::Connection &db = requireDB();
        if (tableExists(QStringLiteral("pinboards"))) {
            // In such a database "categories" is the empty table the opening just made.
            db.exec("DROP TABLE IF EXISTS categories;");
            db.exec("ALTER TABLE pinboards RENAME TO categories;");
        }

        const QString items = QStringLiteral("items");
        QStringList columns = orderedColumnNames(items);
        if (!columns.contains(u"title"))
            db.exec("ALTER TABLE items ADD COLUMN title TEXT;");
        if (!columns.contains(u"pinboard_id") && !columns.contains(u"category_id"))
            db.exec("ALTER TABLE items ADD COLUMN category_id INTEGER;");
        if (!columns.contains(u"sort_order"))
            db.exec("ALTER TABLE items ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0;");

        columns = orderedColumnNames(items);
        if (columns.contains(u"pinboard_id"))
            db.exec("ALTER TABLE items RENAME COLUMN pinboard_id TO category_id;");

        columns = orderedColumnNames(items);
        if (!columns.contains(u"pinned"))
            db.exec("ALTER TABLE items ADD COLUMN pinned INTEGER NOT NULL DEFAULT 0;");
        if (!columns.contains(u"in_history"))
            db.exec("ALTER TABLE items ADD COLUMN in_history INTEGER NOT NULL DEFAULT 1;");

        columns = orderedColumnNames(items);
        if (!columns.contains(u"pin_order")) {
            // One transaction: a failure must not leave the column added with every pinned row
            // at 0, which a later start would take as already numbered.
            sqlite::Transaction transaction(db);
            db.exec("ALTER TABLE items ADD COLUMN pin_order INTEGER NOT NULL DEFAULT 0;");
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
    rebuildItemsIfColumnOrderStale();
    migrateFTS();
}

void Storage::rebuildItemsIfColumnOrderStale()
{
    const QStringList columns = orderedColumnNames(QStringLiteral("items"));
    const QStringList &canonical = itemsColumnOrder();
    if (columns.isEmpty() || columns == canonical)
        return;
    const QSet<QString> have(columns.begin(), columns.end());
    const QSet<QString> want(canonical.begin(), canonical.end());
    if (have != want || columns.size() != canonical.size()) {
        qCCritical(lcStorage).noquote().nospace()
            << "skip column reorder: unexpected schema (" << columns.size() << " cols, expected "
            << canonical.size() << ")";
        return;
    }

    qCInfo(lcStorage) << "rebuilding items table for column order";
    logged("rebuildItemsIfColumnOrderStale()", [this] {
        sqlite::Connection &db = requireDB();
        dropFTSTriggers();
        {
            sqlite::Transaction transaction(db);
            db.exec("DROP TABLE IF EXISTS items_new;");
            db.exec(createItemsNewSql);
            db.exec(copyIntoItemsNewSql);
            // Carry the AUTOINCREMENT high-water mark over: dropping items forgets it, and ids of
            // deleted items must never be handed out again (an undo would find its id taken).
            db.exec("DELETE FROM sqlite_sequence WHERE name = 'items_new';");
            db.exec("INSERT INTO sqlite_sequence(name, seq) SELECT 'items_new', "
                    "max(COALESCE((SELECT MAX(seq) FROM sqlite_sequence WHERE name = 'items'), 0), "
                    "COALESCE((SELECT MAX(id) FROM items_new), 0));");
            db.exec("DROP TABLE items;");
            db.exec("ALTER TABLE items_new RENAME TO items;");
            transaction.commit();
        }
        db.exec("DROP TABLE IF EXISTS items_fts;");
    });
}

void Storage::dropFTSTriggers()
{
    sqlite::Connection &db = requireDB();
    db.exec("DROP TRIGGER IF EXISTS items_fts_ai;");
    db.exec("DROP TRIGGER IF EXISTS items_fts_ad;");
    db.exec("DROP TRIGGER IF EXISTS items_fts_au;");
}

void Storage::createFTSTriggers()
{
    sqlite::Connection &db = requireDB();
    db.exec(createTriggerInsertSql);
    db.exec(createTriggerDeleteSql);
    db.exec(createTriggerUpdateSql);
}

void Storage::migrateFTS()
{
    logged("migrateFTS()", [this] {
        sqlite::Connection &db = requireDB();
        if (!orderedColumnNames(QStringLiteral("items")).contains(u"search_blob"))
            db.exec("ALTER TABLE items ADD COLUMN search_blob TEXT;");

        QList<std::pair<qint64, QString>> pending;
        bool anyMissing = true;
        {
            // Usually answered by the partial index without reading a row; an older database
            // without it is scanned once, up to its first such row.
            StatementUse use(
                db.cached("SELECT 1 FROM items WHERE search_blob IS NULL LIMIT 1;"));
            anyMissing = use.step();
        }
        if (anyMissing) {
            sqlite::Statement select
                = db.prepare("SELECT id, type, content, preview, title, app_name FROM items "
                             "WHERE search_blob IS NULL;");
            StatementUse use(select);
            while (use.step()) {
                const std::optional<ItemType> type = itemTypeOfColumn(use, 1);
                if (!type || use.isNull(2) || use.isNull(3))
                    continue;
                ClipboardItem item;
                item.id = ItemId { use.int64(0) };
                item.type = *type;
                item.content = use.text(2);
                item.preview = use.text(3);
                item.title = use.optionalText(4);
                item.appName = use.optionalText(5);
                item.createdAt = nowSeconds();
                pending.append({ item.id.value, ContentRecognition::computedSearchBlob(item) });
            }
        }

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
        db.exec("INSERT INTO items_fts(items_fts) VALUES('rebuild');");
        createFTSTriggers();
        transaction.commit();
    });
}

int Storage::repairOrphanCategoryRefs()
{
    return logged("repairOrphanCategoryRefs()", [this] {
        sqlite::Connection &db = requireDB();
        int count = 0;
        {
            StatementUse use(db.cached(
                "UPDATE items SET category_id = NULL, in_history = CASE WHEN pinned = 0 AND "
                "in_history = 0 THEN 1 ELSE in_history END WHERE category_id IS NOT NULL AND "
                "category_id NOT IN (SELECT id FROM categories);"));
            use.stepDone();
            count += db.changes();
        }
        {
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

void Storage::verifyDatabaseFile(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw StorageError(StorageError::Kind::Open, QStringLiteral("file not found"));

    // Percent-encoded: "?", "#" and "%" in a path would otherwise end the file name inside the
    // URI and open some other file.
    const QByteArray uri = QByteArrayLiteral("file:") + encoded(path).toPercentEncoding("/")
        + QByteArrayLiteral("?immutable=1");
    sqlite::Connection db(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                          QStringLiteral("open failed"));
    {
        sqlite::Statement check = db.prepare("PRAGMA quick_check;");
        StatementUse use(check);
        bool hasRow = false;
        try {
            hasRow = use.step();
        } catch (const StorageError &) {
            hasRow = false;
        }
        if (!hasRow || sqlite3_column_type(check.handle(), 0) != SQLITE_TEXT) {
            throw StorageError(StorageError::Kind::Step, db.errorMessage(), 0, 0, check.sqlText());
        }
        const QString answer = use.text(0);
        if (answer != u"ok") {
            throw StorageError(StorageError::Kind::Open, QStringLiteral("quick_check: ") + answer);
        }
    }
    sqlite::Statement items
        = db.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='items';");
    StatementUse use(items);
    if (!use.step())
        throw StorageError(StorageError::Kind::Open, QStringLiteral("missing items table"));
}

void Storage::prepareRestoredDatabase(const QString &path, const QString &unpackedFilesDir,
                                      const QString &liveFilesDir)
{
    verifyDatabaseFile(path);
    sqlite::Connection db(encoded(path), SQLITE_OPEN_READWRITE, QStringLiteral("open failed"));
    // Nothing in the file may run code on our later writes or reach outside its own tables.
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    {
        sqlite::Statement check = db.prepare("PRAGMA integrity_check;");
        StatementUse use(check);
        const QString answer = use.step() ? use.text(0) : QString();
        if (answer != u"ok")
            throw StorageError(StorageError::Kind::Open,
                               QStringLiteral("integrity_check: ") + answer);
    }
    {
        sqlite::Statement objects = db.prepare(
            "SELECT type, name, coalesce(sql, '') FROM sqlite_master WHERE type IN ('view', "
            "'trigger', 'table');");
        StatementUse use(objects);
        while (use.step()) {
            const QString type = use.text(0);
            const QString name = use.text(1);
            const bool ownTrigger = name == u"items_fts_ai" || name == u"items_fts_ad"
                || name == u"items_fts_au";
            if (type == u"view")
                throw StorageError(StorageError::Kind::Schema, QStringLiteral("unexpected view"));
            if (type == u"trigger" && !ownTrigger)
                throw StorageError(StorageError::Kind::Schema,
                                   QStringLiteral("unexpected trigger"));
            if (type == u"table" && name != u"items_fts"
                && use.text(2).startsWith(u"CREATE VIRTUAL", Qt::CaseInsensitive)) {
                throw StorageError(StorageError::Kind::Schema,
                                   QStringLiteral("unexpected virtual table"));
            }
        }
    }
    sqlite::Transaction transaction(db);
    db.exec("DROP TRIGGER IF EXISTS items_fts_ai; DROP TRIGGER IF EXISTS items_fts_ad; "
            "DROP TRIGGER IF EXISTS items_fts_au; DROP TABLE IF EXISTS items_fts;");
    QList<std::pair<qint64, QString>> rebased;
    {
        sqlite::Statement select
            = db.prepare("SELECT id, content FROM items WHERE type IN ('image', 'rtf');");
        StatementUse use(select);
        while (use.step()) {
            const QString name = QFileInfo(use.text(1)).fileName();
            if (name.isEmpty())
                continue;
            struct stat info = {};
            const QByteArray unpacked = encoded(unpackedFilesDir + u'/' + name);
            if (::lstat(unpacked.constData(), &info) == 0 && S_ISREG(info.st_mode))
                rebased.append({ use.int64(0), liveFilesDir + u'/' + name });
        }
    }
    sqlite::Statement update = db.prepare("UPDATE items SET content = ? WHERE id = ?;");
    for (const auto &[id, content] : std::as_const(rebased)) {
        StatementUse use(update);
        use.bind(1, content);
        use.bind(2, id);
        use.stepDone();
    }
    transaction.commit();
    // Already in the mode the program opens it in: switching a rollback-mode file to WAL at the
    // reopen would need the file to itself, and any process reading the data folder's database
    // at that moment (a backup tool, the sqlite3 shell) would fail the restore. The log is
    // folded back and removed when this connection closes, so the file stands alone.
    db.exec("PRAGMA journal_mode = WAL;");
}

void Storage::close()
{
    // Waits for a capture writing an attachment or a row on its own connection to end.
    const std::unique_lock lock(m_restoreGate->m_mutex);
    m_restoreGate->m_closed = true;
    m_db.reset();
}

void Storage::snapshotDatabase(const QString &sourcePath, const QString &destinationPath)
{
    if (!QFileInfo(sourcePath).isFile())
        throw StorageError(StorageError::Kind::Open, QStringLiteral("file not found"));
    sqlite::Connection source(encoded(sourcePath), SQLITE_OPEN_READONLY,
                              QStringLiteral("open failed"));
    // A checkpoint of the live connection may hold the log for a moment.
    source.exec(busyTimeoutSql);
    sqlite::Connection destination(encoded(destinationPath),
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                   QStringLiteral("open failed"));
    sqlite3_backup *backup
        = sqlite3_backup_init(destination.handle(), "main", source.handle(), "main");
    if (!backup)
        throw StorageError(StorageError::Kind::IO, destination.errorMessage());
    // One step copies every page under a single read transaction of the source: the copy is the
    // database as of one commit.
    const int stepResult = sqlite3_backup_step(backup, -1);
    const int finishResult = sqlite3_backup_finish(backup);
    if (stepResult != SQLITE_DONE || finishResult != SQLITE_OK) {
        const int code = stepResult != SQLITE_DONE ? stepResult : finishResult;
        throw StorageError(StorageError::Kind::IO, destination.errorMessage(), code & 0xff,
                           code);
    }
    // A plain file without a log of its own: the copy opens read-only anywhere, and the program
    // switches it to write-ahead logging when it is restored.
    destination.exec("PRAGMA journal_mode = DELETE;");
}

QStringList Storage::attachmentPaths(const QString &path)
{
    if (!QFileInfo(path).isFile())
        throw StorageError(StorageError::Kind::Open, QStringLiteral("file not found"));
    sqlite::Connection db(encoded(path), SQLITE_OPEN_READONLY, QStringLiteral("open failed"));
    sqlite::Statement select
        = db.prepare("SELECT content FROM items WHERE type IN ('image', 'rtf');");
    StatementUse use(select);
    QStringList paths;
    while (use.step())
        paths.append(use.text(0));
    return paths;
}

// --- rows ----------------------------------------------------------------------------------------

template<typename Bind> void Storage::update(Sql sql, Bind &&bind)
{
    logged("update(_:bind:)", [&] {
        StatementUse use(requireDB().cached(sql));
        bind(use);
        use.stepDone();
    });
}

namespace {

// The rows pinned, filed, or among the newest `historyLimit` of the history, found through the
// pinned, category and history indexes; the rows themselves are then read by id, so a large
// table is never scanned whole for a short history. They are put in order here rather than by
// SQLite, whose sorter would copy every whole row once more.
QList<ClipboardItem> fetchAllOn(sqlite::Connection &db, int historyLimit)
{
    StatementUse use(db.cached(
        "SELECT id, type, content, preview, hash, created_at, app_bundle_id, app_name, title, "
        "category_id, sort_order, pinned, in_history, pin_order, media_meta FROM items "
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
        if (!QFileInfo(databasePath).isFile())
            throw StorageError(StorageError::Kind::Open, QStringLiteral("file not found"));
        sqlite::Connection db(encoded(databasePath), SQLITE_OPEN_READONLY,
                              QStringLiteral("open failed"));
        db.exec(busyTimeoutSql);
        return fetchAllOn(db, historyLimit);
    });
}

QList<ClipboardItem> Storage::fetchHistoryMatchingAt(const QString &databasePath,
                                                     int historyLimit, const HistoryQuery &query)
{
    return logged("fetchHistoryMatchingAt(databasePath:historyLimit:query:)", [&] {
        if (!QFileInfo(databasePath).isFile())
            throw StorageError(StorageError::Kind::Open, QStringLiteral("file not found"));
        sqlite::Connection db(encoded(databasePath), SQLITE_OPEN_READONLY,
                              QStringLiteral("open failed"));
        db.exec(busyTimeoutSql);
        QList<ClipboardItem> items;
        if (historyLimit == 0)
            return items;
        // The oldest row within the limit, found in the history index alone.
        std::optional<std::pair<double, qint64>> oldest;
        if (historyLimit > 0) {
            StatementUse use(db.cached("SELECT created_at, id FROM items WHERE in_history = 1 AND "
                                       "pinned = 0 ORDER BY created_at DESC, id DESC LIMIT 1 "
                                       "OFFSET ?;"));
            use.bind(1, qint64(historyLimit) - 1);
            if (use.step())
                oldest = std::pair { use.real(0), use.int64(1) };
        }
        QList<QByteArray> substrings;
        for (const QString &term : query.substringTerms)
            substrings.append(term.toUtf8());
        const QByteArray type
            = query.type ? toStorageString(*query.type).toString().toUtf8() : QByteArray();
        const auto accept = [&](const StatementUse &row) {
            if (query.type && row.bytes(1) != QByteArrayView(type))
                return false;
            if (oldest) {
                const double createdAt = row.real(5);
                if (createdAt < oldest->first
                    || (createdAt == oldest->first && row.int64(0) < oldest->second))
                    return false;
            }
            if (substrings.isEmpty() || row.isNull(15))
                return true;
            const QByteArrayView blob = row.bytes(15);
            return std::all_of(substrings.cbegin(), substrings.cend(),
                               [blob](const QByteArray &term) { return blob.contains(term); });
        };
        // The full-text index finds a long term's rows; terms too short for it read every row.
        if (!query.ftsTerms.isEmpty()) {
            StatementUse use(db.cached(
                "SELECT id, type, content, preview, hash, created_at, app_bundle_id, app_name, "
                "title, category_id, sort_order, pinned, in_history, pin_order, media_meta, "
                "search_blob FROM items WHERE id IN (SELECT rowid FROM items_fts WHERE items_fts "
                "MATCH ?) AND in_history = 1 AND pinned = 0;"));
            use.bind(1, ftsQuery(query.ftsTerms));
            readItems(use, 0, items, accept);
        } else {
            StatementUse use(db.cached(
                "SELECT id, type, content, preview, hash, created_at, app_bundle_id, app_name, "
                "title, category_id, sort_order, pinned, in_history, pin_order, media_meta, "
                "search_blob FROM items WHERE in_history = 1 AND pinned = 0;"));
            readItems(use, 0, items, accept);
        }
        db.releaseMemory();
        return items;
    });
}

std::optional<ClipboardItem> Storage::fetchItem(ItemId id)
{
    return logged("fetchItem(id:)", [&]() -> std::optional<ClipboardItem> {
        StatementUse use(requireDB().cached(
            "SELECT id, type, content, preview, hash, created_at, app_bundle_id, app_name, title, "
            "category_id, sort_order, pinned, in_history, pin_order, media_meta FROM items "
            "WHERE id = ?;"));
        use.bind(1, id.value);
        QList<ClipboardItem> items;
        readItems(use, 1, items);
        if (items.isEmpty())
            return std::nullopt;
        return items.first();
    });
}

qsizetype Storage::historyRowCount()
{
    return logged("historyRowCount()", [&] {
        // Counted in the retention index alone, without reading a row.
        StatementUse use(
            requireDB().cached("SELECT count(*) FROM items WHERE in_history = 1 AND pinned = 0;"));
        use.step();
        return qsizetype(use.int64(0));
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

} // namespace

std::optional<ItemId> Storage::newestWithHash(const ContentHash &hash)
{
    return logged("newestWithHash(_:)", [&] { return newestRowWithHash(requireDB(), hash); });
}

QSet<ItemId> Storage::ftsMatchIDs(const QStringList &terms)
{
    const QList<ItemId> ids = ftsMatchIDList(terms);
    return QSet<ItemId>(ids.cbegin(), ids.cend());
}

QList<ItemId> Storage::ftsMatchIDList(const QStringList &terms)
{
    if (terms.isEmpty())
        return {};
    return logged("ftsMatchIDs(terms:)", [&] {
        StatementUse use(
            requireDB().cached("SELECT rowid FROM items_fts WHERE items_fts MATCH ?;"));
        use.bind(1, ftsQuery(terms));
        QList<ItemId> ids;
        while (use.step())
            ids.append(ItemId { use.int64(0) });
        return ids;
    });
}

namespace {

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

} // namespace

namespace {

// Every row whose stored search text contains every term, among the rows up to `newest`.
QList<ItemId> substringScan(sqlite::Connection &db, const QStringList &terms, qint64 newest)
{
    // One term, the usual short query, is tested directly: parsing the list once per row
    // doubles the time of a scan that already reads the whole table.
    StatementUse use(terms.size() == 1
                         ? db.cached("SELECT id FROM items WHERE id <= ? AND "
                                     "instr(search_blob, ?) > 0;")
                         : db.cached("SELECT id FROM items WHERE id <= ? AND search_blob IS NOT "
                                     "NULL AND NOT EXISTS (SELECT 1 FROM json_each(?) "
                                     "WHERE instr(items.search_blob, value) = 0);"));
    use.bind(1, newest);
    if (terms.size() == 1) {
        use.bind(2, terms.first());
    } else {
        QJsonArray list;
        for (const QString &term : terms)
            list.append(term);
        use.bind(2, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    }
    QList<ItemId> ids;
    while (use.step())
        ids.append(ItemId { use.int64(0) });
    return ids;
}

qint64 newestRowId(sqlite::Connection &db)
{
    StatementUse use(db.cached("SELECT ifnull(max(id), 0) FROM items;"));
    return use.step() ? use.int64(0) : 0;
}

} // namespace

QSet<ItemId> Storage::substringMatchIDs(const QStringList &terms)
{
    return logged("substringMatchIDs(terms:)", [&] {
        sqlite::Connection &db = requireDB();
        const QList<ItemId> ids = substringScan(db, terms, newestRowId(db));
        return QSet<ItemId>(ids.cbegin(), ids.cend());
    });
}

Storage::SubstringMatches Storage::substringMatchIDsAt(const QString &databasePath,
                                                       const QStringList &terms)
{
    return logged("substringMatchIDsAt(databasePath:terms:)", [&] {
        if (!QFileInfo(databasePath).isFile())
            throw StorageError(StorageError::Kind::Open, QStringLiteral("file not found"));
        sqlite::Connection db(encoded(databasePath), SQLITE_OPEN_READONLY,
                              QStringLiteral("open failed"));
        db.exec(busyTimeoutSql);
        // Read first: a row added during the scan has a larger id and is left to the caller.
        SubstringMatches matches;
        matches.newest = ItemId { newestRowId(db) };
        matches.ids = substringScan(db, terms, matches.newest.value);
        return matches;
    });
}

ItemId Storage::insert(const NewItem &newItem)
{
    return logged("insert(type:content:preview:hash:createdAt:appBundleID:appName:)",
                  [&] { return insertRow(requireDB(), newItem, searchBlobOf(newItem)); });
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
                = type == ItemType::text ? QStringLiteral("trial") : m_filesDir + u"/trial.png";
            item.preview = QStringLiteral("trial");
            item.hash = QStringLiteral("trial");
            item.createdAt = 1.0;
            item.appBundleID = QStringLiteral("trial");
            item.appName = QStringLiteral("trial");
            const ItemId id = insertRow(db, item, searchBlobOf(item));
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

QString Storage::searchBlobOf(const NewItem &newItem)
{
    ClipboardItem item;
    item.type = newItem.type;
    item.content = newItem.content;
    item.preview = newItem.preview;
    item.appName = newItem.appName;
    return ContentRecognition::computedSearchBlob(item);
}

Storage::Inserter::Inserter(QString databasePath)
    : m_databasePath(std::move(databasePath))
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
        m_db.reset();
        // No CREATE: a file that is gone (a restore in progress) is an error, not a new
        // database.
        auto db = std::make_unique<sqlite::Connection>(
            encoded(m_databasePath), SQLITE_OPEN_READWRITE, QStringLiteral("no db"));
        db->exec(busyTimeoutSql);
        db->exec("PRAGMA synchronous = NORMAL;");
        m_db = std::move(db);
        m_openCount = openCount;
    }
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

// --- attachments, the undo trash and retention ---------------------------------------------------

QString Storage::writeFile(const QByteArray &data, QStringView ext)
{
    requireNotClosedForRestore("writeFile(data:ext:)");
    return writeFileInto(m_filesDir, data, ext);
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
    return isAttachmentType(item.type)
        && PathContainment::isInsideDirectory(item.content.toString(), m_filesDir);
}

void Storage::moveBackingFileToTrash(const ClipboardItem &item)
{
    if (!ownsAttachment(item))
        return;
    if (!QDir().mkpath(m_trashDir))
        return;
    ::chmod(encoded(m_trashDir).constData(), 0700);
    const QString destination = QDir(m_trashDir).filePath(QFileInfo(item.content).fileName());
    removeTree(destination);
    QFile::rename(item.content, destination);
}

void Storage::restoreBackingFileFromTrash(const ClipboardItem &item)
{
    if (!ownsAttachment(item))
        return;
    struct stat info = {};
    if (::lstat(encoded(item.content).constData(), &info) == 0)
        return;
    const QString source = QDir(m_trashDir).filePath(QFileInfo(item.content).fileName());
    if (QFileInfo(source).isFile())
        QFile::rename(source, item.content);
}

void Storage::deleteItems(const QList<ClipboardItem> &items)
{
    if (items.isEmpty())
        return;
    requireNotClosedForRestore("deleteItems(_:)");
    transaction([&] {
        for (const ClipboardItem &item : items) {
            update("DELETE FROM items WHERE id = ?;",
                   [&](StatementUse &use) { use.bind(1, item.id.value); });
        }
    });
    for (const ClipboardItem &item : items)
        moveBackingFileToTrash(item);
}

void Storage::reinsert(const ClipboardItem &item)
{
    // The row first needs the connection; the file must not come back into a moving folder.
    requireNotClosedForRestore("reinsert(_:)");
    restoreBackingFileFromTrash(item);
    const QString blob = ContentRecognition::computedSearchBlob(item);
    logged("reinsert(_:)", [&] {
        StatementUse use(requireDB().cached(
            "INSERT INTO items (id, type, content, preview, hash, created_at, app_bundle_id, "
            "app_name, title, category_id, sort_order, pinned, in_history, search_blob, "
            "pin_order, media_meta) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"));
        use.bind(1, item.id.value);
        use.bind(2, toStorageString(item.type).toString());
        use.bind(3, item.content);
        use.bind(4, item.preview);
        use.bind(5, item.hash.toString());
        use.bind(6, item.createdAt);
        use.bind(7, item.appBundleID);
        use.bind(8, item.appName);
        use.bind(9, item.title);
        if (item.categoryID)
            use.bind(10, item.categoryID->value);
        else
            use.bindNull(10);
        use.bindClampedInt32(11, item.sortOrder);
        use.bind(12, qint64(item.pinned ? 1 : 0));
        use.bind(13, qint64(item.inHistory ? 1 : 0));
        use.bind(14, blob);
        use.bindClampedInt32(15, item.pinOrder);
        use.bind(16, item.mediaMeta);
        use.stepDone();
    });
}

Storage::PassResult Storage::clearHistory(const QList<ClipboardItem> &allItems)
{
    PassResult result;
    QList<const ClipboardItem *> deletedItems;
    transaction([&] {
        for (const ClipboardItem &item : allItems) {
            if (!item.inHistory || item.pinned)
                continue;
            if (item.categoryID) {
                markRemovedFromHistory(item.id);
                result.marked.append(item.id);
            } else {
                update("DELETE FROM items WHERE id = ?;",
                       [&](StatementUse &use) { use.bind(1, item.id.value); });
                result.deleted.append(item.id);
                deletedItems.append(&item);
            }
        }
    });
    for (const ClipboardItem *item : deletedItems)
        moveBackingFileToTrash(*item);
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
                && PathContainment::isInsideDirectory(*candidate.content, m_filesDir)) {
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
    removeTree(m_trashDir);
}

} // namespace mopsel
