// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string_view>
#include <unordered_map>

#include <QByteArray>
#include <QString>

#include "Core/Storage/Sql.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mopsel::sqlite {

class Statement;

// One SQLite connection. Owns the handle (closed with sqlite3_close_v2) and a cache of persistent
// prepared statements keyed by their SQL text, finalised before the handle is closed. Lives on
// the thread that opened it; never shared between threads.
class Connection
{
public:
    // Opens `path` with the given sqlite3_open_v2 flags and turns extended result codes on.
    // Throws StorageError (Open) with SQLite's message, or `noHandleText` when SQLite returned no
    // handle at all; a handle that SQLite returned with the failure is closed before the throw.
    Connection(const QByteArray &path, int flags, const QString &noHandleText);
    ~Connection();

    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return m_db; }

    // Runs constant SQL that returns no rows (one or more statements). Throws StorageError (Step)
    // with SQLite's message, or "unknown"; logged with the context "exec(_:)".
    void exec(Sql sql);

    // The cached statement for `sql`, prepared on first use with SQLITE_PREPARE_PERSISTENT.
    // Throws StorageError (Prepare). Use it through a StatementUse so it is always reset.
    Statement &cached(Sql sql);

    // A one-off statement (schema probes, migrations), finalised when the returned value dies.
    Statement prepare(Sql sql);

    // Hands the pages of the cache that no statement holds back to the allocator.
    void releaseMemory();

    bool isAutocommit() const;
    qint64 lastInsertRowId() const;
    int changes() const;

    // The connection's current message, or `fallback` when SQLite has none.
    QString errorMessage(const char *fallback = "unknown") const;

private:
    sqlite3 *m_db = nullptr;
    std::unordered_map<std::string_view, std::unique_ptr<Statement>> m_cache;
};

} // namespace mopsel::sqlite
