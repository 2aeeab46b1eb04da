// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

#include "Core/Model/ClipboardItem.h"

namespace mopsel {

class Storage;

// What the application delegate calls of the long-lived objects whose subsystems are built on
// their own: the panel, the paste stack, the settings, about, statistics and onboarding windows,
// the status item, the launch prompts, the backup service and the content caches' upkeep. The
// delegate creates each through AppComponentFactory and talks to it only through these
// interfaces, so that tests can run the launch and shutdown steps with stand-ins for them. All
// calls on the GUI thread.

// The floating panel's owner.
class PanelControl
{
public:
    PanelControl() = default;
    virtual ~PanelControl() = default;
    PanelControl(const PanelControl &) = delete;
    PanelControl &operator=(const PanelControl &) = delete;

    virtual bool isVisible() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Moves a visible panel to the frame of the new layout; nothing while it is hidden.
    virtual void handleLayoutChange() = 0;
    // Shows the panel if hidden and switches it to arrange mode.
    virtual void showArrangeMode() = 0;
    virtual bool isEmojiVisible() const = 0;
    virtual void setEmojiVisible(bool visible) = 0;
    // The panel asks for the settings window.
    virtual void setOnOpenSettings(std::function<void()> handler) = 0;
    // The about and statistics windows and the diagnostics export of the bar's "…" menu.
    virtual void setMenuWindows(std::function<void()> /*showAbout*/,
                                std::function<void()> /*showStats*/,
                                std::function<void()> /*exportDiagnostics*/)
    {
    }
    // Warms the caches of the first cards of the history and every category (once, at launch).
    virtual void preheatOnLaunch() { }
    // Another program read what the program put on the clipboard (an emoji's paste is done).
    virtual void clipboardContentRead() { }
    // The update check and the quit of the bar's "…" menu.
    virtual void setMenuCommands(std::function<void()> /*checkForUpdates*/,
                                 std::function<void()> /*quit*/)
    {
    }
};

// The paste stack: collects copies while active and feeds them to pastes one by one.
class PasteStackControl
{
public:
    PasteStackControl() = default;
    virtual ~PasteStackControl() = default;
    PasteStackControl(const PasteStackControl &) = delete;
    PasteStackControl &operator=(const PasteStackControl &) = delete;

    virtual bool isActive() const = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    // A capture the store kept; taken only while active.
    virtual void collect(const ClipboardItem &item) = 0;
    // Items were deleted; those in the stack leave it.
    virtual void purgeDeletedItems() = 0;
    // Another program read what the stack put on the clipboard.
    virtual void clipboardContentRead() = 0;
};

class SettingsWindowControl
{
public:
    SettingsWindowControl() = default;
    virtual ~SettingsWindowControl() = default;
    SettingsWindowControl(const SettingsWindowControl &) = delete;
    SettingsWindowControl &operator=(const SettingsWindowControl &) = delete;

    virtual void show() = 0;
    // Called when the hot keys may have changed; answers one message per hot key that failed.
    virtual void setOnHotkeysChanged(std::function<QStringList()> handler) = 0;
    // Called when a hot-key recorder starts (true) or stops (false) taking keys; at the stop it
    // answers one message per hot key that failed to register again.
    virtual void setOnHotkeyRecording(std::function<QStringList(bool recording)> handler) = 0;
};

class AboutWindowControl
{
public:
    AboutWindowControl() = default;
    virtual ~AboutWindowControl() = default;
    AboutWindowControl(const AboutWindowControl &) = delete;
    AboutWindowControl &operator=(const AboutWindowControl &) = delete;

    virtual void show() = 0;
};

class StatsWindowControl
{
public:
    StatsWindowControl() = default;
    virtual ~StatsWindowControl() = default;
    StatsWindowControl(const StatsWindowControl &) = delete;
    StatsWindowControl &operator=(const StatsWindowControl &) = delete;

    virtual void show(const QList<ClipboardItem> &items) = 0;
};

class OnboardingWindowControl
{
public:
    OnboardingWindowControl() = default;
    virtual ~OnboardingWindowControl() = default;
    OnboardingWindowControl(const OnboardingWindowControl &) = delete;
    OnboardingWindowControl &operator=(const OnboardingWindowControl &) = delete;

    virtual void show() = 0;
    // Runs once when the window closes after onboarding ended (finished or closed early); the
    // window has recorded onboarding as completed by then.
    virtual void setOnFinished(std::function<void()> handler) = 0;
};

// The tray icon with the status menu.
class StatusItemControl
{
public:
    StatusItemControl() = default;
    virtual ~StatusItemControl() = default;
    StatusItemControl(const StatusItemControl &) = delete;
    StatusItemControl &operator=(const StatusItemControl &) = delete;

    virtual void setupStatusItem() = 0;
    virtual void insertHotkeyWarningMenuItem(const QStringList &failures) = 0;
    // Capture was paused or resumed: the pause item's title and symbol and the tray icon follow.
    virtual void updatePauseState(bool paused) = 0;
};

// The alerts shown two seconds after launch, one after another.
class LaunchPromptsControl
{
public:
    LaunchPromptsControl() = default;
    virtual ~LaunchPromptsControl() = default;
    LaunchPromptsControl(const LaunchPromptsControl &) = delete;
    LaunchPromptsControl &operator=(const LaunchPromptsControl &) = delete;

    virtual void promptIfCrashedLastRun() = 0;
    virtual void promptHotkeyRegistrationFailure(const QStringList &failures) = 0;
    virtual void promptIfRestoreInterrupted() = 0;
};

class BackupService;

// Makes the automatic backup of the program's storage when one is due.
class AutoBackupService
{
public:
    AutoBackupService() = default;
    virtual ~AutoBackupService() = default;
    AutoBackupService(const AutoBackupService &) = delete;
    AutoBackupService &operator=(const AutoBackupService &) = delete;

    virtual void autoBackupIfDue() = 0;
    // The backup service behind the checks, for the backup page's export and restore; none in
    // tests that only count the checks.
    virtual BackupService *backupService() { return nullptr; }
};

class LinkMetadataService;
class ThumbnailService;

// The content services whose disk caches the launch keeps in shape.
struct ContentCaches
{
    ThumbnailService *thumbnails = nullptr;
    LinkMetadataService *linkMetadata = nullptr;
};

// Upkeep of the link-preview and thumbnail disk caches at launch.
class ContentCacheMaintenance
{
public:
    ContentCacheMaintenance() = default;
    virtual ~ContentCacheMaintenance() = default;
    ContentCacheMaintenance(const ContentCacheMaintenance &) = delete;
    ContentCacheMaintenance &operator=(const ContentCacheMaintenance &) = delete;

    // Normalises the link-preview files in the background; `completion` runs on the GUI thread.
    virtual void normalizeLinkCache(std::function<void()> completion) = 0;
    // Starts pruning the thumbnail cache in the background and returns at once.
    virtual void pruneThumbnailCache() = 0;
};

} // namespace mopsel
