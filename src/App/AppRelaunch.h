// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

namespace mopsel {

// Restarts the program after a change of the interface language, when the user agrees: a small
// helper process waits for this process to end, then starts the program's own executable again
// with its arguments, retrying up to five times, and logs its progress to "relaunch.log" in the
// data folder's "debug-logs". Nothing about the program (path, arguments, log path) is ever part
// of shell text: the helper is "/bin/sh" with a fixed script, and the values reach it as separate
// arguments. Its success check looks at the very process it started, so it cannot be fooled by
// itself or by another process whose command line mentions the program.
//
// One instance, owned by the composition root and handed to the settings window and the quit
// rules. GUI thread only.
class AppRelaunch final
{
public:
    using Clock = std::chrono::steady_clock;

    struct Options
    {
        // Default: QCoreApplication::applicationFilePath().
        QString executable {};
        // Default: QCoreApplication::arguments() without the program name.
        std::optional<QStringList> arguments {};
        // Default: QCoreApplication::applicationPid().
        qint64 pid = 0;
        // Default: relaunchLogPath().
        QString logPath {};
        QString shell = QStringLiteral("/bin/sh");
        // The program's own quit request (it runs the quit rules, which let this quit through).
        std::function<void()> requestQuit {};
    };

    explicit AppRelaunch(Options options);
    AppRelaunch(const AppRelaunch &) = delete;
    AppRelaunch &operator=(const AppRelaunch &) = delete;

    // The question after a language change; true for "Relaunch Now" (Return), false for "Later"
    // (Escape).
    static bool confirmLanguageChange();

    // Starts the helper, stamps the start and asks the program to quit. False when the helper
    // could not be started (logged; the program runs on and the stamp stays empty).
    bool relaunch();

    // When relaunch() started its helper; empty until then, never cleared.
    std::optional<Clock::time_point> relaunchStartedAt() const { return m_startedAt; }

    // "<data folder>/debug-logs/relaunch.log", the folder created 0700; without a data folder,
    // "mopsel-relaunch.log" in the program's private temporary folder.
    static QString relaunchLogPath();

    // The helper's fixed script and its arguments (after "-c" and the script: the name of the
    // helper, the pid, the log path, the executable and the program's arguments).
    static QString helperScript();
    static QStringList helperArguments(qint64 pid, const QString &logPath,
                                       const QString &executable, const QStringList &arguments);

private:
    Options m_options;
    std::optional<Clock::time_point> m_startedAt;
};

} // namespace mopsel
