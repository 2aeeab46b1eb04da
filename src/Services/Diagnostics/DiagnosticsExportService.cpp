// SPDX-License-Identifier: GPL-3.0-or-later
#include "Services/Diagnostics/DiagnosticsExportService.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Support/Logging.h"
#include "Services/Diagnostics/DiagnosticsService.h"

namespace mopsel {

// Runs one diagnostics export at a time, in two stages on a single worker thread.
// exportDiagnostics fixes the time span and has the slow facts gathered; onFactsGathered, back on
// the object's thread, builds the report and starts the archive; onArchiveWritten passes the
// result to finish, which calls the completion. Between the stages the storage and the store are
// held as plain pointers, so both must outlive the export.
struct DiagnosticsExportService::Facts
{
    QString filesDirSize;
    QString system;
    QString hardware;
};

DiagnosticsExportService::DiagnosticsExportService(const AppSettings &settings, Options options,
                                                   QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_options(std::move(options))
    , m_cancel(std::make_shared<std::atomic<bool>>(false))
{
    m_pool.setMaxThreadCount(1);
}

DiagnosticsExportService::~DiagnosticsExportService()
{
    // Quitting does not wait for the archive: the worker stops at its next step and cleans up.
    cancel();
    // The watchers go with the object, so an export cut short here does not call its completion.
    m_pool.waitForDone();
}

void DiagnosticsExportService::cancel()
{
    // The facts stage does not look at the flag. A cancel during it still counts, because the
    // archive job receives the same flag afterwards.
    m_cancel->store(true);
}

void DiagnosticsExportService::exportDiagnostics(const Storage &storage,
                                                 const ClipboardStore &store,
                                                 Completion completion)
{
    // The second caller is answered at once with nothing, and the running export keeps its own
    // completion.
    if (m_running) {
        qCInfo(lcUi) << "diagnostics export already running";
        if (completion)
            completion(std::nullopt);
        return;
    }
    m_running = true;
    m_storage = &storage;
    m_store = &store;
    m_completion = std::move(completion);
    const QDateTime now
        = m_options.clock ? m_options.clock() : QDateTime::currentDateTime();
    m_timestamp = DiagnosticsService::timestamp(now);
    // The log starts 86,400 seconds, one day, before the export.
    m_since = now.toSecsSinceEpoch() - 24 * 3600;
    // A new flag for each export, so an earlier cancel does not stop this one. It is shared
    // because the worker's job holds it too.
    m_cancel = std::make_shared<std::atomic<bool>>(false);

    // Read here and copied into the task, so the worker touches neither the storage nor the
    // application object.
    const QString filesDir = storage.filesDir();
    const QString root = m_options.systemRoot;
    const QString platform = QGuiApplication::platformName();
    const QString session = qEnvironmentVariable("XDG_SESSION_TYPE");
    m_factsWatcher = std::make_unique<QFutureWatcher<Facts>>();
    // Connected before the future is set; otherwise a task that ends quickly could finish
    // unnoticed.
    connect(m_factsWatcher.get(), &QFutureWatcher<Facts>::finished, this,
            &DiagnosticsExportService::onFactsGathered);
    m_factsWatcher->setFuture(QtConcurrent::run(&m_pool, [filesDir, root, platform, session] {
        return Facts { DiagnosticsService::directorySize(filesDir),
                       DiagnosticsService::systemDescription(root, platform, session),
                       DiagnosticsService::hardwareModel(root) };
    }));
}

void DiagnosticsExportService::onFactsGathered()
{
    const Facts facts = m_factsWatcher->result();
    // Without a canPostKeystrokes function the report says false.
    const DiagnosticsService::ReportEnvironment environment {
        .system = facts.system,
        .appBuild = m_options.buildNumber,
        .hardware = facts.hardware,
        .accessibility = m_options.canPostKeystrokes && m_options.canPostKeystrokes(),
    };

    DiagnosticsService::ArchiveJob job;
    // Built on this thread, since it reads the storage, the store and the settings; the worker
    // gets the finished report.
    job.report = DiagnosticsService::buildInfoReport(*m_storage, *m_store, m_settings,
                                                     facts.filesDirSize, environment);
    job.debugMode = m_settings.debugMode();
    job.debugLog = m_options.debugLog;
    job.crashReportsFolder = m_options.crashReportsFolder;
    job.desktopFolder = m_options.desktopFolder.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)
        : m_options.desktopFolder;
    job.stagingParent = m_options.stagingParent;
    job.timestamp = m_timestamp;
    job.log.program = m_options.journalctl;
    job.log.extraArguments = m_options.extraJournalArguments;
    job.log.since = m_since;
    job.log.uid = ::getuid();
    job.log.timeLimit = m_options.journalTimeLimit;
    job.log.sink = Logging::chooseSink();
    job.log.cancel = m_cancel;

    // A watcher of its own: this function runs inside the first one's finished signal, so that one
    // must not be destroyed here.
    m_archiveWatcher = std::make_unique<QFutureWatcher<std::optional<QString>>>();
    connect(m_archiveWatcher.get(), &QFutureWatcher<std::optional<QString>>::finished, this,
            &DiagnosticsExportService::onArchiveWritten);
    // The job moves into the task, which then depends on no member of this object.
    m_archiveWatcher->setFuture(QtConcurrent::run(
        &m_pool, [job = std::move(job)] { return DiagnosticsService::writeArchive(job); }));
}

void DiagnosticsExportService::onArchiveWritten()
{
    finish(m_archiveWatcher->result());
}

void DiagnosticsExportService::finish(const std::optional<QString> &archivePath)
{
    // All state is reset before the completion runs, so the callback can start the next export at
    // once. Reset afterwards, m_running would turn that call away.
    m_running = false;
    m_storage = nullptr;
    m_store = nullptr;
    // Taken out of the member first, so a completion set by a new export is not lost.
    const Completion completion = std::exchange(m_completion, {});
    if (completion)
        completion(archivePath);
}

} // namespace mopsel
