// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/Connection.h"

#include <sqlite3.h>

#include "Core/Storage/Statement.h"
#include "Core/Storage/StorageError.h"

namespace mopsel::sqlite {

// Owns one SQLite handle and runs SQL through it. The constructor either leaves m_db open or
// throws, so the methods that run or prepare SQL use it without a check. Statements from cached()
// stay in m_cache until the destructor, while those from prepare() belong to the caller.
Connection::Connection(const QByteArray &path, int flags, const QString &noHandleText)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // Message and codes are copied out here because they belong to the handle, which is closed
        // before the throw.
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : noHandleText;
        const int extended = db ? sqlite3_extended_errcode(db) : rc;
        const int systemErrno = db ? sqlite3_system_errno(db) : 0;
        // SQLite usually hands back a handle even when opening fails; it must still be closed.
        sqlite3_close_v2(db);
        // The low byte is the primary result code: an extended 526 (2 * 256 + 14) gives 14,
        // SQLITE_CANTOPEN.
        throw StorageError(StorageError::Kind::Open, message, rc & 0xff, extended, {}, systemErrno);
    }
    m_db = db;
    sqlite3_extended_result_codes(m_db, 1);
}

Connection::~Connection()
{
    // Statements are finalised first; sqlite3_close_v2 would otherwise keep the handle alive until
    // the last one is gone.
    m_cache.clear();
    sqlite3_close_v2(m_db);
}

void Connection::exec(Sql sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.data(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        StorageError error(StorageError::Kind::Step,
                           message ? QString::fromUtf8(message) : QStringLiteral("unknown"),
                           rc & 0xff, sqlite3_extended_errcode(m_db),
                           QByteArray(sql.data(), sql.size()), sqlite3_system_errno(m_db));
        sqlite3_free(message);
        error.logOnce("exec(_:)");
        throw error;
    }
}

Statement &Connection::cached(Sql sql)
{
    // The key is a view, not a copy, so the SQL text must outlive its cache entry.
    auto it = m_cache.find(sql.view());
    if (it == m_cache.end()) {
        auto statement = std::make_unique<Statement>(m_db, sql, SQLITE_PREPARE_PERSISTENT);
        it = m_cache.emplace(sql.view(), std::move(statement)).first;
    }
    // The map holds pointers, so this reference survives later insertions and rehashing.
    return *it->second;
}

Statement Connection::prepare(Sql sql)
{
    return Statement(m_db, sql, 0);
}

void Connection::releaseMemory()
{
    sqlite3_db_release_memory(m_db);
}

bool Connection::isAutocommit() const
{
    return sqlite3_get_autocommit(m_db) != 0;
}

qint64 Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const
{
    return sqlite3_changes(m_db);
}

QString Connection::errorMessage(const char *fallback) const
{
    const char *message = m_db ? sqlite3_errmsg(m_db) : nullptr;
    return message ? QString::fromUtf8(message) : QString::fromUtf8(fallback);
}

} // namespace mopsel::sqlite
