// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/BackupService.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QTimeZone>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Storage/StorageError.h"
#include "Core/Storage/StorageSnapshots.h"
#include "Core/Support/Logging.h"
#include "Core/Support/PrivateFolder.h"
#include "Services/Backup/BackupExportJob.h"
#include "Services/Backup/ZipArchiveWriter.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// Runs exports, automatic backups and restores for one data folder, one operation at a time. An
// export is prepared on the GUI thread, handed as plain values to the one-thread pool, and
// reported back through a watcher. An automatic backup is such an export with a due check before
// it and bookkeeping after it. A restore is a chain of worker steps and GUI-thread callbacks:
// unpack and check, close the storage, swap, reopen, then either tidy up or roll back. Both share
// the busy flags and the cancel flag; the restore also leaves its phase where the destructor can
// read it.
const QString lastAutoBackupAtKey = QStringLiteral("lastAutoBackupAt");
const QString consecutiveFailuresKey = QStringLiteral("autoBackupConsecutiveFailures");
constexpr QStringView autoBackupPrefix = u"Mopsel-auto-";
constexpr QStringView backupSuffix = u".mopselbackup";

// The division is done in floating point, so milliseconds survive: 1500 ms becomes 1.5.
double secondsSince1970(const QDateTime &time)
{
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
}

// A restored settings document without the switch and the folder of the automatic backup. That
// backup writes the whole history, unencrypted, into its folder every day: an archive made on
// another machine, or by someone else, must not turn it on or send it into a folder that the user
// of this machine never chose for it, so this machine's switch and folder stay.
QByteArray withoutAutomaticBackupPlace(const QByteArray &document)
{
    QJsonParseError error {};
    const QJsonDocument parsed = QJsonDocument::fromJson(document, &error);
    // Bytes that do not parse as a JSON object go back untouched, so this step never turns a bad
    // document into a valid but empty one.
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return document; // the import skips it as a whole
    QJsonObject settings = parsed.object();
    // Without either key the original bytes are returned as they are; the document is serialized
    // again, in compact form, just when something was removed.
    if (!settings.contains(u"autoBackupEnabled"_s) && !settings.contains(u"autoBackupFolder"_s))
        return document;
    settings.remove(u"autoBackupEnabled"_s);
    settings.remove(u"autoBackupFolder"_s);
    qCInfo(lcBackup) << "restore: the automatic backup keeps this machine's switch and folder";
    return QJsonDocument(settings).toJson(QJsonDocument::Compact);
}

} // namespace

// What an export hands from the worker to onExportFinished(). The failure decides: when it is set,
// the size stays 0 and means nothing.
struct BackupService::WorkOutcome
{
    qint64 size = 0;
    std::optional<BackupFailure> failure;
};

// The hooks object and the cancel flag exist from the start, so exportTo() and cancel() use them
// without a null check. The pool gets a single thread, which makes jobs run strictly one after
// another; finishRestore() relies on this when it ends the operation while its clean-up job is
// still queued.
BackupService::BackupService(AppSettings &settings, Storage &storage, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_storage(storage)
    , m_wallClock([] { return QDateTime::currentDateTime(); })
    , m_hooks(std::make_shared<const ExportHooks>())
    , m_cancel(std::make_shared<std::atomic<bool>>(false))
    , m_restoreFileOps(RestoreSwap::systemFileOps())
{
    m_pool.setMaxThreadCount(1);
    m_pool.setThreadPriority(QThread::NormalPriority);
}

BackupService::~BackupService()
{
    // A quit must not wait for a gigabyte to be written: libzip stops at its next chunk.
    cancel();
    // Once the pool is idle no worker writes the restore's phase or settings any more, so they can
    // be read below. The GUI-thread callbacks of those jobs will not run now; a run still present
    // here is therefore a restore that finishRestore() never closed.
    m_pool.waitForDone();
    if (m_restoreRun)
        finishRestoreAtQuit(*m_restoreRun);
}

// Sets a flag that the worker looks at and leaves everything else alone. exportTo() and
// restoreFrom() clear it when they start, so a cancel made while nothing runs does not stop the
// next operation.
void BackupService::cancel()
{
    m_cancel->store(true);
}

const QStringList &BackupService::dbFileNames()
{
    static const QStringList names { QStringLiteral("mopsel.sqlite3"),
                                     QStringLiteral("mopsel.sqlite3-wal"),
                                     QStringLiteral("mopsel.sqlite3-shm") };
    return names;
}

const QStringList &BackupService::backedUpSubdirs()
{
    static const QStringList names { QStringLiteral("files"), QStringLiteral("link-previews") };
    return names;
}

QString BackupService::timestampText(const QDateTime &time)
{
    // The C locale keeps the digits ASCII whatever the user's language. 5 March 2024, 07:09 local
    // time gives "20240305-0709"; the fixed width is what lets trimAutoBackups() sort by name. Two
    // times within one minute give the same text.
    return QLocale::c().toString(time.toLocalTime(), QStringLiteral("yyyyMMdd-HHmm"));
}

QString BackupService::defaultFilename(const QDateTime &time)
{
    return QStringLiteral("Mopsel-") + timestampText(time) + backupSuffix;
}

QString BackupService::autoBackupFilename(const QDateTime &time)
{
    // The "auto-" part keeps the rotation away from backups made by hand:
    // "Mopsel-20240305-0709.mopselbackup" does not start with this prefix, so trimAutoBackups()
    // passes it over.
    return autoBackupPrefix + timestampText(time) + backupSuffix;
}

QString BackupService::defaultFilename() const
{
    return defaultFilename(now());
}

void BackupService::setWallClock(WallClock clock)
{
    m_wallClock = std::move(clock);
}

void BackupService::setSettingsExport(SettingsExport settingsExport)
{
    m_settingsExport = std::move(settingsExport);
}

void BackupService::setExportHooks(ExportHooks hooks)
{
    // Puts a new constant object in place of the old one instead of changing it. An export copies
    // the functions into its job when it starts, so a later call here does not affect one that is
    // running.
    m_hooks = std::make_shared<const ExportHooks>(std::move(hooks));
}

QDateTime BackupService::now() const
{
    return m_wallClock();
}

// The gate for exports and restores. A refusal changes nothing and emits nothing; after a success
// endOperation() must be called exactly once on whichever path the operation ends, or the service
// stays busy for good. The flags are plain members, so this belongs to the GUI thread.
bool BackupService::beginOperation(Operation operation)
{
    if (m_operationInFlight)
        return false;
    m_operationInFlight = true;
    // Both flags are set before the signal, so a slot that asks isRestoring() gets the answer for
    // the operation just begun.
    m_isRestoring = operation == Operation::restore;
    Q_EMIT operationInFlightChanged(true);
    return true;
}

void BackupService::endOperation()
{
    Q_ASSERT(m_operationInFlight);
    m_operationInFlight = false;
    m_isRestoring = false;
    Q_EMIT operationInFlightChanged(false);
}

void BackupService::exportTo(const QString &destination, ExportCompletion completion)
{
    Storage &storage = m_storage;
    if (!beginOperation(Operation::exportArchive)) {
        if (completion)
            completion(Unexpected(BackupFailure(BackupError::busy())));
        return;
    }
    try {
        // Moves the write-ahead log into the main database file and cuts the log to zero length,
        // so the worker's snapshot starts from a database file that is up to date.
        storage.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    } catch (const StorageError &error) {
        // The operation ends before the completion is called, so the caller may start another one
        // from inside it without being told that the service is busy.
        endOperation();
        if (completion) {
            completion(Unexpected(error.isDiskFull() ? BackupFailure::dataDiskFull(
                                      storage.baseDir(), error.toString())
                                                     : BackupFailure::fromStorage(error)));
        }
        return;
    }

    BackupExportJob job;
    job.baseDir = storage.baseDir();
    job.databasePath = storage.databasePath();
    job.filesDir = storage.filesDir();
    job.trashDir = storage.trashDir();
    job.settingsJSON = m_settingsExport ? m_settingsExport() : m_settings.exportJSON();
    job.destination = destination;
    // Cleared just before the job is built: a cancel left over from an earlier operation would
    // otherwise stop this one at its first check.
    m_cancel->store(false);
    job.cancel = m_cancel;
    job.afterSnapshot = m_hooks->afterSnapshot;
    job.onProgress = m_hooks->onProgress;

    m_exportCompletion = std::move(completion);
    m_watcher = std::make_unique<QFutureWatcher<WorkOutcome>>();
    // Connected before setFuture(), so that a job which ends very quickly cannot finish unnoticed.
    connect(m_watcher.get(), &QFutureWatcher<WorkOutcome>::finished, this,
            &BackupService::onExportFinished);
    // The job is moved into the closure and owned by it. The worker touches neither the service
    // nor the storage object, just these values and the shared cancel flag.
    m_watcher->setFuture(QtConcurrent::run(&m_pool, [job = std::move(job)] {
        WorkOutcome outcome;
        auto result = job.run();
        if (result)
            outcome.size = *result;
        else
            outcome.failure = result.error();
        return outcome;
    }));
}

void BackupService::onExportFinished()
{
    const WorkOutcome outcome = m_watcher->result();
    // This runs inside the watcher's own signal, so the watcher cannot be destroyed here.
    // Ownership is given up and the deletion left to the event loop, which also frees the member
    // for the next export.
    m_watcher.release()->deleteLater();
    // Taken out before endOperation(), whose signal may lead a slot to start a new export; that
    // export stores its own completion in the same member.
    ExportCompletion completion = std::exchange(m_exportCompletion, {});
    endOperation();
    if (!completion)
        return;
    if (outcome.failure)
        completion(Unexpected(*outcome.failure));
    else
        completion(outcome.size);
}

// An empty setting means "backups" inside the data folder. "~/Backups" keeps its slash through
// mid(1) and becomes the home path plus "/Backups". Anything else, "~name/x" included, is returned
// as written.
QString BackupService::autoBackupFolder() const
{
    const QString chosen = m_settings.autoBackupFolder();
    if (chosen.isEmpty())
        return m_storage.baseDir() + u"/backups";
    if (chosen == u"~")
        return QDir::homePath();
    if (chosen.startsWith(u"~/"))
        return QDir::homePath() + chosen.mid(1);
    return chosen;
}

double BackupService::lastAutoBackupAt() const
{
    bool ok = false;
    const double value = m_settings.store().value(lastAutoBackupAtKey).toDouble(&ok);
    // A missing or unreadable value counts as 0, that is 1970, which makes a backup due at once
    // instead of blocking it.
    return ok ? value : 0.0;
}

qint64 BackupService::autoBackupConsecutiveFailures() const
{
    bool ok = false;
    const qint64 value = m_settings.store().value(consecutiveFailuresKey).toLongLong(&ok);
    return ok ? value : 0;
}

void BackupService::autoBackupIfDue(std::function<void()> completion)
{
    // Holds the caller's completion by reference, so it serves the early returns alone. The export
    // at the end moves the completion away, and this must not be called after that.
    const auto done = [&completion] {
        if (completion)
            completion();
    };
    // Work folders of automatic backups cut short by a crash or a kill, which nothing else
    // ever removes: at the first check after launch and at every one after it.
    if (!m_operationInFlight)
        ZipArchiveWriter::removeStaleWorkFolders(autoBackupFolder(), autoBackupPrefix.toString());
    if (!m_settings.autoBackupEnabled())
        return done();
    const double last = lastAutoBackupAt();
    // The clock is read once, so the due check and the timestamp in the file name speak of the
    // same moment.
    const QDateTime started = now();
    const double nowSeconds = secondsSince1970(started);
    // A time in the future means the clock was wrong when it was written; waiting for it to
    // pass would stop the backups without a word for as long.
    const bool lastInFuture = last > nowSeconds;
    // Exactly the interval is not yet enough: with a last time of 1000, a check at 85600 returns
    // here and one at 85601 goes on.
    if (!lastInFuture && nowSeconds - last <= autoBackupInterval)
        return done();
    // A skip is neither a success nor a failure. The stored time and the failure count stay as
    // they are, so the backup is still due at the next check.
    if (m_operationInFlight) {
        qCInfo(lcBackup) << "auto backup skipped: another backup operation in flight";
        return done();
    }
    if (lastInFuture)
        qCInfo(lcBackup) << "auto backup: last backup time lies in the future, backing up now";

    const QString folder = autoBackupFolder();
    const QString fileName = autoBackupFilename(started);
    if (!PrivateFolder::makePath(folder)) {
        recordAutoBackupFailure(
            BackupFailure::fromSystem(QStringLiteral("cannot create the backup folder: ")
                                      + QString::fromLocal8Bit(std::strerror(errno))));
        return done();
    }
    // When the checkpoint fails, exportTo() calls this lambda before it returns. The failure is
    // then recorded by finishAutoBackup() in the same way as one that comes from the worker.
    exportTo(
        folder + u'/' + fileName,
        [this, folder, fileName, completion = std::move(completion)](const ExportResult &result) {
            finishAutoBackup(folder, fileName, result);
            if (completion)
                completion();
        });
}

void BackupService::finishAutoBackup(const QString &folder, const QString &fileName,
                                     const ExportResult &result)
{
    if (!result) {
        recordAutoBackupFailure(result.error());
        return;
    }
    QSettings &store = m_settings.store();
    // The time of completion is stored, not the start, so the next interval counts from here. A
    // failed run returns above and leaves the old time, which keeps the backup due.
    store.setValue(lastAutoBackupAtKey, secondsSince1970(now()));
    store.setValue(consecutiveFailuresKey, 0);
    ZipArchiveWriter::removeStaleWorkFolders(folder, autoBackupPrefix.toString());
    // Rotation comes after a success and not before the export, so a run of failures never eats
    // into the older backups.
    trimAutoBackups(folder, m_settings.autoBackupKeep());
    qCInfo(lcBackup).noquote() << QString(u"auto backup done: " + fileName);
}

// Counts failures in a row; a successful automatic backup sets the count back to 0. The number
// lives in the settings store, so it carries on across restarts.
void BackupService::recordAutoBackupFailure(const BackupFailure &failure)
{
    const qint64 count = autoBackupConsecutiveFailures() + 1;
    QSettings &store = m_settings.store();
    store.setValue(consecutiveFailuresKey, count);
    qCCritical(lcBackup).noquote()
        << QString(u"auto backup failed (consecutive: " + QString::number(count) + u"): "
                   + failure.textualForm());
}

// Deletes the oldest automatic backups beyond the number to keep, judged by name and not by file
// time. Names without both the prefix and the suffix are left alone.
void BackupService::trimAutoBackups(const QString &folder, qint64 keep)
{
    // Zero and negative numbers fall back to 7, so a bad setting cannot delete the backup that was
    // just made.
    const qint64 kept = keep > 0 ? keep : 7;
    QDir dir(folder);
    if (!dir.isReadable())
        return;
    QStringList names;
    const QStringList all
        = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : all) {
        if (!name.startsWith(autoBackupPrefix) || !name.endsWith(backupSuffix))
            continue;
        // Only files take part; a folder of such a name is never removed with its tree.
        struct stat info = {};
        // lstat() looks at the entry itself: a symbolic link takes a place in the count, and
        // deleting it removes the link and not the file it points to. An entry that cannot be
        // examined is passed over.
        if (::lstat(QFile::encodeName(dir.filePath(name)).constData(), &info) != 0
            || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
            continue;
        }
        names.append(name);
    }
    // Descending text order puts the latest timestamp first, since the names differ just in their
    // fixed-width dates. With nine names and seven to keep, the loop below removes indexes 7 and
    // 8.
    std::stable_sort(names.begin(), names.end(), std::greater<>());
    for (qsizetype i = kept; i < names.size(); ++i)
        ::unlink(QFile::encodeName(dir.filePath(names.at(i))).constData());
}

// --- Restoring a backup.

namespace {

// A settings document larger than this is not read.
constexpr qint64 maxSettingsBytes = 1024 * 1024;

// Gives folder names that do not collide, for the unpack folder and for the renamed previous data.
QString newUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Flushes the whole file system that holds the folder with one call, instead of walking the tree
// and syncing file by file. It is best effort: a folder that cannot be opened is skipped and no
// error is reported.
void syncFileSystemOf(const QString &folder)
{
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::syncfs(fd);
    ::close(fd);
}

// A missing folder and an empty one both count as holding nothing. Hidden and special entries do
// count, so data of an odd kind is not mistaken for an empty folder.
bool holdsEntries(const QString &folder)
{
    const QDir dir(folder);
    return dir.exists()
        && !dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .isEmpty();
}

} // namespace

void BackupService::setRestoreLimits(BackupArchiveReader::Limits limits)
{
    m_restoreLimits = std::move(limits);
}

void BackupService::setRestoreStepHook(RestoreStepHook hook)
{
    m_restoreStepHook = std::move(hook);
}

void BackupService::setRestoreFileOps(RestoreSwap::FileOps ops)
{
    m_restoreFileOps = std::move(ops);
}

// Each call gets its own watcher, a child of the service, so jobs can be queued without waiting
// for the one before. The result is copied out before the watcher is marked for deletion, and
// `then` may call this method again to chain the next step.
void BackupService::runOnWorker(std::function<RestoreResult()> work,
                                std::function<void(const RestoreResult &)> then)
{
    auto *watcher = new QFutureWatcher<RestoreResult>(this);
    connect(watcher, &QFutureWatcher<RestoreResult>::finished, this,
            [watcher, then = std::move(then)] {
                const RestoreResult result = watcher->result();
                watcher->deleteLater();
                then(result);
            });
    watcher->setFuture(QtConcurrent::run(&m_pool, std::move(work)));
}

void BackupService::restoreFrom(const QString &archive, RestoreCompletion completion)
{
    Storage &storage = m_storage;
    if (!beginOperation(Operation::restore)) {
        if (completion)
            completion(Unexpected(BackupFailure(BackupError::busy())));
        return;
    }
    const QString baseDir = storage.baseDir();
    const QString bak = baseDir + u"/restore-bak";
    // The user's data from before an earlier restore that did not finish: never moved or
    // overwritten by the program.
    if (holdsEntries(bak)) {
        endOperation();
        if (completion)
            completion(Unexpected(BackupFailure(BackupError::leftoverRestoreBackup(bak))));
        return;
    }
    m_restoreCompletion = std::move(completion);
    m_cancel->store(false);
    const QString unpack = baseDir + u"/MopselRestore-" + newUuidText();
    // Filled by the worker and read on the GUI thread after that job has ended, so it needs no
    // lock. The inner value stays empty when the archive brings no usable settings, and nothing is
    // imported then.
    auto settingsJSON = std::make_shared<std::optional<QByteArray>>();
    // Made before the first job is queued, so a quit at any later moment finds the unpack folder
    // to remove. It starts in the preparing phase.
    m_restoreRun = std::make_shared<RestoreRun>();
    m_restoreRun->baseDir = baseDir;
    m_restoreRun->unpack = unpack;
    m_restoreRun->settingsJSON = settingsJSON;
    runOnWorker(
        [archive, baseDir, unpack, settingsJSON, limits = m_restoreLimits,
         liveFiles = storage.filesDir(), cancel = m_cancel,
         stepHook = m_restoreStepHook]() -> RestoreResult {
            // libzip would wait on a pipe for ever, or answer "Operation not supported".
            if (struct stat info = {}; ::stat(QFile::encodeName(archive).constData(), &info) == 0
                && !S_ISREG(info.st_mode)) {
                return Unexpected(BackupFailure(BackupError::archiveRefused(
                    BackupError::Refusal::notAFile, QFileInfo(archive).fileName())));
            }
            const QByteArray rawUnpack = QFile::encodeName(unpack);
            // mkdir() fails on a name that exists already, so the archive is unpacked into a
            // folder that is new and empty, and open to the owner alone.
            if (::mkdir(rawUnpack.constData(), 0700) != 0) {
                return Unexpected(
                    BackupFailure::fromSystem(QStringLiteral("cannot create the unpack folder")));
            }
            // Plans the archive's entries before one of them is unpacked. The plan is then taken
            // in two parts, the head with database and settings and the tail with the files, and
            // space and compression are checked before each part is written.
            auto plan = BackupArchiveReader::inspect(archive, baseDir, limits);
            if (!plan)
                return Unexpected(BackupFailure(plan.error()));
            // The database and the settings come first: the rows name the attachments worth
            // unpacking. A file no row names would lie in "files" for good and go into every
            // later backup.
            const auto inHead = [](const BackupArchiveReader::PlannedEntry &entry) {
                return entry.relativeName == u"mopsel.sqlite3"
                    || entry.relativeName == u"settings.json";
            };
            const BackupArchiveReader::Plan head = BackupArchiveReader::subset(*plan, inHead);
            const QString archiveName = QFileInfo(archive).fileName();
            if (auto refusal = BackupArchiveReader::checkSpace(head, baseDir, limits); refusal)
                return Unexpected(BackupFailure(*refusal));
            if (auto refusal = BackupArchiveReader::checkCompression(head, archiveName, limits);
                refusal) {
                return Unexpected(BackupFailure(*refusal));
            }
            if (auto unpacked = BackupArchiveReader::extract(archive, head, unpack, cancel.get());
                !unpacked) {
                return unpacked;
            }
            // File names alone, without their folders: the paths in the backup's rows may come
            // from another data folder, while the archive keeps attachments directly under
            // "files/".
            QSet<QString> named;
            try {
                StorageSnapshots::verifyDatabaseFile(unpack + u"/mopsel.sqlite3");
                for (const QString &path :
                     StorageSnapshots::attachmentPaths(unpack + u"/mopsel.sqlite3"))
                    named.insert(QFileInfo(path).fileName());
            } catch (const StorageError &error) {
                return Unexpected(
                    BackupFailure(BackupError::corruptBackupDatabase(error.message())));
            }
            const auto inTail = [&](const BackupArchiveReader::PlannedEntry &entry) {
                const QString &name = entry.relativeName;
                if (name == u"files" || name == u"link-previews"
                    || name.startsWith(u"link-previews/")) {
                    return true;
                }
                if (!name.startsWith(u"files/") || entry.isFolder)
                    return false;
                // Cuts off the six characters of "files/": "files/a.png" gives "a.png" and is
                // taken if a row names it. "files/sub/a.png" gives "sub/a.png" and is dropped for
                // its slash.
                const QString file = name.mid(6);
                return !file.contains(u'/') && named.contains(file);
            };
            // The space check covers head and tail together, since both will lie on the disk at
            // the same time. The extraction below uses the tail alone, because the head is already
            // unpacked.
            const BackupArchiveReader::Plan taken = BackupArchiveReader::subset(
                *plan, [&](const auto &entry) { return inHead(entry) || inTail(entry); });
            if (auto refusal = BackupArchiveReader::checkSpace(taken, baseDir, limits); refusal)
                return Unexpected(BackupFailure(*refusal));
            const BackupArchiveReader::Plan tail = BackupArchiveReader::subset(*plan, inTail);
            if (auto refusal = BackupArchiveReader::checkCompression(tail, archiveName, limits);
                refusal) {
                return Unexpected(BackupFailure(*refusal));
            }
            if (auto unpacked = BackupArchiveReader::extract(archive, tail, unpack, cancel.get());
                !unpacked) {
                return unpacked;
            }
            if (stepHook)
                stepHook(RestoreStep::unpacked);
            try {
                // Comes after the tail is unpacked, as it is given the folder of the unpacked
                // attachments along with the path of the live one. The live data is still
                // untouched, so a failure here costs nothing but the unpacked copy.
                StorageSnapshots::prepareRestoredDatabase(unpack + u"/mopsel.sqlite3",
                                                          unpack + u"/files", liveFiles);
                if (stepHook)
                    stepHook(RestoreStep::databaseChecked);
            } catch (const StorageError &error) {
                return Unexpected(
                    BackupFailure(BackupError::corruptBackupDatabase(error.message())));
            }
            const QFileInfo settings(unpack + u"/settings.json");
            // Settings are optional: when the file is absent, too large or cannot be opened, the
            // restore goes on without them. A file of exactly 1048576 bytes is still read.
            if (settings.isFile() && settings.size() <= maxSettingsBytes) {
                QFile file(settings.filePath());
                if (file.open(QIODevice::ReadOnly))
                    *settingsJSON = withoutAutomaticBackupPlace(file.readAll());
            } else if (settings.isFile()) {
                qCWarning(lcBackup) << "restore: settings.json is over 1 MiB and was not read";
            }
            // The previous data goes only once the restored data is on disk.
            syncFileSystemOf(unpack);
            return {};
        },
        [this, &storage, unpack, settingsJSON](const RestoreResult &prepared) {
            // A failure up to this point leaves the storage open and the live data in place, so
            // there is nothing to put back and just the unpack folder to clear.
            if (!prepared) {
                finishRestore(unpack, prepared);
                return;
            }
            swapRestore(storage, unpack, settingsJSON);
        });
}

void BackupService::swapRestore(Storage &storage, const QString &unpack,
                                std::shared_ptr<std::optional<QByteArray>> settingsJSON)
{
    const QString baseDir = storage.baseDir();
    // The connection must be closed before the worker moves the database files; an open one would
    // go on using the moved files. From here on, each path below tries to reopen the storage
    // before it ends the restore.
    storage.close();
    runOnWorker(
        [baseDir, unpack, ops = m_restoreFileOps, run = m_restoreRun,
         stepHook = m_restoreStepHook]() -> RestoreResult {
            auto swapped = RestoreSwap::swapIn(baseDir, unpack, ops);
            if (swapped) {
                syncFileSystemOf(baseDir);
                // Set after the flush, on the worker itself. If the program quits before the
                // callback below runs, this is how the destructor learns that the backup's data is
                // already in place.
                run->phase = RestoreRun::Phase::swappedIn;
                if (stepHook)
                    stepHook(RestoreStep::swapped);
            }
            return swapped;
        },
        [this, &storage, baseDir, unpack, settingsJSON](const RestoreResult &swapped) {
            // From here the GUI thread is in charge, and a quit must no longer finish the swap by
            // itself: a rollback may be under way, and the restored settings must not be imported
            // then.
            m_restoreRun->phase = RestoreRun::Phase::settled;
            if (!swapped) {
                try {
                    storage.reopen();
                } catch (const StorageError &) {
                    // The storage stays closed; the error of the swap is what the user reads.
                }
                finishRestore(unpack, swapped);
                return;
            }
            std::optional<BackupFailure> failure;
            try {
                storage.reopen();
            } catch (const StorageError &error) {
                failure = BackupFailure::fromStorage(error);
            }
            if (!failure) {
                // A database that opens but refuses the program's rows would lose every copy
                // from now on, also after a restart: it goes back like one that cannot open.
                try {
                    storage.checkTakesOwnWrites();
                } catch (const StorageError &error) {
                    failure = BackupFailure(BackupError::unwritableBackupDatabase(error.message()));
                    // Closed again because the rollback is about to move the database files once
                    // more.
                    storage.close();
                }
            }
            if (failure) {
                const BackupFailure reopenFailure = *failure;
                runOnWorker(
                    [baseDir, ops = m_restoreFileOps]() {
                        return RestoreSwap::rollBack(baseDir, ops);
                    },
                    [this, &storage, unpack, reopenFailure](const RestoreResult &rolledBack) {
                        try {
                            storage.reopen();
                        } catch (const StorageError &) {
                            // Reported through the first reopen's error.
                        }
                        // A rollback that worked reports why the restored database was turned
                        // down. One that failed reports its own error instead, as that tells the
                        // state the data is in now.
                        finishRestore(unpack,
                                      rolledBack ? RestoreResult(Unexpected(reopenFailure))
                                                 : rolledBack);
                    });
                return;
            }
            if (m_restoreStepHook)
                m_restoreStepHook(RestoreStep::reopened);
            // The previous data leaves under a name of its own at once, so that a quit during
            // its removal is never taken for an interrupted restore.
            const QString bak = baseDir + u"/restore-bak";
            const QString old = baseDir + u"/restore-bak-old-" + newUuidText();
            if (::rename(QFile::encodeName(bak).constData(), QFile::encodeName(old).constData())
                == 0) {
                // Removing a large tree can take long, so it is queued on the worker with an empty
                // follow-up, and the restore is reported without waiting for it.
                runOnWorker(
                    [old]() -> RestoreResult {
                        RestoreSwap::removeEntry(old);
                        return {};
                    },
                    [](const RestoreResult &) {});
            }
            // Imported last, when the database has reopened and accepted writes, so a restore that
            // was rolled back leaves this machine's settings as they were.
            if (*settingsJSON)
                m_settings.importJSON(**settingsJSON);
            finishRestore(unpack, {});
        });
}

// Called from the destructor after the pool has gone idle. The phase picks the action: swappedIn
// is completed here, preparing is logged as cancelled, and settled gets no more than the removal
// of the unpack folder. That removal runs directly on this thread, as the worker takes no more
// jobs.
void BackupService::finishRestoreAtQuit(RestoreRun &run)
{
    if (run.phase == RestoreRun::Phase::swappedIn) {
        // The backup's data is in place: finished as a running program would, short of
        // reopening, so the next launch finds a completed restore and not an interrupted one.
        // The previous data's removal is left to that launch, which clears such leftovers.
        const QString bak = run.baseDir + u"/restore-bak";
        const QString old = run.baseDir + u"/restore-bak-old-" + newUuidText();
        ::rename(QFile::encodeName(bak).constData(), QFile::encodeName(old).constData());
        if (*run.settingsJSON)
            m_settings.importJSON(**run.settingsJSON);
        Logging::notice(lcBackup, QStringLiteral("restore finished at quit"));
    } else if (run.phase == RestoreRun::Phase::preparing) {
        Logging::notice(lcBackup, QStringLiteral("restore cancelled at quit; data unchanged"));
    }
    RestoreSwap::removeEntry(run.unpack);
    m_restoreRun.reset();
}

void BackupService::finishRestore(const QString &unpack, const RestoreResult &result)
{
    // Dropped first, so that a quit from now on does not treat this restore as still under way.
    m_restoreRun.reset();
    // The outcome is shown on the page; the log line is what a report or a test can wait for.
    if (result)
        qCInfo(lcBackup) << "restore finished";
    else
        qCWarning(lcBackup).noquote() << u"restore failed: "_s + result.error().textualForm();
    // Queued for failures and successes alike. The operation ends before the folder is gone, but a
    // job started in the meantime waits behind this one on the single worker thread.
    runOnWorker(
        [unpack]() -> RestoreResult {
            RestoreSwap::removeEntry(unpack);
            return {};
        },
        [](const RestoreResult &) {});
    // As with an export, the completion is taken out before the signal of endOperation() can lead
    // to a new restore that fills the same member.
    RestoreCompletion completion = std::exchange(m_restoreCompletion, {});
    endOperation();
    if (completion)
        completion(result);
}

} // namespace mopsel
