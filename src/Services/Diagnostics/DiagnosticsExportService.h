// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

namespace mopsel {

class AppSettings;
class ClipboardStore;
class DebugFileLog;
class Storage;

// The diagnostics export: one ZIP archive on the Desktop with the information report, the
// program's journal lines of the last day, the debug logs and the newest crash reports. The
// folder size and the environment facts are read on the service's worker, the report is built
// on the GUI thread from the models and the settings, and the archive is written on the worker
// again. One export at a time.
//
// One instance, owned by AppDelegate, on the GUI thread. Destroying it stops a running export
// (the journal tool is killed, libzip stops at its next chunk) and waits for its worker, which
// removes its staging and work folders.
class DiagnosticsExportService final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiagnosticsExportService)

public:
    struct Options
    {
        // The folder of the program's own crash reports.
        QString crashReportsFolder;
        // The debug file log, flushed and copied; none: no debug logs.
        std::shared_ptr<DebugFileLog> debugLog;
        // The build number of this build; empty: "dev".
        QString buildNumber;
        // Whether keystrokes can be posted into other programs.
        std::function<bool()> canPostKeystrokes;
        // Where the archive goes; empty: the desktop folder of the XDG user folders.
        QString desktopFolder;
        // Where "/etc/os-release" and "/sys" are read (tests give a folder of their own).
        QString systemRoot = QStringLiteral("/");
        // Where the staging folder is made; empty: the private temporary folder.
        QString stagingParent;
        QString journalctl = QStringLiteral("/usr/bin/journalctl");
        QStringList extraJournalArguments;
        std::chrono::milliseconds journalTimeLimit { 20'000 };
        // The local time an export starts at; empty: the system's clock.
        std::function<QDateTime()> clock;
    };

    // The archive's path, or none after a failure (already logged).
    using Completion = std::function<void(const std::optional<QString> &archivePath)>;

    DiagnosticsExportService(const AppSettings &settings, Options options,
                             QObject *parent = nullptr);
    ~DiagnosticsExportService() override;

    // Starts one export and returns at once; `completion` runs on the GUI thread when it ends
    // (at once when one is already running). The storage and the store must outlive the
    // service.
    void exportDiagnostics(const Storage &storage, const ClipboardStore &store,
                           Completion completion);

    // Stops a running export; it ends with nothing. Any thread.
    void cancel();

private:
    struct Facts;

    void onFactsGathered();
    void onArchiveWritten();
    void finish(const std::optional<QString> &archivePath);

    const AppSettings &m_settings;
    const Options m_options;
    bool m_running = false;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    const Storage *m_storage = nullptr;
    const ClipboardStore *m_store = nullptr;
    Completion m_completion;
    QString m_timestamp;
    qint64 m_since = 0;
    QThreadPool m_pool;
    std::unique_ptr<QFutureWatcher<Facts>> m_factsWatcher;
    std::unique_ptr<QFutureWatcher<std::optional<QString>>> m_archiveWatcher;
};

} // namespace mopsel
