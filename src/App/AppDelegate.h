// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "App/AppComponents.h"
#include "App/PlatformFactory.h"
#include "Core/Content/MusicMetadataService.h"
#include "Core/Model/CapturedContent.h"
#include "Core/Storage/StorageError.h"
#include "Platform/WindowSystem.h"

namespace mopsel {

class AppComponentFactory;
class AppIconProvider;
class AppContentMemos;
class PreviewClipboard;
class PreviewMemos;
class PreviewWorkers;
struct PreviewServices;
class AppRelaunch;
class AppSettings;
class CardServices;
class ClipboardMonitor;
class ClipboardStore;
class CrashReporting;
class DebugFileLog;
class DiagnosticsExportService;
class FileThumbnailService;
class HotkeyService;
class ImageEditDialogPrompts;
class ImageInfoMemo;
class LanguageGeneration;
class LinkMetadataService;
class MusicArtworkService;
class LaunchClock;
class LoginItem;
class MainMenu;
class MenuActions;
class Motion;
class ColorChipPreviewParser;
class PasteService;
class QRCodeService;
class QtSavePanels;
class SoundPlayer;
class QtTranslations;
class SingleInstance;
class Storage;
class SystemQuitWatcher;
class TextRecognizer;
class ThumbnailService;
class UpdateAlerts;
class UpdateService;
class WebPreviewLoader;
class Workspace;

// The composition root: when the program has started it runs the launch steps in their fixed
// order, creating every long-lived object and installing every callback between them; at quit
// it runs the shutdown steps. It holds the objects in creation order, so they are destroyed in
// reverse. One instance, created by main() on the GUI thread, where it stays.
class AppDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppDelegate)

public:
    // The launch steps, in the order they run.
    enum class LaunchStep {
        accessoryPolicy = 1,
        registerDefaults,
        syncLocalization,
        logLaunchProvenance,
        enableDebugLog,
        screenSharingPolicy,
        applyAppearance,
        updateService,
        openStorage,
        createStore,
        createPasteService,
        createPanelController,
        createPasteStackController,
        createSettingsWindow,
        createAboutWindow,
        installPanelOpenSettings,
        observeLayoutChanges,
        installStoreWindowCallbacks,
        installHotkeysChanged,
        createMonitor,
        installPasteboardWritten,
        installNewCapture,
        installItemsDeleted,
        installPauseChanged,
        createHotkeyService,
        startMonitor,
        registerHotkeys,
        setupMainMenu,
        setupStatusItem,
        insertHotkeyWarning,
        setupAutoBackup,
        removeDragFolder,
        scheduleFirstCards,
        pruneThumbnails,
        cleanUpDebugLogs,
        observeReduceMotion,
        scheduleLaunchPrompts,
        startOnboardingOrPermissionFlow,
    };

    // The shutdown steps, in the order they run; a step whose object does not exist is skipped.
    enum class ShutdownStep {
        commitPendingEdits = 1,
        stopMonitor,
        keepWaitingWrites,
        unregisterHotkeys,
        deactivatePasteStack,
        emptyTrash,
        removeDragFolder,
        flushDebugLog,
    };

    enum class QuitReason {
        user, // asked through the menus or Ctrl+Q: the quit rules decide
        system, // SIGTERM, SIGHUP or the end of the session: no question
    };

    struct Options
    {
        // The data folder; empty: $XDG_DATA_HOME/Mopsel.
        QString dataFolder;
        // The settings file; empty: $XDG_CONFIG_HOME/Mopsel/Mopsel.conf.
        QString settingsFile;
        // The single-instance lock; empty: $XDG_RUNTIME_DIR/mopsel.lock.
        QString instanceLockPath;
        // Where what waits for the database at quit is kept when the data folder's disk is full;
        // empty: $XDG_CACHE_HOME/Mopsel, or none when `dataFolder` is given.
        QString cacheFolder;
        // Whether this delegate installs the process's message handler.
        bool installLogging = true;
        // What the review of the folder variables set aside or supplied, logged at start.
        QStringList environmentNotes;
        // For runs of the built program driven during the history's load, which otherwise ends
        // within a second: the rest of the history comes in only when something needs the whole
        // list (MOPSEL_HOLD_HISTORY_REST).
        bool holdHistoryRest = false;
        // Whether SIGTERM, SIGHUP, SIGINT and the session's end quit the program (without
        // asking) through the shutdown steps.
        bool handleSignals = true;
        // Whether a crash writes a report (CrashHandler); the marker of the running program is
        // kept either way.
        bool installCrashHandler = true;
        // Given ones must outlive the delegate; absent: the real ones.
        AppComponentFactory *factory = nullptr;
        LaunchClock *clock = nullptr;
        // Told each step as it begins (tests record the order).
        std::function<void(LaunchStep)> onLaunchStep;
        std::function<void(ShutdownStep)> onShutdownStep;
    };

    static constexpr std::chrono::milliseconds pollInterval { 300 };
    static constexpr std::chrono::milliseconds launchWorkDelay { 2000 };
    static constexpr std::chrono::milliseconds launchPromptsDelay { 2000 };
    static constexpr std::chrono::milliseconds firstBackupCheckDelay { 60'000 };
    static constexpr std::chrono::milliseconds backupCheckInterval { 3'600'000 };
    static constexpr std::chrono::milliseconds panelAfterOnboardingDelay { 400 };
    // How often a launch that found its database locked by another program looks again, and
    // how long it waits before it gives up with the storage alert.
    static constexpr std::chrono::milliseconds storageRetryInterval { 500 };
    static constexpr std::chrono::milliseconds storageWaitLimit { 30'000 };
    // How long a quit tries once more to write what waits for the database (another program's
    // lock, a full disk) before it keeps the rest for the next start.
    static constexpr std::chrono::milliseconds quitWriteWait { 2000 };

    AppDelegate();
    explicit AppDelegate(Options options, QObject *parent = nullptr);
    ~AppDelegate() override;

    // Takes the single-instance lock and runs the launch steps. False when the program must end
    // now: another instance runs, or the storage could not be opened (its alert was shown and
    // the last shutdown steps ran); exitCode() says how.
    bool start();
    int exitCode() const { return m_exitCode; }

    // The shutdown steps; they run once, whatever asks for them (the application's aboutToQuit,
    // a failed launch, tests).
    void applicationWillTerminate();

    // Ends the program: a user's quit asks the quit rules first; a system quit does not.
    void requestQuit(QuitReason reason);
    // A quit of the system (a signal, the session's end) was asked for.
    bool isSystemQuitInProgress() const { return m_systemQuit; }

    // The hot-key actions (also the status menu's).
    void togglePanel();
    void toggleStack();
    // The store's and the menus' request for a diagnostics archive.
    void runDiagnosticsExport();

    // The launch-provenance line: "launch provenance: quarantine=<value> ppid=<pid>
    // (1=launchd/Finder, other=forked by a process) bundle=<path>".
    static QString launchProvenanceLine(const QString &quarantine, qint64 parentPid,
                                        const QString &bundlePath);
    // The download marker of a file: the browser's "user.xdg.origin.url" attribute; "none"
    // when absent or unreadable by size, "present-unreadable" or "present-not-utf8" otherwise
    // as the bytes allow, else the attribute's text.
    static QString quarantineValue(const QString &path);

    // The objects, once their launch step ran (null before and after a storage failure).
    AppSettings *settings() const { return m_settings.get(); }
    // Whether the desktop asks for less motion; from the appearance step on.
    Motion *motion() const { return m_motion.get(); }
    Storage *storage() const { return m_storage.get(); }
    ClipboardStore *store() const { return m_store.get(); }
    ThumbnailService *thumbnails() const { return m_thumbnails.get(); }
    // The cards' file thumbnails and application and file icons, for the card lists' loaders.
    FileThumbnailService *fileThumbnails() const { return m_fileThumbnails.get(); }
    AppIconProvider *appIcons() const { return m_appIcons.get(); }
    ImageInfoMemo *imageInfo() const { return m_imageInfo.get(); }
    QRCodeService *barcodes() const { return m_barcodes.get(); }
    // What the card lists need of the content services; handed to the panel.
    CardServices *cardServices() const { return m_cardServices.get(); }
    ClipboardMonitor *monitor() const { return m_monitor.get(); }
    PasteService *pasteService() const { return m_pasteService.get(); }
    UpdateService *updateService() const { return m_updateService.get(); }
    PanelControl *panelController() const { return m_panelController.get(); }
    SettingsWindowControl *settingsController() const { return m_settingsController.get(); }
    StatusItemControl *statusItem() const { return m_statusItem.get(); }
    AutoBackupService *backupService() const { return m_backupService.get(); }
    MainMenu *mainMenu() const { return m_mainMenu.get(); }
    MenuActions *menuActions() const { return m_menuActions.get(); }
    AppRelaunch *relaunch() const { return m_relaunch.get(); }
    Workspace *workspace() const { return m_workspace.get(); }
    LanguageGeneration &languageGeneration() const { return *m_languageGeneration; }
    const PlatformObjects &platform() const { return m_platform; }
    // The folder of the program's own crash reports and of the marker of the running program.
    QString crashReportsFolder() const;
    // The messages of the hot keys that failed to register at launch.
    const QStringList &hotkeyFailures() const { return m_hotkeyFailures; }

private:
    // Another start of this session asked for the program: the panel shows (once the launch has
    // finished, when asked during it).
    void showPanelForAnotherStart();

    void step(LaunchStep launchStep);
    void shutdownStep(ShutdownStep shutdown);
    // The folders what waits for the database at quit is kept in, in order of preference.
    QStringList keptWritesFolders() const;
    bool launch();
    enum class StorageOpening { opened, locked, failed };
    // Opens the storage; a failure other than a lock has shown its alert and ended the launch.
    StorageOpening openStorage();
    void waitForStorage();
    void retryStorage();
    // Closes the notice of the wait for the database, when it is shown.
    void endStorageWait();
    // The launch steps from the store on.
    bool launchWithStorage();
    void logLaunchProvenance();
    void failStorage(const QString &informativeText);
    bool onCapture(const CapturedContent &content, const std::optional<AppIdentity> &app);
    void resyncMonitor();
    void installCallbacks();
    void setupMainMenu();
    void createMenuActions();
    void setupAutoBackup();
    void scheduleHourlyBackupCheck();
    void runAutoBackupCheck();
    void scheduleFirstCards();
    void scheduleLaunchPrompts();
    void startOnboardingOrPermissionFlow();
    void onOnboardingFinished();
    void releaseObjects();

    Options m_options;
    std::unique_ptr<AppComponentFactory> m_ownFactory;
    AppComponentFactory *m_factory;
    std::unique_ptr<LaunchClock> m_ownClock;
    LaunchClock *m_clock;
    int m_exitCode = 0;
    bool m_launched = false;
    bool m_launchFinished = false;
    bool m_panelForAnotherStart = false;
    QElapsedTimer m_launchTimer;
    QDateTime m_startedAt;
    // Since when the launch waits for a database another program holds locked, and the error
    // that lock gives.
    QElapsedTimer m_storageWaitTimer;
    int m_storageLooks = 0;
    bool m_storageWaitShown = false;
    std::optional<StorageError> m_storageLock;
    bool m_terminated = false;
    bool m_systemQuit = false;
    bool m_loggingInstalled = false;

    // Drag-folder removal and other file work that must not hold up the GUI thread.
    QThreadPool m_backgroundPool;

    // In creation order.
    std::unique_ptr<StatsWindowControl> m_statsController;
    std::unique_ptr<OnboardingWindowControl> m_onboarding;
    std::unique_ptr<LanguageGeneration> m_languageGeneration;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<SingleInstance> m_dataFolderInstance;
    std::unique_ptr<CrashReporting> m_crashReporting;
    // Shared with the message handler, which may still hold it on another thread at the end.
    std::shared_ptr<DebugFileLog> m_debugLog;
    std::unique_ptr<SystemQuitWatcher> m_systemQuitWatcher;
    std::unique_ptr<QSettings> m_settingsFile; // between the language sync and the settings
    std::unique_ptr<LoginItem> m_loginItem;
    std::unique_ptr<Motion> m_motion;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<QtTranslations> m_qtTranslations;
    std::unique_ptr<UpdateAlerts> m_updateAlerts;
    std::unique_ptr<UpdateService> m_updateService;
    std::unique_ptr<Storage> m_storage;
    PlatformObjects m_platform;
    std::unique_ptr<Workspace> m_workspace;
    MusicMetadataService::PendingTracks m_pendingTracks;
    std::unique_ptr<TextRecognizer> m_textRecognizer;
    std::unique_ptr<ThumbnailService> m_thumbnails;
    std::unique_ptr<FileThumbnailService> m_fileThumbnails;
    // Application and file icons for the cards and the Privacy page; reads the platform's
    // application index.
    std::unique_ptr<AppIconProvider> m_appIcons;
    std::unique_ptr<ImageInfoMemo> m_imageInfo;
    // The barcode memo of images: warmed by the cards, read by the previews, emptied by the store.
    std::unique_ptr<QRCodeService> m_barcodes;
    // The preview window's verdicts (markdown, small image), emptied by the store.
    std::unique_ptr<PreviewMemos> m_previewMemos;
    std::unique_ptr<AppContentMemos> m_contentMemos;
    std::unique_ptr<LinkMetadataService> m_linkMetadata;
    std::unique_ptr<MusicArtworkService> m_musicArtwork;
    // Stands in for the colour preview's parser until it exists.
    std::unique_ptr<ColorChipPreviewParser> m_colorChips;
    std::unique_ptr<CardServices> m_cardServices;
    // The previews' pool (waits for its work when destroyed) and their copy commands.
    std::unique_ptr<PreviewWorkers> m_previewWorkers;
    std::unique_ptr<PreviewClipboard> m_previewClipboard;
    std::unique_ptr<WebPreviewLoader> m_webPreviews;
    std::unique_ptr<PreviewServices> m_previewServices;
    // The store's dialogs for saving and editing images; they outlive it.
    std::unique_ptr<QtSavePanels> m_savePanels;
    std::unique_ptr<SoundPlayer> m_sounds;
    std::unique_ptr<ImageEditDialogPrompts> m_imageEditPrompts;
    std::unique_ptr<ClipboardStore> m_store;
    std::unique_ptr<PasteService> m_pasteService;
    std::unique_ptr<PanelControl> m_panelController;
    std::unique_ptr<PasteStackControl> m_stackController;
    std::unique_ptr<AppRelaunch> m_relaunch;
    std::unique_ptr<SettingsWindowControl> m_settingsController;
    std::unique_ptr<AboutWindowControl> m_aboutController;
    std::unique_ptr<ClipboardMonitor> m_monitor;
    std::unique_ptr<HotkeyService> m_hotkey;
    QStringList m_hotkeyFailures;
    std::unique_ptr<MainMenu> m_mainMenu;
    // The archive the menu actions export; destroyed after them, before the store.
    std::unique_ptr<DiagnosticsExportService> m_diagnosticsExport;
    std::unique_ptr<MenuActions> m_menuActions;
    std::unique_ptr<StatusItemControl> m_statusItem;
    std::unique_ptr<AutoBackupService> m_backupService;
    std::unique_ptr<ContentCacheMaintenance> m_cacheMaintenance;
    std::unique_ptr<LaunchPromptsControl> m_launchPrompts;
};

} // namespace mopsel
