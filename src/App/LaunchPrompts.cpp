// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/LaunchPrompts.h"

#include <QFileInfo>
#include <QUrl>

#include "Core/Localization/L10n.h"
#include "Core/Store/Workspace.h"
#include "Core/Support/Logging.h"
#include "UI/Shared/Alert.h"

namespace mopsel {

namespace {

// Return answers the first button, Escape the second.
bool askFirst(const LaunchPrompts::Texts &texts, AlertStyle style)
{
    Alert alert(style);
    alert.setMessageText(texts.message);
    alert.setInformativeText(texts.informative);
    alert.addButton(texts.firstButton);
    alert.addButton(texts.secondButton, { .answersEscape = true });
    // Whatever ends the alert, only the first button counts as yes; the callers do nothing on any
    // other answer.
    return alert.runModalCentered(true) == AlertResponse::firstButton;
}

} // namespace

LaunchPrompts::LaunchPrompts(Workspace &workspace, Hooks hooks)
    : m_workspace(workspace)
    , m_hooks(std::move(hooks))
{
}

void LaunchPrompts::run(const QStringList &hotkeyFailures,
                        const std::optional<QString> &interruptedRestorePath)
{
    // Called without a condition, because whether there is a crash to report is known only once
    // the hook inside has been asked.
    promptIfCrashedLastRun();
    // The check for an empty list has to be here: promptHotkeyRegistrationFailure() shows its
    // alert for whatever list it gets.
    if (!hotkeyFailures.isEmpty())
        promptHotkeyRegistrationFailure(hotkeyFailures);
    promptIfRestoreInterrupted(interruptedRestorePath);
}

// The sentence is split around the file name, and each half carries one of the brackets: "Found a
// crash report (" + "a.txt" + "). Export diagnostics? ...". A change to one half must keep the
// other matching, in both languages.
LaunchPrompts::Texts LaunchPrompts::crashTexts(const QString &reportFileName)
{
    return {
        .message = L10n::text(
            { .en = u"Mopsel quit unexpectedly last time", .zh = u"Mopsel 上次執行異常結束" }),
        .informative = L10n::text({ .en = u"Found a crash report (", .zh = u"偵測到 crash 紀錄（" })
            + reportFileName
            + L10n::text({ .en = u"). Export diagnostics? (logs + environment info, no clipboard "
                                 u"content)",
                           .zh = u"）。要導出診斷包嗎？（log + 環境資訊，不含剪貼簿內容）" }),
        .firstButton = L10n::text({ .en = u"Export Diagnostics", .zh = u"導出診斷" }),
        .secondButton = L10n::text({ .en = u"Skip", .zh = u"略過" }),
    };
}

// Each failure gets a line of its own, and the hint follows after a blank line: failures "A" and
// "B" give "A", "B", an empty line, then the hint about Settings.
LaunchPrompts::Texts LaunchPrompts::hotkeyTexts(const QStringList &failures)
{
    return {
        .message
        = L10n::text({ .en = u"Some hotkeys failed to register", .zh = u"部分快捷鍵註冊失敗" }),
        .informative = failures.join(u'\n')
            + L10n::text({ .en = u"\n\nYou can rebind them in Settings.",
                           .zh = u"\n\n可到設定改綁其他組合。" }),
        .firstButton = L10n::text({ .en = u"Open Settings", .zh = u"打開設定" }),
        .secondButton = L10n::text({ .en = u"Skip", .zh = u"略過" }),
    };
}

// The first text ends with a line break and the last begins with two, which puts the folder path
// on a line by itself between them.
LaunchPrompts::Texts LaunchPrompts::restoreTexts(const QString &folderPath)
{
    return {
        .message
        = L10n::text({ .en = u"Last backup restore didn't finish", .zh = u"上次還原備份沒有完成" }),
        .informative
        = L10n::text({ .en = u"The restore was interrupted (a crash or force quit). Your data "
                             u"from before the restore is still intact, nothing was deleted.\n\n"
                             u"If the history looks wrong, the old data is at:\n",
                       .zh = u"偵測到還原過程被中斷（可能是當機或強制結束）。你「還原之前」的"
                             u"舊資料還完整保留著，沒有被刪掉。\n\n如果現在看到的歷史不對，"
                             u"舊資料在：\n" })
            + folderPath
            + L10n::text({ .en = u"\n\nMopsel won't move it back automatically — doing that "
                                 u"could overwrite what you just restored.",
                           .zh = u"\n\nMopsel 不會自動搬回去 —— 那有可能反而蓋掉你剛還原好的"
                                 u"內容。" }),
        .firstButton = L10n::text({ .en = u"Open Folder", .zh = u"打開資料夾" }),
        .secondButton = L10n::text({ .en = u"Got It", .zh = u"知道了" }),
    };
}

void LaunchPrompts::promptIfCrashedLastRun()
{
    // Without the hook there is no crash check at all, and run() goes on to the next prompt.
    if (!m_hooks.detectNewCrash)
        return;
    const std::optional<QString> report = m_hooks.detectNewCrash();
    if (!report) {
        qCDebug(lcApp) << "crash check: no new crash report";
        return;
    }
    // The hook gives a full path, but only the file name is shown. The alert stands first in the
    // condition, so the export starts after the alert has been answered and closed.
    if (askFirst(crashTexts(QFileInfo(*report).fileName()), AlertStyle::informational)
        && m_hooks.runDiagnosticsExport)
        m_hooks.runDiagnosticsExport();
}

void LaunchPrompts::promptHotkeyRegistrationFailure(const QStringList &failures)
{
    // The question comes before the test of the hook, so the user learns of the failed hot keys
    // whether or not settings can be opened from here.
    if (askFirst(hotkeyTexts(failures), AlertStyle::informational) && m_hooks.openSettings)
        m_hooks.openSettings();
}

void LaunchPrompts::promptIfRestoreInterrupted(const std::optional<QString> &path)
{
    // run() passes the path on unchecked, so both a missing and an empty one are turned away here,
    // before an alert that would name no folder.
    if (!path || path->isEmpty())
        return;
    // Nothing is moved back: the folder stays, and the prompt returns at every launch while it
    // holds anything.
    if (askFirst(restoreTexts(*path), AlertStyle::warning))
        m_workspace.revealFiles({ QUrl::fromLocalFile(*path) });
}

} // namespace mopsel
