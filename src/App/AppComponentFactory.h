// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>

#include <QMessageBox>
#include <QPointer>

#include <QString>

#include "App/AppComponents.h"
#include "App/PlatformFactory.h"

namespace mopsel {

class AppDelegate;
class AppSettings;
class CardServices;
class ClipboardStore;
class Motion;
class PasteService;
class Storage;
struct PreviewServices;
struct SettingsServices;

// Makes the objects of the launch that depend on the desktop or on subsystems built on their
// own, and shows the launch's own alert. The application delegate asks for each at its launch
// step; tests give a factory of fakes that record what they are asked. GUI thread.
class AppComponentFactory
{
public:
    AppComponentFactory() = default;
    virtual ~AppComponentFactory() = default;
    AppComponentFactory(const AppComponentFactory &) = delete;
    AppComponentFactory &operator=(const AppComponentFactory &) = delete;

    virtual PlatformObjects createPlatform();

    // Made with the delegate, before launch; it reaches the application icons through the
    // delegate when it is shown.
    virtual std::unique_ptr<StatsWindowControl> createStatsWindowController(AppDelegate &delegate);
    // The onboarding window reaches the settings, the desktop's motion setting and the platform
    // through the delegate when it is first shown.
    virtual std::unique_ptr<OnboardingWindowControl>
    createOnboardingWindowController(AppDelegate &delegate);

    // The panel borrows the platform's keyboard grab, watchers and window helpers.
    virtual std::unique_ptr<PanelControl>
    createPanelController(ClipboardStore &store, PasteService &pasteService,
                          PlatformObjects &platform, AppSettings &settings,
                          const Motion &motion, CardServices *cards,
                          const PreviewServices *previews);
    virtual std::unique_ptr<PasteStackControl>
    createPasteStackController(ClipboardStore &store, PasteService &pasteService,
                               PlatformObjects &platform);
    virtual std::unique_ptr<SettingsWindowControl>
    createSettingsWindowController(const SettingsServices &services);
    // The about window's link opens through the delegate's workspace.
    virtual std::unique_ptr<AboutWindowControl> createAboutWindowController(AppDelegate &delegate);
    virtual std::unique_ptr<StatusItemControl> createStatusItem(AppDelegate &delegate);
    virtual std::unique_ptr<LaunchPromptsControl> createLaunchPrompts(AppDelegate &delegate);
    virtual std::unique_ptr<AutoBackupService> createBackupService(AppSettings &settings,
                                                                   Storage &storage);
    virtual std::unique_ptr<ContentCacheMaintenance>
    createContentCacheMaintenance(const ContentCaches &caches);

    // The storage alert: modal, centred on the screen under the pointer, raised above the
    // panels, with the single default button.
    virtual void showStorageFailure(const QString &message, const QString &informativeText);
    // The notice of a launch that waits for its database, which another program holds locked:
    // a window that blocks nothing, with a button that quits, shown until hideStorageWait().
    virtual void showStorageWait(const QString &message, const QString &informativeText);
    virtual void hideStorageWait();

    // Whether a quit may go ahead now (the quit rules; a quit of the system never asks).
    virtual bool shouldTerminate(AppDelegate &delegate, bool systemQuit);

private:
    QPointer<QMessageBox> m_storageWait;
};

} // namespace mopsel
