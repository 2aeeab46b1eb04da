// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "Core/Model/ItemText.h"
#include "Core/Model/OptionalText.h"
#include "Core/Storage/Sql.h"
#include "Core/Storage/StorageError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace mopsel::sqlite {

// A prepared statement (finalised when it dies). Move-only. Binding and stepping go through a
// StatementUse, which resets the statement and clears its bindings when it goes out of scope.
class Statement
{
public:
    Statement(sqlite3 *db, Sql sql, unsigned int prepareFlags);
    ~Statement();

    Statement(Statement &&) noexcept = default;
    Statement &operator=(Statement &&) noexcept = default;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *handle() const { return m_stmt.get(); }
    QByteArray sqlText() const;

private:
    friend class StatementUse;

    struct Finalizer
    {
        void operator()(sqlite3_stmt *stmt) const noexcept;
    };
    std::unique_ptr<sqlite3_stmt, Finalizer> m_stmt;
    bool m_inUse = false;
};

// One run of a statement: bind by position (from 1), step, read columns. Resets the statement and
// clears its bindings on destruction, so no statement is ever left half-stepped (an open read
// would keep WAL checkpoints from completing). Cannot be copied or moved.
class StatementUse
{
public:
    explicit StatementUse(Statement &statement);
    ~StatementUse();

    StatementUse(const StatementUse &) = delete;
    StatementUse &operator=(const StatementUse &) = delete;

    // Texts are bound as UTF-8 and copied by SQLite (SQLITE_TRANSIENT). Every bind is checked and
    // throws StorageError (Bind).
    void bind(int index, qint64 value);
    void bind(int index, double value);
    void bind(int index, const QString &text);
    void bind(int index, const std::optional<QString> &text);
    void bind(int index, const OptionalText &text);
    void bind(int index, const ItemText &text);
    // Text already in UTF-8, bound without SQLite's copy (SQLITE_STATIC): `utf8` must outlive
    // this use. For huge texts, whose copy would cost as much memory as the text.
    void bindUtf8(int index, const QByteArray &utf8);
    void bind(int index, const std::optional<qint64> &value);
    void bindNull(int index);
    // An integer clamped to the 32-bit range, as order columns are stored.
    void bindClampedInt32(int index, qint64 value);

    // True for a row, false when the statement is done; any other result throws StorageError
    // (Step). A step that fails is an error, never a shorter result.
    bool step();
    // Steps a statement that returns no rows; anything but SQLITE_DONE throws StorageError (Step).
    void stepDone();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    // The column's text copied out at once (column pointers die at the next step).
    QString text(int column) const;
    // None for NULL; a text (possibly empty) otherwise.
    OptionalText optionalText(int column) const;
    std::optional<qint64> optionalInt64(int column) const;
    // The column's UTF-8 bytes without a copy; valid only until the next step or reset.
    QByteArrayView bytes(int column) const;

private:
    [[noreturn]] void throwError(StorageError::Kind kind, int rc) const;

    Statement &m_statement;
    sqlite3_stmt *m_stmt;
};

} // namespace mopsel::sqlite
