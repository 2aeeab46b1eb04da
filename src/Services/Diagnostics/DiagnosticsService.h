// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "Core/Support/Logging.h"

class QSettings;

namespace mopsel {

class AppSettings;
class ClipboardStore;
class DebugFileLog;
class Storage;

// Crash detection: whether the program crashed since the last launch's check, and the listing
// of its own crash reports (written by CrashHandler into the crash-reports folder of the data
// folder). Functions only; the one piece of state is the key "lastCrashCheckDate" of the
// settings file, which is no setting of AppSettings and is never exported.
namespace DiagnosticsService {

inline constexpr QStringView lastCrashCheckKey = u"lastCrashCheckDate";
inline constexpr QStringView reportsFolderName = u"crash-reports";
// Reports kept at start; older ones are removed (the program writes them itself, so nothing
// else would ever remove them).
inline constexpr int reportsKept = 10;

// A report's date: its modification time; nothing when it cannot be read.
using DateReader = std::function<std::optional<QDateTime>(const QString &path)>;

// "<dataFolder>/crash-reports".
QString reportsFolder(const QString &dataFolder);

// The modification time of a file (not of what a link names); nothing on any error.
std::optional<QDateTime> mtime(const QString &path);

// The program's crash reports in `folder`, newest first, at most `limit`: regular files whose
// name begins with "Mopsel-" (case-sensitive) and whose extension is exactly "crash". A report
// whose date cannot be read comes after every dated one; equal dates keep the listing's order.
// Empty when the folder cannot be listed. Touches only the file system and keeps no state; any
// thread.
QStringList recentCrashReports(const QString &folder, int limit,
                               const DateReader &dateOf = &mtime);

// The newest report written after the previous call's check, once. Stores the current time
// under "lastCrashCheckDate" first, on every call; without an earlier check (a missing value, or
// one that is not ISO 8601 UTC text) it reports nothing. Logs "crash report detected: " and the
// report's file name as a warning when it reports one. GUI thread (it lists the folder).
std::optional<QString> detectNewCrash(QSettings &settings, const QString &folder,
                                      const QDateTime &now = QDateTime::currentDateTimeUtc());

// Stores `startedAt` as the last check when no check is stored yet (the very first start), and
// writes the file at once: a crash before this run's own check is then newer than the stored
// date, so the next start offers it. GUI thread, before the settings hand their writes to a
// thread of their own.
void noteFirstStart(QSettings &settings, const QDateTime &startedAt);

// Removes all but the `keep` newest reports. Any thread.
void removeOldReports(const QString &folder, int keep = reportsKept);

// --- The information report ------------------------------------------------------------------

// What the report says about the machine and the build, gathered before it is built.
struct ReportEnvironment
{
    // After "Linux: ": the system's name, its kernel release, the Qt platform and the session.
    QString system;
    // The build number; empty writes "dev".
    QString appBuild;
    // hardwareModel().
    QString hardware;
    // Whether pasting into other programs works (keystrokes can be posted).
    bool accessibility = false;
};

// "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64, xcb, x11 session": PRETTY_NAME of
// <root>/etc/os-release (else <root>/usr/lib/os-release; "unknown" without either), the
// kernel's release (never the node name), the platform and the session type ("unknown" when
// empty). Any thread.
QString systemDescription(const QString &systemRoot, const QString &platformName,
                          const QString &sessionType);

// <root>/sys/class/dmi/id/product_name trimmed, or "unknown" when it cannot be read or is
// empty (containers). Any thread.
QString hardwareModel(const QString &systemRoot = QStringLiteral("/"));

// A byte count in powers of 1000 with the unit's name ("0 bytes", "1.5 kB").
QString byteCountText(qint64 bytes);

// The size of the file (not of what a link names) as byteCountText(); 0 bytes when it cannot be
// read. Any thread.
QString fileSize(const QString &path);

// The total size of everything below `folder` and the number of entries: "12.3 MB (40 files)".
// Hidden entries and folders count; unreadable entries are passed over; a symbolic link is one
// entry of its own size and is never followed. "0 bytes (0 files)" when the folder cannot be
// listed. Any thread.
QString directorySize(const QString &folder);

// The text of "info.txt": counts, sizes and settings, never content, names or paths. GUI thread
// (it reads the models and the settings).
QString buildInfoReport(const Storage &storage, const ClipboardStore &store,
                        const AppSettings &settings, const QString &filesDirSize,
                        const ReportEnvironment &environment,
                        const QDateTime &now = QDateTime::currentDateTimeUtc());

// --- The program's own journal messages ------------------------------------------------------

struct SystemLogOptions
{
    QString program = QStringLiteral("/usr/bin/journalctl");
    // Added after the program's own arguments (tests read a journal folder of their own).
    QStringList extraArguments;
    // Seconds since 1970 from which on entries are wanted.
    qint64 since = 0;
    uint uid = 0;
    std::chrono::milliseconds timeLimit { 20'000 };
    qint64 outputCap = 32LL * 1024 * 1024;
    // Where this run writes its messages, explained when the journal holds none of them.
    Logging::Sink sink = Logging::Sink::StandardError;
    // Set from another thread to stop the tool at once.
    std::shared_ptr<const std::atomic<bool>> cancel;
};

// The tool's arguments: "--no-pager", "--no-hostname", "--output=short-iso",
// "--since=@<since>", "_UID=<uid>", "MOPSEL_SUBSYSTEM=com.kelvar.mopsel", then "--priority=info"
// unless in debug mode, then the extra arguments.
QStringList systemLogArguments(bool debugMode, const SystemLogOptions &options);

// The program's journal messages of the user since `since`, one line each. Runs the tool
// without a shell, discards its standard error (it can name the journal files, whose names
// hold the machine id), stops it after the time limit and stops reading at the output cap, each
// with a closing note. "(journalctl failed: <error>)" when it cannot be started, "(log decode
// failed)" when the output is not UTF-8. Blocking; a worker thread.
QString collectSystemLog(bool debugMode, const SystemLogOptions &options);

// --- The archive -----------------------------------------------------------------------------

// "yyyyMMdd-HHmm" of the local time, in the C locale.
QString timestamp(const QDateTime &time);
// "Mopsel-diagnostics-<timestamp>.zip".
QString archiveFileName(const QString &timestamp);

// A crash report as it goes into the archive: the home folder written as "~".
QString redactCrashReport(const QString &text);

// Reports larger than this stay out of the archive.
inline constexpr qint64 crashReportSizeLimit = 1024 * 1024;
inline constexpr int archivedCrashReports = 5;

// Everything the worker half of an export needs; no model object.
struct ArchiveJob
{
    QString report;
    bool debugMode = false;
    // Flushed, then its ".log" files are copied; none: no "debug-logs".
    std::shared_ptr<DebugFileLog> debugLog;
    QString crashReportsFolder;
    // Where the archive goes; created 0700 when missing.
    QString desktopFolder;
    // Where the staging folder is made; empty: the private temporary folder.
    QString stagingParent;
    QString timestamp;
    SystemLogOptions log;
};

// Writes the archive: the staging folder "mopsel-diagnostics-<UUID>" with "info.txt",
// "log-24h.txt", "debug-logs" and the newest crash reports, zipped to the Desktop under
// archiveFileName() and replacing an earlier archive of that name only once complete. The staging
// folder is removed whatever happens. The archive's path, or nothing after a logged failure or a
// cancel. Blocking; a worker thread.
std::optional<QString> writeArchive(const ArchiveJob &job);

} // namespace DiagnosticsService
} // namespace mopsel
