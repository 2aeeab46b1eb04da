// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/Statement.h"

#include <limits>

#include <sqlite3.h>

namespace mopsel::sqlite {

// Compiles constant SQL into an SQLite statement and runs it, turning failing result codes into a
// StorageError that carries SQLite's message, the codes and the SQL. A Statement owns the compiled
// handle; a StatementUse borrows it for one run, so the Statement must outlive the use and must
// not be moved meanwhile. A run binds, steps and reads columns, and the end of the use readies the
// statement for the next run. Failed binds and steps go through throwError(), which reads the
// connection's latest error and so must come before another call on that connection.
Statement::Statement(sqlite3 *db, Sql sql, unsigned int prepareFlags)
{
    sqlite3_stmt *stmt = nullptr;
    // No tail pointer is asked for: only the first statement of the text is compiled, and what
    // follows it is ignored.
    const int rc = sqlite3_prepare_v3(db, sql.data(), sql.size(), prepareFlags, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        const char *message = db ? sqlite3_errmsg(db) : nullptr;
        // The low byte of a result code is its primary code: SQLITE_IOERR_READ, 266, gives 266 &
        // 0xff = 10, SQLITE_IOERR.
        throw StorageError(StorageError::Kind::Prepare,
                           message ? QString::fromUtf8(message) : QStringLiteral("no db"),
                           rc & 0xff, db ? sqlite3_extended_errcode(db) : rc,
                           QByteArray(sql.data(), sql.size()), db ? sqlite3_system_errno(db) : 0);
    }
    if (!stmt) {
        // Only comments or white space: a programming error in a constant, reported as such.
        throw StorageError(StorageError::Kind::Prepare, QStringLiteral("empty statement"), 0, 0,
                           QByteArray(sql.data(), sql.size()));
    }
    m_stmt.reset(stmt);
}

Statement::~Statement() = default;

void Statement::Finalizer::operator()(sqlite3_stmt *stmt) const noexcept
{
    sqlite3_finalize(stmt);
}

QByteArray Statement::sqlText() const
{
    const char *sql = sqlite3_sql(m_stmt.get());
    return sql ? QByteArray(sql) : QByteArray();
}

StatementUse::StatementUse(Statement &statement)
    : m_statement(statement)
    , m_stmt(statement.handle())
{
    // A statement re-entered while a use of it is still running would be reset under its reader.
    Q_ASSERT(!statement.m_inUse);
    m_statement.m_inUse = true;
}

StatementUse::~StatementUse()
{
    // sqlite3_reset repeats the last step's error code; that error was reported by the step.
    sqlite3_reset(m_stmt);
    // A reset keeps the bindings. Left in place, a parameter not bound in the next run would reuse
    // its old value, and bindUtf8()'s pointer could outlive its array.
    sqlite3_clear_bindings(m_stmt);
    m_statement.m_inUse = false;
}

void StatementUse::throwError(StorageError::Kind kind, int rc) const
{
    sqlite3 *db = sqlite3_db_handle(m_stmt);
    const char *message = db ? sqlite3_errmsg(db) : nullptr;
    throw StorageError(kind, message ? QString::fromUtf8(message) : QStringLiteral("no db"),
                       rc & 0xff, db ? sqlite3_extended_errcode(db) : rc, m_statement.sqlText(),
                       db ? sqlite3_system_errno(db) : 0);
}

void StatementUse::bind(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    // SQLite refuses an index the statement does not have, and a bind after a step without a
    // reset, so all binds come before the first step.
    if (rc != SQLITE_OK)
        throwError(StorageError::Kind::Bind, rc);
}

void StatementUse::bind(int index, double value)
{
    // SQLite stores a NaN as NULL.
    const int rc = sqlite3_bind_double(m_stmt, index, value);
    if (rc != SQLITE_OK)
        throwError(StorageError::Kind::Bind, rc);
}

void StatementUse::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLite must copy here: `utf8` is gone on return, before the first step. The length is in
    // bytes, so "é" counts as 2.
    const int rc = sqlite3_bind_text64(m_stmt, index, utf8.constData(),
                                       static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK)
        throwError(StorageError::Kind::Bind, rc);
}

void StatementUse::bind(int index, const ItemText &text)
{
    const QByteArrayView utf8 = text.utf8Bytes();
    // A null pointer would bind NULL instead of an empty text.
    const int rc = sqlite3_bind_text64(m_stmt, index, utf8.isEmpty() ? "" : utf8.data(),
                                       static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
    if (rc != SQLITE_OK)
        throwError(StorageError::Kind::Bind, rc);
}

void StatementUse::bindUtf8(int index, const QByteArray &utf8)
{
    // An empty array may have no buffer: SQLite would take that for NULL.
    const char *data = utf8.isEmpty() ? "" : utf8.constData();
    const int rc = sqlite3_bind_text64(
        m_stmt, index, data, static_cast<sqlite3_uint64>(utf8.size()), SQLITE_STATIC, SQLITE_UTF8);
    if (rc != SQLITE_OK)
        throwError(StorageError::Kind::Bind, rc);
}

void StatementUse::bind(int index, const std::optional<QString> &text)
{
    if (text)
        bind(index, *text);
    else
        bindNull(index);
}

void StatementUse::bind(int index, const OptionalText &text)
{
    if (text)
        bind(index, *text);
    else
        bindNull(index);
}

void StatementUse::bind(int index, const std::optional<qint64> &value)
{
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void StatementUse::bindNull(int index)
{
    // Cleared parameters are NULL already, but the explicit bind also checks the index.
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        throwError(StorageError::Kind::Bind, rc);
}

void StatementUse::bindClampedInt32(int index, qint64 value)
{
    constexpr qint64 lo = std::numeric_limits<qint32>::min();
    constexpr qint64 hi = std::numeric_limits<qint32>::max();
    // 3000000000 is stored as 2147483647; a bare cast would wrap it to -1294967296. Values beyond
    // the same limit become equal.
    const int rc = sqlite3_bind_int(m_stmt, index, static_cast<int>(qBound(lo, value, hi)));
    if (rc != SQLITE_OK)
        throwError(StorageError::Kind::Bind, rc);
}

bool StatementUse::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throwError(StorageError::Kind::Step, rc);
}

void StatementUse::stepDone()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE)
        return;
    if (rc == SQLITE_ROW) {
        // A row is no error to SQLite, so the connection has no fitting message for throwError()
        // to read.
        throw StorageError(StorageError::Kind::Step,
                           QStringLiteral("statement returned a row where none was expected"), rc,
                           rc, m_statement.sqlText());
    }
    throwError(StorageError::Kind::Step, rc);
}

bool StatementUse::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 StatementUse::int64(int column) const
{
    // NULL reads as 0 here; optionalInt64() tells the two apart.
    return sqlite3_column_int64(m_stmt, column);
}

double StatementUse::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

QString StatementUse::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    // Asked after the text, since fetching it may convert the value, and the size must be that of
    // the converted UTF-8.
    const int bytes = sqlite3_column_bytes(m_stmt, column);
    return data ? QString::fromUtf8(data, bytes) : QString();
}

QByteArrayView StatementUse::bytes(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? QByteArrayView(data, size) : QByteArrayView();
}

OptionalText StatementUse::optionalText(int column) const
{
    // The type is asked first: once text() has converted a value, SQLite no longer defines its
    // column type.
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

std::optional<qint64> StatementUse::optionalInt64(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return int64(column);
}

} // namespace mopsel::sqlite
