// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/ShellAdapters.h"

#include <QPointer>
#include <QProcessEnvironment>

#include "App/AppDelegate.h"
#include "App/LaunchPrompts.h"
#include "App/MenuActions.h"
#include "App/StatusItemController.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Store/Workspace.h"
#include "Core/Support/Logging.h"
#include "Services/Backup/BackupService.h"
#include "Services/Diagnostics/DiagnosticsService.h"
#include "Services/Icons/AppIconProvider.h"
#include "Services/PasteStack/PasteStackController.h"
#include "Services/Update/UpdateService.h"
#include "UI/InfoWindows/AboutWindowController.h"
#include "UI/InfoWindows/StatsWindow/StatsWindowController.h"
#include "UI/Onboarding/OnboardingPasteStatus.h"
#include "UI/Onboarding/OnboardingWindowController.h"
#include "UI/PasteStack/PasteStackWindow.h"
#include "UI/Settings/SettingsWindowController.h"

namespace mopsel {

// Connects the shell's windows, tray menu, paste stack, backup service and launch prompts to the
// interfaces that start-up code calls. The adapters own their workers through unique_ptr and
// forward calls to them. What a worker needs from the delegate later is passed as callbacks that
// look it up again on each call, so settings, store or services may appear after the adapter is
// made. Most of these callbacks hold a QPointer and fall back to an empty answer, or do nothing,
// when the delegate or the object is missing. Only the onboarding adapter puts off building its
// worker.
OnboardingWindowAdapter::OnboardingWindowAdapter(AppDelegate &delegate)
    : m_delegate(delegate)
{
}

// Defaulted here because the header only forward-declares the controller, and unique_ptr needs the
// complete type to delete it. The same goes for the other defaulted destructors below.
OnboardingWindowAdapter::~OnboardingWindowAdapter() = default;

void OnboardingWindowAdapter::show()
{
    // Built once and kept, so later calls show the same controller again.
    if (!m_controller) {
        AppSettings *settings = m_delegate.settings();
        // Nothing is built without settings; m_onFinished stays stored, and the next show() tries
        // again.
        if (!settings) {
            qCWarning(lcApp) << "onboarding window asked for before the settings loaded";
            return;
        }
        AppDelegate *delegate = &m_delegate;
        m_controller = std::make_unique<OnboardingWindowController>(OnboardingServices {
            .settings = *settings,
            .motion = m_delegate.motion(),
            .languageGeneration = &m_delegate.languageGeneration(),
            .canPaste =
                [delegate] {
                    // Looked up on each call, so a poster that is missing now counts as "cannot
                    // paste" without fixing that answer for later.
                    KeystrokePoster *poster = delegate->platform().poster.get();
                    return poster && poster->canPost();
                },
            .waylandSession
            = OnboardingPasteStatus::isWaylandSession(QProcessEnvironment::systemEnvironment()),
            .setWindowRole = m_delegate.platform().setWindowRole,
        });
        // Passes on the handler stored before the first show(). m_onFinished is moved from here,
        // so later handlers must go to the controller itself.
        m_controller->setOnFinished(std::move(m_onFinished));
    }
    m_controller->show();
}

// Can be called before or after the first show(): until the controller exists the handler waits in
// m_onFinished, where a newer one replaces it.
void OnboardingWindowAdapter::setOnFinished(std::function<void()> handler)
{
    if (m_controller)
        m_controller->setOnFinished(std::move(handler));
    else
        m_onFinished = std::move(handler);
}

StatsWindowAdapter::StatsWindowAdapter(AppDelegate &delegate)
{
    StatsWindowController::Options options;
    // The QPointer turns null when the delegate is destroyed, so a late lookup gives no icon
    // instead of reaching a dead object. The same happens while the delegate has no icon provider.
    options.icons = [self = QPointer<AppDelegate>(&delegate)](
                        const std::optional<QString> &identifier) -> std::optional<QIcon> {
        AppIconProvider *icons = self ? self->appIcons() : nullptr;
        return icons ? icons->icon(identifier) : std::nullopt;
    };
    m_controller = std::make_unique<StatsWindowController>(std::move(options));
}

StatsWindowAdapter::~StatsWindowAdapter() = default;

void StatsWindowAdapter::show(const QList<ClipboardItem> &items)
{
    m_controller->show(items);
}

AboutWindowAdapter::AboutWindowAdapter(AppDelegate &delegate)
{
    AboutView::Options options;
    // A click on a link does nothing when the delegate or its workspace is gone.
    options.openURL = [self = QPointer<AppDelegate>(&delegate)](const QUrl &url) {
        if (self && self->workspace())
            self->workspace()->openURL(url);
    };
    m_controller = std::make_unique<AboutWindowController>(std::move(options));
}

AboutWindowAdapter::~AboutWindowAdapter() = default;

void AboutWindowAdapter::show()
{
    m_controller->show();
}

SettingsWindowAdapter::SettingsWindowAdapter(const SettingsServices &services)
    : m_controller(std::make_unique<SettingsWindowController>(services))
{
}

SettingsWindowAdapter::~SettingsWindowAdapter() = default;

void SettingsWindowAdapter::show()
{
    m_controller->show();
}

void SettingsWindowAdapter::setOnHotkeysChanged(std::function<QStringList()> handler)
{
    m_controller->setOnHotkeysChanged(std::move(handler));
}

void SettingsWindowAdapter::setOnHotkeyRecording(
    std::function<QStringList(bool recording)> handler)
{
    m_controller->setOnHotkeyRecording(std::move(handler));
}


// The window takes a reference to the controller, so the controller must be built first; the
// members' order in the class ensures that, not the order of this list.
PasteStackAdapter::PasteStackAdapter(ClipboardStore &store, Pasteboard &pasteboard,
                                     PasteKeyWatcher *watcher,
                                     std::function<void(quint64 windowId)> showOnAllDesktops)
    : m_controller(std::make_unique<PasteStackController>(store, pasteboard, watcher))
    , m_window(std::make_unique<PasteStackWindow>(*m_controller))
{
    // An empty function means no pinning is available, and the window is then left without a
    // pinner.
    if (showOnAllDesktops)
        m_window->setAllDesktopsPinner(std::move(showOnAllDesktops));
}

// The window goes before the controller it shows.
PasteStackAdapter::~PasteStackAdapter()
{
    m_window.reset();
}

bool PasteStackAdapter::isActive() const
{
    return m_controller->isActive();
}

void PasteStackAdapter::activate()
{
    m_controller->activate();
}

void PasteStackAdapter::deactivate()
{
    m_controller->deactivate();
}

void PasteStackAdapter::collect(const ClipboardItem &item)
{
    m_controller->collect(item);
}

void PasteStackAdapter::purgeDeletedItems()
{
    m_controller->purgeDeletedItems();
}

void PasteStackAdapter::clipboardContentRead()
{
    m_controller->clipboardContentRead();
}

StatusItemAdapter::StatusItemAdapter(AppDelegate &delegate)
{
    // The menu reads the delegate's objects each time it opens.
    const QPointer<AppDelegate> self(&delegate);
    StatusMenu::Sources sources;
    // Each link of the chain is checked before the next is used, so a missing panel controller
    // simply reads as "not visible".
    sources.isEmojiVisible = [self] {
        return self && self->panelController() && self->panelController()->isEmojiVisible();
    };
    sources.isPaused = [self] { return self && self->store() && self->store()->isPaused(); };
    // Without settings the menu gets a default-constructed combination.
    sources.panelHotkey = [self] {
        return self && self->settings() ? self->settings()->panelHotkey() : HotkeyCombo();
    };
    sources.stackHotkey = [self] {
        return self && self->settings() ? self->settings()->stackHotkey() : HotkeyCombo();
    };
    sources.isUpdateAvailable
        = [self] { return self && self->updateService() && self->updateService()->isAvailable(); };
    sources.canCheckForUpdatesNow
        = [self] { return self && self->updateService() && self->updateService()->canCheckNow(); };
    // Unlike the sources, the menu actions are dereferenced right here, so the delegate must
    // already have them when this adapter is made.
    m_controller
        = std::make_unique<StatusItemController>(std::move(sources), *delegate.menuActions());
}

StatusItemAdapter::~StatusItemAdapter() = default;

void StatusItemAdapter::setupStatusItem()
{
    m_controller->setupStatusItem();
}

// The names of the failed hotkeys are not used: the menu only gets a general warning, while the
// launch alert receives the list.
void StatusItemAdapter::insertHotkeyWarningMenuItem(const QStringList &)
{
    m_controller->insertHotkeyWarningMenuItem();
}

// Changes only the icon; the menu asks the store for the pause state through isPaused.
void StatusItemAdapter::updatePauseState(bool paused)
{
    m_controller->updateStatusIcon(paused);
}

AutoBackupAdapter::AutoBackupAdapter(AppSettings &settings, Storage &storage)
    : m_service(std::make_unique<BackupService>(settings, storage))
{
}

AutoBackupAdapter::~AutoBackupAdapter() = default;

// Whether a backup is due is decided in the service; the adapter keeps no timer or state of its
// own.
void AutoBackupAdapter::autoBackupIfDue()
{
    m_service->autoBackupIfDue();
}

LaunchPromptsAdapter::LaunchPromptsAdapter(AppDelegate &delegate)
    : m_delegate(delegate)
{
    const QPointer<AppDelegate> self(&delegate);
    LaunchPrompts::Hooks hooks;
    // Without settings there is no store to check against, so this reports no crash.
    hooks.detectNewCrash = [self]() -> std::optional<QString> {
        if (!self || !self->settings())
            return std::nullopt;
        return DiagnosticsService::detectNewCrash(self->settings()->store(),
                                                  self->crashReportsFolder());
    };
    hooks.runDiagnosticsExport = [self] {
        if (self)
            self->runDiagnosticsExport();
    };
    // The settings controller is fetched when the hook runs, so it need not exist yet when the
    // prompts are made.
    hooks.openSettings = [self] {
        if (self && self->settingsController())
            self->settingsController()->show();
    };
    // The workspace is dereferenced at once and must exist before this adapter is made.
    m_prompts = std::make_unique<LaunchPrompts>(*delegate.workspace(), std::move(hooks));
}

LaunchPromptsAdapter::~LaunchPromptsAdapter() = default;

void LaunchPromptsAdapter::promptIfCrashedLastRun()
{
    m_prompts->promptIfCrashedLastRun();
}

void LaunchPromptsAdapter::promptHotkeyRegistrationFailure(const QStringList &failures)
{
    m_prompts->promptHotkeyRegistrationFailure(failures);
}

void LaunchPromptsAdapter::promptIfRestoreInterrupted()
{
    // With no storage open there is no backup path to ask for, and the prompt is skipped.
    if (Storage *storage = m_delegate.storage())
        m_prompts->promptIfRestoreInterrupted(storage->interruptedRestoreBakPath());
}

} // namespace mopsel
