// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/StorageSnapshots.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <sqlite3.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QList>
#include <QSet>

#include "Core/Storage/Connection.h"
#include "Core/Storage/Statement.h"
#include "Core/Storage/StorageError.h"
#include "Core/Storage/StorageSupport.h"
#include "Core/Storage/Transaction.h"

namespace mopsel::StorageSnapshots {

using sqlite::StatementUse;
using storage::busyTimeoutSql;
using storage::encoded;

namespace {

// The start of a schema row's SQL read as SQLite reads it when it loads the schema: the kind of
// object made and its name, and the table an index is made on. A name is compared as it stands
// once unquoted: SQLite finds an object by its name in any case, but drops its rows by the exact
// name its own SQL gives, and a row whose name differs would stay behind a drop, naming a page
// that is free.
class SchemaSqlReader
{
public:
    struct Created
    {
        QByteArray type; // "table", "index", "trigger", "view"
        QByteArray name;
        QByteArray onTable; // of an index
    };

    // None for SQL that is not a CREATE statement of that form (a schema-qualified name, a
    // temporary object: neither is ever in a database's own schema).
    static std::optional<Created> read(QByteArrayView sql)
    {
        SchemaSqlReader reader(sql);
        if (!reader.keyword("CREATE"))
            return std::nullopt;
        Created created;
        if (reader.keyword("UNIQUE")) {
            if (!reader.keyword("INDEX"))
                return std::nullopt;
            created.type = "index";
        } else if (reader.keyword("VIRTUAL")) {
            if (!reader.keyword("TABLE"))
                return std::nullopt;
            created.type = "table";
        } else {
            for (const char *kind : { "TABLE", "INDEX", "TRIGGER", "VIEW" }) {
                if (reader.keyword(kind)) {
                    created.type = QByteArray(kind).toLower();
                    break;
                }
            }
            if (created.type.isEmpty())
                return std::nullopt;
        }
        // Not written by SQLite, but read; "if" alone is a name.
        const qsizetype beforeIf = reader.m_at;
        if (!(reader.keyword("IF") && reader.keyword("NOT") && reader.keyword("EXISTS")))
            reader.m_at = beforeIf;
        const std::optional<QByteArray> name = reader.unqualifiedName();
        if (!name)
            return std::nullopt;
        created.name = *name;
        if (created.type == "index") {
            const std::optional<QByteArray> table
                = reader.keyword("ON") ? reader.unqualifiedName() : std::nullopt;
            if (!table)
                return std::nullopt;
            created.onTable = *table;
        }
        return created;
    }

private:
    explicit SchemaSqlReader(QByteArrayView sql)
        : m_sql(sql)
    {
    }

    static bool isSpace(char c)
    {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    }
    // SQLite's identifier characters; a byte of a multi-byte UTF-8 character is one.
    static bool isIdChar(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')
            || (u >= '0' && u <= '9') || c == '_' || c == '$';
    }

    char peek() const { return m_at < m_sql.size() ? m_sql.at(m_at) : '\0'; }

    // White space and comments, which may stand between any two words.
    void skipSpace()
    {
        while (m_at < m_sql.size()) {
            if (isSpace(m_sql.at(m_at))) {
                ++m_at;
            } else if (m_sql.sliced(m_at).startsWith("--")) {
                while (m_at < m_sql.size() && m_sql.at(m_at) != '\n')
                    ++m_at;
            } else if (m_sql.sliced(m_at).startsWith("/*")) {
                const qsizetype end = m_sql.indexOf(QByteArrayView("*/"), m_at + 2);
                m_at = end < 0 ? m_sql.size() : end + 2;
            } else {
                return;
            }
        }
    }

    // A bare word, as it stands.
    QByteArrayView bareWord()
    {
        skipSpace();
        const qsizetype start = m_at;
        if (start < m_sql.size()
            && (m_sql.at(start) == '$' || (m_sql.at(start) >= '0' && m_sql.at(start) <= '9')))
            return {};
        while (m_at < m_sql.size() && isIdChar(m_sql.at(m_at)))
            ++m_at;
        return m_sql.sliced(start, m_at - start);
    }

    // The next word when it is this keyword (in any case), which is then passed.
    bool keyword(const char *word)
    {
        const qsizetype start = m_at;
        if (bareWord().compare(QByteArrayView(word), Qt::CaseInsensitive) == 0)
            return true;
        m_at = start;
        return false;
    }

    // A name, bare or quoted ("...", `...`, [...] or '...'), unquoted as SQLite does; none when
    // it is qualified by a schema's name.
    std::optional<QByteArray> unqualifiedName()
    {
        skipSpace();
        const char open = peek();
        QByteArray name;
        if (open == '"' || open == '`' || open == '\'' || open == '[') {
            const char close = open == '[' ? ']' : open;
            ++m_at;
            for (;;) {
                if (m_at >= m_sql.size())
                    return std::nullopt;
                const char c = m_sql.at(m_at++);
                if (c != close) {
                    name += c;
                } else if (close != ']' && peek() == close) {
                    name += c;
                    ++m_at;
                } else {
                    break;
                }
            }
        } else {
            name = bareWord().toByteArray();
            if (name.isEmpty())
                return std::nullopt;
        }
        skipSpace();
        if (peek() == '.')
            return std::nullopt;
        return name;
    }

    QByteArrayView m_sql;
    qsizetype m_at = 0;
};

// Each schema row names the object its SQL makes, exactly, with the table it belongs to: an
// index's its SQL's table, a table's itself. An index SQLite makes for a table's key has no SQL
// and is named after its table.
void checkSchemaNames(sqlite::Connection &db)
{
    struct Row
    {
        QByteArray type;
        QByteArray name;
        QByteArray table;
        std::optional<QByteArray> sql;
    };
    QList<Row> rows;
    QSet<QByteArray> tables;
    {
        sqlite::Statement select
            = db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master;");
        StatementUse use(select);
        while (use.step()) {
            Row row { use.bytes(0).toByteArray(), use.bytes(1).toByteArray(),
                      use.bytes(2).toByteArray(), std::nullopt };
            if (!use.isNull(3))
                row.sql = use.bytes(3).toByteArray();
            if (row.type == "table")
                tables.insert(row.name);
            rows.append(std::move(row));
        }
    }
    const auto namesItsObject = [&tables](const Row &row) {
        if (!row.sql || row.sql->isEmpty()) {
            const QByteArray prefix = "sqlite_autoindex_" + row.table + '_';
            if (row.type != "index" || !tables.contains(row.table) || !row.name.startsWith(prefix)
                || row.name.size() == prefix.size())
                return false;
            const QByteArrayView number = QByteArrayView(row.name).sliced(prefix.size());
            return std::all_of(number.begin(), number.end(),
                               [](char c) { return c >= '0' && c <= '9'; });
        }
        const std::optional<SchemaSqlReader::Created> created = SchemaSqlReader::read(*row.sql);
        if (!created || created->type != row.type || created->name != row.name)
            return false;
        if (row.type == "table")
            return row.table == row.name;
        if (row.type == "index") {
            // Its SQL may name the table in another case; its row holds the table's own name.
            return tables.contains(row.table)
                && QByteArrayView(created->onTable).compare(row.table, Qt::CaseInsensitive) == 0;
        }
        return true;
    };
    for (const Row &row : std::as_const(rows)) {
        if (!namesItsObject(row)) {
            throw StorageError(StorageError::Kind::Schema,
                               QStringLiteral("schema row %1 names another object in its SQL")
                                   .arg(QString::fromUtf8(row.name)));
        }
    }
}

void checkIntegrity(sqlite::Connection &db)
{
    sqlite::Statement check = db.prepare("PRAGMA integrity_check;");
    StatementUse use(check);
    const QString answer = use.step() ? use.text(0) : QString();
    if (answer != u"ok")
        throw StorageError(StorageError::Kind::Open, QStringLiteral("integrity_check: ") + answer);
}

// A connection to a file from elsewhere: nothing in it may run code on our writes or reach
// outside its own tables.
void guard(sqlite::Connection &db)
{
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

} // namespace

void verifyDatabaseFile(const QString &path)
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

namespace {

// prepareRestoredDatabase() up to its last check.
void prepareChecked(const QString &path, const QString &unpackedFilesDir,
                    const QString &liveFilesDir)
{
    sqlite::Connection db(encoded(path), SQLITE_OPEN_READWRITE, QStringLiteral("open failed"));
    guard(db);
    checkIntegrity(db);
    checkSchemaNames(db);
    {
        sqlite::Statement objects = db.prepare(
            "SELECT type, name, coalesce(sql, '') FROM sqlite_master WHERE type IN ('view', "
            "'trigger', 'table');");
        StatementUse use(objects);
        while (use.step()) {
            const QString type = use.text(0);
            const QString name = use.text(1);
            const bool ownTrigger
                = name == u"items_fts_ai" || name == u"items_fts_ad" || name == u"items_fts_au";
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
            "DROP TRIGGER IF EXISTS items_fts_au; DROP TABLE IF EXISTS items_fts; "
            "DROP TABLE IF EXISTS fts_stale_rows;");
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

} // namespace

void prepareRestoredDatabase(const QString &path, const QString &unpackedFilesDir,
                             const QString &liveFilesDir)
{
    verifyDatabaseFile(path);
    prepareChecked(path, unpackedFilesDir, liveFilesDir);
    // The preparation's drops are the first writes the file meets, and SQLite checks a file
    // against the schema it read: only a connection that reads the schema again from the file
    // finds what they left unsound, before it replaces the live data.
    sqlite::Connection db(encoded(path), SQLITE_OPEN_READWRITE, QStringLiteral("open failed"));
    guard(db);
    checkIntegrity(db);
}

void snapshotDatabase(const QString &sourcePath, const QString &destinationPath)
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
        throw StorageError(StorageError::Kind::IO, destination.errorMessage(), code & 0xff, code,
                           {}, sqlite3_system_errno(destination.handle()));
    }
    // A plain file without a log of its own: the copy opens read-only anywhere, and the program
    // switches it to write-ahead logging when it is restored.
    destination.exec("PRAGMA journal_mode = DELETE;");
}

QStringList attachmentPaths(const QString &path)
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

} // namespace mopsel::StorageSnapshots
