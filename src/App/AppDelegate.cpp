// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppDelegate.h"

#include <exception>

#include <sys/xattr.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFuture>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPointer>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStyle>
#include <QThread>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include "App/AppComponentFactory.h"
#include "App/AppContentMemos.h"
#include "App/AppRelaunch.h"
#include "App/CrashReporting.h"
#include "App/LaunchClock.h"
#include "App/MainMenu.h"
#include "App/MenuActions.h"
#include "App/QuitConfirmation.h"
#include "App/SingleInstance.h"
#include "App/SystemQuitWatcher.h"
#include "Core/Localization/L10n.h"
#include "Core/Localization/LanguageGeneration.h"
#include "Core/Monitor/ClipboardMonitor.h"
#include "Core/Panel/CaptureRecorder.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Settings/LoginItem.h"
#include "Core/Settings/Motion.h"
#include "Core/Storage/Storage.h"
#include "Core/Storage/StorageError.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/ContentServices.h"
#include "Core/Store/DesktopWorkspace.h"
#include "Core/Store/DragTemp.h"
#include "Core/Support/AppId.h"
#include "Core/Support/DebugFileLog.h"
#include "Core/Support/FileKind.h"
#include "Core/Support/Logging.h"
#include "Services/Artwork/MusicArtworkService.h"
#include "Services/Barcodes/QRCodeService.h"
#include "Services/Diagnostics/DiagnosticsExportService.h"
#include "Services/Diagnostics/DiagnosticsService.h"
#include "Services/Hotkeys/HotkeyService.h"
#include "Services/Icons/AppIconProvider.h"
#include "Services/ImageEditing/ImageEditService.h"
#include "Services/LinkPreview/LinkMetadataService.h"
#include "Services/Metadata/ImageInfo.h"
#include "Services/Paste/PasteService.h"
#include "Services/Recognition/OCRService.h"
#include "Services/Sound/SoundPlayer.h"
#include "Services/Thumbnails/FileThumbnailService.h"
#include "Services/Thumbnails/ThumbnailService.h"
#include "Services/Update/UpdateConfiguration.h"
#include "Services/Update/UpdateService.h"
#include "UI/Dialogs/ImageEditDialogs.h"
#include "UI/Dialogs/QtSavePanels.h"
#include "UI/OverlayWindow/PreviewClipboard.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewMemos.h"
#include "UI/OverlayWindow/PreviewOverlay/PreviewServices.h"
#include "UI/OverlayWindow/PreviewWorkers.h"
#include "UI/OverlayWindow/RichPreviews/ColorChipPreview.h"
#include "UI/OverlayWindow/WebPreviewView/WebPreviewLoader.h"
#include "UI/Panel/CardLoading/CardContentLoader.h"
#include "UI/Panel/CardLoading/CardServices.h"
#include "UI/Settings/SettingsServices.h"
#include "UI/Shared/AppearancePalette.h"
#include "UI/Shared/BuildInfo.h"
#include "UI/Shared/QtTranslations.h"
#include "UI/Shared/UpdateAlerts.h"
#include "UI/Shared/WindowLevels.h"

namespace mopsel {

namespace {

// The store's text recognition, carried out by the Tesseract service.
class OCRTextRecognizer final : public TextRecognizer
{
public:
    QFuture<std::optional<QString>> recognizeText(const QByteArray &imageBytes) override
    {
        return m_service.recognizeText(imageBytes);
    }
    QFuture<std::optional<QString>> recognizeTextInFile(const QString &path) override
    {
        return m_service.recognizeTextInFile(path);
    }

private:
    OCRService m_service;
};

// Our own light and dark palettes on the Fusion style, so the chosen appearance looks the same
// on every desktop.
void applyColorScheme(ColorScheme scheme)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(AppearancePalette::palette(
        scheme == ColorScheme::dark ? Appearance::dark : Appearance::light));
}

std::unique_ptr<QSettings> openSettingsFile(const QString &path)
{
    if (path.isEmpty())
        return AppSettings::openDefaultStore();
    return AppSettings::openStore(path);
}

} // namespace

AppDelegate::AppDelegate()
    : AppDelegate(Options())
{
}

AppDelegate::AppDelegate(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_factory(m_options.factory)
    , m_clock(m_options.clock)
{
    if (!m_factory) {
        m_ownFactory = std::make_unique<AppComponentFactory>();
        m_factory = m_ownFactory.get();
    }
    if (!m_clock) {
        m_ownClock = std::make_unique<TimerLaunchClock>();
        m_clock = m_ownClock.get();
    }
    m_backgroundPool.setMaxThreadCount(1);
    // The two windows that exist before launch build their windows only when first shown.
    m_statsController = m_factory->createStatsWindowController(*this);
    m_onboarding = m_factory->createOnboardingWindowController(*this);
    m_languageGeneration = std::make_unique<LanguageGeneration>();
}

AppDelegate::~AppDelegate()
{
    releaseObjects();
}

void AppDelegate::releaseObjects()
{
    if (m_platform.pasteboard)
        m_platform.pasteboard->setOwnContentRequestedHandler({});
    if (m_monitor)
        m_monitor->setOnCapture({});
    m_backgroundPool.waitForDone(2000);
    // An onboarding window still open holds the settings; it goes before them.
    m_onboarding.reset();
    // Reverse creation order, with the logging handler removed before the file log goes.
    m_launchPrompts.reset();
    m_cacheMaintenance.reset();
    m_backupService.reset();
    m_statusItem.reset();
    m_menuActions.reset();
    m_diagnosticsExport.reset();
    m_mainMenu.reset();
    m_hotkey.reset();
    m_monitor.reset();
    m_aboutController.reset();
    m_settingsController.reset();
    m_appIcons.reset();
    m_relaunch.reset();
    m_stackController.reset();
    m_panelController.reset();
    m_pasteService.reset();
    m_store.reset();
    m_cardServices.reset();
    m_colorChips.reset();
    m_linkMetadata.reset();
    m_musicArtwork.reset();
    m_imageEditPrompts.reset();
    m_savePanels.reset();
    m_contentMemos.reset();
    m_barcodes.reset();
    m_imageInfo.reset();
    m_appIcons.reset();
    m_fileThumbnails.reset();
    m_thumbnails.reset();
    m_textRecognizer.reset();
    m_workspace.reset();
    m_platform = {};
    m_storage.reset();
    if (m_settings)
        m_settings->setUpdater(nullptr);
    m_updateService.reset();
    m_updateAlerts.reset();
    m_settings.reset();
    m_motion.reset();
    m_loginItem.reset();
    m_systemQuitWatcher.reset();
    if (m_loggingInstalled) {
        Logging::uninstall();
        m_loggingInstalled = false;
    }
    m_debugLog.reset();
    m_crashReporting.reset();
    m_dataFolderInstance.reset();
    m_instance.reset();
}

void AppDelegate::step(LaunchStep launchStep)
{
    // Where a slow start spends its time, readable in the debug log.
    if (!m_launchTimer.isValid())
        m_launchTimer.start();
    qCDebug(lcApp, "launch step %d at %.1f ms", int(launchStep),
            double(m_launchTimer.nsecsElapsed()) / 1e6);
    if (m_options.onLaunchStep)
        m_options.onLaunchStep(launchStep);
}

void AppDelegate::shutdownStep(ShutdownStep shutdown)
{
    if (m_options.onShutdownStep)
        m_options.onShutdownStep(shutdown);
}

QStringList AppDelegate::keptWritesFolders() const
{
    QStringList folders;
    if (m_storage)
        folders.append(m_storage->baseDir());
    if (!m_options.cacheFolder.isEmpty())
        folders.append(m_options.cacheFolder);
    else if (m_options.dataFolder.isEmpty())
        folders.append(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
                           .filePath(QStringLiteral("Mopsel")));
    return folders;
}

bool AppDelegate::start()
{
    Q_ASSERT(!m_launched);
    m_launched = true;
    m_startedAt = QDateTime::currentDateTimeUtc();
    QCoreApplication::setOrganizationName(QStringLiteral("Mopsel"));
    QCoreApplication::setApplicationName(QStringLiteral("Mopsel"));
    QGuiApplication::setDesktopFileName(appId.toString());
    // The windows' icon in task bars and window switchers: the installed theme's, else the
    // artwork built into the program.
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(appId.toString(), QIcon(QStringLiteral(":/images/AboutDog.svg"))));

    // The message handler and its file log come first, so even a refused second start leaves
    // its line; the file log stays off until the settings say otherwise.
    m_debugLog = std::make_shared<DebugFileLog>(
        m_options.dataFolder.isEmpty() ? DebugFileLog::defaultFolder()
                                       : m_options.dataFolder + QStringLiteral("/debug-logs"));
    if (m_options.installLogging) {
        Logging::install(m_debugLog);
        m_loggingInstalled = true;
    }
    for (const QString &note : std::as_const(m_options.environmentNotes))
        qCWarning(lcApp).noquote() << note;

    m_instance = std::make_unique<SingleInstance>(m_options.instanceLockPath.isEmpty()
                                                      ? SingleInstance::defaultLockPath()
                                                      : m_options.instanceLockPath);
    const QString dataFolder
        = m_options.dataFolder.isEmpty() ? Storage::defaultBaseDir() : m_options.dataFolder;
    // The lock in the data folder counts only when another process holds it: a folder that
    // cannot be made or written is the storage's to report.
    QDir().mkpath(dataFolder);
    m_dataFolderInstance
        = std::make_unique<SingleInstance>(SingleInstance::dataFolderLockPath(dataFolder));
    const bool acquired = m_instance->tryAcquire()
        && (m_dataFolderInstance->tryAcquire() || !m_dataFolderInstance->isHeldElsewhere());
    if (!acquired) {
        const SingleInstance &refusing
            = m_instance->isHeld() ? *m_dataFolderInstance : *m_instance;
        const qint64 holder = refusing.holderPid();
        // A start of the same session (from a launcher, most often) wants the program: the
        // running one shows its panel. A run of another session cannot show it here.
        if (&refusing == m_instance.get() && m_instance->askToShowPanel()) {
            Logging::notice(lcApp,
                            QStringLiteral("another instance is running (pid %1); it was asked to "
                                           "show its panel, and this start ends")
                                .arg(holder));
            m_exitCode = 0;
            m_debugLog->flush();
            return false;
        }
        Logging::notice(
            lcApp,
            QStringLiteral("another instance is running (pid %1); this start ends").arg(holder));
        const QString message
            = L10n::text({ .en = u"Mopsel is already running.", .zh = u"Mopsel 已在執行中。" });
        std::fprintf(stderr, "%s\n", qPrintable(message));
        m_exitCode = 2;
        m_debugLog->flush();
        return false;
    }
    {
        const QPointer<AppDelegate> self(this);
        m_instance->listen([self] {
            if (self)
                self->showPanelForAnotherStart();
        });
    }

    // Before anything else can crash; the storage has not opened yet.
    m_crashReporting = std::make_unique<CrashReporting>(CrashReporting::Options {
        .dataFolder
        = m_options.dataFolder.isEmpty() ? Storage::defaultBaseDir() : m_options.dataFolder,
        .version = UpdateConfiguration::fromBuild().currentVersion.toString(),
        .installHandler = m_options.installCrashHandler });

    if (m_options.handleSignals) {
        m_systemQuitWatcher = std::make_unique<SystemQuitWatcher>();
        connect(m_systemQuitWatcher.get(), &SystemQuitWatcher::systemQuitRequested, this,
                [this] { requestQuit(QuitReason::system); });
    }
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);

    if (!launch()) {
        m_exitCode = 1;
        return false;
    }
    // A signal answered inside a dialog of the launch ended only that dialog's event loop: the
    // program's own has not begun, and is not begun.
    if (m_systemQuit) {
        applicationWillTerminate();
        m_exitCode = 0;
        return false;
    }
    return true;
}

QString AppDelegate::crashReportsFolder() const
{
    return m_crashReporting ? m_crashReporting->reportsFolder() : QString();
}

bool AppDelegate::launch()
{
    step(LaunchStep::accessoryPolicy);
    // An accessory program: no taskbar entry of its own, and closing its last window does not
    // end it. Its windows are tool windows, set by each.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    step(LaunchStep::registerDefaults);
    // Menus here get no automatic images, so there is no switch to register.

    step(LaunchStep::syncLocalization);
    m_settingsFile = openSettingsFile(m_options.settingsFile);
    // The look for a crash of the last run comes seconds after the launch and compares reports
    // with the date of the look before; a very first run that crashed before its own look would
    // leave no date, and its report would be taken as older than any. Its start stands in.
    DiagnosticsService::noteFirstStart(*m_settingsFile, m_startedAt);
    {
        const QVariant raw = m_settingsFile->value(QStringLiteral("appLanguage"));
        L10n::setStoredLanguage(raw.isValid() ? L10n::languageFromStorage(raw.toString())
                                              : std::nullopt);
    }

    step(LaunchStep::logLaunchProvenance);
    logLaunchProvenance();

    step(LaunchStep::enableDebugLog);
    // The first use of the settings: everything loads here, and the file log follows debugMode.
    m_loginItem = std::make_unique<LoginItem>(LoginItem::defaultAutostartFolder(),
                                              QCoreApplication::applicationFilePath());
    m_settings = std::make_unique<AppSettings>(std::move(m_settingsFile), m_debugLog.get(),
                                               m_loginItem.get());

    step(LaunchStep::screenSharingPolicy);
    WindowLevels::startEnforcing();
    m_settings->setScreenSharingApplier([settings = m_settings.get()] {
        WindowLevels::applyScreenSharingPolicyToAllWindows(settings->showDuringScreenSharing());
    });
    WindowLevels::applyScreenSharingPolicyToAllWindows(m_settings->showDuringScreenSharing());

    step(LaunchStep::applyAppearance);
    m_motion = std::make_unique<Motion>();
    // The desktop is read once here and then only after its settings files change; the
    // appearance asks the answer kept by the motion object instead of reading again.
    m_settings->setDesktopSchemeReader([motion = m_motion.get()] { return motion->prefersDark(); });
    // Setting the palette repaints every window: only when the scheme is a different one.
    m_settings->setAppearanceApplier(
        [applied = std::optional<ColorScheme>()](ColorScheme scheme) mutable {
            if (applied == scheme)
                return;
            applied = scheme;
            applyColorScheme(scheme);
        });
    connect(m_motion.get(), &Motion::desktopSettingsChanged, m_settings.get(),
            &AppSettings::applyAppearance);
    m_settings->applyAppearance();
    m_qtTranslations = std::make_unique<QtTranslations>();
    m_qtTranslations->follow(*m_languageGeneration);

    step(LaunchStep::updateService);
    m_updateService
        = std::make_unique<UpdateService>(UpdateConfiguration::fromBuild(), &m_settings->store());
    m_updateAlerts = std::make_unique<UpdateAlerts>();
    m_updateService->setPresenter(m_updateAlerts.get());
    m_settings->setUpdater(m_updateService.get());

    step(LaunchStep::openStorage);
    switch (openStorage()) {
    case StorageOpening::failed:
        return false;
    case StorageOpening::locked:
        // The launch goes on from the event loop once the database is free.
        waitForStorage();
        return true;
    case StorageOpening::opened:
        break;
    }
    return launchWithStorage();
}

AppDelegate::StorageOpening AppDelegate::openStorage()
{
    const QString dataFolder
        = m_options.dataFolder.isEmpty() ? Storage::defaultBaseDir() : m_options.dataFolder;
    // SQLite would block reading a FIFO or write the history into a device. Beside the
    // database such a file holds none of the history: it is moved out of the way. The database
    // itself is left as it is, and the user is told which file it is.
    for (const Storage::SetAside &moved : Storage::setAsideUnusualCompanions(dataFolder)) {
        qCWarning(lcStorage).noquote()
            << QStringLiteral("%1 is %2, not a regular file; it holds none of the history and "
                              "was moved aside to %3, and SQLite makes a new one")
                   .arg(moved.path, moved.found, moved.movedTo);
    }
    if (const std::optional<QString> unusual = Storage::unusualDatabaseFile(dataFolder)) {
        const QString found = FileKind::describe(FileKind::at(*unusual));
        qCCritical(lcStorage).noquote() << QStringLiteral("open storage failed — %1 is %2, not a "
                                                          "regular file; it is left alone")
                                               .arg(*unusual, found);
        failStorage(L10n::text({ .en = u"Mopsel can't open its database: %1 is not a regular "
                                       u"file (it is %2). Mopsel leaves it as it is; move it "
                                       u"away and start Mopsel again.",
                                 .zh = u"Mopsel 無法開啟資料庫：%1 不是一般檔案（%2）。Mopsel "
                                       u"不會動它；請把它移開後再啟動 Mopsel。" })
                        .arg(*unusual, found));
        return StorageOpening::failed;
    }
    // Asked apart, before the real open: that open first tidies the data folder (work folders,
    // the trash, each attachment's mode), then waits up to the busy time-out on a lock, on the
    // GUI thread. Asked here, a database another program holds is waited for with its folder
    // untouched and the notice shown at once. Under WAL another writer stops no open at all,
    // only the first write, which comes long after the launch.
    if (std::optional<StorageError> locked = Storage::lockedElsewhere(dataFolder)) {
        m_storageLock = std::move(locked);
        return StorageOpening::locked;
    }
    try {
        m_storage = std::make_unique<Storage>(m_options.dataFolder);
    } catch (StorageError &error) {
        // Another program took the lock between the look and the open.
        if (Storage::isLockError(error)) {
            m_storageLock = error;
            return StorageOpening::locked;
        }
        error.logOnce("open storage");
        failStorage(error.userDescription(dataFolder));
        return StorageOpening::failed;
    } catch (const std::exception &error) {
        qCCritical(lcStorage, "open storage failed — %s", error.what());
        failStorage(QString::fromLocal8Bit(error.what()));
        return StorageOpening::failed;
    }
    return StorageOpening::opened;
}

void AppDelegate::waitForStorage()
{
    if (!m_storageWaitTimer.isValid()) {
        m_storageWaitTimer.start();
        const QString database = QDir(m_options.dataFolder.isEmpty() ? Storage::defaultBaseDir()
                                                                     : m_options.dataFolder)
                                     .filePath(QStringLiteral("mopsel.sqlite3"));
        qCWarning(lcStorage).noquote()
            << QStringLiteral("the database %1 is locked by another program (%2); the launch "
                              "waits for it up to %3 s")
                   .arg(database, m_storageLock ? m_storageLock->message() : QString())
                   .arg(storageWaitLimit.count() / 1000);
        m_storageWaitShown = true;
        m_factory->showStorageWait(
            L10n::text(
                { .en = u"Mopsel is waiting for its database", .zh = u"Mopsel 正在等待資料庫" }),
            L10n::text({ .en = u"Another program holds the database %1 locked. Mopsel starts as "
                               u"soon as it is free.",
                         .zh = u"另一個程式鎖住了資料庫 %1。它一釋放，Mopsel 就會啟動。" })
                .arg(database));
    }
    m_clock->schedule(storageRetryInterval, this, [this] { retryStorage(); });
}

void AppDelegate::retryStorage()
{
    if (m_terminated)
        return;
    const StorageOpening opening = openStorage();
    // Bounded by the looks taken (the launch clock's time) and by the time that passed (an open
    // can itself wait a few seconds for a lock).
    ++m_storageLooks;
    if (opening == StorageOpening::locked
        && m_storageLooks * storageRetryInterval < storageWaitLimit
        && m_storageWaitTimer.elapsed() < storageWaitLimit.count()) {
        waitForStorage();
        return;
    }
    endStorageWait();
    if (opening == StorageOpening::opened) {
        Logging::notice(lcStorage,
                        QStringLiteral("the database is free after %1 ms; the launch goes on")
                            .arg(m_storageWaitTimer.elapsed()));
        if (launchWithStorage())
            return;
    } else if (opening == StorageOpening::locked) {
        qCCritical(lcStorage).noquote()
            << QStringLiteral("open storage failed — the database is still locked after %1 s")
                   .arg(storageWaitLimit.count() / 1000);
        const QString dataFolder
            = m_options.dataFolder.isEmpty() ? Storage::defaultBaseDir() : m_options.dataFolder;
        failStorage(m_storageLock ? m_storageLock->userDescription(dataFolder) : QString());
    }
    // The launch ended here; start() had returned already, so the event loop ends it.
    m_exitCode = 1;
    QCoreApplication::exit(m_exitCode);
}

void AppDelegate::endStorageWait()
{
    if (!m_storageWaitShown)
        return;
    m_storageWaitShown = false;
    m_factory->hideStorageWait();
}

bool AppDelegate::launchWithStorage()
{
    // Where the data lives is the first question about a problem; the home folder leaves the
    // process as "~".
    qCInfo(lcStorage).noquote() << QStringLiteral("data folder: ") + m_storage->baseDir();

    step(LaunchStep::createStore);
    m_platform = m_factory->createPlatform();
    m_workspace = std::make_unique<DesktopWorkspace>();
    m_textRecognizer = std::make_unique<OCRTextRecognizer>();
    LinkMetadataService::Options linkOptions;
    linkOptions.cacheDir = QDir(m_storage->baseDir()).filePath(QStringLiteral("link-previews"));
    linkOptions.previewsEnabled
        = [settings = m_settings.get()] { return settings->generateLinkPreviews(); };
    m_linkMetadata = std::make_unique<LinkMetadataService>(std::move(linkOptions));
    MusicArtworkService::Options artworkOptions;
    artworkOptions.cacheDir = QDir(m_storage->baseDir()).filePath(QStringLiteral("music-artwork"));
    artworkOptions.enabled
        = [settings = m_settings.get()] { return settings->generateLinkPreviews(); };
    m_musicArtwork = std::make_unique<MusicArtworkService>(std::move(artworkOptions));
    m_thumbnails = std::make_unique<ThumbnailService>(
        QDir(m_storage->baseDir()).filePath(QStringLiteral("thumbnails")));
    m_fileThumbnails = std::make_unique<FileThumbnailService>();
    m_appIcons = std::make_unique<AppIconProvider>(
        [windowSystem = m_platform.windowSystem.get()](const QString &desktopId) {
            return windowSystem->applicationIconName(desktopId);
        });
    m_imageInfo = std::make_unique<ImageInfoMemo>();
    m_barcodes = std::make_unique<QRCodeService>();
    m_previewMemos = std::make_unique<PreviewMemos>();
    m_contentMemos = std::make_unique<AppContentMemos>(*m_imageInfo, *m_barcodes, *m_previewMemos);
    m_colorChips = std::make_unique<ColorChipPreviewParser>();
    m_cardServices = std::make_unique<CardServices>(CardServices::Services {
        .thumbnails = *m_thumbnails,
        .fileThumbnails = *m_fileThumbnails,
        .icons = *m_appIcons,
        .linkMetadata = *m_linkMetadata,
        .musicArtwork = *m_musicArtwork,
        .barcodes = *m_barcodes,
        .colors = *m_colorChips,
    });
    ContentServices services;
    services.textRecognizer = m_textRecognizer.get();
    services.thumbnails = m_thumbnails.get();
    services.memos = m_contentMemos.get();
    services.linkMetadata = m_linkMetadata.get();
    services.musicArtwork = m_musicArtwork.get();
    try {
        m_store = std::make_unique<ClipboardStore>(*m_storage, *m_settings, *m_platform.pasteboard,
                                                   *m_workspace, m_pendingTracks, services);
        // The rest's read reaches the list through the event loop, so it is held in time.
        if (m_options.holdHistoryRest)
            m_store->history().setMergeHeld(true);
    } catch (StorageError &error) {
        error.logOnce("load history");
        m_platform = {};
        const QString dataFolder = m_storage->baseDir();
        m_storage.reset();
        failStorage(error.userDescription(dataFolder));
        return false;
    }
    // The cards of long texts read what they look at of them: the list holds what they show.
    m_cardServices->contentLoader().setTextReader(
        [this](const QList<ClipboardItem> &items, qsizetype maxBytes) {
            return m_store ? m_store->lookedAtItems(items, maxBytes)
                           : QList<std::optional<ClipboardItem>>(items.cbegin(), items.cend());
        });
    // The data folder was removed while the program ran and made again: its lock with it.
    connect(&m_store->history(), &HistoryModel::databaseRecreated, this, [this] {
        if (m_dataFolderInstance && !m_dataFolderInstance->retake())
            qCWarning(lcApp) << "the lock in the new data folder could not be taken";
    });
    m_previewWorkers = std::make_unique<PreviewWorkers>();
    m_previewClipboard = std::make_unique<PreviewClipboard>(*m_platform.pasteboard);
    m_webPreviews = std::make_unique<WebPreviewLoader>();
    m_previewServices = std::make_unique<PreviewServices>(PreviewServices {
        .memos = *m_previewMemos,
        .imageInfo = *m_imageInfo,
        .barcodes = *m_barcodes,
        .fileThumbnails = *m_fileThumbnails,
        .settings = *m_settings,
        .workers = *m_previewWorkers,
        .clipboard = *m_previewClipboard,
        .workspace = *m_workspace,
        .openItem = [this](const ClipboardItem &item) {
            if (m_store)
                m_store->opening().open({ item });
        },
        .ownsAttachment = [this](const ClipboardItem &item) {
            return m_storage && m_storage->ownsAttachment(item);
        },
        .compositing = m_platform.compositingManager.get(),
        .visibleFrame = {},
        .beforeTextAnalysis = {},
        .thumbnails = m_thumbnails.get(),
        .makeWebView = [loader = m_webPreviews.get()](const QString &urlString,
                                                      WebViewBindings bindings, QWidget *parent) {
            return loader->makeView(urlString, std::move(bindings), parent);
        },
        .motion = m_motion.get(),
        .beforeImageDecode = {},
        .storedCharacters = m_store->wholeTexts().characterCount(),
    });
    m_savePanels = std::make_unique<QtSavePanels>();
    m_sounds = std::make_unique<SoundPlayer>();
    const auto playSound = [self = QPointer<AppDelegate>(this)](const QString &name) {
        if (self && self->m_sounds)
            self->m_sounds->play(name);
    };
    m_store->setSoundPlayer(playSound);
    m_imageEditPrompts = std::make_unique<ImageEditDialogPrompts>();
    m_store->setSavePanels(m_savePanels.get());
    m_store->imageEdits().setServices({ .loadFullImage = &ImageEditService::loadFullImage,
                                        .backgroundRemoved = &ImageEditService::backgroundRemoved },
                                      m_imageEditPrompts.get());

    step(LaunchStep::createPasteService);
    m_pasteService = std::make_unique<PasteService>(
        *m_settings, *m_platform.poster, *m_platform.windowSystem, *m_platform.pasteboard);
    m_pasteService->setSoundPlayer(playSound);
    m_pasteService->setPasteboardWriter([this](const ClipboardItem &item, bool plainText,
                                               const PasteService::TextTransform &transform,
                                               const PasteService::WriteDone &done) {
        if (!m_store) {
            done(false);
            return;
        }
        m_store->writeToPasteboard(item,
                                   { .plainText = plainText,
                                     .bump = true,
                                     .transform = transform,
                                     .finished = [done](ClipboardStore::WriteStatus status) {
                                         done(status == ClipboardStore::WriteStatus::full);
                                     } });
    });
    // The one notice that another program read our clipboard goes to every pasting road.
    m_platform.pasteboard->setOwnContentRequestedHandler([this] {
        if (m_pasteService)
            m_pasteService->clipboardContentRead();
        if (m_stackController)
            m_stackController->clipboardContentRead();
        if (m_panelController)
            m_panelController->clipboardContentRead();
    });

    step(LaunchStep::createPanelController);
    m_panelController = m_factory->createPanelController(
        *m_store, *m_pasteService, m_platform, *m_settings, *m_motion, m_cardServices.get(),
        m_previewServices.get());

    step(LaunchStep::createPasteStackController);
    m_stackController
        = m_factory->createPasteStackController(*m_store, *m_pasteService, m_platform);

    step(LaunchStep::createSettingsWindow);
    // The relaunch after a language change belongs to the settings window and the quit rules.
    AppRelaunch::Options relaunchOptions;
    relaunchOptions.requestQuit = [this] { requestQuit(QuitReason::user); };
    m_relaunch = std::make_unique<AppRelaunch>(std::move(relaunchOptions));
    SettingsServices settingsServices {
        .settings = *m_settings,
        .updates = *m_updateService,
        .windowSystem = *m_platform.windowSystem,
        .store = m_store.get(),
        .dataFolder = m_storage->baseDir(),
        .backupService = [self = QPointer<AppDelegate>(this)]() -> BackupService * {
            // Made later in the launch (setupAutoBackup): reached when the page asks.
            return self && self->m_backupService ? self->m_backupService->backupService() : nullptr;
        },
        .filePanels = m_savePanels.get(),
        .workspace = m_workspace.get(),
        .playSound = playSound,
        .icons = m_appIcons.get(),
        .languageGeneration = m_languageGeneration.get(),
        .confirmLanguageChange = [] { return AppRelaunch::confirmLanguageChange(); },
        .relaunch =
            [self = QPointer<AppDelegate>(this)] {
                if (self && self->m_relaunch)
                    self->m_relaunch->relaunch();
            },
        .openURL =
            [self = QPointer<AppDelegate>(this)](const QUrl &url) {
                if (self && self->m_workspace)
                    self->m_workspace->openURL(url);
            },
        .exportDiagnostics =
            [self = QPointer<AppDelegate>(this)] {
                if (self)
                    self->runDiagnosticsExport();
            },
        .unshiftedKeysym = m_platform.unshiftedKeysym,
    };
    m_settingsController = m_factory->createSettingsWindowController(settingsServices);

    step(LaunchStep::createAboutWindow);
    m_aboutController = m_factory->createAboutWindowController(*this);

    installCallbacks();

    step(LaunchStep::startMonitor);
    // Before the first copy: what waited at the last quit is older than anything copied now.
    m_store->takeKeptWrites(keptWritesFolders());
    m_monitor->start(pollInterval);

    step(LaunchStep::registerHotkeys);
    m_hotkeyFailures = m_hotkey->registerHotkeys();
    // The moment the program can first answer the user; timed from outside by the benchmarks.
    Logging::notice(lcApp,
                    QStringLiteral("hot keys registered (%1 failed)").arg(m_hotkeyFailures.size()));

    step(LaunchStep::setupMainMenu);
    setupMainMenu();

    step(LaunchStep::setupStatusItem);
    createMenuActions();
    m_statusItem = m_factory->createStatusItem(*this);
    m_statusItem->setupStatusItem();

    step(LaunchStep::insertHotkeyWarning);
    if (!m_hotkeyFailures.isEmpty())
        m_statusItem->insertHotkeyWarningMenuItem(m_hotkeyFailures);

    step(LaunchStep::setupAutoBackup);
    setupAutoBackup();

    step(LaunchStep::removeDragFolder);
    m_backgroundPool.start([] { DragTemp::cleanupDragTemp(); });

    step(LaunchStep::scheduleFirstCards);
    m_cacheMaintenance = m_factory->createContentCacheMaintenance(
        { .thumbnails = m_thumbnails.get(), .linkMetadata = m_linkMetadata.get() });
    scheduleFirstCards();

    step(LaunchStep::pruneThumbnails);
    m_cacheMaintenance->pruneThumbnailCache();

    step(LaunchStep::cleanUpDebugLogs);
    m_debugLog->cleanupOnLaunch();

    step(LaunchStep::observeReduceMotion);
    m_motion->startObservingAccessibility();

    step(LaunchStep::scheduleLaunchPrompts);
    scheduleLaunchPrompts();

    step(LaunchStep::startOnboardingOrPermissionFlow);
    startOnboardingOrPermissionFlow();
    m_launchFinished = true;
    Logging::notice(lcApp, QStringLiteral("launch finished"));
    if (m_panelForAnotherStart) {
        m_panelForAnotherStart = false;
        m_panelController->show();
    }
    return true;
}

void AppDelegate::installCallbacks()
{
    // Every callback reads the object it needs from the delegate when it runs, so none depends
    // on what exists when it is installed.
    step(LaunchStep::installPanelOpenSettings);
    const QPointer<AppDelegate> self(this);
    const auto openSettings = [self] {
        if (self && self->m_settingsController)
            self->m_settingsController->show();
    };
    m_panelController->setOnOpenSettings(openSettings);
    m_panelController->setMenuWindows(
        [self] {
            if (self && self->m_aboutController)
                self->m_aboutController->show();
        },
        [self] {
            if (!self || !self->m_statsController || !self->m_store)
                return;
            self->m_store->history().ensureFullyLoaded();
            self->m_statsController->show(self->m_store->history().items());
        },
        [self] {
            if (self)
                self->runDiagnosticsExport();
        });
    // The bar's "…" menu reaches the update check and the quit rules as the status menu does.
    m_panelController->setMenuCommands(
        [self] {
            if (self && self->m_updateService)
                self->m_updateService->checkForUpdates();
        },
        [self] {
            if (self)
                self->requestQuit(QuitReason::user);
        });

    step(LaunchStep::observeLayoutChanges);
    connect(m_settings.get(), &AppSettings::layoutChanged, this, [this] {
        if (m_panelController)
            m_panelController->handleLayoutChange();
    });

    step(LaunchStep::installStoreWindowCallbacks);
    // A restore puts other files under the same paths and ids: nothing remembered in memory
    // about the old ones may be shown again.
    connect(m_store.get(), &ClipboardStore::reloaded, this, [this] {
        if (m_imageInfo)
            m_imageInfo->clear();
        if (m_linkMetadata)
            m_linkMetadata->memoryCache().clear();
        if (m_thumbnails)
            m_thumbnails->forgetMemory();
        if (m_barcodes)
            m_barcodes->clear();
    });

    step(LaunchStep::installHotkeysChanged);
    m_settingsController->setOnHotkeysChanged([self]() -> QStringList {
        if (!self || !self->m_hotkey)
            return {};
        return self->m_hotkey->registerHotkeys();
    });
    // A combination grabbed on the root never reaches the recorder, so both grabs step aside
    // while a recorder takes keys and come back from the settings when it stops.
    m_settingsController->setOnHotkeyRecording([self](bool recording) -> QStringList {
        if (!self || !self->m_hotkey)
            return {};
        if (recording) {
            self->m_hotkey->unregisterHotkeys();
            return {};
        }
        return self->m_hotkey->registerHotkeys();
    });

    step(LaunchStep::createMonitor);
    m_monitor
        = std::make_unique<ClipboardMonitor>(*m_platform.pasteboard, *m_platform.windowSystem,
                                             *m_platform.secureInput, *m_settings, m_pendingTracks);
    m_monitor->setOnCapture(
        [this](const CapturedContent &content, const std::optional<AppIdentity> &app) {
            return onCapture(content, app);
        });

    step(LaunchStep::installPasteboardWritten);
    connect(m_store.get(), &ClipboardStore::pasteboardWritten, this, &AppDelegate::resyncMonitor);

    step(LaunchStep::installNewCapture);
    connect(m_store.get(), &ClipboardStore::newCapture, this, [this](const ClipboardItem &item) {
        if (m_stackController)
            m_stackController->collect(item);
    });

    step(LaunchStep::installItemsDeleted);
    connect(m_store.get(), &ClipboardStore::itemsDeleted, this, [this] {
        if (m_stackController)
            m_stackController->purgeDeletedItems();
    });

    step(LaunchStep::installPauseChanged);
    connect(m_store.get(), &ClipboardStore::pausedChanged, this, [this](bool paused) {
        if (m_statusItem)
            m_statusItem->updatePauseState(paused);
    });

    step(LaunchStep::createHotkeyService);
    m_hotkey = std::make_unique<HotkeyService>(*m_settings, *m_platform.globalHotkeys);
    connect(m_hotkey.get(), &HotkeyService::triggered, this, &AppDelegate::togglePanel);
    connect(m_hotkey.get(), &HotkeyService::stackTriggered, this, &AppDelegate::toggleStack);
}

bool AppDelegate::onCapture(const CapturedContent &content, const std::optional<AppIdentity> &app)
{
    // The store decides whether to keep it (not while paused, not from an excluded program).
    // Taken means stored soon, off the GUI thread; the clipboard keeps it alive from now on.
    const bool kept = m_store && m_store->addInBackground(content, app);
    // The cleaned link goes back whatever the store decided; the stored item holds it already.
    const std::optional<QString> cleaned = CaptureRecorder::cleanedURL(content, *m_settings);
    if (!cleaned)
        return kept;
    m_monitor->writeString(*cleaned);
    // The write made the cleaned link the content to put back when an owner goes away; the
    // monitor must not replace it with the link as it was copied.
    return false;
}

void AppDelegate::resyncMonitor()
{
    if (m_monitor)
        m_monitor->resync();
}

void AppDelegate::showPanelForAnotherStart()
{
    Logging::notice(lcApp, QStringLiteral("another start asked for the panel"));
    // Asked during the launch: shown once the panel can be.
    if (!m_launchFinished) {
        m_panelForAnotherStart = true;
        return;
    }
    if (m_panelController && !m_panelController->isVisible())
        m_panelController->show();
}

void AppDelegate::togglePanel()
{
    if (!m_panelController)
        return;
    if (m_panelController->isVisible())
        m_panelController->hide();
    else
        m_panelController->show();
}

void AppDelegate::toggleStack()
{
    if (!m_stackController)
        return;
    if (m_stackController->isActive())
        m_stackController->deactivate();
    else
        m_stackController->activate();
}

void AppDelegate::runDiagnosticsExport()
{
    if (m_menuActions)
        m_menuActions->runDiagnosticsExport();
}

void AppDelegate::createMenuActions()
{
    const QPointer<AppDelegate> self(this);
    const auto panel
        = [self]() -> PanelControl * { return self ? self->m_panelController.get() : nullptr; };
    const auto stack = [self]() -> PasteStackControl * {
        return self ? self->m_stackController.get() : nullptr;
    };
    MenuActions::Hooks hooks;
    hooks.isPanelVisible = [panel] { return panel() && panel()->isVisible(); };
    hooks.showPanel = [panel] {
        if (panel())
            panel()->show();
    };
    hooks.hidePanel = [panel] {
        if (panel())
            panel()->hide();
    };
    hooks.showArrangeMode = [panel] {
        if (panel())
            panel()->showArrangeMode();
    };
    hooks.isStackActive = [stack] { return stack() && stack()->isActive(); };
    hooks.activateStack = [stack] {
        if (stack())
            stack()->activate();
    };
    hooks.deactivateStack = [stack] {
        if (stack())
            stack()->deactivate();
    };
    hooks.isEmojiVisible = [panel] { return panel() && panel()->isEmojiVisible(); };
    hooks.setEmoji = [panel](bool visible) {
        if (panel())
            panel()->setEmojiVisible(visible);
    };
    hooks.openSettings = [self] {
        if (self && self->m_settingsController)
            self->m_settingsController->show();
    };
    hooks.showAbout = [self] {
        if (self && self->m_aboutController)
            self->m_aboutController->show();
    };
    hooks.showStats = [self](const QList<ClipboardItem> &items) {
        if (self && self->m_statsController)
            self->m_statsController->show(items);
    };
    hooks.checkForUpdates = [self] {
        if (self && self->m_updateService)
            self->m_updateService->checkForUpdates();
    };
    hooks.requestQuit = [self] {
        if (self)
            self->requestQuit(QuitReason::user);
    };
    m_menuActions = std::make_unique<MenuActions>(*m_store, *m_workspace, std::move(hooks));

    DiagnosticsExportService::Options diagnostics;
    diagnostics.crashReportsFolder = crashReportsFolder();
    diagnostics.debugLog = m_debugLog;
    diagnostics.buildNumber = QString::fromUtf8(BuildInfo::buildNumber);
    diagnostics.canPostKeystrokes = [self] {
        return self && self->m_platform.poster && self->m_platform.poster->canPost();
    };
    m_diagnosticsExport
        = std::make_unique<DiagnosticsExportService>(*m_settings, std::move(diagnostics));
    m_menuActions->setDiagnosticsExporter([self](MenuActions::ExportFinished finished) {
        if (!self || !self->m_diagnosticsExport || !self->m_storage || !self->m_store) {
            finished(std::nullopt);
            return;
        }
        self->m_diagnosticsExport->exportDiagnostics(*self->m_storage, *self->m_store,
                                                     std::move(finished));
    });
}

void AppDelegate::setupMainMenu()
{
    m_mainMenu = std::make_unique<MainMenu>([this] { requestQuit(QuitReason::user); });
}

void AppDelegate::setupAutoBackup()
{
    m_backupService = m_factory->createBackupService(*m_settings, *m_storage);
    m_clock->schedule(firstBackupCheckDelay, this, [this] { runAutoBackupCheck(); });
    scheduleHourlyBackupCheck();
}

void AppDelegate::scheduleHourlyBackupCheck()
{
    m_clock->schedule(backupCheckInterval, this, [this] {
        runAutoBackupCheck();
        scheduleHourlyBackupCheck();
    });
}

void AppDelegate::runAutoBackupCheck()
{
    if (!m_backupService)
        return;
    m_backupService->autoBackupIfDue();
}

void AppDelegate::scheduleFirstCards()
{
    m_clock->schedule(launchWorkDelay, this, [this] {
        // The sound thread connects to the sound server now rather than on the first copy.
        if (m_sounds && m_settings->soundEffects())
            m_sounds->prepare();
        const QPointer<AppDelegate> self(this);
        m_cacheMaintenance->normalizeLinkCache([self] {
            if (self && self->m_panelController)
                self->m_panelController->preheatOnLaunch();
        });
    });
}

void AppDelegate::scheduleLaunchPrompts()
{
    m_launchPrompts = m_factory->createLaunchPrompts(*this);
    m_clock->schedule(launchPromptsDelay, this, [this, failures = m_hotkeyFailures] {
        // Each prompt is modal; the program may be ending when one closes.
        const QPointer<AppDelegate> self(this);
        m_launchPrompts->promptIfCrashedLastRun();
        if (!self || m_terminated)
            return;
        if (!failures.isEmpty())
            m_launchPrompts->promptHotkeyRegistrationFailure(failures);
        if (!self || m_terminated)
            return;
        m_launchPrompts->promptIfRestoreInterrupted();
    });
}

void AppDelegate::startOnboardingOrPermissionFlow()
{
    if (!m_settings->hasCompletedOnboarding()) {
        const QPointer<AppDelegate> self(this);
        m_onboarding->setOnFinished([self] {
            if (self)
                self->onOnboardingFinished();
        });
        m_onboarding->show();
        return;
    }
    m_pasteService->promptAccessibilityOnce();
    m_updateService->start();
}

void AppDelegate::onOnboardingFinished()
{
    if (m_pasteService)
        m_pasteService->promptAccessibilityOnce();
    if (m_updateService)
        m_updateService->start();
    m_clock->schedule(panelAfterOnboardingDelay, this, [this] {
        if (m_panelController)
            m_panelController->show();
    });
}

void AppDelegate::failStorage(const QString &informativeText)
{
    endStorageWait();
    m_factory->showStorageFailure(L10n::text({ .en = u"Mopsel failed to initialize storage",
                                               .zh = u"Mopsel 無法初始化儲存" }),
                                  informativeText);
    // Nothing else of the launch runs; quitting asks nothing, since the store never opened.
    applicationWillTerminate();
}

void AppDelegate::requestQuit(QuitReason reason)
{
    if (m_terminated)
        return;
    if (reason == QuitReason::system)
        m_systemQuit = true;
    if (!m_factory->shouldTerminate(*this, m_systemQuit))
        return;
    // A quit asked by the system (a log-out, a signal) must not wait on one of our alerts: a
    // modal alert runs an event loop of its own, which would keep the program from leaving.
    if (m_systemQuit) {
        for (int open = 0; open < 16; ++open) {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                break;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->done(QDialog::Rejected);
            else
                modal->hide();
        }
        // Nor on a window: quit() first asks every window to close, and an editor holding
        // unsaved changes answers with its question, whose "Keep Editing" called the quit off
        // for good. exit() asks no window, and ends every event loop, a dialog's too, also one
        // opened later; leaving the outermost emits aboutToQuit, which runs the shutdown steps.
        // Outside any loop it would only cut short the next one: the launch looks at the flag.
        if (QThread::currentThread()->loopLevel() > 0)
            QCoreApplication::exit(0);
        return;
    }
    // Leaving the event loop emits aboutToQuit, which runs the shutdown steps.
    QCoreApplication::quit();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_terminated)
        return;
    m_terminated = true;
    endStorageWait();

    if (m_store) {
        shutdownStep(ShutdownStep::commitPendingEdits);
        EditFlow &edit = m_store->edit();
        if (m_systemQuit) {
            // A quit of the system waits on nobody, and saving an edit may ask (a pinned
            // picture's split) or fail with an alert: what the editors hold is left unsaved.
            edit.bringDraftsUpToDate();
            if (const QuitConfirmation::UnsavedWork unsaved = QuitConfirmation::unsavedWork(edit);
                unsaved.any()) {
                QStringList kinds;
                if (unsaved.imageEdits)
                    kinds.append(QStringLiteral("image edits"));
                if (unsaved.textEdits)
                    kinds.append(QStringLiteral("text edits"));
                Logging::notice(lcApp,
                                QStringLiteral("the open editors' unsaved %1 are left unsaved: "
                                               "the system asked the program to quit")
                                    .arg(kinds.join(QStringLiteral(" and "))));
            }
            edit.leavePendingEdits();
        } else {
            edit.commitPendingEdits();
        }
        // The committed image edit (and any save still queued) is only written by the store's
        // writer; its row, preview and search text follow when the result is applied, which no
        // event loop will do after this point.
        m_store->imageEdits().finishImageWrites();
    }
    if (m_monitor) {
        shutdownStep(ShutdownStep::stopMonitor);
        m_monitor->stop();
    }
    if (m_store) {
        shutdownStep(ShutdownStep::keepWaitingWrites);
        m_store->history().keepWaitingWritesAtQuit(keptWritesFolders(), int(quitWriteWait.count()));
    }
    if (m_hotkey) {
        shutdownStep(ShutdownStep::unregisterHotkeys);
        m_hotkey->unregisterHotkeys();
    }
    if (m_stackController) {
        shutdownStep(ShutdownStep::deactivatePasteStack);
        m_stackController->deactivate();
    }
    if (m_storage) {
        shutdownStep(ShutdownStep::emptyTrash);
        try {
            m_storage->emptyTrash();
        } catch (StorageError &error) {
            error.logOnce("empty trash");
        }
    }
    shutdownStep(ShutdownStep::removeDragFolder);
    DragTemp::cleanupDragTemp();
    shutdownStep(ShutdownStep::flushDebugLog);
    Logging::notice(lcApp, QStringLiteral("shutdown complete"));
    if (m_debugLog)
        m_debugLog->flush();
    // The end was deliberate: the next start must not take it for an unclean one.
    if (m_crashReporting)
        m_crashReporting->end();
    if (m_systemQuitWatcher)
        m_systemQuitWatcher->noteShutdownComplete();
}

void AppDelegate::logLaunchProvenance()
{
    const QString bundle = QCoreApplication::applicationFilePath();
    qCInfo(lcApp).noquote() << launchProvenanceLine(quarantineValue(bundle), qint64(::getppid()),
                                                    bundle);
}

QString AppDelegate::launchProvenanceLine(const QString &quarantine, qint64 parentPid,
                                          const QString &bundlePath)
{
    return QStringLiteral("launch provenance: quarantine=") + quarantine + QStringLiteral(" ppid=")
        + QString::number(parentPid)
        + QStringLiteral(" (1=launchd/Finder, other=forked by a process) bundle=") + bundlePath;
}

QString AppDelegate::quarantineValue(const QString &path)
{
    static const char attribute[] = "user.xdg.origin.url";
    const QByteArray file = path.toLocal8Bit();
    const ssize_t size = ::getxattr(file.constData(), attribute, nullptr, 0);
    if (size < 1)
        return QStringLiteral("none");
    QByteArray buffer(size, Qt::Uninitialized);
    const ssize_t read = ::getxattr(file.constData(), attribute, buffer.data(), buffer.size());
    if (read < 1)
        return QStringLiteral("present-unreadable");
    buffer.truncate(read);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(buffer);
    if (decoder.hasError())
        return QStringLiteral("present-not-utf8");
    return text;
}

} // namespace mopsel
