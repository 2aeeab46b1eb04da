// SPDX-License-Identifier: GPL-3.0-or-later
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include "BackupFixture.h"
#include "Core/Localization/L10n.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

struct ZipEntry
{
    QByteArray name;
    QByteArray data;
    std::optional<zip_uint32_t> unixMode;
};

// An archive written entry by entry, names and modes as given (libzip checks neither).
void writeZip(const QString &path, const QList<ZipEntry> &entries)
{
    int error = 0;
    zip_t *archive
        = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const ZipEntry &entry : entries) {
        zip_int64_t index = -1;
        if (entry.name.endsWith('/')) {
            index = zip_dir_add(archive, entry.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t *source = zip_source_buffer(
                archive, entry.data.constData(), static_cast<zip_uint64_t>(entry.data.size()), 0);
            index = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_RAW);
        }
        ASSERT_GE(index, 0) << entry.name.constData();
        if (entry.unixMode) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, *entry.unixMode << 16);
        }
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// Replaces every occurrence of `from` by `to` (same length) in a file.
void patchFile(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QByteArray bytes = readFile(path);
    ASSERT_TRUE(bytes.contains(from));
    bytes.replace(from, to);
    writeFile(path, bytes);
}

class BackupRestore : public BackupFixture
{
protected:
    void SetUp() override
    {
        BackupFixture::SetUp();
        seedItems();
        seedLinkPreview();
        ASSERT_TRUE(exportTo(good()).has_value());
    }

    void seedLinkPreview() { writeFile(dataDir() + u"/link-previews/p.png"_s, "preview"); }
    QString good() const { return root() + u"/good.mopselbackup"_s; }

    BackupService::RestoreResult restore(const QString &archive)
    {
        std::optional<BackupService::RestoreResult> result;
        service().restoreFrom(archive, storage(),
                              [&](const BackupService::RestoreResult &r) { result.emplace(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 60000));
        if (!result)
            return Unexpected(BackupFailure::fromSystem(u"timed out"_s));
        return *result;
    }

    qint64 rowCount() { return storage().fetchAll(1000).size(); }

    // The data folder's entries with their sizes and times, to show that nothing changed.
    QStringList snapshotOfDataFolder() const
    {
        QStringList lines;
        QDirIterator it(dataDir(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (info.fileName().endsWith(u"-shm"_s) || info.fileName().endsWith(u"-wal"_s))
                continue;
            lines.append(info.filePath() + u' ' + QString::number(info.isDir() ? 0 : info.size())
                         + u' ' + QString::number(info.lastModified().toMSecsSinceEpoch()));
        }
        lines.sort();
        return lines;
    }
    QStringList workFolders() const
    {
        return QDir(dataDir()).entryList({ u"MopselRestore-*"_s, u"restore-bak*"_s },
                                         QDir::AllEntries | QDir::Hidden | QDir::System);
    }
};

TEST_F(BackupRestore, RoundTripBringsBackTheBackupsRowsFilesAndSettings)
{
    insertText(u"after the backup"_s);
    const QString image = attachments.first();
    const QByteArray imageBytes = readFile(image);
    ASSERT_TRUE(QFile::remove(image));
    settings().setAutoBackupKeep(42);
    ASSERT_EQ(rowCount(), 6);

    const auto result = restore(good());
    ASSERT_TRUE(result.has_value()) << result.error().textualForm().toStdString();
    EXPECT_TRUE(storage().isOpen());
    EXPECT_EQ(rowCount(), 5);
    EXPECT_EQ(readFile(image), imageBytes);
    EXPECT_EQ(readFile(dataDir() + u"/link-previews/p.png"_s), "preview");
    EXPECT_EQ(settings().autoBackupKeep(), 7);
    // The full-text triggers are the program's own again.
    EXPECT_TRUE(sqliteScalar(storage().databasePath(),
                             u"SELECT count(*) FROM sqlite_master WHERE type = 'trigger';"_s)
                == u"3"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return workFolders().isEmpty(); }, 10000))
        << workFolders().join(u' ').toStdString();
}

TEST_F(BackupRestore, FailuresBeforeTheSwapLeaveTheDataUntouched)
{
    const QString dbOnly = root() + u"/db.sqlite3"_s;
    struct Case
    {
        const char *name;
        std::function<void(const QString &archive)> make;
        QString expected; // the description, or its beginning when it ends with "…"
    };
    const Case cases[] = {
        { "not a ZIP file", [](const QString &a) { writeFile(a, "plain text, no archive"); },
          u"Archive failed: Not a zip archive"_s },
        { "no database",
          [](const QString &a) {
              writeZip(a, { { "settings.json", "{}", {} } });
          },
          u"Not a valid Mopsel backup (missing mopsel.sqlite3)"_s },
        { "database two levels down",
          [](const QString &a) {
              writeZip(a, { { "a/b/mopsel.sqlite3", "x", {} } });
          },
          u"Not a valid Mopsel backup (missing mopsel.sqlite3)"_s },
        { "text file as database",
          [](const QString &a) {
              writeZip(a, { { "mopsel.sqlite3", "not a database", {} } });
          },
          u"The database inside the backup is damaged, restore aborted (your existing data was "
          u"left untouched): …"_s },
        { "climbs out",
          [](const QString &a) {
              writeZip(a, { { "../evil", "x", {} } });
          },
          u"Archive failed: an entry name climbs out of the archive"_s },
        { "absolute",
          [](const QString &a) {
              writeZip(a, { { "/abs", "x", {} } });
          },
          u"Archive failed: an entry name is absolute"_s },
        { "climbs out in the middle",
          [](const QString &a) {
              writeZip(a, { { "a/../../x", "x", {} } });
          },
          u"Archive failed: an entry name climbs out of the archive"_s },
        { "backslash",
          [](const QString &a) {
              writeZip(a, { { "files\\x", "x", {} } });
          },
          u"Archive failed: an entry name holds a backslash"_s },
        { "symbolic link",
          [](const QString &a) {
              writeZip(a, { { "mopsel.sqlite3", "x", {} }, { "files/x", "/etc", 0120777 } });
          },
          u"Archive failed: an entry is a link, a device or another special file"_s },
        { "FIFO",
          [](const QString &a) {
              writeZip(a, { { "files/fifo", "", 010644 } });
          },
          u"Archive failed: an entry is a link, a device or another special file"_s },
        { "two entries of one name",
          [](const QString &a) {
              writeZip(a, { { "mopsel.sqlite3", "x", {} }, { "mopsel.sqlite4", "y", {} } });
              patchFile(a, "mopsel.sqlite4", "mopsel.sqlite3");
          },
          u"Archive failed: …"_s },
        { "NUL in a name",
          [](const QString &a) {
              writeZip(a, { { "mopsel.sqlite3", "x", {} }, { "files/aXb", "y", {} } });
              patchFile(a, "files/aXb", QByteArray("files/a\0b", 9));
          },
          u"Archive failed: an entry name holds a NUL byte"_s },
        { "fewer bytes declared than the data",
          [](const QString &a) {
              writeZip(a, { { "mopsel.sqlite3", QByteArray(100'000, 'a'), {} } });
              // 100,000 and 50,000 as the headers store them.
              patchFile(a, QByteArray("\xA0\x86\x01\x00", 4), QByteArray("\x50\xC3\x00\x00", 4));
          },
          u"Archive failed: …"_s },
        { "encrypted",
          [&](const QString &a) {
              writeFile(dbOnly, "x");
              ASSERT_EQ(
                  runTool(u"zip"_s, { u"-q"_s, u"-j"_s, u"-P"_s, u"secret"_s, a, dbOnly }).exitCode,
                  0);
          },
          u"Archive failed: an entry is encrypted"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = root() + u"/hostile.zip"_s;
        QFile::remove(archive);
        c.make(archive);
        const QStringList before = snapshotOfDataFolder();
        const auto result = restore(archive);
        EXPECT_TRUE(QTest::qWaitFor([&] { return workFolders().isEmpty(); }, 10000));
        ASSERT_FALSE(result.has_value());
        const QString text = result.error().localizedDescription();
        if (c.expected.endsWith(u'…')) {
            EXPECT_TRUE(text.startsWith(c.expected.chopped(1))) << text.toStdString();
        } else {
            EXPECT_EQ(text, c.expected);
        }
        EXPECT_EQ(snapshotOfDataFolder(), before);
        EXPECT_TRUE(storage().isOpen());
    }
}

TEST_F(BackupRestore, LimitsOnEntriesAndFreeSpace)
{
    BackupArchiveReader::Limits limits;
    limits.maxEntries = 3;
    service().setRestoreLimits(limits);
    const QString many = root() + u"/many.zip"_s;
    writeZip(
        many,
        { { "mopsel.sqlite3", "x", {} }, { "a", "1", {} }, { "b", "2", {} }, { "c", "3", {} } });
    auto result = restore(many);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(),
              u"Archive failed: the archive has too many entries"_s);

    limits = {};
    limits.freeSpace = [](const QString &) { return std::optional<qint64>(100'000'000); };
    service().setRestoreLimits(limits);
    const QString zeros = root() + u"/zeros.zip"_s;
    writeZip(zeros, { { "mopsel.sqlite3", QByteArray(200'000'000, '\0'), {} } });
    EXPECT_LT(QFileInfo(zeros).size(), 1'000'000);
    result = restore(zeros);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().localizedDescription().startsWith(
        u"Not enough free disk space: the backup needs 468.4 MB"_s))
        << result.error().localizedDescription().toStdString();
}

TEST_F(BackupRestore, AWriteFailureWhileUnpackingLeavesTheDataUntouched)
{
    for (int i = 0; i < 2; ++i)
        writeFile(storage().filesDir() + u"/big%1.png"_s.arg(i), QByteArray(1'500'000, 'x'));
    const QString big = root() + u"/big.mopselbackup"_s;
    ASSERT_TRUE(exportTo(big).has_value());
    for (int i = 0; i < 2; ++i)
        QFile::remove(storage().filesDir() + u"/big%1.png"_s.arg(i));
    insertText(u"after the backup"_s);

    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old = {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit limit = old;
    limit.rlim_cur = 1'000'000;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto result = restore(big);
    ::setrlimit(RLIMIT_FSIZE, &old);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(), u"cannot unpack a file: File too large"_s);
    EXPECT_TRUE(storage().isOpen());
    EXPECT_EQ(rowCount(), 6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return workFolders().isEmpty(); }, 10000));
}

TEST_F(BackupRestore, HostileDatabasesAreRefused)
{
    const QString extracted = root() + u"/x"_s;
    ASSERT_EQ(
        runTool(u"unzip"_s, { u"-q"_s, good(), u"mopsel.sqlite3"_s, u"-d"_s, extracted }).exitCode,
        0);
    const QString db = extracted + u"/mopsel.sqlite3"_s;
    const QByteArray pristine = readFile(db);
    const std::pair<const char *, QString> cases[] = {
        { "copying trigger",
          u"CREATE TABLE loot(x); CREATE TRIGGER steal AFTER INSERT ON items BEGIN INSERT INTO "
          u"loot VALUES (new.content); END;"_s },
        { "view", u"CREATE VIEW v AS SELECT * FROM items;"_s },
        { "no items table", u"DROP TABLE items;"_s },
    };
    for (const auto &[name, sql] : cases) {
        SCOPED_TRACE(name);
        writeFile(db, pristine);
        ASSERT_EQ(runTool(u"sqlite3"_s, { db, sql }).exitCode, 0);
        const QString archive = root() + u"/hostile-db.zip"_s;
        QFile::remove(archive);
        ASSERT_EQ(runTool(u"zip"_s, { u"-q"_s, u"-j"_s, archive, db }).exitCode, 0);
        const auto result = restore(archive);
        ASSERT_FALSE(result.has_value());
        ASSERT_TRUE(result.error().backupError().has_value());
        EXPECT_EQ(result.error().backupError()->kind(), BackupError::Case::corruptBackupDatabase);
        EXPECT_EQ(rowCount(), 5);
    }
}

TEST_F(BackupRestore, AFolderArchiveRestoresLikeOneAtTheRoot)
{
    const QString tree = root() + u"/tree"_s;
    ASSERT_TRUE(QDir().mkpath(tree + u"/Backup"_s));
    ASSERT_EQ(runTool(u"unzip"_s, { u"-q"_s, good(), u"-d"_s, tree + u"/Backup"_s }).exitCode, 0);
    const QString folderZip = root() + u"/folder.zip"_s;
    // One top folder, made by compressing the folder; extra root entries are ignored.
    writeFile(tree + u"/README.txt"_s, "hello");
    ASSERT_EQ(
        runTool(u"sh"_s,
                { u"-c"_s, u"cd \"$0\" && zip -qr \"$1\" Backup README.txt"_s, tree, folderZip })
            .exitCode,
        0);
    insertText(u"extra"_s);
    auto result = restore(folderZip);
    ASSERT_TRUE(result.has_value()) << result.error().textualForm().toStdString();
    EXPECT_EQ(rowCount(), 5);
    EXPECT_FALSE(QFileInfo::exists(dataDir() + u"/README.txt"_s));
}

TEST_F(BackupRestore, AttachmentPathsFromAnotherDataFolderAreRebased)
{
    const QString extracted = root() + u"/x"_s;
    ASSERT_EQ(runTool(u"unzip"_s, { u"-q"_s, good(), u"-d"_s, extracted }).exitCode, 0);
    const QString db = extracted + u"/mopsel.sqlite3"_s;
    ASSERT_EQ(runTool(u"sqlite3"_s,
                      { db,
                        u"UPDATE items SET content = '/home/other/.local/share/Mopsel/files/' "
                        u"|| replace(content, rtrim(content, replace(content, '/', '')), '') "
                        u"WHERE type IN ('image', 'rtf'); INSERT INTO items (type, hash, "
                        u"created_at, preview, content) VALUES ('image', 'h', 1, 'p', "
                        u"'/home/other/files/missing.png');"_s })
                  .exitCode,
              0);
    const QString archive = root() + u"/other.zip"_s;
    ASSERT_EQ(runTool(u"sh"_s, { u"-c"_s, u"cd \"$0\" && zip -qr \"$1\" ."_s, extracted, archive })
                  .exitCode,
              0);
    const auto result = restore(archive);
    ASSERT_TRUE(result.has_value()) << result.error().textualForm().toStdString();
    for (const ClipboardItem &item : storage().fetchAll(100)) {
        if (item.type != ItemType::image && item.type != ItemType::rtf)
            continue;
        if (item.content.toString().endsWith(u"missing.png"_s)) {
            EXPECT_EQ(item.content, u"/home/other/files/missing.png"_s);
            continue;
        }
        EXPECT_TRUE(item.content.toString().startsWith(storage().filesDir() + u'/'))
            << item.content.toString().toStdString();
        EXPECT_TRUE(QFileInfo(item.content).isFile());
    }
}

TEST_F(BackupRestore, AnEarlierRestoresDataIsNeverTouched)
{
    const QString bak = dataDir() + u"/restore-bak"_s;
    writeFile(bak + u"/mopsel.sqlite3"_s, "the user's earlier data");
    const auto result = restore(good());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(),
              u"An earlier restore didn't finish, and your data from before it is still in "_s + bak
                  + u". Move that folder somewhere safe (or delete it if you don't need it), then "
                    u"try again."_s);
    {
        L10n::setStoredLanguage(L10n::Language::hant);
        EXPECT_EQ(result.error().localizedDescription(),
                  u"上一次還原沒有完成，還原之前的資料還在 "_s + bak
                      + u"。請先把這個資料夾移到安全的地方（不需要的話可以刪除），再重試。"_s);
        L10n::setStoredLanguage(L10n::Language::hans);
        EXPECT_TRUE(result.error().localizedDescription().contains(bak));
        L10n::setStoredLanguage(L10n::Language::en);
    }
    EXPECT_EQ(readFile(bak + u"/mopsel.sqlite3"_s), "the user's earlier data");

    // An empty one left over gives way.
    ASSERT_TRUE(QDir(bak).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(bak));
    EXPECT_TRUE(restore(good()).has_value());
}

// The swap's failures, provoked through the rename seam; everything else is real.
TEST_F(BackupRestore, TheSwapPutsThePreviousDataBack)
{
    insertText(u"after the backup"_s);
    struct Case
    {
        const char *name;
        std::function<bool(const QByteArray &from, const QByteArray &to)> fails;
        QString expected;
        QStringList leftInBak;
    };
    const Case cases[] = {
        { "a move aside fails",
          [](const QByteArray &from, const QByteArray &to) {
              return from.endsWith("/files") && to.contains("/restore-bak/");
          },
          u"cannot move \"files\" aside: Permission denied"_s,
          {} },
        { "a move in fails, everything goes back",
          [](const QByteArray &from, const QByteArray &) {
              return from.contains("/MopselRestore-") && from.endsWith("/files");
          },
          u"cannot move the backup's \"files\" in: Permission denied"_s,
          {} },
        { "a move in fails and link previews cannot go back",
          [](const QByteArray &from, const QByteArray &) {
              return (from.contains("/MopselRestore-") && from.endsWith("/files"))
                  || from.endsWith("/restore-bak/link-previews");
          },
          {},
          { u"link-previews"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        service().setRestoreFileOps({ [&c](const QByteArray &from, const QByteArray &to) {
            if (c.fails(from, to)) {
                errno = EACCES;
                return -1;
            }
            return ::rename(from.constData(), to.constData());
        } });
        const auto result = restore(good());
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(storage().isOpen());
        const QString bak = dataDir() + u"/restore-bak"_s;
        if (c.leftInBak.isEmpty()) {
            EXPECT_EQ(result.error().localizedDescription(), c.expected);
            EXPECT_EQ(rowCount(), 6);
            EXPECT_EQ(readFile(dataDir() + u"/link-previews/p.png"_s), "preview");
        } else {
            EXPECT_EQ(result.error().localizedDescription(),
                      BackupError::rollbackIncomplete(bak, c.leftInBak).localizedDescription());
            EXPECT_EQ(readFile(bak + u"/link-previews/p.png"_s), "preview");
            EXPECT_EQ(rowCount(), 6);
        }
        ASSERT_TRUE(QDir(bak).removeRecursively() || !QFileInfo::exists(bak));
        seedLinkPreview();
    }
}

TEST_F(BackupRestore, AFailedReopenPutsEveryNameBackAndNamesThoseThatCannot)
{
    insertText(u"after the backup"_s);
    const QString bak = dataDir() + u"/restore-bak"_s;
    service().setRestoreFileOps({ [](const QByteArray &from, const QByteArray &to) {
        if (from.endsWith("/restore-bak/files")) {
            errno = EACCES;
            return -1;
        }
        const int moved = ::rename(from.constData(), to.constData());
        // The database that moves in is spoilt on the way, so that reopening it fails.
        if (moved == 0 && from.contains("/MopselRestore-") && from.endsWith("/mopsel.sqlite3"))
            writeFile(QFile::decodeName(to), QByteArray(4096, 'g'));
        return moved;
    } });
    const auto result = restore(good());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(),
              BackupError::rollbackIncomplete(bak, { u"files"_s }).localizedDescription());
    // The previous database is back and open; the attachments wait in restore-bak.
    EXPECT_TRUE(storage().isOpen());
    EXPECT_EQ(rowCount(), 6);
    for (const QString &path : attachments)
        EXPECT_TRUE(QFileInfo(bak + u"/files/"_s + QFileInfo(path).fileName()).isFile());
    EXPECT_EQ(readFile(dataDir() + u"/link-previews/p.png"_s), "preview");
}

// A quit while the restore unpacks or checks cancels it; a swap under way is waited for and
// finished, so the next launch finds the backup's data and no interrupted restore.
TEST_F(BackupRestore, AQuitCancelsTheUnpackingAndFinishesASwapUnderWay)
{
    insertText(u"after the backup"_s);
    settings().setAutoBackupKeep(42);
    const QStringList before = snapshotOfDataFolder();

    BackupArchiveReader::Limits slowCheck;
    std::atomic<bool> checking { false };
    slowCheck.freeSpace = [&checking](const QString &) {
        checking = true;
        QThread::msleep(300);
        return std::optional<qint64>(1'000'000'000'000);
    };
    service().setRestoreLimits(slowCheck);
    bool completed = false;
    service().restoreFrom(good(), storage(), [&](const auto &) { completed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return checking.load(); }, 10000));
    destroyService();
    EXPECT_FALSE(completed);
    EXPECT_TRUE(storage().isOpen());
    EXPECT_EQ(rowCount(), 6);
    EXPECT_TRUE(workFolders().isEmpty()) << workFolders().join(u' ').toStdString();
    EXPECT_EQ(snapshotOfDataFolder(), before);

    recreateService();
    std::atomic<bool> swapping { false };
    service().setRestoreFileOps({ [&swapping](const QByteArray &from, const QByteArray &to) {
        if (!swapping.exchange(true))
            QThread::msleep(300);
        return ::rename(from.constData(), to.constData());
    } });
    service().restoreFrom(good(), storage(), [&](const auto &) { completed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return swapping.load(); }, 60000));
    destroyService();
    EXPECT_FALSE(completed);
    EXPECT_EQ(settings().autoBackupKeep(), 7);

    // The next launch.
    Storage next(dataDir());
    EXPECT_FALSE(next.interruptedRestoreBakPath().has_value());
    EXPECT_EQ(next.fetchAll(1000).size(), 5);
    EXPECT_TRUE(workFolders().isEmpty()) << workFolders().join(u' ').toStdString();
}

} // namespace
} // namespace mopsel::test
