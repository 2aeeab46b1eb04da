// SPDX-License-Identifier: GPL-3.0-or-later
// What the storage layer does for a restore: the restored database is reopened while another
// process reads the data folder's database, writes the database will refuse are found before
// anything is captured, and failures at launch say in words what is wrong with which file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>

#include "Core/Localization/L10n.h"
#include "Core/Storage/StorageError.h"
#include "Core/Storage/StorageSnapshots.h"
#include "StorageFixture.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

class StorageRestore : public StorageFixture
{
protected:
    // A database as a restore leaves it in the unpack folder, made from the current one.
    QString preparedCopy()
    {
        const QString unpack = m_dir.filePath(u"unpack"_s);
        EXPECT_TRUE(QDir().mkpath(unpack + u"/files"_s));
        const QString copy = unpack + u"/mopsel.sqlite3"_s;
        StorageSnapshots::snapshotDatabase(databasePath(), copy);
        StorageSnapshots::prepareRestoredDatabase(copy, unpack + u"/files"_s, storage().filesDir());
        return copy;
    }

    // The restore's swap: the live database files go, the prepared copy comes in.
    void swapIn(const QString &copy)
    {
        storage().close();
        for (const QString &suffix : { u""_s, u"-wal"_s, u"-shm"_s })
            QFile::remove(databasePath() + suffix);
        ASSERT_TRUE(QFile::rename(copy, databasePath()));
    }
};

// Another process reading the data folder's database (a backup tool, the sqlite3 shell) at the
// moment of the reopen: the restored database opens, and captures go on while it still reads.
TEST_F(StorageRestore, ReopensARestoredDatabaseWhileAnotherProcessReadsIt)
{
    if (QStandardPaths::findExecutable(u"sqlite3"_s).isEmpty())
        GTEST_SKIP() << "needs sqlite3";
    open();
    addText(u"one"_s);
    addText(u"two"_s);
    const QString copy = preparedCopy();
    swapIn(copy);

    QProcess reader;
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(u"sqlite3"_s, { databasePath() });
    ASSERT_TRUE(reader.waitForStarted(10000));
    reader.write("BEGIN;\nSELECT 'held ' || count(*) FROM items;\n");
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            reader.waitForReadyRead(100);
            said += reader.readAll();
            return said.contains("held 2");
        },
        20000))
        << said.constData();

    // The reader holds its read transaction all through the reopen.
    ASSERT_NO_THROW(storage().reopen());
    ASSERT_NO_THROW(storage().checkTakesOwnWrites());
    addText(u"three"_s);
    EXPECT_EQ(storage().fetchAll(100).size(), 3);

    reader.write("SELECT 'still ' || count(*) FROM items;\nCOMMIT;\n.quit\n");
    reader.closeWriteChannel();
    ASSERT_TRUE(reader.waitForFinished(20000));
    said += reader.readAll();
    EXPECT_TRUE(said.contains("still 2")) << said.constData();
    EXPECT_EQ(reader.exitCode(), 0) << said.constData();
    // The restored file came without a log of its own: nothing beside it was left behind.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(u"unpack/mopsel.sqlite3-wal"_s)));
}

// A database from elsewhere that opens but refuses the rows the program writes: found by the
// trial, which leaves nothing behind in either case.
TEST_F(StorageRestore, TheTrialWriteFindsADatabaseThatRefusesTheProgramsRows)
{
    open();
    addText(u"kept"_s);
    const QString copy = preparedCopy();
    {
        RawDatabase raw(copy);
        ASSERT_TRUE(raw.exec(u"CREATE TABLE items_new AS SELECT * FROM items WHERE 0;"_s));
    }
    struct Case
    {
        const char *name;
        QString sql;
    };
    const Case cases[] = {
        { "CHECK that refuses new rows", u"CHECK (id <= 1)"_s },
        { "extra NOT NULL column without a default", u"extra TEXT NOT NULL"_s },
    };
    const QString pristine = m_dir.filePath(u"pristine.sqlite3"_s);
    ASSERT_TRUE(QFile::copy(copy, pristine));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(pristine, copy));
        {
            RawDatabase raw(copy);
            const QString create
                = raw.scalar(u"SELECT sql FROM sqlite_master WHERE name = 'items';"_s).toString();
            QString changed = create;
            changed.insert(changed.lastIndexOf(u')'), u", "_s + c.sql);
            changed.replace(u"CREATE TABLE items"_s, u"CREATE TABLE items_b"_s);
            ASSERT_TRUE(raw.exec(u"DROP TABLE items_new;"_s + changed + u";"_s));
            const QString columns = StorageSchema::itemsColumnOrder().join(u", "_s);
            const QString extra = c.sql.startsWith(u"extra"_s) ? u", extra"_s : QString();
            const QString values = c.sql.startsWith(u"extra"_s) ? u", 'x'"_s : QString();
            ASSERT_TRUE(raw.exec(u"INSERT INTO items_b ("_s + columns + extra + u") SELECT "_s
                                 + columns + values + u" FROM items; DROP TABLE items; "_s
                                 + u"ALTER TABLE items_b RENAME TO items;"_s));
        }
        swapIn(copy);
        ASSERT_NO_THROW(storage().reopen());
        EXPECT_EQ(storage().fetchAll(100).size(), 1);
        try {
            storage().checkTakesOwnWrites();
            ADD_FAILURE() << "the trial write went through";
        } catch (const StorageError &error) {
            EXPECT_EQ(error.kind(), StorageError::Kind::Schema);
        }
        // Rolled back: the one row, no trial row, no category.
        RawDatabase raw(databasePath(), true);
        EXPECT_EQ(raw.scalar(u"SELECT count(*) FROM items;"_s).toInt(), 1);
        EXPECT_EQ(raw.scalar(u"SELECT count(*) FROM categories;"_s).toInt(), 0);
        QFile::copy(databasePath(), copy);
    }
}

TEST_F(StorageRestore, ADatabaseThatTakesOurRowsPassesTheTrialUnchanged)
{
    open();
    addText(u"kept"_s);
    ASSERT_NO_THROW(storage().checkTakesOwnWrites());
    RawDatabase raw(databasePath(), true);
    EXPECT_EQ(raw.scalar(u"SELECT count(*) FROM items;"_s).toInt(), 1);
    EXPECT_EQ(raw.scalar(u"SELECT count(*) FROM categories;"_s).toInt(), 0);
}

// Schema rows that pass SQLite's own checks but name another object than their SQL makes, made
// with writable_schema (a fuzzer found the first): a drop finds an object by its name in any case
// and takes its rows out by its exact name, and a row left behind names a free page ("2nd
// reference to page 11" once the shadow table went). The preparation refuses them before it writes
// anything. Names as SQLite writes them, quoted or with an index's table in another case, pass.
TEST_F(StorageRestore, SchemaRowsNamingAnotherObjectThanTheirSQLAreRefused)
{
    open();
    addText(u"kept\n第二行"_s);
    const QString unpack = m_dir.filePath(u"unpack"_s);
    ASSERT_TRUE(QDir().mkpath(unpack + u"/files"_s));
    const QString copy = unpack + u"/mopsel.sqlite3"_s;
    const QString pristine = m_dir.filePath(u"pristine.sqlite3"_s);
    StorageSnapshots::snapshotDatabase(databasePath(), pristine);
    const QString editSchema = u"PRAGMA writable_schema = ON; "_s;
    struct Case
    {
        const char *name;
        QString sql;
        bool refused;
    };
    const Case cases[] = {
        { "a shadow table named in another case in its SQL",
          editSchema
              + u"UPDATE sqlite_master SET sql = replace(sql, 'items_fts_config', "
                u"'items_Fts_config') WHERE name = 'items_fts_config';"_s,
          true },
        { "an index's row naming its table in another case",
          editSchema
              + u"UPDATE sqlite_master SET tbl_name = 'ITEMS' WHERE name = 'idx_items_hash';"_s,
          true },
        { "a key's index row naming its table in another case",
          u"CREATE TABLE kept(k UNIQUE); "_s + editSchema
              + u"UPDATE sqlite_master SET tbl_name = 'Kept' WHERE name = "
                u"'sqlite_autoindex_kept_1';"_s,
          true },
        { "names quoted, and an index's table in another case",
          u"CREATE TABLE \"odd \"\"name\"\"\"(x UNIQUE); CREATE TABLE [括號 table](x); "
          u"CREATE INDEX `odd x` ON \"ODD \"\"NAME\"\"\"(x);"_s,
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(pristine, copy));
        {
            RawDatabase raw(copy);
            ASSERT_TRUE(raw.exec(c.sql));
        }
        ASSERT_NO_THROW(StorageSnapshots::verifyDatabaseFile(copy));
        {
            RawDatabase raw(copy, true);
            ASSERT_EQ(raw.scalar(u"PRAGMA integrity_check;"_s).toString().toStdString(), "ok");
        }
        try {
            StorageSnapshots::prepareRestoredDatabase(copy, unpack + u"/files"_s,
                                                      storage().filesDir());
            EXPECT_FALSE(c.refused) << "prepared";
            RawDatabase raw(copy, true);
            EXPECT_EQ(raw.scalar(u"PRAGMA integrity_check;"_s).toString().toStdString(), "ok");
        } catch (const StorageError &error) {
            EXPECT_TRUE(c.refused) << error.toString().toStdString();
            EXPECT_EQ(error.kind(), StorageError::Kind::Schema);
        }
    }
}

// What the launch's alert says when the data folder cannot be opened.
TEST_F(StorageRestore, FailuresAtLaunchNameTheFileInWords)
{
    struct Case
    {
        const char *name;
        std::function<void()> make;
        QString en;
        QString zh;
    };
    const QString db = databasePath();
    const QString files = m_dir.filePath(u"files"_s);
    const Case cases[] = {
        { "not a database",
          [&] {
              QFile file(db);
              ASSERT_TRUE(file.open(QIODevice::WriteOnly));
              file.write(QByteArray(4096, 'x'));
          },
          u"The file "_s + db
              + u" is not a database Mopsel can read: it is damaged, or another file took its "
                u"place."_s,
          u"檔案 "_s + db + u" 不是 Mopsel 能讀取的資料庫：它已損壞，或被別的檔案取代了。"_s },
        { "files is a plain file",
          [&] {
              QFile file(files);
              ASSERT_TRUE(file.open(QIODevice::WriteOnly));
          },
          u"The folder "_s + files
              + u" can't be created: a file is in its place, or the data folder is read-only."_s,
          u"無法建立資料夾 "_s + files + u"：那個位置已經有檔案，或資料夾是唯讀的。"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        close();
        QDir(baseDir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(baseDir()));
        c.make();
        try {
            Storage storage(baseDir());
            ADD_FAILURE() << "the storage opened";
        } catch (const StorageError &error) {
            L10n::setStoredLanguage(L10n::Language::en);
            EXPECT_EQ(error.userDescription(baseDir()), c.en);
            L10n::setStoredLanguage(L10n::Language::hant);
            EXPECT_EQ(error.userDescription(baseDir()), c.zh);
            L10n::setStoredLanguage(std::nullopt);
        }
    }
}

// What the launch's alert says when the data folder lies on a file system that is full or
// read-only: "disk I/O error" and "missing or not accessible to you" named neither.
TEST_F(StorageRestore, FailuresOfTheDataDiskAtLaunchSayWhatIsWrong)
{
    const QString disk = m_dir.filePath(u"disk"_s);
    ASSERT_TRUE(QDir().mkpath(disk));
    const QByteArray mountPoint = QFile::encodeName(disk);
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m,mode=0700") != 0)
        GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root): "
                     << std::strerror(errno);
    ::umount(mountPoint.constData());
    const QString db = disk + u"/mopsel.sqlite3"_s;
    struct Case
    {
        const char *name;
        std::function<void()> make; // with the database made and closed on the mounted disk
        QString en;
        QString zh;
    };
    const Case cases[] = {
        { "full disk",
          [&] {
              // Filled to its last byte: the database's side files cannot be made.
              QFile filler(disk + u"/filler"_s);
              ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
              const QByteArray block(4096, 'x');
              while (filler.write(block) == block.size() && filler.flush()) { }
          },
          u"The disk holding the database "_s + db
              + u" is full. Free some space on it, then start Mopsel again."_s,
          u"資料庫 "_s + db + u" 所在的磁碟已滿。請先在上面騰出一些空間，再重新啟動 Mopsel。"_s },
        { "read-only file system",
          [&] {
              ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                "size=1m,mode=0700"),
                        0)
                  << std::strerror(errno);
          },
          u"The database "_s + db
              + u" can't be written: it lies on a file system that is mounted read-only."_s,
          u"無法寫入資料庫 "_s + db + u"：它所在的檔案系統是以唯讀方式掛載的。"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=1m,mode=0700"), 0);
        const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
        {
            Storage made(disk);
            made.close();
        }
        c.make();
        try {
            Storage storage(disk);
            ADD_FAILURE() << "the storage opened";
        } catch (const StorageError &error) {
            L10n::setStoredLanguage(L10n::Language::en);
            EXPECT_EQ(error.userDescription(disk).toStdString(), c.en.toStdString());
            L10n::setStoredLanguage(L10n::Language::hant);
            EXPECT_EQ(error.userDescription(disk).toStdString(), c.zh.toStdString());
            L10n::setStoredLanguage(std::nullopt);
        }
    }
}

} // namespace
} // namespace mopsel::test
