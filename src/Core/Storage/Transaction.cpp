// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/Transaction.h"

#include <sqlite3.h>

#include "Core/Storage/Connection.h"
#include "Core/Support/Logging.h"

namespace mopsel::sqlite {

namespace {

// Rolls back without throwing: the caller is already unwinding with the first error.
void rollbackQuietly(Connection &connection, const char *sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(connection.handle(), sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        qCWarning(lcStorage).noquote().nospace()
            << "rollback failed — step: "
            << (message ? QString::fromUtf8(message) : QStringLiteral("unknown")) << " (code "
            << sqlite3_extended_errcode(connection.handle()) << ')';
    }
    sqlite3_free(message);
}

} // namespace

Transaction::Transaction(Connection &connection)
    : m_connection(connection)
{
    m_connection.exec("BEGIN IMMEDIATE;");
}

Transaction::~Transaction()
{
    // SQLite itself ends the transaction after some errors (a full disk, for one); then there is
    // nothing left to roll back.
    if (!m_done && !m_connection.isAutocommit())
        rollbackQuietly(m_connection, "ROLLBACK;");
}

void Transaction::commit()
{
    m_connection.exec("COMMIT;");
    m_done = true;
}

Savepoint::Savepoint(Connection &connection)
    : m_connection(connection)
{
    m_connection.exec("SAVEPOINT mopsel_nested;");
}

Savepoint::~Savepoint()
{
    if (!m_done && !m_connection.isAutocommit())
        rollbackQuietly(m_connection, "ROLLBACK TO mopsel_nested; RELEASE mopsel_nested;");
}

void Savepoint::release()
{
    m_connection.exec("RELEASE mopsel_nested;");
    m_done = true;
}

} // namespace mopsel::sqlite
