// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

class QSettings;

namespace mopsel {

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

// Removes all but the `keep` newest reports. Any thread.
void removeOldReports(const QString &folder, int keep = reportsKept);

} // namespace DiagnosticsService
} // namespace mopsel
