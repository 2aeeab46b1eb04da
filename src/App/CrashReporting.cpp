// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/CrashReporting.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Core/Support/Logging.h"
#include "Platform/System/CrashHandler.h"
#include "Services/Diagnostics/DiagnosticsService.h"

namespace mopsel {
namespace {

// Creates a private folder (0700) where it is missing; an existing one is left as it is.
QString privateFolder(const QString &path)
{
    if (!QFileInfo::exists(path) && QDir().mkpath(path))
        ::chmod(QFile::encodeName(path).constData(), 0700);
    return path;
}

} // namespace

CrashReporting::CrashReporting(const Options &options)
    : m_reportsFolder(
        privateFolder(DiagnosticsService::reportsFolder(privateFolder(options.dataFolder))))
    , m_marker(m_reportsFolder)
{
    // The run that left a marker is gone, since we hold the lock. It ended without a report:
    // killed, out of memory, a power loss, a session torn down. The user would be wrongly told
    // that the program crashed, so it is only noted here, never offered by the crash prompt.
    if (const std::optional<RunMarker::Leftover> leftover = m_marker.takeLeftover()) {
        const QString started = leftover->startedAt.isValid()
            ? leftover->startedAt.toString(Qt::ISODateWithMs)
            : QStringLiteral("unknown");
        qCWarning(lcApp).noquote() << QStringLiteral("the last run (pid %1, started %2) ended "
                                                     "without quitting and without a crash report")
                                          .arg(leftover->pid)
                                          .arg(started);
    }
    DiagnosticsService::removeOldReports(m_reportsFolder);
    if (options.installHandler)
        m_handlerInstalled = CrashHandler::install({ .reportsFolder = m_reportsFolder,
                                                     .markerPath = m_marker.path(),
                                                     .version = options.version });
    if (!m_marker.write(QCoreApplication::applicationPid(), QDateTime::currentDateTimeUtc(),
                        options.version))
        qCWarning(lcApp) << "the marker of the running program cannot be written";
}

CrashReporting::~CrashReporting()
{
    if (m_handlerInstalled)
        CrashHandler::uninstall();
}

void CrashReporting::end()
{
    m_marker.remove();
}

} // namespace mopsel
