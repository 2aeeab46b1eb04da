// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppRelaunch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "Core/Localization/L10n.h"
#include "Core/Store/PrivateTemp.h"
#include "Core/Support/Logging.h"
#include "UI/Shared/Alert.h"

using namespace Qt::StringLiterals;

namespace mopsel {

namespace {

// The helper, run as: sh -c SCRIPT mopsel-relaunch PID LOG EXECUTABLE [ARGUMENTS...]. Every value
// arrives as a positional parameter and is only ever expanded inside double quotes.
//
// A process counts as alive while it exists and is not a zombie: an exited program whose parent
// has not collected it yet has gone for our purpose. The check after each start looks at the
// started process itself and at what it runs (the same file as the executable), never at
// command lines, so the helper cannot mistake itself for the program.
constexpr QStringView script = uR"sh(umask 077
pid=$1
log=$2
shift 2
exe=$1
note() { printf '[%s] %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$1" >> "$log"; }
alive() { kill -0 "$1" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
note "relaunch: waiting for pid $pid"
while alive "$pid"; do sleep 0.1; done
for attempt in 1 2 3 4 5; do
  "$@" &
  child=$!
  sleep 0.6
  if alive "$child" && [ "/proc/$child/exe" -ef "$exe" ]; then
    note "relaunch: up after attempt $attempt"
    exit 0
  fi
  note "relaunch: attempt $attempt did not launch, retrying"
done
note "relaunch: FAILED after 5 attempts path=$exe")sh";

} // namespace

AppRelaunch::AppRelaunch(Options options)
    : m_options(std::move(options))
{
}

bool AppRelaunch::confirmLanguageChange()
{
    Alert alert(AlertStyle::informational);
    alert.setMessageText(L10n::text({ .en = u"Relaunch Mopsel to apply the new language",
                                      .zh = u"重新啟動 Mopsel 套用新語言" }));
    alert.setInformativeText(L10n::text(
        { .en = u"The interface has switched, but the system tray and any open windows need a "
                u"relaunch to fully apply. Relaunch now?",
          .zh = u"介面已經換成新語言，但系統匣與已開啟的視窗要重新啟動才會完整套用。"
                u"現在重新啟動嗎？" }));
    alert.addButton(L10n::text({ .en = u"Relaunch Now", .zh = u"立即重新啟動" }));
    alert.addButton(L10n::text({ .en = u"Later", .zh = u"稍後" }), { .answersEscape = true });
    return alert.runModalCentered(true) == AlertResponse::firstButton;
}

QString AppRelaunch::relaunchLogPath()
{
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!dataHome.isEmpty()) {
        const QString folder = dataHome + u"/Mopsel/debug-logs"_s;
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return folder + u"/relaunch.log"_s;
    }
    if (const std::optional<QString> temp = PrivateTemp::rootPath())
        return *temp + u"/mopsel-relaunch.log"_s;
    return u"/dev/null"_s;
}

QString AppRelaunch::helperScript()
{
    return script.toString();
}

QStringList AppRelaunch::helperArguments(qint64 pid, const QString &logPath,
                                         const QString &executable, const QStringList &arguments)
{
    return QStringList { u"mopsel-relaunch"_s, QString::number(pid), logPath, executable }
    + arguments;
}

bool AppRelaunch::relaunch()
{
    const QString executable = m_options.executable.isEmpty()
        ? QCoreApplication::applicationFilePath()
        : m_options.executable;
    const QStringList arguments
        = m_options.arguments.value_or(QCoreApplication::arguments().mid(1));
    const qint64 pid = m_options.pid != 0 ? m_options.pid : QCoreApplication::applicationPid();
    const QString logPath = m_options.logPath.isEmpty() ? relaunchLogPath() : m_options.logPath;

    QProcess helper;
    helper.setProgram(m_options.shell);
    helper.setArguments(QStringList { u"-c"_s, helperScript() }
                        + helperArguments(pid, logPath, executable, arguments));
    qint64 helperPid = 0;
    if (!helper.startDetached(&helperPid)) {
        qCCritical(lcUi).noquote() << "relaunch failed to spawn helper:" << helper.errorString();
        return false;
    }
    qCInfo(lcUi).noquote() << u"relaunch: helper spawned (pid %1), app pid %2, executable %3"_s.arg(
        QString::number(helperPid), QString::number(pid), executable);
    m_startedAt = Clock::now();
    if (m_options.requestQuit)
        m_options.requestQuit();
    return true;
}

} // namespace mopsel
