// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Backup/BackupService.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Storage/StorageError.h"
#include "Core/Support/Logging.h"
#include "Core/Support/PrivateFolder.h"
#include "Services/Backup/BackupExportJob.h"
#include "Services/Backup/ZipArchiveWriter.h"

namespace mopsel {

namespace {

const QString lastAutoBackupAtKey = QStringLiteral("lastAutoBackupAt");
const QString consecutiveFailuresKey = QStringLiteral("autoBackupConsecutiveFailures");
constexpr QStringView autoBackupPrefix = u"Mopsel-auto-";
constexpr QStringView backupSuffix = u".mopselbackup";

double secondsSince1970(const QDateTime &time)
{
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

struct BackupService::WorkOutcome
{
    qint64 size = 0;
    std::optional<BackupFailure> failure;
};

BackupService::BackupService(AppSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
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
    m_pool.waitForDone();
    if (m_restoreRun)
        finishRestoreAtQuit(*m_restoreRun);
}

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
    return QLocale::c().toString(time.toLocalTime(), QStringLiteral("yyyyMMdd-HHmm"));
}

QString BackupService::defaultFilename(const QDateTime &time)
{
    return QStringLiteral("Mopsel-") + timestampText(time) + backupSuffix;
}

QString BackupService::autoBackupFilename(const QDateTime &time)
{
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
    m_hooks = std::make_shared<const ExportHooks>(std::move(hooks));
}

QDateTime BackupService::now() const
{
    return m_wallClock();
}

bool BackupService::beginOperation(Operation operation)
{
    if (m_operationInFlight)
        return false;
    m_operationInFlight = true;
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

void BackupService::exportTo(const QString &destination, Storage &storage,
                             ExportCompletion completion)
{
    if (!beginOperation(Operation::exportArchive)) {
        if (completion)
            completion(Unexpected(BackupFailure(BackupError::busy())));
        return;
    }
    try {
        storage.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    } catch (const StorageError &error) {
        endOperation();
        if (completion)
            completion(Unexpected(BackupFailure::fromStorage(error)));
        return;
    }

    BackupExportJob job;
    job.baseDir = storage.baseDir();
    job.databasePath = storage.databasePath();
    job.filesDir = storage.filesDir();
    job.trashDir = storage.trashDir();
    job.settingsJSON = m_settingsExport ? m_settingsExport() : m_settings.exportJSON();
    job.destination = destination;
    m_cancel->store(false);
    job.cancel = m_cancel;
    job.afterSnapshot = m_hooks->afterSnapshot;
    job.onProgress = m_hooks->onProgress;

    m_exportCompletion = std::move(completion);
    m_watcher = std::make_unique<QFutureWatcher<WorkOutcome>>();
    connect(m_watcher.get(), &QFutureWatcher<WorkOutcome>::finished, this,
            &BackupService::onExportFinished);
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
    m_watcher.release()->deleteLater();
    ExportCompletion completion = std::exchange(m_exportCompletion, {});
    endOperation();
    if (!completion)
        return;
    if (outcome.failure)
        completion(Unexpected(*outcome.failure));
    else
        completion(outcome.size);
}

QString BackupService::autoBackupFolder(const Storage &storage) const
{
    const QString chosen = m_settings.autoBackupFolder();
    if (chosen.isEmpty())
        return storage.baseDir() + u"/backups";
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
    return ok ? value : 0.0;
}

qint64 BackupService::autoBackupConsecutiveFailures() const
{
    bool ok = false;
    const qint64 value = m_settings.store().value(consecutiveFailuresKey).toLongLong(&ok);
    return ok ? value : 0;
}

void BackupService::autoBackupIfDue(Storage &storage, std::function<void()> completion)
{
    const auto done = [&completion] {
        if (completion)
            completion();
    };
    // Work folders of automatic backups cut short by a crash or a kill, which nothing else
    // ever removes: at the first check after launch and at every one after it.
    if (!m_operationInFlight)
        ZipArchiveWriter::removeStaleWorkFolders(autoBackupFolder(storage),
                                                 autoBackupPrefix.toString());
    if (!m_settings.autoBackupEnabled())
        return done();
    const double last = lastAutoBackupAt();
    const QDateTime started = now();
    const double nowSeconds = secondsSince1970(started);
    // A time in the future means the clock was wrong when it was written; waiting for it to
    // pass would stop the backups without a word for as long.
    const bool lastInFuture = last > nowSeconds;
    if (!lastInFuture && nowSeconds - last <= autoBackupInterval)
        return done();
    if (m_operationInFlight) {
        qCInfo(lcBackup) << "auto backup skipped: another backup operation in flight";
        return done();
    }
    if (lastInFuture)
        qCInfo(lcBackup) << "auto backup: last backup time lies in the future, backing up now";

    const QString folder = autoBackupFolder(storage);
    const QString fileName = autoBackupFilename(started);
    if (!PrivateFolder::makePath(folder)) {
        recordAutoBackupFailure(
            BackupFailure::fromSystem(QStringLiteral("cannot create the backup folder: ")
                                      + QString::fromLocal8Bit(std::strerror(errno))));
        return done();
    }
    exportTo(
        folder + u'/' + fileName, storage,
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
    store.setValue(lastAutoBackupAtKey, secondsSince1970(now()));
    store.setValue(consecutiveFailuresKey, 0);
    ZipArchiveWriter::removeStaleWorkFolders(folder, autoBackupPrefix.toString());
    trimAutoBackups(folder, m_settings.autoBackupKeep());
    qCInfo(lcBackup).noquote() << QString(u"auto backup done: " + fileName);
}

void BackupService::recordAutoBackupFailure(const BackupFailure &failure)
{
    const qint64 count = autoBackupConsecutiveFailures() + 1;
    QSettings &store = m_settings.store();
    store.setValue(consecutiveFailuresKey, count);
    qCCritical(lcBackup).noquote()
        << QString(u"auto backup failed (consecutive: " + QString::number(count) + u"): "
                   + failure.textualForm());
}

void BackupService::trimAutoBackups(const QString &folder, qint64 keep)
{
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
        if (::lstat(QFile::encodeName(dir.filePath(name)).constData(), &info) != 0
            || !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
            continue;
        }
        names.append(name);
    }
    std::stable_sort(names.begin(), names.end(), std::greater<>());
    for (qsizetype i = kept; i < names.size(); ++i)
        ::unlink(QFile::encodeName(dir.filePath(names.at(i))).constData());
}

} // namespace mopsel
