// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QLatin1String>
#include <QLoggingCategory>
#include <QString>

// One category per area; every message of the program goes through one of these.
Q_DECLARE_LOGGING_CATEGORY(lcClipboard)
Q_DECLARE_LOGGING_CATEGORY(lcLink)
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcPaste)
Q_DECLARE_LOGGING_CATEGORY(lcEdit)
Q_DECLARE_LOGGING_CATEGORY(lcBackup)
Q_DECLARE_LOGGING_CATEGORY(lcHotkey)
Q_DECLARE_LOGGING_CATEGORY(lcApp)

namespace mopsel {

class DebugFileLog;

// The process-wide message handler: every qCDebug/qCInfo/qCWarning/qCCritical of the program
// (and Qt's own messages, filed under "app") passes through it. It writes the home folder as "~",
// sends the message to the journal (or standard error where no journal runs) and hands the same
// text to the debug file log.
//
// Levels: qCDebug is "debug", qCInfo is "info", Logging::notice() is "notice" (a qCInfo call
// marked as notice), qCWarning is "warning" (the journal's error priority, "WARN" in the debug
// file) and qCCritical is "error". Debug and info lines reach the journal only in debug mode.
namespace Logging {

enum class Level { Debug, Info, Notice, Warning, Error };

// "DEBUG", "INFO", "NOTICE", "WARN" or "ERROR": the names the debug file uses.
QLatin1String levelName(Level level);

// The syslog priority the journal gets for a level (warnings go out as errors).
int journalPriority(Level level);

// Rewrites the current user's home folder as "~" (also inside file:// links, plain and
// percent-encoded). Reads the home folder on every call.
QString sanitize(const QString &message);
QString sanitize(const QString &message, const QString &homePath);

// The category's short name: "mopsel.clipboard" gives "clipboard"; other names stay as they are.
QString categoryName(const char *qtCategoryName);
// Whether the category is one of the program's ("mopsel.…"). The handler files every other
// message (Qt's, a library's, the uncategorised "default") under "app", its category's name
// leading its text: "app" WARN "qt.qpa.xcb: …".
bool isOwnCategory(const char *qtCategoryName);

// Logs at the notice level: above info, so it reaches the journal outside debug mode too.
// Called with a category function: Logging::notice(lcApp, u"..."_s).
void notice(const QLoggingCategory &category, const QString &message);
void notice(const QLoggingCategory &(*category)(), const QString &message);

enum class Sink {
    Journal, // sd_journal_send with structured fields
    StandardError,
};

// The journal when its socket can be written to; standard error otherwise (no journald in
// containers and CI, where sd_journal_send drops messages and still reports success).
// MOPSEL_LOG=stderr forces standard error.
Sink chooseSink();

// Installs the handler with the debug file log it shares (none: no file log). A thread that is
// writing a message when uninstall() runs keeps the log alive until its line is written.
void install(std::shared_ptr<DebugFileLog> debugLog, Sink sink = chooseSink());
// The same with a log the caller owns, which must outlive every thread that may still log.
void install(DebugFileLog *debugLog, Sink sink = chooseSink());
void uninstall();

} // namespace Logging
} // namespace mopsel
