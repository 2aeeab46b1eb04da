// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/Storage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include "Core/Storage/Connection.h"
#include "Core/Storage/Statement.h"
#include "Core/Storage/StorageSupport.h"
#include "Core/Storage/Transaction.h"
#include "Core/Support/FileKind.h"
#include "Core/Support/Logging.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

using sqlite::Sql;
using sqlite::StatementUse;
using storage::busyTimeoutSql;
using storage::interactiveBusyTimeoutSql;
using storage::encoded;

constexpr char databaseFileName[] = "mopsel.sqlite3";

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

struct Storage::WriteNow::Impl
{
    std::optional<sqlite::Transaction> transaction;
    std::optional<sqlite::Savepoint> savepoint;
};

Storage::WriteNow::WriteNow(Storage &storage, int waitMs)
    : m_impl(std::make_unique<Impl>())
{
    sqlite::Connection &db = storage.requireDB();
    if (!db.isAutocommit()) {
        // The transaction around it holds the lock already.
        m_impl->savepoint.emplace(db);
        return;
    }
    sqlite3_busy_timeout(db.handle(), std::max(0, waitMs));
    // The caller tells of a lock in its own words; any other failure is logged where it arose.
    std::optional<StorageError> failure;
    {
        const StorageError::LogDeferral deferral;
        try {
            m_impl->transaction.emplace(db);
        } catch (const StorageError &error) {
            failure = error;
        }
    }
    if (storage.m_waitingForBulkWrite)
        db.exec(storage::bulkWriteBusyTimeoutSql);
    else
        db.exec(interactiveBusyTimeoutSql);
    if (failure) {
        if (!isLockError(*failure))
            failure->logOnce("WriteNow");
        throw *failure;
    }
}

Storage::WriteNow::~WriteNow() = default;

void Storage::WriteNow::commit()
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
    , m_schema(*this)
{
    m_interruptedRestoreBakPath = prepareDataFolder("init(baseDirOverride:)");

    open("init(baseDirOverride:)");
    m_schema.createTables("init(baseDirOverride:)");
    m_schema.applySchema();
    m_db->exec(interactiveBusyTimeoutSql);
}

Storage::~Storage() = default;

QString Storage::defaultBaseDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Mopsel"));
}

std::optional<QString> Storage::unusualDatabaseFile(const QString &baseDir)
{
    const QString database = QDir(baseDir).filePath(QLatin1String(databaseFileName));
    const QStringList paths { database, database + u"-wal", database + u"-shm",
                              database + u"-journal" };
    for (const QString &path : paths) {
        if (!FileKind::mayBeOpened(FileKind::at(path)))
            return path;
    }
    return std::nullopt;
}

QList<Storage::SetAside> Storage::setAsideUnusualCompanions(const QString &baseDir)
{
    const QString database = QDir(baseDir).filePath(QLatin1String(databaseFileName));
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss");
    QList<SetAside> moved;
    for (const QString &suffix : { u"-wal"_s, u"-shm"_s, u"-journal"_s }) {
        const QString path = database + suffix;
        const FileKind::Found found = FileKind::at(path);
        if (FileKind::mayBeOpened(found))
            continue;
        const QString target = path + u".set-aside-"_s + stamp;
        if (::rename(encoded(path).constData(), encoded(target).constData()) != 0)
            break;
        moved.append({ path, FileKind::describe(found), target });
    }
    return moved;
}

QList<Storage::SetAside> Storage::setAsideStaleCompanions(const QString &baseDir)
{
    const QString database = QDir(baseDir).filePath(QLatin1String(databaseFileName));
    QList<SetAside> moved;
    if (FileKind::at(database).kind != FileKind::Kind::missing)
        return moved;
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss");
    for (const QString &suffix : { u"-wal"_s, u"-journal"_s, u"-shm"_s }) {
        const QString path = database + suffix;
        const FileKind::Found found = FileKind::at(path);
        if (found.kind == FileKind::Kind::missing)
            continue;
        // An earlier set-aside of the same second is never overwritten.
        QString target = path + u".set-aside-"_s + stamp;
        for (int n = 2; FileKind::at(target).kind != FileKind::Kind::missing; ++n)
            target = path + u".set-aside-"_s + stamp + u'-' + QString::number(n);
        if (::rename(encoded(path).constData(), encoded(target).constData()) != 0) {
            const int failure = errno;
            throw StorageError(StorageError::Kind::IO,
                               u"cannot set aside "_s + path + u", left from a database that is "
                                   u"no longer there: "_s
                                   + QString::fromLocal8Bit(std::strerror(failure)));
        }
        moved.append({ path, FileKind::describe(found), target });
    }
    return moved;
}

std::optional<StorageError> Storage::lockedElsewhere(const QString &baseDir)
{
    const QString path = QDir(baseDir).filePath(QLatin1String(databaseFileName));
    if (FileKind::at(path).kind != FileKind::Kind::regular)
        return std::nullopt;
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(encoded(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    std::optional<StorageError> locked;
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        // A read, then a write that is rolled back: an exclusive lock stops the first, another
        // writer's open transaction the second. No busy time-out: the answer is for now.
        for (const char *sql :
             { "SELECT count(*) FROM sqlite_schema;", "BEGIN IMMEDIATE; ROLLBACK;" }) {
            rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
            if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
                locked.emplace(StorageError::Kind::Open, QString::fromUtf8(sqlite3_errmsg(db)),
                               rc & 0xff, rc, QByteArray(sql));
                break;
            }
            if (rc != SQLITE_OK)
                break;
        }
    }
    sqlite3_close_v2(db);
    return locked;
}

bool Storage::isLockError(const StorageError &error)
{
    return error.isLock();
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
        for (const SetAside &moved : setAsideStaleCompanions(m_baseDir)) {
            qCWarning(lcStorage).noquote()
                << QStringLiteral("%1 was left by a database file that is no longer there (moved "
                                  "away or removed); the rows it may hold belong to that file, so "
                                  "it was set aside as %2 before a new database is made")
                       .arg(moved.path, moved.movedTo);
        }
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
        m_walCheckpoints->attach(db->handle());
        m_db = std::move(db);
        ++m_openCount;
    } catch (StorageError &error) {
        error.logOnce(context);
        throw;
    }
    tightenDataFolder();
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
        m_schema.applySchema();
        m_db->exec(interactiveBusyTimeoutSql);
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
    recreateFolders("recreateVanishedDatabase()");
    try {
        open("recreateVanishedDatabase()");
        m_schema.createTables("recreateVanishedDatabase()");
        m_schema.applySchema();
        m_db->exec(interactiveBusyTimeoutSql);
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

void Storage::close()
{
    // Waits for a capture writing an attachment or a row on its own connection to end.
    const std::unique_lock lock(m_restoreGate->m_mutex);
    m_restoreGate->m_closed = true;
    m_db.reset();
}

void Storage::update(Sql sql, const std::function<void(StatementUse &)> &bind)
{
    storage::logged("update(_:bind:)", [&] {
        StatementUse use(requireDB().cached(sql));
        bind(use);
        use.stepDone();
    });
}

} // namespace mopsel
