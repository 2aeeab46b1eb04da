// SPDX-License-Identifier: GPL-3.0-or-later
#include <atomic>
#include <functional>

#include <cerrno>
#include <cstring>
#include <utility>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "BackupFixture.h"
#include "Core/Localization/L10n.h"
#include "Core/Storage/StorageError.h"

using namespace Qt::StringLiterals;

namespace mopsel::test {
namespace {

// Exports a small store to an archive and examines the result from outside, mostly with unzip. An
// export first copies the database into a MopselBackup-* folder inside the data folder, then
// builds the archive in a partial folder beside the destination, and puts it in place when it is
// complete. The tests stop or disturb this path at different stages through the service's hooks,
// the file system or the process limits. After each ending the destination must be either whole or
// as it was, and both kinds of work folder must be gone.
class BackupExport : public BackupFixture
{
protected:
    QString destination() const { return root() + u"/out/backup.mopselbackup"_s; }

    void SetUp() override
    {
        BackupFixture::SetUp();
        // The folder has to exist beforehand: the destination lies in it, and leftoversBeside()
        // lists it.
        QDir().mkpath(root() + u"/out"_s);
    }

    // Names beside the destination other than the destination itself.
    QStringList leftoversBeside() const
    {
        // Hidden and system entries are included, since a work folder may begin with a dot.
        QStringList names
            = QDir(root() + u"/out"_s)
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll(u"backup.mopselbackup"_s);
        return names;
    }
    // The folders in which the database copy is prepared; outside a running export the list must
    // be empty.
    QStringList stagingFolders() const
    {
        return QDir(dataDir()).entryList({ u"MopselBackup-*"_s },
                                         QDir::AllEntries | QDir::Hidden | QDir::System);
    }
};

TEST_F(BackupExport, ArchiveHoldsExactlyTheDatabaseAttachmentsPreviewsAndSettings)
{
    seedItems();
    seedCaches();
    // Both side files have to exist now, or their absence from the archive would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(storage().databasePath() + u"-wal"_s));
    ASSERT_TRUE(QFileInfo::exists(storage().databasePath() + u"-shm"_s));

    const auto result = exportTo(destination());
    ASSERT_TRUE(result.has_value()) << result.error().textualForm().toStdString();
    // A successful export reports the size of the finished archive in bytes.
    EXPECT_EQ(*result, QFileInfo(destination()).size());

    // Folders are entries of their own, with a trailing slash, ahead of their contents. The whole
    // list is compared, so anything extra from the data folder would fail the test.
    QStringList expected { u"mopsel.sqlite3"_s, u"files/"_s };
    QStringList attachmentNames;
    for (const QString &path : attachments)
        attachmentNames.append(u"files/"_s + QFileInfo(path).fileName());
    attachmentNames.sort();
    expected += attachmentNames;
    expected += { u"link-previews/"_s, u"link-previews/abc.json"_s, u"link-previews/abc.png"_s,
                  u"settings.json"_s };
    EXPECT_EQ(archiveNames(destination()), expected);

    // unzip -t reads each entry and checks its checksum.
    const ToolRun test = runTool(u"unzip"_s, { u"-t"_s, destination() });
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();

    // Entries private, the archive private, images stored and the rest deflated.
    const ToolRun details = runTool(u"unzip"_s, { u"-Z"_s, destination() });
    // The listing has header and summary lines too. Only lines starting with "-" for a file or "d"
    // for a folder carry permissions, so the others pass through unchecked.
    for (const QString &line : details.output.split(u'\n')) {
        if (line.startsWith(u'-')) {
            EXPECT_TRUE(line.startsWith(u"-rw-------"_s)) << line.toStdString();
        }
        if (line.startsWith(u'd')) {
            EXPECT_TRUE(line.startsWith(u"drwx------"_s)) << line.toStdString();
        }
        // Images are already compressed, so they are stored as they are, shown as "stor".
        if (line.endsWith(u".png"_s) || line.endsWith(u".jpg"_s)) {
            EXPECT_TRUE(line.contains(u" stor "_s)) << line.toStdString();
        }
        if (line.endsWith(u"mopsel.sqlite3"_s) || line.endsWith(u".rtf"_s)
            || line.endsWith(u"settings.json"_s)) {
            // Both are deflate, at different compression levels, so either will do.
            EXPECT_TRUE(line.contains(u" defN "_s) || line.contains(u" defX "_s))
                << line.toStdString();
        }
    }
    EXPECT_EQ(modeOf(destination()), 0600u);

    // Extracted, the files are the same bytes and the database holds the rows.
    const QString extracted = root() + u"/extracted"_s;
    ASSERT_EQ(runTool(u"unzip"_s, { u"-q"_s, destination(), u"-d"_s, extracted }).exitCode, 0);
    for (const QString &path : attachments) {
        EXPECT_EQ(readFile(extracted + u"/files/"_s + QFileInfo(path).fileName()), readFile(path));
    }
    EXPECT_EQ(readFile(extracted + u"/link-previews/abc.png"_s), "preview image");
    EXPECT_EQ(readFile(extracted + u"/settings.json"_s), *settings().exportJSON());
    // Five is the number of rows from seedItems(). Reading them from the extracted file alone
    // shows that the copy does not need the live database's side files.
    EXPECT_EQ(sqliteScalar(extracted + u"/mopsel.sqlite3"_s, u"SELECT count(*) FROM items;"_s),
              u"5"_s);
    EXPECT_TRUE(stagingFolders().isEmpty());
    EXPECT_TRUE(leftoversBeside().isEmpty());
}

TEST_F(BackupExport, OptionalEntriesAreLeftOutWhenTheirSourceIsMissing)
{
    insertText(u"only text"_s);
    // The cached previews are not seeded either, so with the settings export giving nothing just
    // the database remains. A missing optional part leaves out its entry and does not fail the
    // export.
    ASSERT_TRUE(QDir(storage().filesDir()).removeRecursively());
    service().setSettingsExport([] { return std::optional<QByteArray>(); });

    const auto result = exportTo(destination());
    ASSERT_TRUE(result.has_value()) << result.error().textualForm().toStdString();
    EXPECT_EQ(archiveNames(destination()), QStringList { u"mopsel.sqlite3"_s });
}

TEST_F(BackupExport, SymbolicLinksInTheTreesAreNeitherFollowedNorArchived)
{
    seedItems();
    const QString secret = root() + u"/secret.txt"_s;
    // Lies outside the data folder, so its contents may reach the archive only if a link is
    // followed.
    writeFile(secret, "not ours");
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(),
                        QFile::encodeName(storage().filesDir() + u"/link.png"_s).constData()),
              0);
    // A link to a folder is the harder case: following this one would walk the entire file system.
    ASSERT_EQ(::symlink("/", QFile::encodeName(storage().filesDir() + u"/root"_s).constData()), 0);

    ASSERT_TRUE(exportTo(destination()).has_value());
    const QStringList names = archiveNames(destination());
    EXPECT_FALSE(names.contains(u"files/link.png"_s));
    EXPECT_FALSE(names.contains(u"files/root/"_s));
}

// The ways an export can end, each with a destination already holding known bytes.
TEST_F(BackupExport, TheDestinationIsReplacedOnlyByACompleteArchive)
{
    // Each case ends the export early in its own way and must find the old destination unchanged
    // byte for byte. The run after the loop then shows that the service still works and does
    // replace the file.
    seedItems();
    // Enough stored bytes that the archive outgrows a 1 MB file-size limit.
    for (int i = 0; i < 3; ++i)
        writeFile(storage().filesDir() + u"/big%1.png"_s.arg(i), QByteArray(1'000'000, 'x'));
    const QByteArray known("the previous backup");

    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        // Undoes what arrange() changed, as both the limit and the hooks would affect later
        // exports.
        std::function<void()> restore;
        QString expectedPrefix;
    };
    // The limit applies to the whole process, so the old one is kept to be put back.
    struct rlimit oldLimit = {};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    // Three images of 1,000,000 bytes are stored uncompressed, so the archive needs more than
    // 3,000,000 bytes and hits the limit of 1,000,000. Going over it raises SIGXFSZ, which would
    // end the process; with the signal ignored, the write fails with an error instead.
    const Case cases[] = {
        { "write failure from a file-size limit",
          [&] {
              ::signal(SIGXFSZ, SIG_IGN);
              // Starts from the old values so that only the soft limit is lowered. The hard limit
              // stays, and the soft one can be raised again without special rights.
              struct rlimit limit = oldLimit;
              limit.rlim_cur = 1'000'000;
              ::setrlimit(RLIMIT_FSIZE, &limit);
          },
          [&] { ::setrlimit(RLIMIT_FSIZE, &oldLimit); }, u"Archive failed: Write error: "_s },
        { "cancel while writing",
          [&] {
              service().setExportHooks(
                  { .afterSnapshot = {}, .onProgress = [this](double fraction) {
                       // Past a fifth of the work, the archive is partly written when the cancel
                       // arrives.
                       if (fraction > 0.2)
                           service().cancel();
                   } });
          },
          [&] { service().setExportHooks({}); }, u"Archive failed: Operation cancelled"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(destination(), known);
        c.arrange();
        const auto result = exportTo(destination());
        // Runs before any assertion. A failed ASSERT leaves the test at once and would otherwise
        // keep the limit in force for the tests that follow.
        c.restore();
        ASSERT_FALSE(result.has_value());
        // Only the beginning is compared, since the system's own error text may follow it.
        EXPECT_TRUE(result.error().localizedDescription().startsWith(c.expectedPrefix))
            << result.error().localizedDescription().toStdString();
        EXPECT_EQ(readFile(destination()), known);
        EXPECT_TRUE(leftoversBeside().isEmpty()) << leftoversBeside().join(u' ').toStdString();
        EXPECT_TRUE(stagingFolders().isEmpty());
    }

    // A success replaces the file.
    const auto result = exportTo(destination());
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(readFile(destination()), known);
    EXPECT_EQ(runTool(u"unzip"_s, { u"-tq"_s, destination() }).exitCode, 0);
}

TEST_F(BackupExport, AFolderThatCannotBeWrittenFailsWithLibzipsMessage)
{
    seedItems();
    // A regular file in place of a folder makes the failure independent of rights, so it also
    // occurs when the tests run as root.
    writeFile(root() + u"/plain-file"_s, "x");
    const auto result = exportTo(root() + u"/plain-file/backup.mopselbackup"_s);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().localizedDescription(),
              u"Archive failed: Failure to create temporary file: Not a directory"_s);
    // The database copy is already made when opening the archive fails, so it has to be cleaned up
    // on this path too.
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST_F(BackupExport, AMissingDatabaseFailsAndWritesNothing)
{
    seedItems();
    // The live connection keeps the file open; its name is what the export looks for.
    ASSERT_TRUE(QFile::rename(storage().databasePath(), storage().databasePath() + u".moved"_s));
    const auto result = exportTo(destination());
    ASSERT_FALSE(result.has_value());
    // The failure comes from the storage side, before any archive is begun, and that is why
    // nothing appears beside the destination.
    EXPECT_EQ(result.error().source(), BackupFailure::Source::storage);
    EXPECT_EQ(result.error().localizedDescription(), u"file not found"_s);
    EXPECT_FALSE(QFileInfo::exists(destination()));
    EXPECT_TRUE(leftoversBeside().isEmpty());
    EXPECT_TRUE(stagingFolders().isEmpty());
}

// The data folder on a disk of its own that fills up: the export fails naming that disk by the
// data folder, in the interface language ("database or disk is full" named none).
class BackupExportOnAFullDisk : public BackupExport
{
protected:
    // The disk is mounted before the base sets up, so that the database is created on it and not
    // in the folder underneath. GTEST_SKIP returns from here, and the base setup is then not run.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(dataDir()));
        if (::mount("tmpfs", QFile::encodeName(dataDir()).constData(), "tmpfs", 0,
                    "size=2m,mode=0700")
            != 0)
            GTEST_SKIP() << "mounting a tmpfs is not permitted here (needs root): "
                         << std::strerror(errno);
        // Set only after a successful mount, because TearDown() runs even when the test was
        // skipped.
        m_mounted = true;
        BackupExport::SetUp();
    }

    void TearDown() override
    {
        // The base closes its files first. Detaching then removes the mount from the tree at once,
        // even if something on it is still open.
        BackupExport::TearDown();
        if (m_mounted)
            ::umount2(QFile::encodeName(dataDir()).constData(), MNT_DETACH);
    }

    bool m_mounted = false;
};

TEST_F(BackupExportOnAFullDisk, TheFailureNamesTheDiskOfTheDataFolder)
{
    // The rows and files go in while there is still room on the 2 MB disk.
    seedItems();
    QFile filler(dataDir() + u"/filler"_s);
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // Fills the disk in blocks of 4096 bytes. The flush matters: QFile buffers writes, so a full
    // disk may not show in write() itself.
    while (filler.write(block) == block.size() && filler.flush()) { }
    const std::pair<L10n::Language, QString> cases[] = {
        { L10n::Language::en,
          u"The disk holding Mopsel's data folder "_s + dataDir()
              + u" is full: a backup is put together there before it is written. Free some "
                u"space on that disk, then try again."_s },
        { L10n::Language::hant,
          u"Mopsel 的資料夾 "_s + dataDir()
              + u" 所在的磁碟已滿：備份會先在那裡整理好才寫出。請先在那個磁碟騰出一些空間，再試一次。"_s },
    };
    for (const auto &[language, text] : cases) {
        SCOPED_TRACE(int(language));
        L10n::setStoredLanguage(language);
        const auto result = exportTo(destination());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().localizedDescription().toStdString(), text.toStdString());
        // The log keeps what failed.
        EXPECT_TRUE(result.error().textualForm().contains(u"database or disk is full"_s))
            << result.error().textualForm().toStdString();
        // The destination is not on the full disk, yet nothing is written there, since the failure
        // comes while the database copy is being made.
        EXPECT_FALSE(QFileInfo::exists(destination()));
        EXPECT_TRUE(stagingFolders().isEmpty());
    }
}

// Looks at the work folders from inside the export, at each progress report. Only the outer
// folder's mode matters, since 0700 keeps others from reaching anything within.
TEST_F(BackupExport, NothingBesideTheDestinationIsReadableByOthersWhileWriting)
{
    seedItems();
    for (int i = 0; i < 3; ++i)
        writeFile(storage().filesDir() + u"/big%1.png"_s.arg(i), QByteArray(1'000'000, 'x'));
    // Atomic, because the hook may run on the export's worker thread while the test waits.
    std::atomic<int> checks { 0 };
    std::atomic<int> exposed { 0 };
    const QString folder = root() + u"/out"_s;
    const QString data = dataDir();
    service().setExportHooks(
        { .afterSnapshot = {}, .onProgress = [&](double) {
             ++checks;
             // The partial archive lies beside the destination and the database copy in the data
             // folder, so both places are searched.
             for (const QString &dir : { folder, data }) {
                 const QStringList names = QDir(dir).entryList(
                     QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                 for (const QString &name : names) {
                     if (name.contains(u".partial-"_s) || name.startsWith(u"MopselBackup-"_s)) {
                         if (modeOf(dir + u'/' + name) != 0700u)
                             ++exposed;
                     }
                 }
             }
         } });
    ASSERT_TRUE(exportTo(destination()).has_value());
    // Without this the test would pass even if the hook had not been called at all.
    EXPECT_GT(checks.load(), 0);
    EXPECT_EQ(exposed.load(), 0);
}

TEST_F(BackupExport, TheSnapshotIsConsistentWhileTheProgramKeepsWriting)
{
    // Enough rows that the copy takes a while.
    storage().transaction([&] {
        // 20000 rows of more than 400 characters come to over 8 MB of text. The single transaction
        // around them spares a commit per row.
        for (int i = 0; i < 20000; ++i)
            insertText(u"seed row %1 "_s.arg(i) + QString(400, u'x'));
    });
    qint64 added = 0;
    bool exporting = true;
    qint64 addedDuringExport = 0;
    // Fires in this thread while the export is waited for, so rows are inserted as the worker
    // copies the database.
    QTimer writer;
    writer.setInterval(1);
    QObject::connect(&writer, &QTimer::timeout, [&] {
        insertText(u"live row %1"_s.arg(added++));
        if (exporting)
            ++addedDuringExport;
    });
    writer.start();
    const auto result = exportTo(destination());
    // Set before the event loop runs again, so that no later row is counted as written during the
    // export.
    exporting = false;
    // The writes go on after the export's end too.
    const qint64 addedBeforeTheEnd = added;
    ASSERT_TRUE(QTest::qWaitFor([&] { return added > addedBeforeTheEnd; }, 10000));
    writer.stop();
    ASSERT_TRUE(result.has_value());
    // Makes sure that the two really overlapped; otherwise the checks on the copy would say
    // nothing about consistency.
    EXPECT_GT(addedDuringExport, 0);

    const QString extracted = root() + u"/extracted"_s;
    ASSERT_EQ(runTool(u"unzip"_s, { u"-q"_s, destination(), u"-d"_s, extracted }).exitCode, 0);
    const QString db = extracted + u"/mopsel.sqlite3"_s;
    EXPECT_EQ(sqliteScalar(db, u"PRAGMA integrity_check;"_s), u"ok"_s);
    // A gapless prefix: ids 1..n, nothing missing in between.
    EXPECT_EQ(sqliteScalar(db, u"SELECT count(*) = max(id) FROM items;"_s), u"1"_s);
    // At least the seeded rows must be there. How many live rows the snapshot also caught depends
    // on timing, so only the lower bound is fixed.
    EXPECT_GE(sqliteScalar(db, u"SELECT count(*) FROM items;"_s).toLongLong(), 20000);
}

// The export must hold on to the attachments that its snapshot refers to, even when the live files
// vanish before they are archived.
TEST_F(BackupExport, AnAttachmentMovedToTheTrashAfterTheSnapshotIsStillArchived)
{
    seedItems();
    const QString image = attachments.first();
    const QByteArray bytes = readFile(image);
    // Finds the row that belongs to the image by its content, which is the file's path. The ASSERT
    // below catches the empty item returned when there is none.
    const ClipboardItem deleted = [&] {
        for (const ClipboardItem &item : storage().fetchAll(100)) {
            if (item.content == image)
                return item;
        }
        return ClipboardItem {};
    }();
    ASSERT_EQ(deleted.content, image);

    // The GUI thread deletes the item while the worker waits right after its snapshot.
    QSemaphore deletedNow;
    // The worker posts the deletion to the GUI thread and blocks on the semaphore until it is
    // done, so the file is gone before archiving starts. This works because exportTo() keeps the
    // event loop running while it waits; without that, the two threads would wait for each other.
    service().setExportHooks({ .afterSnapshot =
                                   [&] {
                                       QMetaObject::invokeMethod(
                                           QCoreApplication::instance(),
                                           [&] {
                                               storage().deleteItems({ deleted });
                                               deletedNow.release();
                                           },
                                           Qt::QueuedConnection);
                                       deletedNow.acquire();
                                   },
                               .onProgress = {} });
    ASSERT_TRUE(exportTo(destination()).has_value());
    // The original path is empty by now, so the bytes compared below cannot have been read from it
    // afterwards.
    ASSERT_FALSE(QFileInfo::exists(image));

    const QString name = u"files/"_s + QFileInfo(image).fileName();
    EXPECT_TRUE(archiveNames(destination()).contains(name));
    QProcess unzip;
    // unzip -p writes only the entry's contents to standard output. They are read as raw bytes
    // here, because runTool() returns text and an image would not survive the conversion.
    unzip.start(u"unzip"_s, { u"-p"_s, destination(), name });
    ASSERT_TRUE(unzip.waitForFinished(30000));
    EXPECT_EQ(unzip.readAllStandardOutput(), bytes);
}

// One operation at a time: a second request is turned away at once with busy and does not disturb
// the first.
TEST_F(BackupExport, TheFlagRefusesASecondOperationAndChangesOncePerOperation)
{
    seedItems();
    QSignalSpy spy(&service(), &BackupService::operationInFlightChanged);
    std::optional<BackupService::ExportResult> first;
    std::optional<BackupService::ExportResult> second;
    service().exportTo(destination(),
                       [&](const BackupService::ExportResult &r) { first.emplace(r); });
    // The flag is already up when exportTo() returns, before the worker can have reported
    // anything.
    EXPECT_TRUE(service().operationInFlight());
    const QString other = root() + u"/out/other.mopselbackup"_s;
    service().exportTo(other, [&](const BackupService::ExportResult &r) { second.emplace(r); });
    // Checked without waiting, so the refusal has to call back before exportTo() returns.
    ASSERT_TRUE(second.has_value());
    ASSERT_FALSE(second->has_value());
    ASSERT_TRUE(second->error().backupError().has_value());
    EXPECT_EQ(second->error().backupError()->kind(), BackupError::Case::busy);
    EXPECT_FALSE(QFileInfo::exists(other));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 60000));
    EXPECT_TRUE(first->has_value());
    EXPECT_FALSE(service().operationInFlight());

    // A failing export changes the flag once each way too.
    ASSERT_TRUE(QFile::rename(storage().databasePath(), storage().databasePath() + u".x"_s));
    EXPECT_FALSE(exportTo(destination()).has_value());
    // Two operations ran, each raising and lowering the flag once, which makes four signals. The
    // refused request must add none.
    ASSERT_EQ(spy.size(), 4);
    EXPECT_EQ(spy.at(0).at(0).toBool(), true);
    EXPECT_EQ(spy.at(1).at(0).toBool(), false);
    EXPECT_EQ(spy.at(2).at(0).toBool(), true);
    EXPECT_EQ(spy.at(3).at(0).toBool(), false);
}

TEST_F(BackupExport, QuittingDuringAnExportCancelsItAndLeavesNothing)
{
    seedItems();
    // 32,000,000 stored bytes keep the writer busy long enough for the service to be destroyed in
    // the middle of it.
    for (int i = 0; i < 8; ++i)
        writeFile(storage().filesDir() + u"/big%1.png"_s.arg(i), QByteArray(4'000'000, 'x'));
    const QByteArray known("the previous backup");
    writeFile(destination(), known);
    // Set by the hook and read by the waiting test, possibly on different threads.
    std::atomic<bool> writing { false };
    service().setExportHooks({ .afterSnapshot = {}, .onProgress = [&](double fraction) {
                                  if (fraction > 0.0)
                                      writing = true;
                              } });
    bool completed = false;
    service().exportTo(destination(),
                       [&](const BackupService::ExportResult &) { completed = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return writing.load(); }, 60000));
    // Destroying the service has to cancel the export and wait for the worker to clean up. The
    // checks follow directly, with no event loop in between to finish anything late.
    destroyService();
    // The callback must not run for a destroyed service, whose caller may be gone as well.
    EXPECT_FALSE(completed);
    EXPECT_EQ(readFile(destination()), known);
    EXPECT_TRUE(leftoversBeside().isEmpty());
    EXPECT_TRUE(stagingFolders().isEmpty());
}

// Uses a folder of its own, without the fixture, because the leftovers have to lie there before
// the storage is first opened.
TEST(StorageOpening, RemovesLeftoverWorkFoldersButNeverRestoreBak)
{
    QTemporaryDir dir;
    const QStringList leftovers {
        dir.path() + u"/MopselBackup-0A9C1F7E-0000-4000-8000-000000000000"_s,
        dir.path() + u"/MopselRestore-0A9C1F7E-0000-4000-8000-000000000000"_s,
        // A quit while the previous data of a finished restore was being removed.
        dir.path() + u"/restore-bak-old-0A9C1F7E-0000-4000-8000-000000000000"_s,
    };
    for (const QString &folder : leftovers)
        writeFile(folder + u"/files/a.png"_s, "half done");
    {
        // Opening removes the leftovers, so they are checked right away. The block closes this
        // storage before the folder is prepared for the second opening.
        Storage storage(dir.path());
        for (const QString &folder : leftovers)
            EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
        EXPECT_TRUE(storage.isOpen());
        EXPECT_FALSE(storage.interruptedRestoreBakPath().has_value());
    }
    // Unlike the folders above, this one may hold the only copy of the user's earlier data.
    // Opening must keep it and report its path as an interrupted restore.
    writeFile(dir.path() + u"/restore-bak/mopsel.sqlite3"_s, "the user's data");
    Storage storage(dir.path());
    EXPECT_EQ(readFile(dir.path() + u"/restore-bak/mopsel.sqlite3"_s), "the user's data");
    EXPECT_TRUE(storage.interruptedRestoreBakPath().has_value());
}

} // namespace
} // namespace mopsel::test
