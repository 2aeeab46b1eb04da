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

// Checks that restoring a backup either brings back all of its data or leaves the current data as
// it was. Each test starts from five seeded rows and a good archive exported from them, then
// changes the current data, builds or alters an archive, restores it and compares rows, files,
// settings and messages. Hostile archives come from libzip, from the zip tool, from patched bytes
// or from headers written by hand. Injected limits and rename functions provoke a full disk,
// failed moves and a quit halfway. Row counts tell the outcomes apart: five after a restore,
// usually six when the current data stayed.
struct ZipEntry
{
    QByteArray name;
    QByteArray data;
    // File type and permission bits as in st_mode. Without a value the entry keeps the attributes
    // libzip gives it.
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
        // A trailing slash makes a folder entry, and its data is ignored.
        if (entry.name.endsWith('/')) {
            index = zip_dir_add(archive, entry.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            // The last argument, 0, leaves the buffer with the caller. libzip reads it as late as
            // zip_close, so `entries` must stay alive and unchanged until then.
            zip_source_t *source = zip_source_buffer(
                archive, entry.data.constData(), static_cast<zip_uint64_t>(entry.data.size()), 0);
            // Without the overwrite flag libzip refuses a second entry of the same name. Tests
            // that need duplicates therefore add a similar name and patch it afterwards.
            index = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_RAW);
        }
        ASSERT_GE(index, 0) << entry.name.constData();
        if (entry.unixMode) {
            // The Unix mode sits in the upper 16 bits of the external attributes, so 0120777 has
            // to be shifted there to be read as a symbolic link.
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                             ZIP_OPSYS_UNIX, *entry.unixMode << 16);
        }
    }
    // The archive is written to disk here; before this call the entries are just queued.
    ASSERT_EQ(zip_close(archive), 0);
}

// Replaces every occurrence of `from` by `to` (same length) in a file.
void patchFile(const QString &path, const QByteArray &from, const QByteArray &to)
{
    QByteArray bytes = readFile(path);
    // Guards against a patch that finds nothing, which would leave a harmless archive and a test
    // that checks the wrong thing. A name occurs in both the entry's own header and the central
    // directory, so all occurrences change together, and equal lengths keep the stored offsets
    // right.
    ASSERT_TRUE(bytes.contains(from));
    bytes.replace(from, to);
    writeFile(path, bytes);
}

// Starts each test with five rows, three attachments, one link preview and an archive of exactly
// that state. Whatever a test adds afterwards is missing from the archive, which is how the old
// and the restored data are told apart.
class BackupRestore : public BackupFixture
{
protected:
    void SetUp() override
    {
        // The base class has to come first, since seeding needs its open storage. The export comes
        // last so that it holds everything seeded.
        BackupFixture::SetUp();
        seedItems();
        seedLinkPreview();
        ASSERT_TRUE(exportTo(good()).has_value());
    }

    void seedLinkPreview() { writeFile(dataDir() + u"/link-previews/p.png"_s, "preview"); }
    QString good() const { return root() + u"/good.mopselbackup"_s; }

    // Starts a restore and blocks until its callback has delivered the result. A restore that
    // takes over 60 seconds fails the test and is returned as an error, so callers always get a
    // result to look at.
    BackupService::RestoreResult restore(const QString &archive)
    {
        std::optional<BackupService::RestoreResult> result;
        service().restoreFrom(archive,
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
        // Hidden entries and subfolders count too. The data folder itself is not listed, so a work
        // folder that comes and goes directly below it leaves no trace in the snapshot.
        QDirIterator it(dataDir(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // SQLite changes these side files while a database is merely open or read, so they say
            // nothing about the data.
            if (info.fileName().endsWith(u"-shm"_s) || info.fileName().endsWith(u"-wal"_s))
                continue;
            // Folders count as size 0 because their size depends on the file system. Their times
            // stay in, which reveals an entry added to or removed from a subfolder.
            lines.append(info.filePath() + u' ' + QString::number(info.isDir() ? 0 : info.size())
                         + u' ' + QString::number(info.lastModified().toMSecsSinceEpoch()));
        }
        // Directory iteration has no fixed order, and two snapshots are compared as whole lists.
        lines.sort();
        return lines;
    }
    // Names of what a restore puts into the data folder while it works: the unpacked backup and
    // the data moved aside. Tests expect the list to become empty, and often poll for it because
    // the removal may end after the callback.
    QStringList workFolders() const
    {
        return QDir(dataDir()).entryList({ u"MopselRestore-*"_s, u"restore-bak*"_s },
                                         QDir::AllEntries | QDir::Hidden | QDir::System);
    }
};

// Changes one thing of each kind after the backup (a row, a file, a setting), so that a restore
// that skipped one of them would be noticed.
TEST_F(BackupRestore, RoundTripBringsBackTheBackupsRowsFilesAndSettings)
{
    insertText(u"after the backup"_s);
    const QString image = attachments.first();
    const QByteArray imageBytes = readFile(image);
    ASSERT_TRUE(QFile::remove(image));
    // The archive holds 7 here, so 42 must be gone after the restore.
    settings().setAutoBackupKeep(42);
    // Five seeded rows and the one just added; the restore has to bring this back to five.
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
    // Used by the encrypted case alone, whose lambda captures it by reference.
    const QString dbOnly = root() + u"/db.sqlite3"_s;
    struct Case
    {
        const char *name;
        std::function<void(const QString &archive)> make;
        QString expected; // the description, or its beginning when it ends with "…"
    };
    // Each case builds one archive that has to be refused before anything in the data folder is
    // replaced. Matching the message, and not just the failure, shows that the intended check
    // refused it and not an earlier one.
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
              // One top folder around the backup is accepted, as another test shows; two are not.
              writeZip(a, { { "a/b/mopsel.sqlite3", "x", {} } });
          },
          u"Not a valid Mopsel backup (missing mopsel.sqlite3)"_s },
        { "text file as database",
          [](const QString &a) {
              // The name is right but the content is not, so this gets past the search for the
              // database and fails when the database is checked.
              writeZip(a, { { "mopsel.sqlite3", "not a database", {} } });
          },
          u"The database inside the backup is damaged, restore aborted (your existing data was "
          u"left untouched)."_s },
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
              // The first \"..\" cancels \"a\" and the second one leaves the archive, so looking
              // at the start of the name is not enough.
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
              // 0120777 is the link type, 0120000, with permissions 0777. The entry's data,
              // \"/etc\", would be the link's target.
              writeZip(a, { { "mopsel.sqlite3", "x", {} }, { "files/x", "/etc", 0120777 } });
          },
          u"Archive failed: an entry is a link, a device or another special file"_s },
        { "FIFO",
          [](const QString &a) {
              // 010644 is the FIFO type, 010000, with permissions 0644.
              writeZip(a, { { "files/fifo", "", 010644 } });
          },
          u"Archive failed: an entry is a link, a device or another special file"_s },
        { "two entries of one name",
          [](const QString &a) {
              writeZip(a, { { "mopsel.sqlite3", "x", {} }, { "mopsel.sqlite4", "y", {} } });
              // Renames the second entry to the first one's name after writing, because libzip
              // would not add it under that name.
              patchFile(a, "mopsel.sqlite4", "mopsel.sqlite3");
          },
          u"Can't restore from \"hostile.zip\": two entries in it have the same name."_s },
        { "NUL in a name",
          [](const QString &a) {
              writeZip(a, { { "mopsel.sqlite3", "x", {} }, { "files/aXb", "y", {} } });
              // The explicit length 9 is needed: without it the array would end at the NUL.
              // \"files/aXb\" has 9 bytes as well.
              patchFile(a, "files/aXb", QByteArray("files/a\0b", 9));
          },
          u"Archive failed: an entry name holds a NUL byte"_s },
        { "fewer bytes declared than the data",
          [](const QString &a) {
              // The data unpacks to 100,000 bytes while the patched headers admit to half of that,
              // so a reader that trusts the declared size would be misled.
              writeZip(a, { { "mopsel.sqlite3", QByteArray(100'000, 'a'), {} } });
              // 100,000 and 50,000 as the headers store them.
              patchFile(a, QByteArray("\xA0\x86\x01\x00", 4), QByteArray("\x50\xC3\x00\x00", 4));
          },
          u"Archive failed: …"_s },
        { "encrypted",
          [&](const QString &a) {
              // The zip tool makes this one; with -P it encrypts the entry, and -j stores it
              // without its folder.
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
        // The zip tool adds to an archive that exists, so the previous case's file has to go
        // first.
        QFile::remove(archive);
        c.make(archive);
        // Taken after the archive is built, so the snapshot frames the restore and nothing else.
        const QStringList before = snapshotOfDataFolder();
        const auto result = restore(archive);
        // The work folder has to be gone before the second snapshot, or its content would count as
        // a difference.
        EXPECT_TRUE(QTest::qWaitFor([&] { return workFolders().isEmpty(); }, 10000));
        ASSERT_FALSE(result.has_value());
        const QString text = result.error().localizedDescription();
        // The ellipsis marks a message whose end comes from a library. Removing that one character
        // leaves the beginning to compare.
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
    // Four entries against a limit of three.
    writeZip(
        many,
        { { "mopsel.sqlite3", "x", {} }, { "a", "1", {} }, { "b", "2", {} }, { "c", "3", {} } });
    auto result = restore(many);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(),
              u"Archive failed: the archive has too many entries"_s);

    // Back to the default limits; otherwise the limit of three entries would still apply to the
    // next archive.
    limits = {};
    // Pretends that 100 MB are free, so the outcome does not depend on the machine running the
    // test.
    limits.freeSpace = [](const QString &) { return std::optional<qint64>(100'000'000); };
    service().setRestoreLimits(limits);
    const QString zeros = root() + u"/zeros.zip"_s;
    // Zeros pack to less than 1 MB, so the file itself would fit easily. The refusal has to come
    // from the 200,000,000 bytes it unpacks to, and the message shows a margin of the same size on
    // top.
    writeZip(zeros, { { "mopsel.sqlite3", QByteArray(200'000'000, '\0'), {} } });
    EXPECT_LT(QFileInfo(zeros).size(), 1'000'000);
    result = restore(zeros);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().localizedDescription().startsWith(
        u"Not enough free disk space: the backup's data takes 200.0 MB and 200.0 MB more must stay "
        u"free, but only 100.0 MB is free."_s))
        << result.error().localizedDescription().toStdString();
}

TEST_F(BackupRestore, AWriteFailureWhileUnpackingLeavesTheDataUntouched)
{
    // Attachments the backup's rows name: only those are unpacked.
    for (int i = 0; i < 2; ++i) {
        // Each attachment is larger than the file size limit set below. The rows are needed
        // because a file no row names would be skipped and never hit the limit.
        Storage::NewItem item;
        item.type = ItemType::image;
        item.content = storage().writeFile(QByteArray(1'500'000, 'x'), u"png");
        item.preview = u"big"_s;
        item.hash = item.content;
        item.createdAt = 1003.0;
        storage().insert(item);
    }
    const QString big = root() + u"/big.mopselbackup"_s;
    ASSERT_TRUE(exportTo(big).has_value());
    insertText(u"after the backup"_s);
    // Five seeded rows, the two images and the text make eight; the exact number matters less than
    // that it stays the same.
    const qint64 rowsBefore = rowCount();

    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit old = {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit limit = old;
    // A write past 1,000,000 bytes now fails, and with SIGXFSZ ignored it returns an error instead
    // of ending the process. Just the soft limit is lowered, so it can be raised again without
    // privileges.
    limit.rlim_cur = 1'000'000;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The limit applies to the whole process, so it covers this one call and is lifted before the
    // assertions, which may leave the test early.
    const auto result = restore(big);
    ::setrlimit(RLIMIT_FSIZE, &old);

    ASSERT_FALSE(result.has_value());
    // The text of EFBIG, which shows that the system's own reason reaches the user.
    EXPECT_EQ(result.error().localizedDescription(), u"cannot unpack a file: File too large"_s);
    EXPECT_TRUE(storage().isOpen());
    EXPECT_EQ(rowCount(), rowsBefore);
    EXPECT_TRUE(QTest::qWaitFor([&] { return workFolders().isEmpty(); }, 10000));
}

// Each case starts from the good database and changes its schema with the sqlite3 tool. The
// changed file is a database that SQLite itself can open, so the refusal has to come from a look
// at what the schema holds.
TEST_F(BackupRestore, HostileDatabasesAreRefused)
{
    const QString extracted = root() + u"/x"_s;
    ASSERT_EQ(
        runTool(u"unzip"_s, { u"-q"_s, good(), u"mopsel.sqlite3"_s, u"-d"_s, extracted }).exitCode,
        0);
    const QString db = extracted + u"/mopsel.sqlite3"_s;
    // Kept in memory so that each case starts from the same database and not from the one the
    // previous case changed.
    const QByteArray pristine = readFile(db);
    // The trigger would copy each item recorded later into a second table, which is why a foreign
    // trigger must not come in with a backup.
    const std::pair<const char *, QString> cases[] = {
        { "copying trigger",
          u"CREATE TABLE loot(x); CREATE TRIGGER steal AFTER INSERT ON items BEGIN INSERT INTO "
          u"loot VALUES (new.content); END;"_s },
        { "view", u"CREATE VIEW v AS SELECT * FROM items;"_s },
        { "no items table", u"DROP TABLE items;"_s },
        // Passes SQLite's checks; the preparation's drop would leave the row naming a free page.
        { "schema row naming its table in another case than its SQL",
          u"PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, "
          u"'items_fts_config', 'items_Fts_config') WHERE name = 'items_fts_config';"_s },
    };
    for (const auto &[name, sql] : cases) {
        SCOPED_TRACE(name);
        writeFile(db, pristine);
        // The tool has to accept the statement; otherwise the case would test an unchanged
        // database.
        ASSERT_EQ(runTool(u"sqlite3"_s, { db, sql }).exitCode, 0);
        const QString archive = root() + u"/hostile-db.zip"_s;
        QFile::remove(archive);
        ASSERT_EQ(runTool(u"zip"_s, { u"-q"_s, u"-j"_s, archive, db }).exitCode, 0);
        const auto result = restore(archive);
        ASSERT_FALSE(result.has_value());
        ASSERT_TRUE(result.error().backupError().has_value());
        // All four cases are expected to end as the same kind of error, whatever is wrong with the
        // schema.
        EXPECT_EQ(result.error().backupError()->kind(), BackupError::Case::corruptBackupDatabase);
        EXPECT_EQ(rowCount(), 5);
    }
}

TEST_F(BackupRestore, AFolderArchiveRestoresLikeOneAtTheRoot)
{
    const QString tree = root() + u"/tree"_s;
    ASSERT_TRUE(QDir().mkpath(tree + u"/Backup"_s));
    // Unpacking below \"Backup\" and packing the parent gives entries such as
    // \"Backup/mopsel.sqlite3\".
    ASSERT_EQ(runTool(u"unzip"_s, { u"-q"_s, good(), u"-d"_s, tree + u"/Backup"_s }).exitCode, 0);
    const QString folderZip = root() + u"/folder.zip"_s;
    // One top folder, made by compressing the folder; extra root entries are ignored.
    writeFile(tree + u"/README.txt"_s, "hello");
    // The shell is needed for the cd, which keeps the entry names relative. The paths are passed
    // as $0 and $1 and not pasted into the command, so spaces in them do no harm.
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
    // The SQL cuts each path down to its file name and puts a foreign folder in front. For
    // \"/d/files/a.png\", rtrim strips the characters that are not slashes from the end and leaves
    // \"/d/files/\"; removing that leaves \"a.png\". The added row names a file that the archive
    // does not hold.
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
        // With no file to point to, this row comes back with its old path unchanged.
        if (item.content.toString().endsWith(u"missing.png"_s)) {
            EXPECT_EQ(item.content, u"/home/other/files/missing.png"_s);
            continue;
        }
        // The slash at the end keeps a folder whose name merely begins like the files folder from
        // passing.
        EXPECT_TRUE(item.content.toString().startsWith(storage().filesDir() + u'/'))
            << item.content.toString().toStdString();
        EXPECT_TRUE(QFileInfo(item.content).isFile());
    }
}

TEST_F(BackupRestore, AnEarlierRestoresDataIsNeverTouched)
{
    const QString bak = dataDir() + u"/restore-bak"_s;
    // A restore-bak folder with content stands for a restore that was interrupted, and may hold
    // the sole copy of the user's data. The new restore has to refuse instead of reusing or
    // emptying it.
    writeFile(bak + u"/mopsel.sqlite3"_s, "the user's earlier data");
    const auto result = restore(good());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(),
              u"An earlier restore didn't finish, and your data from before it is still in "_s + bak
                  + u". Move that folder somewhere safe (or delete it if you don't need it), then "
                    u"try again."_s);
    {
        // The same error object is read in three languages, so the text has to be built when it is
        // asked for and not when the error is made.
        L10n::setStoredLanguage(L10n::Language::hant);
        EXPECT_EQ(result.error().localizedDescription(),
                  u"上一次還原沒有完成，還原之前的資料還在 "_s + bak
                      + u"。請先把這個資料夾移到安全的地方（不需要的話可以刪除），再重試。"_s);
        L10n::setStoredLanguage(L10n::Language::hans);
        EXPECT_TRUE(result.error().localizedDescription().contains(bak));
        // Back to English for what follows.
        L10n::setStoredLanguage(L10n::Language::en);
    }
    EXPECT_EQ(readFile(bak + u"/mopsel.sqlite3"_s), "the user's earlier data");

    // An empty one left over gives way.
    ASSERT_TRUE(QDir(bak).removeRecursively());
    // An empty folder holds nothing to lose, so this time the restore has to succeed.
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
        // Tells for one rename whether it should fail. The moves are recognised by their paths:
        // data going aside has restore-bak in its target, and the backup's data comes from a
        // MopselRestore- folder.
        std::function<bool(const QByteArray &from, const QByteArray &to)> fails;
        QString expected;
        // Names expected to remain in restore-bak. An empty list means that the rollback was
        // complete, and `expected` is then the message.
        QStringList leftInBak;
    };
    const Case cases[] = {
        { "a move aside fails",
          [](const QByteArray &from, const QByteArray &to) {
              // Fails while the current data is still being moved aside, before the backup's files
              // take its place.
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
              // Two failures in one run: the move in starts the rollback, and the rollback then
              // cannot bring the link previews back. The message is built from leftInBak, so the
              // case leaves `expected` empty.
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
                // The caller takes the reason from errno, as after a real rename; EACCES gives the
                // \"Permission denied\" in the messages.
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
            // Six rows are the current data; five would mean that the backup's database stayed in
            // place.
            EXPECT_EQ(rowCount(), 6);
            EXPECT_EQ(readFile(dataDir() + u"/link-previews/p.png"_s), "preview");
        } else {
            // When a name cannot go back, the message has to say where the data is and which names
            // are concerned.
            EXPECT_EQ(result.error().localizedDescription(),
                      BackupError::rollbackIncomplete(bak, c.leftInBak).localizedDescription());
            EXPECT_EQ(readFile(bak + u"/link-previews/p.png"_s), "preview");
            // The database went back although the link previews could not, so one failed move does
            // not end the rollback.
            EXPECT_EQ(rowCount(), 6);
        }
        // A restore-bak folder left by this case would make the next restore refuse at once, as
        // after an interrupted one.
        ASSERT_TRUE(QDir(bak).removeRecursively() || !QFileInfo::exists(bak));
        // The preview may just have been deleted with restore-bak, and the next case expects it.
        seedLinkPreview();
    }
}

TEST_F(BackupRestore, AFailedReopenPutsEveryNameBackAndNamesThoseThatCannot)
{
    insertText(u"after the backup"_s);
    const QString bak = dataDir() + u"/restore-bak"_s;
    // Lets the swap succeed but damages the database on its way in, so that the failure comes at
    // the latest point, when the storage is opened again. Moving the attachments back fails too,
    // so the rollback must cope with both.
    service().setRestoreFileOps({ [](const QByteArray &from, const QByteArray &to) {
        if (from.endsWith("/restore-bak/files")) {
            errno = EACCES;
            return -1;
        }
        // The result is kept because it has to be returned after the damage is done. 4096 bytes of
        // 'g' carry no SQLite header, so the file cannot be opened as a database.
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
    // The attachments could not go back, but none of them may be lost.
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
    // Taken after the row and the setting were changed, so it describes what the cancelled restore
    // must leave.
    const QStringList before = snapshotOfDataFolder();

    BackupArchiveReader::Limits slowCheck;
    // Atomic because the hook may run on another thread than the one that waits for it here.
    std::atomic<bool> checking { false };
    // The free-space check serves as a signal that the restore is before its swap. The pause of
    // 300 ms gives the quit time to arrive there, and the huge number lets the check pass, so that
    // nothing but the quit can stop the restore.
    slowCheck.freeSpace = [&checking](const QString &) {
        checking = true;
        QThread::msleep(300);
        return std::optional<qint64>(1'000'000'000'000);
    };
    service().setRestoreLimits(slowCheck);
    bool completed = false;
    service().restoreFrom(good(), [&](const auto &) { completed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return checking.load(); }, 10000));
    destroyService();
    // Destroying the service must not call back into an owner that is going away.
    EXPECT_FALSE(completed);
    EXPECT_TRUE(storage().isOpen());
    EXPECT_EQ(rowCount(), 6);
    // Checked without polling: the destructor waits, so the cleanup has to be over when it
    // returns.
    EXPECT_TRUE(workFolders().isEmpty()) << workFolders().join(u' ').toStdString();
    EXPECT_EQ(snapshotOfDataFolder(), before);

    recreateService();
    std::atomic<bool> swapping { false };
    // exchange returns false on the first call alone, so just the first move is slowed down. By
    // then the swap has begun and must run to its end.
    service().setRestoreFileOps({ [&swapping](const QByteArray &from, const QByteArray &to) {
        if (!swapping.exchange(true))
            QThread::msleep(300);
        return ::rename(from.constData(), to.constData());
    } });
    service().restoreFrom(good(), [&](const auto &) { completed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return swapping.load(); }, 60000));
    destroyService();
    EXPECT_FALSE(completed);
    // The backup's 7 has replaced 42 although no callback ran, so the settings belong to the part
    // that a quit lets finish.
    EXPECT_EQ(settings().autoBackupKeep(), 7);

    // The next launch.
    Storage next(dataDir());
    // A second storage opened on the same folder sees what the program would find at its next
    // start.
    EXPECT_FALSE(next.interruptedRestoreBakPath().has_value());
    EXPECT_EQ(next.fetchAll(1000).size(), 5);
    EXPECT_TRUE(workFolders().isEmpty()) << workFolders().join(u' ').toStdString();
}

} // namespace
} // namespace mopsel::test

namespace mopsel::test {
namespace {

// Adds unpacking and repacking of the good backup, so that a test can change one thing in an
// otherwise valid archive. The inherited SetUp still provides the five rows and the archive.
class BackupRestoreSoundness : public BackupRestore
{
protected:
    // The good backup unpacked into a folder of its own, to be changed and packed again.
    QString unpackGood()
    {
        const QString tree = root() + u"/tree"_s;
        // Tests unpack more than once; leftovers of an earlier case must not get into the next
        // archive.
        QDir(tree).removeRecursively();
        EXPECT_EQ(runTool(u"unzip"_s, { u"-q"_s, good(), u"-d"_s, tree }).exitCode, 0);
        return tree;
    }
    // Packs a folder's content (deflated) as an archive.
    QString pack(const QString &tree, const QString &name, const QStringList &entries = { u"."_s })
    {
        const QString archive = root() + u'/' + name;
        // zip would update an existing archive and keep entries that are no longer in the folder.
        QFile::remove(archive);
        // The tree becomes $0, and \"$@\" expands to the archive followed by the entries. With the
        // default \".\" the whole folder is packed under relative names.
        EXPECT_EQ(runTool(u"sh"_s,
                          QStringList { u"-c"_s, u"cd \"$0\" && zip -qr \"$@\""_s, tree, archive }
                              + entries)
                      .exitCode,
                  0);
        return archive;
    }
};

// A database-only archive: the attachment folder and the link-preview cache are there again at
// once, private, and the next image is stored.
TEST_F(BackupRestoreSoundness, ADatabaseOnlyArchiveLeavesBothFoldersInPlace)
{
    const QString tree = unpackGood();
    const QString archive = pack(tree, u"db-only.zip"_s, { u"mopsel.sqlite3"_s });
    // Makes sure that the archive really lacks both folders, since the test would prove nothing
    // otherwise.
    ASSERT_EQ(archiveNames(archive), QStringList { u"mopsel.sqlite3"_s });
    const auto result = restore(archive);
    ASSERT_TRUE(result.has_value()) << result.error().textualForm().toStdString();
    for (const QString &name : { u"files"_s, u"link-previews"_s }) {
        SCOPED_TRACE(name.toStdString());
        const QFileInfo folder(dataDir() + u'/' + name);
        // isDir follows links, so a link to a folder has to be excluded separately.
        EXPECT_TRUE(folder.isDir() && !folder.isSymLink());
        EXPECT_EQ(modeOf(folder.filePath()) & 07777, 0700u);
        EXPECT_TRUE(QDir(folder.filePath()).isEmpty());
    }
    // Storing a file right away shows that the folder is usable without a restart.
    const QString written = storage().writeFile("\x89PNG new image", u"png");
    EXPECT_TRUE(QFileInfo(written).isFile());
    // The rows come back even though the archive held none of the attachments they name.
    EXPECT_EQ(rowCount(), 5);
}

// Archives that cannot be unpacked as they stand are refused in words that name the archive,
// before anything is written.
TEST_F(BackupRestoreSoundness, MalformedArchivesAreRefusedInWords)
{
    const QString db = root() + u"/x/mopsel.sqlite3"_s;
    ASSERT_EQ(
        runTool(u"unzip"_s, { u"-q"_s, good(), u"mopsel.sqlite3"_s, u"-d"_s, root() + u"/x"_s })
            .exitCode,
        0);
    // A real database, so that the cases are refused for the layout of the archive and not for a
    // damaged database.
    const QByteArray database = readFile(db);
    struct Case
    {
        const char *name;
        QList<ZipEntry> entries;
        QString en;
        QString zh;
    };
    // Each archive asks for a path to be a file and a folder at once, or for a file where a folder
    // belongs. In the third case \"files/a.png/b\" needs \"files/a.png\" as a folder although no
    // entry says so outright. 0100600 is an ordinary file with permissions 0600.
    const Case cases[] = {
        { "files as a plain file",
          { { "mopsel.sqlite3", database, {} }, { "files", "not a folder", {} } },
          u"Can't restore from \"hostile.zip\": \"files\" in it is a file, not a folder."_s,
          u"無法從「hostile.zip」還原：裡面的「files」是檔案，不是資料夾。"_s },
        { "link-previews as a plain file",
          { { "mopsel.sqlite3", database, {} }, { "link-previews", "x", 0100600 } },
          u"Can't restore from \"hostile.zip\": \"link-previews\" in it is a file, not a folder."_s,
          u"無法從「hostile.zip」還原：裡面的「link-previews」是檔案，不是資料夾。"_s },
        { "a file beside a folder of its name",
          { { "mopsel.sqlite3", database, {} },
            { "files/a.png", "file", {} },
            { "files/a.png/b", "inside", {} } },
          u"Can't restore from \"hostile.zip\": it holds \"files/a.png\" both as a file and as a "
          u"folder."_s,
          u"無法從「hostile.zip」還原：裡面的「files/a.png」既是檔案又是資料夾。"_s },
        { "a file beside a folder entry of its name",
          { { "mopsel.sqlite3", database, {} },
            { "settings.json", "{}", {} },
            { "settings.json/", {}, {} } },
          u"Can't restore from \"hostile.zip\": it holds \"settings.json\" both as a file and as "
          u"a folder."_s,
          u"無法從「hostile.zip」還原：裡面的「settings.json」既是檔案又是資料夾。"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = root() + u"/hostile.zip"_s;
        QFile::remove(archive);
        writeZip(archive, c.entries);
        const QStringList before = snapshotOfDataFolder();
        const auto result = restore(archive);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().localizedDescription(), c.en);
        // Read again from the same error; English has to be back before the next case compares its
        // text.
        L10n::setStoredLanguage(L10n::Language::hant);
        EXPECT_EQ(result.error().localizedDescription(), c.zh);
        L10n::setStoredLanguage(L10n::Language::en);
        EXPECT_TRUE(QTest::qWaitFor([&] { return workFolders().isEmpty(); }, 10000));
        EXPECT_EQ(snapshotOfDataFolder(), before);
        EXPECT_TRUE(storage().isOpen());
    }

    // Two entries of one name: libzip finds them first.
    const QString twice = root() + u"/twice.mopselbackup"_s;
    writeZip(twice, { { "mopsel.sqlite3", database, {} }, { "mopsel.sqlite4", "y", {} } });
    patchFile(twice, "mopsel.sqlite4", "mopsel.sqlite3");
    auto result = restore(twice);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(
        result.error().localizedDescription(),
        u"Can't restore from \"twice.mopselbackup\": two entries in it have the same name."_s);

    // A pipe or a folder chosen as the archive.
    const QString fifo = root() + u"/pipe.mopselbackup"_s;
    // Opening a pipe for reading blocks until somebody writes to it. The restore has to look at
    // the kind of file first, or it would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = root() + u"/folder.mopselbackup"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString &path : { fifo, folder }) {
        result = restore(path);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().localizedDescription(),
                  u"Can't restore from \""_s + QFileInfo(path).fileName()
                      + u"\": it is a pipe, a device or a folder, not a backup file."_s);
    }
    // `result` still holds the loop's last error, the one for the folder.
    L10n::setStoredLanguage(L10n::Language::hant);
    EXPECT_EQ(result.error().localizedDescription(),
              u"無法從「folder.mopselbackup」還原：它是管道、裝置或資料夾，不是備份檔。"_s);
    L10n::setStoredLanguage(L10n::Language::en);
    EXPECT_EQ(rowCount(), 5);
}

// The CRC-32 of ZIP headers.
quint32 crc32Of(const QByteArray &data)
{
    // Starts with all bits set and inverts at the end, so empty data gives 0 and \"123456789\"
    // gives 0xCBF43926.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // char may be signed; without the cast a byte from 0x80 up would be widened with ones and
        // spoil the upper bits.
        crc ^= static_cast<quint8>(byte);
        // Subtracting the lowest bit from 0 gives all ones or all zeros, so the polynomial is
        // applied exactly when a 1 is shifted out.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the lowest `size` bytes of the value, lowest first: 0x04034b50 with size 4 becomes 50 4B
// 03 04, the \"PK\" mark of an entry. `size` must not exceed 8, the width of the value.
void appendLittleEndian(QByteArray &out, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A ZIP64 archive written byte by byte: each entry stored as it is, declaring `declared` bytes
// unpacked in its ZIP64 fields, as a crafted archive may.
QByteArray zip64Claiming(const QList<std::pair<QByteArray, QByteArray>> &entries, quint64 declared)
{
    QByteArray out;
    QByteArray directory;
    for (const auto &[name, data] : entries) {
        // Position of this entry's header, needed later in the directory, so it has to be read
        // before anything is appended.
        const quint64 offset = static_cast<quint64>(out.size());
        const quint32 crc = crc32Of(data);
        QByteArray extra;
        // The ZIP64 field: its number, a length of 16, then the unpacked and the packed size with
        // 8 bytes each. The first is the claim under test; the second is true, so the data can
        // still be found.
        appendLittleEndian(extra, 0x0001, 2);
        appendLittleEndian(extra, 16, 2);
        appendLittleEndian(extra, declared, 8);
        appendLittleEndian(extra, static_cast<quint64>(data.size()), 8);
        appendLittleEndian(out, 0x04034b50, 4);
        appendLittleEndian(out, 45, 2);
        appendLittleEndian(out, 0, 2);
        appendLittleEndian(out, 0, 2); // stored
        appendLittleEndian(out, 0, 4);
        appendLittleEndian(out, crc, 4);
        // All ones in a 32-bit size send the reader to the ZIP64 field. Without them the claim
        // would be ignored.
        appendLittleEndian(out, 0xFFFFFFFF, 4);
        appendLittleEndian(out, 0xFFFFFFFF, 4);
        appendLittleEndian(out, static_cast<quint64>(name.size()), 2);
        appendLittleEndian(out, static_cast<quint64>(extra.size()), 2);
        out += name + extra + data;

        // The directory's copy of the field also carries the entry's offset, so it grows by 8
        // bytes, from 16 to 24.
        QByteArray centralExtra = extra;
        appendLittleEndian(centralExtra, offset, 8);
        // Index 2 is the low byte of the length, after the two bytes of the field's number; the
        // high byte stays 0.
        centralExtra[2] = 24;
        appendLittleEndian(directory, 0x02014b50, 4);
        appendLittleEndian(directory, 45, 2);
        appendLittleEndian(directory, 45, 2);
        appendLittleEndian(directory, 0, 2);
        appendLittleEndian(directory, 0, 2);
        appendLittleEndian(directory, 0, 4);
        appendLittleEndian(directory, crc, 4);
        appendLittleEndian(directory, 0xFFFFFFFF, 4);
        appendLittleEndian(directory, 0xFFFFFFFF, 4);
        appendLittleEndian(directory, static_cast<quint64>(name.size()), 2);
        appendLittleEndian(directory, static_cast<quint64>(centralExtra.size()), 2);
        appendLittleEndian(directory, 0, 2);
        appendLittleEndian(directory, 0, 2);
        appendLittleEndian(directory, 0, 2);
        appendLittleEndian(directory, 0, 4);
        // The offset is likewise taken from the ZIP64 field, where it was added above.
        appendLittleEndian(directory, 0xFFFFFFFF, 4);
        directory += name + centralExtra;
    }
    // The directory was collected apart because it follows all entries; its position is known once
    // they are written.
    const quint64 directoryOffset = static_cast<quint64>(out.size());
    out += directory;
    const quint64 zip64End = static_cast<quint64>(out.size());
    const auto count = static_cast<quint64>(entries.size());
    appendLittleEndian(out, 0x06064b50, 4);
    // Counts the bytes of this record after the length itself: 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8 = 44.
    appendLittleEndian(out, 44, 8);
    appendLittleEndian(out, 45, 2);
    appendLittleEndian(out, 45, 2);
    appendLittleEndian(out, 0, 4);
    appendLittleEndian(out, 0, 4);
    appendLittleEndian(out, count, 8);
    appendLittleEndian(out, count, 8);
    appendLittleEndian(out, static_cast<quint64>(directory.size()), 8);
    appendLittleEndian(out, directoryOffset, 8);
    // The locator tells a reader where the ZIP64 record begins, so it holds the position noted
    // before that record was written.
    appendLittleEndian(out, 0x07064b50, 4);
    appendLittleEndian(out, 0, 4);
    appendLittleEndian(out, zip64End, 8);
    appendLittleEndian(out, 1, 4);
    // The classic end record comes last, where readers start looking. Its counts, size and offset
    // are all ones and so refer to the ZIP64 record.
    appendLittleEndian(out, 0x06054b50, 4);
    appendLittleEndian(out, 0, 2);
    appendLittleEndian(out, 0, 2);
    appendLittleEndian(out, 0xFFFF, 2);
    appendLittleEndian(out, 0xFFFF, 2);
    appendLittleEndian(out, 0xFFFFFFFF, 4);
    appendLittleEndian(out, 0xFFFFFFFF, 4);
    appendLittleEndian(out, 0, 2);
    return out;
}

// Sizes a ZIP64 header may declare, up to 2^64 - 1: none passes the free-space check by
// wrapping round, whatever the file system has free.
TEST_F(BackupRestoreSoundness, DeclaredSizesBeyondTheDiskAreRefused)
{
    BackupArchiveReader::Limits limits;
    // A fixed 1 GB, so that the result depends on the arithmetic and not on the machine's disk.
    limits.freeSpace = [](const QString &) { return std::optional<qint64>(1'000'000'000); };
    service().setRestoreLimits(limits);
    // As a signed number 0xFFFFFFFFFFFFFF00 is -256, which would seem to fit on any disk. The
    // second value overflows as soon as a margin is added. The third fits by itself, but the two
    // entries together make 2^63 + 2, which is past the signed range.
    const std::pair<const char *, quint64> cases[] = {
        { "wraps to a negative size", 0xFFFFFFFFFFFFFF00ull },
        { "largest signed size", 0x7FFFFFFFFFFFFFFFull },
        { "two halves that overflow the sum", 0x4000000000000001ull },
    };
    for (const auto &[name, declared] : cases) {
        SCOPED_TRACE(name);
        const QString archive = root() + u"/huge.zip"_s;
        writeFile(
            archive,
            zip64Claiming({ { "mopsel.sqlite3", "small" }, { "files/a.png", "png" } }, declared));
        const QStringList before = snapshotOfDataFolder();
        const auto result = restore(archive);
        ASSERT_FALSE(result.has_value());
        // Both entries make the same claim, and the message names the first one.
        EXPECT_EQ(result.error().localizedDescription(),
                  u"Can't restore from \"huge.zip\": \"mopsel.sqlite3\" in it claims to be larger "
                  u"than the whole disk."_s);
        EXPECT_TRUE(QTest::qWaitFor([&] { return workFolders().isEmpty(); }, 10000));
        EXPECT_EQ(snapshotOfDataFolder(), before);
    }
    EXPECT_EQ(rowCount(), 5);
}

// Only the attachments the restored rows name are unpacked; one compressed far beyond any real
// file is refused.
TEST_F(BackupRestoreSoundness, OnlyNamedAttachmentsAreUnpackedAndBombsAreRefused)
{
    const QString tree = unpackGood();
    // No row names this file or the one in the subfolder. The archive is still accepted, but
    // neither may appear in the data folder.
    writeFile(tree + u"/files/nobody.bin"_s, QByteArray(3'000'000, '\0'));
    ASSERT_TRUE(QDir().mkpath(tree + u"/files/sub"_s));
    writeFile(tree + u"/files/sub/deeper.bin"_s, "x");
    const QString extra = pack(tree, u"extra.zip"_s);
    auto result = restore(extra);
    ASSERT_TRUE(result.has_value()) << result.error().textualForm().toStdString();
    // Lists folders and hidden entries too, so that \"sub\" or a leftover would be found.
    QStringList present = QDir(storage().filesDir())
                              .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    present.sort();
    QStringList named;
    for (const QString &path : attachments)
        named.append(QFileInfo(path).fileName());
    named.sort();
    EXPECT_EQ(present, named);

    // A named rich text of one byte repeated: a thousand times smaller packed.
    BackupArchiveReader::Limits limits;
    // Lowers the size from which the ratio is checked, so that 4,000,000 bytes are enough for the
    // test.
    limits.compressionCheckFrom = 1'000'000;
    service().setRestoreLimits(limits);
    // The third seeded attachment; the next line guards against a change of that order.
    const QString rtf = attachments.at(2);
    ASSERT_TRUE(rtf.endsWith(u".rtf"_s));
    // Keeps the name that the database refers to, so the file cannot be skipped as unnamed and its
    // ratio has to be judged.
    writeFile(tree + u"/files/"_s + QFileInfo(rtf).fileName(), QByteArray(4'000'000, 'r'));
    QFile::remove(tree + u"/files/nobody.bin"_s);
    // The first restore left five rows. This sixth one shows that the refused archive replaced
    // nothing.
    insertText(u"after the backup"_s);
    result = restore(pack(tree, u"bomb.zip"_s));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(),
              u"Can't restore from \"bomb.zip\": \"files/"_s + QFileInfo(rtf).fileName()
                  + u"\" in it would unpack to more than 500 times its packed size, which no real "
                    u"file does."_s);
    EXPECT_EQ(rowCount(), 6);
}

// The refusal names the data's size and the margin apart; the margin follows the data, so a
// small backup fits where a few tens of megabytes are free.
TEST_F(BackupRestoreSoundness, TheFreeSpaceMarginFollowsTheData)
{
    const qint64 archiveData = [&] {
        qint64 total = 0;
        const QString listing = runTool(u"unzip"_s, { u"-Zt"_s, good() }).output;
        // "5 files, 318765 bytes uncompressed, ..."
        total = listing.section(u' ', 2, 2).toLongLong();
        return total;
    }();
    ASSERT_GT(archiveData, 0);
    // The data alone would fit into the 10 MB offered next, so the refusal can come from the
    // margin alone.
    ASSERT_LT(archiveData, 1'000'000);
    BackupArchiveReader::Limits limits;
    limits.freeSpace = [](const QString &) { return std::optional<qint64>(10'000'000); };
    service().setRestoreLimits(limits);
    auto result = restore(good());
    ASSERT_FALSE(result.has_value());
    const QString text = result.error().localizedDescription();
    EXPECT_TRUE(text.startsWith(u"Not enough free disk space: the backup's data takes "_s))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(u" and 16.8 MB more must stay free, but only 10.0 MB is free."_s))
        << text.toStdString();
    L10n::setStoredLanguage(L10n::Language::hant);
    EXPECT_TRUE(result.error().localizedDescription().endsWith(
        u"，另外還得留下 16.8 MB 可用空間，目前只剩 10.0 MB。"_s))
        << result.error().localizedDescription().toStdString();
    L10n::setStoredLanguage(L10n::Language::en);

    // Less than 1 MB of data and a margin of 16.8 MB stay below 18 MB, so 40 MB are enough. A
    // fixed margin of 200 MB, as the larger archive needs, would still refuse.
    limits.freeSpace = [](const QString &) { return std::optional<qint64>(40'000'000); };
    service().setRestoreLimits(limits);
    result = restore(good());
    EXPECT_TRUE(result.has_value()) << result.error().textualForm().toStdString();
}

// The automatic backup writes the whole history, unencrypted, into its folder every day: an
// archive from elsewhere neither turns it on nor sends it into a folder of its choosing, even one
// that exists here. This machine's switch and folder stay; the other settings come back.
TEST_F(BackupRestoreSoundness, TheAutomaticBackupKeepsThisMachinesSwitchAndFolder)
{
    const QString chosenHere = root() + u"/chosen-here"_s;
    const QString named = root() + u"/named-by-the-archive"_s;
    // Both folders exist, so the archive's folder cannot be turned down merely for being missing.
    ASSERT_TRUE(QDir().mkpath(chosenHere));
    ASSERT_TRUE(QDir().mkpath(named));
    const struct
    {
        const char *name;
        bool enabledHere;
        QString folderHere;
        QByteArray archived; // the archive's settings.json
    } cases[] = {
        { "archive's backup on, into an existing folder", false, QString(),
          R"({"autoBackupEnabled": true, "autoBackupFolder": ")" + named.toUtf8()
              + R"(", "autoBackupKeep": 3, "soundEffects": false})" },
        { "archive's backup off, in the default folder", true, chosenHere,
          R"({"autoBackupEnabled": false, "autoBackupFolder": "", "autoBackupKeep": 3,
              "soundEffects": false})" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each value differs from the archived one, so it is visible afterwards which side won:
        // keep 7 against 3, and sound on against off.
        settings().setAutoBackupEnabled(c.enabledHere);
        settings().setAutoBackupFolder(c.folderHere);
        settings().setAutoBackupKeep(7);
        settings().setSoundEffects(true);
        const QString tree = unpackGood();
        QFile document(tree + u"/settings.json"_s);
        ASSERT_TRUE(document.open(QIODevice::WriteOnly | QIODevice::Truncate));
        document.write(c.archived);
        // Closing writes out what is still buffered; zip would otherwise read an incomplete
        // document.
        document.close();
        const auto result = restore(pack(tree, u"elsewhere.zip"_s));
        ASSERT_TRUE(result.has_value()) << result.error().textualForm().toStdString();
        EXPECT_EQ(settings().autoBackupEnabled(), c.enabledHere);
        EXPECT_EQ(settings().autoBackupFolder().toStdString(), c.folderHere.toStdString());
        EXPECT_EQ(settings().autoBackupKeep(), 3);
        EXPECT_FALSE(settings().soundEffects());
    }
    // No backup was written there during the restores either.
    EXPECT_TRUE(QDir(named).isEmpty());
}

// A database the program cannot write is refused with the current data in place.
TEST_F(BackupRestoreSoundness, ADatabaseThatRefusesOurRowsIsRefused)
{
    insertText(u"after the backup"_s);
    const QString tree = unpackGood();
    const QString db = tree + u"/mopsel.sqlite3"_s;
    const QString pristine = root() + u"/pristine.sqlite3"_s;
    ASSERT_TRUE(QFile::copy(db, pristine));
    const QString columns = StorageSchema::itemsColumnOrder().join(u", "_s);
    // Takes the table's definition from the backup itself, so the test follows the schema without
    // a copy of its own.
    const QString create
        = runTool(u"sqlite3"_s, { db, u"SELECT sql FROM sqlite_master WHERE name = 'items';"_s })
              .output.trimmed();
    ASSERT_TRUE(create.startsWith(u"CREATE TABLE"_s)) << create.toStdString();
    // Builds SQL that replaces the items table by one with an extra clause and the same rows.
    // SQLite cannot add a CHECK to an existing table, so the rows move to a new one that takes
    // over the name.
    const auto rebuilt = [&](const QString &addition, const QString &value) -> QString {
        QString changed = create;
        // The last parenthesis closes the column list, so the addition lands at its end: \"(id,
        // content)\" becomes \"(id, content, CHECK (id <= 5))\".
        changed.insert(changed.lastIndexOf(u')'), u", "_s + addition);
        // The stored definition may have the name plain or in quotes; whichever replacement does
        // not match changes nothing.
        changed.replace(u"CREATE TABLE items"_s, u"CREATE TABLE items_b"_s);
        changed.replace(u"CREATE TABLE \"items\""_s, u"CREATE TABLE items_b"_s);
        // `value` brings its own comma and fills the new column for the rows that are copied. A
        // table constraint adds no column, so both are empty then.
        const QString extraColumn = value.isEmpty() ? QString() : u", extra"_s;
        return u"PRAGMA foreign_keys = OFF; BEGIN; "_s + changed + u"; INSERT INTO items_b ("_s
            + columns + extraColumn + u") SELECT "_s + columns + value + u" FROM items; "_s
            + u"DROP TABLE items; ALTER TABLE items_b RENAME TO items; COMMIT;"_s;
    };
    // Both tables accept the rows they already hold and fail on the next one. The first refuses
    // ids above 5; the second demands a column that the program does not know and so does not
    // fill. Reading such a database would reveal nothing, so the restore has to try a write.
    const std::pair<const char *, QString> cases[] = {
        { "a CHECK that refuses new rows", rebuilt(u"CHECK (id <= 5)"_s, {}) },
        { "a newer NOT NULL column without a default",
          rebuilt(u"extra TEXT NOT NULL"_s, u", 'x'"_s) },
    };
    for (const auto &[name, sql] : cases) {
        SCOPED_TRACE(name);
        // QFile::copy does not overwrite, so the changed database has to be removed before the
        // untouched one takes its place.
        QFile::remove(db);
        ASSERT_TRUE(QFile::copy(pristine, db));
        const ToolRun changed = runTool(u"sqlite3"_s, { db, sql });
        ASSERT_EQ(changed.exitCode, 0) << changed.output.toStdString();
        const auto result = restore(pack(tree, u"refusing.zip"_s));
        ASSERT_FALSE(result.has_value());
        ASSERT_TRUE(result.error().backupError().has_value());
        // A kind apart from the corrupt database: the file is sound, but the program could not
        // record anything in it.
        EXPECT_EQ(result.error().backupError()->kind(),
                  BackupError::Case::unwritableBackupDatabase);
        // Compares the beginning alone, since the reason after the colon differs from case to
        // case.
        EXPECT_TRUE(result.error().localizedDescription().startsWith(
            u"The database inside the backup refuses the rows Mopsel writes, restore aborted "
            u"(your existing data was left untouched): "_s))
            << result.error().localizedDescription().toStdString();
        L10n::setStoredLanguage(L10n::Language::hant);
        EXPECT_TRUE(result.error().localizedDescription().startsWith(
            u"備份檔裡的資料庫不接受 Mopsel 寫入的資料，還原中止（你的現有資料未被更動）："_s));
        L10n::setStoredLanguage(L10n::Language::en);
        EXPECT_TRUE(storage().isOpen());
        EXPECT_EQ(rowCount(), 6);
        EXPECT_TRUE(QTest::qWaitFor([&] { return workFolders().isEmpty(); }, 10000))
            << workFolders().join(u' ').toStdString();
    }
    // An open storage is not enough; a new row has to be accepted too, which makes seven.
    insertText(u"still recorded"_s);
    EXPECT_EQ(rowCount(), 7);
}

} // namespace
} // namespace mopsel::test
