// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

namespace mopsel {

class Workspace;

// The three alerts that a launch may show, one after the other, two seconds after start: a crash
// in the last run, hot keys that failed to register, and a backup restore that was cut off. Each
// is modal; the next waits for the answer to the one before. Keeps no state. GUI thread only.
class LaunchPrompts final
{
public:
    struct Hooks
    {
        // The newest crash report newer than the previous launch's check, as a path; it records
        // this launch's check, so a report is offered once.
        std::function<std::optional<QString>()> detectNewCrash {};
        std::function<void()> runDiagnosticsExport {};
        std::function<void()> openSettings {};
    };

    // The texts of one prompt, as shown.
    struct Texts
    {
        QString message {};
        QString informative {};
        QString firstButton {};
        QString secondButton {};
    };

    // `workspace` reveals the folder of an interrupted restore and must outlive the prompts.
    LaunchPrompts(Workspace &workspace, Hooks hooks);
    LaunchPrompts(const LaunchPrompts &) = delete;
    LaunchPrompts &operator=(const LaunchPrompts &) = delete;

    // All three in order; the hot-key prompt only with failures, the restore prompt only with a
    // folder (Storage::interruptedRestoreBakPath()).
    void run(const QStringList &hotkeyFailures,
             const std::optional<QString> &interruptedRestorePath);

    void promptIfCrashedLastRun();
    void promptHotkeyRegistrationFailure(const QStringList &failures);
    void promptIfRestoreInterrupted(const std::optional<QString> &path);

    // The texts in the current language. File names and paths are put in as they are: only the
    // program's own words are derived for Simplified Chinese.
    static Texts crashTexts(const QString &reportFileName);
    static Texts hotkeyTexts(const QStringList &failures);
    static Texts restoreTexts(const QString &folderPath);

private:
    Workspace &m_workspace;
    Hooks m_hooks;
};

} // namespace mopsel
