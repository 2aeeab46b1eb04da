// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Storage/StorageSnapshots.h"

#include <utility>

#include <sqlite3.h>
#include <sys/stat.h>

#include <QFileInfo>

#include "Core/Storage/Connection.h"
#include "Core/Storage/Statement.h"
#include "Core/Storage/StorageError.h"
#include "Core/Storage/StorageSupport.h"
#include "Core/Storage/Transaction.h"

namespace mopsel::StorageSnapshots {

using sqlite::StatementUse;
using storage::busyTimeoutSql;
using storage::encoded;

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

void prepareRestoredDatabase(const QString &path, const QString &unpackedFilesDir,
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
