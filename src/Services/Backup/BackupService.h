// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "Core/Support/Result.h"
#include "Services/Backup/BackupArchiveReader.h"
#include "Services/Backup/BackupError.h"
#include "Services/Backup/RestoreSwap.h"

namespace mopsel {

class AppSettings;
class Storage;

// Full backups: the export of the database, the attachments, the link-preview cache and the
// settings into one ".mopselbackup" ZIP archive, and the daily automatic backup with its rotation
// and failure count. One operation runs at a time, marked by operationInFlight.
//
// One instance, owned by AppDelegate and bound to the program's storage, on the GUI thread. The
// checkpoint and the settings export run on the GUI thread; the snapshot of the database, the
// staging and the archive are written on the service's own worker, and results come back to the GUI
// thread. Destroying the service cancels a running export and waits for its worker; a restore is
// cancelled while it unpacks or checks, and a swap under way is waited for and then finished (see
// the destructor).
class BackupService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupService)
    Q_PROPERTY(bool operationInFlight READ operationInFlight NOTIFY operationInFlightChanged)

public:
    // The archive's size in bytes.
    using ExportResult = Result<qint64, BackupFailure>;
    using ExportCompletion = std::function<void(const ExportResult &)>;
    using RestoreResult = Result<void, BackupFailure>;
    using RestoreCompletion = std::function<void(const RestoreResult &)>;
    using WallClock = std::function<QDateTime()>;
    using SettingsExport = std::function<std::optional<QByteArray>()>;

    // A backup is due when the last one finished more than this many seconds ago.
    static constexpr double autoBackupInterval = 84600.0;

    // Points on the worker's road where tests step in (worker thread).
    struct ExportHooks
    {
        // After the database snapshot, before the attachments are staged.
        std::function<void()> afterSnapshot;
        // While the archive is written, with the fraction done.
        std::function<void(double)> onProgress;
    };

    // The points a restore passes, for measuring its steps: `unpacked` and `databaseChecked` on
    // the worker, `swapped` on the worker once the data is in place, `reopened` on the GUI thread
    // after the restored database opened.
    enum class RestoreStep {
        unpacked,
        databaseChecked,
        swapped,
        reopened,
    };
    using RestoreStepHook = std::function<void(RestoreStep)>;

    // `storage` must outlive the service; a restore closes and reopens it in place.
    BackupService(AppSettings &settings, Storage &storage, QObject *parent = nullptr);
    ~BackupService() override;

    // "mopsel.sqlite3", "mopsel.sqlite3-wal", "mopsel.sqlite3-shm".
    static const QStringList &dbFileNames();
    // "files", "link-previews".
    static const QStringList &backedUpSubdirs();
    // "Mopsel-<timestamp>.mopselbackup" and "Mopsel-auto-<timestamp>.mopselbackup".
    static QString defaultFilename(const QDateTime &time);
    static QString autoBackupFilename(const QDateTime &time);
    // defaultFilename() for the current time.
    QString defaultFilename() const;

    bool operationInFlight() const { return m_operationInFlight; }
    // The operation in flight is a restore (the database may be closed until it ends).
    bool isRestoring() const { return m_isRestoring; }
    // Asks a running export to stop at its next file or chunk; it then fails as cancelled.
    // Any thread.
    void cancel();

    // Writes a complete archive to `destination`, replacing a file there only with a complete
    // one. Returns at once; `completion` runs on the GUI thread when the export ends (at once,
    // before this returns, when another operation runs or the checkpoint fails).
    void exportTo(const QString &destination, ExportCompletion completion);

    // Replaces the live data with a backup archive's: the archive is checked whole, unpacked into
    // a private folder inside the data folder and its database made safe before the live data is
    // touched; then the connection is closed, the previous entries move into "restore-bak", the
    // backup's move in and the database is reopened; any failure puts the previous data back as
    // far as it can. After success "restore-bak" is renamed and removed in the background and
    // the backup's settings are imported. `completion` runs on the GUI thread; the caller pauses
    // capture before and reloads the store after, whatever happened.
    void restoreFrom(const QString &archive, RestoreCompletion completion);

    // Makes the automatic backup when the setting is on and one is due, records the outcome in
    // "lastAutoBackupAt" and "autoBackupConsecutiveFailures", rotates the folder and logs.
    // `completion` runs on the GUI thread when the check is over, whatever happened.
    void autoBackupIfDue(std::function<void()> completion = {});

    // The folder of the automatic backups: the setting with "~" expanded, else
    // "<data folder>/backups".
    QString autoBackupFolder() const;

    // "lastAutoBackupAt" (0 when absent) and "autoBackupConsecutiveFailures" (0 when absent).
    double lastAutoBackupAt() const;
    qint64 autoBackupConsecutiveFailures() const;

    void setWallClock(WallClock clock);
    // Replaces the settings' own export (tests).
    void setSettingsExport(SettingsExport settingsExport);
    void setExportHooks(ExportHooks hooks);
    // Set before a restore starts; called from the threads named at RestoreStep.
    void setRestoreStepHook(RestoreStepHook hook);
    void setRestoreLimits(BackupArchiveReader::Limits limits);
    void setRestoreFileOps(RestoreSwap::FileOps ops);

Q_SIGNALS:
    void operationInFlightChanged(bool inFlight);

private:
    // "yyyyMMdd-HHmm" in local time.
    static QString timestampText(const QDateTime &time);

    struct WorkOutcome;
    enum class Operation { exportArchive, restore };

    bool beginOperation(Operation operation);
    void endOperation();
    void onExportFinished();
    void finishAutoBackup(const QString &folder, const QString &fileName,
                          const ExportResult &result);
    void recordAutoBackupFailure(const BackupFailure &failure);
    void trimAutoBackups(const QString &folder, qint64 keep);
    QDateTime now() const;
    // Runs `work` on the worker and `then` with its result on the GUI thread, unless the service
    // is destroyed first.
    void runOnWorker(std::function<RestoreResult()> work,
                     std::function<void(const RestoreResult &)> then);
    void swapRestore(Storage &storage, const QString &unpack,
                     std::shared_ptr<std::optional<QByteArray>> settingsJSON);
    void finishRestore(const QString &unpack, const RestoreResult &result);
    // The restore under way, as a quit finds it.
    struct RestoreRun
    {
        enum class Phase {
            preparing,
            // The worker put the backup's data in place; the GUI thread has not yet taken it up.
            swappedIn,
            // The GUI thread took over after the swap (reopen, settings, clean-up).
            settled,
        };
        QString baseDir;
        QString unpack;
        std::shared_ptr<std::optional<QByteArray>> settingsJSON;
        std::atomic<Phase> phase { Phase::preparing };
    };
    void finishRestoreAtQuit(RestoreRun &run);

    AppSettings &m_settings;
    Storage &m_storage;
    WallClock m_wallClock;
    SettingsExport m_settingsExport;
    std::shared_ptr<const ExportHooks> m_hooks;
    bool m_operationInFlight = false;
    bool m_isRestoring = false;
    // Shared with the running job; made once, so cancel() may read it from any thread.
    const std::shared_ptr<std::atomic<bool>> m_cancel;
    ExportCompletion m_exportCompletion;
    RestoreCompletion m_restoreCompletion;
    BackupArchiveReader::Limits m_restoreLimits;
    RestoreSwap::FileOps m_restoreFileOps;
    std::shared_ptr<RestoreRun> m_restoreRun;
    RestoreStepHook m_restoreStepHook;
    QThreadPool m_pool;
    std::unique_ptr<QFutureWatcher<WorkOutcome>> m_watcher;
};

} // namespace mopsel
