// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "StorageFixture.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

using test::permissionsOf;
using test::RawDatabase;
using test::StorageLogCapture;
using test::writeBytes;

// Opens and reopens the storage on data folders in different starting states and checks what that
// leaves behind: folders, permissions, schema, rows and log lines. The tests on this fixture put
// the folder into its state first and open it afterwards, because the work under test happens
// during the open. Those on the second fixture swap the database file under a storage that is
// already open, then call reopen(). The schema is read through a separate raw connection or the
// sqlite3 tool, so these checks do not rest on the storage's own answers.
class StorageOpening : public test::StorageFixture
{
};

TEST_F(StorageOpening, FirstStartCreatesFoldersTablesIndexesAndFullTextIndex)
{
    // The test does not make this subfolder itself, so the constructor has to create it together
    // with what goes inside.
    const QString base = QDir(baseDir()).filePath(QStringLiteral("Mopsel"));
    Storage storage(base);

    EXPECT_EQ(permissionsOf(base), 0700);
    EXPECT_EQ(permissionsOf(storage.filesDir()), 0700);
    EXPECT_EQ(storage.filesDir(), base + QStringLiteral("/files"));
    EXPECT_EQ(storage.trashDir(), base + QStringLiteral("/.trash"));
    EXPECT_FALSE(storage.interruptedRestoreBakPath().has_value());
    // Hidden is needed to list names that begin with a dot, and Files leaves out the folders,
    // which carry 0700 instead of 0600. The storage is still open, so the database's side files
    // can be in this list and must be private too.
    const QStringList entries = QDir(base).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(entries.contains(QStringLiteral("mopsel.sqlite3")));
    for (const QString &name : entries)
        EXPECT_EQ(permissionsOf(QDir(base).filePath(name)), 0600) << name.toStdString();

    RawDatabase db(QDir(base).filePath(QStringLiteral("mopsel.sqlite3")));
    // WAL mode is stored in the database file, so this second connection sees what the storage
    // set.
    EXPECT_EQ(db.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(db.columnNames(QStringLiteral("items")), StorageSchema::itemsColumnOrder());
    EXPECT_EQ(db.columnNames(QStringLiteral("categories")),
              QStringList({ QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("color"),
                            QStringLiteral("sort_order") }));
    // AND binds tighter than OR: the first two conditions hide SQLite's own objects and the
    // full-text index's shadow tables, and the last brings back the triggers that the second one
    // hid. In LIKE an underscore stands for exactly one character, so items_fts_a_ matches
    // items_fts_ad, while items_fts itself is too short for items_fts_% and stays in.
    const QList<QVariantList> schema = db.rows(QStringLiteral(
        "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' AND name NOT LIKE "
        "'items_fts_%' OR name LIKE 'items_fts_a_' ORDER BY type, name"));
    QStringList names;
    for (const QVariantList &row : schema)
        names.append(row.value(0).toString() + u' ' + row.value(1).toString());
    // The comparison is of whole lists, so an extra object fails as well as a missing one. The
    // query's sorting by type, then name, fixes the order.
    EXPECT_EQ(names,
              QStringList({
                  QStringLiteral("index idx_items_category"),
                  QStringLiteral("index idx_items_hash"),
                  QStringLiteral("index idx_items_history"),
                  QStringLiteral("index idx_items_pinned"),
                  QStringLiteral("index idx_items_retention"),
                  QStringLiteral("index idx_items_search_blob_missing"),
                  QStringLiteral("table categories"),
                  QStringLiteral("table fts_stale_rows"),
                  QStringLiteral("table items"),
                  QStringLiteral("table items_fts"),
                  QStringLiteral("trigger items_fts_ad"),
                  QStringLiteral("trigger items_fts_ai"),
                  QStringLiteral("trigger items_fts_au"),
              }));
}

// A start on a current database must not write: nothing may change under a second connection.
TEST_F(StorageOpening, SecondStartChangesNothing)
{
    open();
    addText(QStringLiteral("something to keep"));
    close();

    RawDatabase observer(databasePath());
    // data_version changes on a connection when another connection commits to the file. Values
    // from two different connections cannot be compared, so the same observer stays open across
    // the second start.
    const QVariant before = observer.scalar(QStringLiteral("PRAGMA data_version"));
    const QByteArray schemaBefore
        = observer.scalar(QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master"))
              .toString()
              .toUtf8();
    {
        // The capture has to exist before the open to see its messages; an up-to-date database
        // must give none.
        StorageLogCapture log;
        open();
        EXPECT_TRUE(log.lines().isEmpty());
    }
    EXPECT_EQ(observer.scalar(QStringLiteral("PRAGMA data_version")), before);
    EXPECT_EQ(observer.scalar(QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master"))
                  .toString()
                  .toUtf8(),
              schemaBefore);
}

// What the command-line tool shows is the schema as designed, text for text.
TEST_F(StorageOpening, CommandLineToolShowsTheDesignedSchema)
{
    const QString cli = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (cli.isEmpty())
        GTEST_SKIP() << "the sqlite3 command-line tool is not installed";
    open();
    // Closed first, so that the tool reads a finished database with no other connection on it.
    close();
    QProcess process;
    process.start(cli, { databasePath(), QStringLiteral(".schema") });
    // False also when the tool could not be started, so the exit code below belongs to a run that
    // ended.
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    QFile expected(test::testDataPath(QStringLiteral("storage/expected_schema.txt")));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).toStdString(),
              QString::fromUtf8(expected.readAll()).toStdString());
}

TEST_F(StorageOpening, WipesTheTrashAndTightensExistingFiles)
{
    const QDir base(baseDir());
    // Everything below is laid out before the storage opens, since wiping and tightening are part
    // of the start.
    ASSERT_TRUE(base.mkpath(QStringLiteral(".trash")));
    ASSERT_TRUE(base.mkpath(QStringLiteral("files")));
    ASSERT_TRUE(base.mkpath(QStringLiteral("cache/nested")));
    writeBytes(base.filePath(QStringLiteral(".trash/OLD.png")), "x");
    writeBytes(base.filePath(QStringLiteral("files/A.png")), "png", 0644);
    writeBytes(base.filePath(QStringLiteral("loose.txt")), "t", 0644);
    writeBytes(base.filePath(QStringLiteral("cache/nested/deep.bin")), "d", 0644);
    ::chmod(QFile::encodeName(base.filePath(QStringLiteral("cache"))).constData(), 0755);

    StorageLogCapture log;
    open();
    EXPECT_FALSE(QFileInfo::exists(base.filePath(QStringLiteral(".trash"))));
    EXPECT_EQ(permissionsOf(base.filePath(QStringLiteral("files/A.png"))), 0600);
    EXPECT_EQ(permissionsOf(base.filePath(QStringLiteral("loose.txt"))), 0600);
    EXPECT_EQ(permissionsOf(base.filePath(QStringLiteral("cache"))), 0700);
    // One level only: the contents of other folders are theirs to look after.
    EXPECT_EQ(permissionsOf(base.filePath(QStringLiteral("cache/nested/deep.bin"))), 0644);
    // Only files/A.png counts as an attachment: loose.txt was tightened too, yet the number stays
    // 1.
    EXPECT_TRUE(log.containsExactly(
        QtInfoMsg, QStringLiteral("tightened permissions on 1 existing attachment(s)")));
}

TEST_F(StorageOpening, ReportsAnInterruptedRestoreOnlyWhenTheFolderHoldsEntries)
{
    const QDir base(baseDir());
    // An empty folder holds nothing to bring back, so it must not be reported.
    ASSERT_TRUE(base.mkpath(QStringLiteral("restore-bak")));
    EXPECT_FALSE(open().interruptedRestoreBakPath().has_value());
    // The next open() has to look at the folder afresh, now with entries in it.
    close();

    writeBytes(base.filePath(QStringLiteral("restore-bak/mopsel.sqlite3")), "old");
    // An empty folder is an entry as well: with the database file it makes the 2 items in the
    // warning.
    ASSERT_TRUE(base.mkpath(QStringLiteral("restore-bak/files")));
    StorageLogCapture log;
    EXPECT_EQ(open().interruptedRestoreBakPath(), base.filePath(QStringLiteral("restore-bak")));
    EXPECT_TRUE(log.containsExactly(
        QtWarningMsg, QStringLiteral("interrupted restore detected: restore-bak has 2 item(s)")));
}

TEST_F(StorageOpening, FailsWhenTheFilesFolderCannotBeMade)
{
    // A plain file of that name keeps the folder from being created.
    writeBytes(QDir(baseDir()).filePath(QStringLiteral("files")), "a file in the way");
    try {
        open();
        FAIL() << "expected a StorageError";
    } catch (const StorageError &error) {
        EXPECT_EQ(error.kind(), StorageError::Kind::IO);
    }
}

class StorageReopen : public test::StorageFixture
{
};

TEST_F(StorageReopen, OpensTheReplacedFileAndBringsItUpToDate)
{
    Storage &storage = open();
    addText(QStringLiteral("before the restore"));

    // A restore puts an older database in place of the current one.
    QFile::remove(databasePath());
    // The log and its shared-memory file belong to the old database; left in place, SQLite could
    // apply the old log to the new file.
    QFile::remove(databasePath() + QStringLiteral("-wal"));
    QFile::remove(databasePath() + QStringLiteral("-shm"));
    createDatabaseFromScript(QStringLiteral("v2_no_pin_order.sql"));
    // The storage was not closed before the swap, so reopen() itself must let go of the deleted
    // file.
    storage.reopen();

    EXPECT_TRUE(storage.isOpen());
    const QList<ClipboardItem> items = storage.fetchAll(100);
    // The script's six rows, without the text added above: the rows come from the new file.
    EXPECT_EQ(items.size(), 6);
    EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const ClipboardItem &item) {
        return item.content == QStringLiteral("before the restore");
    }));
    // The full-text index must answer for the older database's rows too, not just the plain fetch.
    EXPECT_EQ(storage.ftsMatchIDs({ QStringLiteral("three") }), QSet<ItemId>({ ItemId { 3 } }));
}

// A failed reopen leaves a clearly closed storage, not a handle that half works.
TEST_F(StorageReopen, FailureLeavesTheStorageClosed)
{
    Storage &storage = open();
    addText(QStringLiteral("soon gone"));
    // A new file in place of the old one (which the open connection still checkpoints into).
    for (const QString &suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
        QFile::remove(databasePath() + suffix);
    // Bytes without SQLite's header. An empty file would not do here, because SQLite takes one for
    // a new, empty database.
    writeBytes(databasePath(), QByteArray(8192, 'z'));

    EXPECT_THROW(storage.reopen(), StorageError);
    EXPECT_FALSE(storage.isOpen());
    // Started after the failed reopen, so that the line checked below comes from the fetch.
    StorageLogCapture log;
    try {
        storage.fetchAll(10);
        FAIL() << "expected a StorageError";
    } catch (const StorageError &error) {
        // Calls on a closed storage fail with the Open kind and a fixed message, which toString()
        // wraps in the kind's name.
        EXPECT_EQ(error.kind(), StorageError::Kind::Open);
        EXPECT_EQ(error.message(), QStringLiteral("db is closed"));
        EXPECT_EQ(error.toString(), QStringLiteral("openFailed(\"db is closed\")"));
    }
    EXPECT_TRUE(log.containsExactly(QtCriticalMsg,
                                    QStringLiteral("requireDB() failed — open: db is closed")));
    // Writes are refused like reads.
    EXPECT_THROW(addText(QStringLiteral("x")), StorageError);
}

} // namespace
} // namespace mopsel
