// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>

#include <QByteArray>
#include <QString>

namespace mopsel {

// The one error type of the storage layer. It carries SQLite's message and result codes and the
// SQL text of the failing statement, never a bound value: clipboard contents are private and
// these errors end up in logs.
class StorageError : public std::runtime_error
{
public:
    enum class Kind {
        Open,
        Prepare,
        Bind,
        Step,
        Schema,
        IO,
        // Every call between the close and the reopen of a restore: the data folder's entries
        // are moving, and this is no failure of the database.
        ClosedForRestore,
    };

    StorageError(Kind kind, const QString &message, int primaryCode = 0, int extendedCode = 0,
                 const QByteArray &sql = {}, int systemErrno = 0);

    Kind kind() const { return m_kind; }
    // SQLite's message, or the storage's own text ("db is closed", "file not found", ...).
    const QString &message() const { return m_message; }
    int primaryCode() const { return m_primaryCode; }
    // Another connection's lock refused it (the database is locked or busy): a passing cause.
    bool isLock() const;
    int extendedCode() const { return m_extendedCode; }
    // The statement's text as written in the source (placeholders, no values); empty when the
    // failure was not about a statement.
    const QByteArray &sql() const { return m_sql; }
    // The system's error number of the call that failed under SQLite (sqlite3_system_errno), 0
    // when none is known.
    int systemErrno() const { return m_systemErrno; }
    // The file system ran out of space (or of the user's quota).
    bool isDiskFull() const;
    bool isClosedForRestore() const { return m_kind == Kind::ClosedForRestore; }

    // The printed form used in log lines: the case name and the text, as in
    // `stepFailed("database is locked")`.
    QString toString() const;

    // What went wrong, in words of the interface language, naming the database file or folder
    // inside `dataFolder` that it concerns: for the alert of a launch that cannot open its data.
    QString userDescription(const QString &dataFolder) const;

    // Writes the error-level line "<context> failed — <kind>: <message>" to the storage category,
    // unless this error was logged already, so each failure is logged once where it arises.
    void logOnce(const char *context);

    // While one lives on a thread, logOnce() there writes nothing and the catcher logs instead:
    // a full disk fails every copy, and the capture path logs one line per run of failures, not
    // one per copy.
    class LogDeferral
    {
    public:
        LogDeferral();
        ~LogDeferral();
        LogDeferral(const LogDeferral &) = delete;
        LogDeferral &operator=(const LogDeferral &) = delete;
    };

private:
    // The file system is mounted read-only.
    bool isReadOnlyFileSystem() const;

    Kind m_kind;
    QString m_message;
    int m_primaryCode;
    int m_extendedCode;
    QByteArray m_sql;
    int m_systemErrno;
    bool m_logged = false;
};

} // namespace mopsel
