// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppComponentFactory.h"

#include "App/AppDelegate.h"
#include "App/AppRelaunch.h"
#include "App/LaunchCacheMaintenance.h"
#include "App/PanelAdapter.h"
#include "App/QuitConfirmation.h"
#include "App/ShellAdapters.h"
#include "Core/Localization/L10n.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"
#include "Services/Update/UpdateService.h"
#include "UI/Settings/SettingsServices.h"
#include "UI/Shared/Alert.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>

namespace mopsel {

// Builds the real objects behind the interfaces the delegate works with and hands the windows and
// services over as unique_ptr, so the delegate decides how long they live. The platform has to
// exist before the panel and the paste stack, which are made from its parts. For trouble with the
// storage the factory also shows an alert or a wait notice, the latter tracked in m_storageWait,
// its one piece of state. For a quit it gathers facts from the delegate and lets the quit rules
// decide.
PlatformObjects AppComponentFactory::createPlatform()
{
    return PlatformFactory::create();
}

std::unique_ptr<StatsWindowControl>
AppComponentFactory::createStatsWindowController(AppDelegate &delegate)
{
    return std::make_unique<StatsWindowAdapter>(delegate);
}

std::unique_ptr<OnboardingWindowControl>
AppComponentFactory::createOnboardingWindowController(AppDelegate &delegate)
{
    return std::make_unique<OnboardingWindowAdapter>(delegate);
}

std::unique_ptr<PanelControl>
AppComponentFactory::createPanelController(ClipboardStore &store, PasteService &pasteService,
                                           PlatformObjects &platform, AppSettings &settings,
                                           const Motion &motion, CardServices *cards,
                                           const PreviewServices *previews)
{
    return std::make_unique<PanelAdapter>(store, pasteService, platform, settings, motion, cards,
                                          previews);
}

// The pasteboard is dereferenced here, so the platform must have one; the key watcher goes as a
// plain pointer, null when the platform holds none. Both stay owned by the platform, which the
// delegate therefore releases after the stack.
std::unique_ptr<PasteStackControl>
AppComponentFactory::createPasteStackController(ClipboardStore &store, PasteService &,
                                                PlatformObjects &platform)
{
    return std::make_unique<PasteStackAdapter>(
        store, *platform.pasteboard, platform.pasteKeyWatcher.get(), platform.showOnAllDesktops);
}

std::unique_ptr<SettingsWindowControl>
AppComponentFactory::createSettingsWindowController(const SettingsServices &services)
{
    return std::make_unique<SettingsWindowAdapter>(services);
}

std::unique_ptr<AboutWindowControl>
AppComponentFactory::createAboutWindowController(AppDelegate &delegate)
{
    return std::make_unique<AboutWindowAdapter>(delegate);
}

std::unique_ptr<StatusItemControl> AppComponentFactory::createStatusItem(AppDelegate &delegate)
{
    return std::make_unique<StatusItemAdapter>(delegate);
}

std::unique_ptr<LaunchPromptsControl>
AppComponentFactory::createLaunchPrompts(AppDelegate &delegate)
{
    return std::make_unique<LaunchPromptsAdapter>(delegate);
}

std::unique_ptr<AutoBackupService> AppComponentFactory::createBackupService(AppSettings &settings,
                                                                            Storage &storage)
{
    return std::make_unique<AutoBackupAdapter>(settings, storage);
}

// The delegate passes a temporary struct: the services it points to live on, the struct itself
// does not.
std::unique_ptr<ContentCacheMaintenance>
AppComponentFactory::createContentCacheMaintenance(const ContentCaches &caches)
{
    return std::make_unique<LaunchCacheMaintenance>(caches);
}

void AppComponentFactory::showStorageFailure(const QString &message, const QString &informativeText)
{
    Alert alert(AlertStyle::critical);
    alert.setMessageText(message);
    alert.setInformativeText(informativeText);
    alert.runModalCentered(true);
}

void AppComponentFactory::showStorageWait(const QString &message, const QString &informativeText)
{
    // A second call replaces the notice, so m_storageWait tracks the one on screen.
    hideStorageWait();
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Mopsel"), message);
    // The box has no parent and frees itself when closed; the QPointer then turns null, so
    // hideStorageWait() also works after the user closed it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->setWindowModality(Qt::NonModal);
    box->setInformativeText(informativeText);
    QPushButton *quit
        = box->addButton(L10n::text({ .en = u"Quit", .zh = u"結束" }), QMessageBox::RejectRole);
    // Goes past shouldTerminate(): the launch is still waiting for its database, so no store holds
    // unsaved work. The delegate's shutdown steps still run, from aboutToQuit.
    QObject::connect(quit, &QPushButton::clicked, qApp, &QCoreApplication::quit);
    m_storageWait = box;
    box->show();
}

void AppComponentFactory::hideStorageWait()
{
    if (m_storageWait)
        m_storageWait->close();
    // Closing deletes the box only later, from the event loop; until then the pointer would still
    // lead to it.
    m_storageWait = nullptr;
}

// The inputs are callbacks, so the rules read the state when they need it. Without a store there
// is no edit flow and the count of waiting copies is 0. Once the system has asked to quit, the
// delegate passes true for later requests too.
bool AppComponentFactory::shouldTerminate(AppDelegate &delegate, bool systemQuit)
{
    // A question to the user runs an event loop, in which the delegate may go away; each callback
    // checks for that.
    const QPointer<AppDelegate> self(&delegate);
    QuitConfirmation::Inputs inputs;
    inputs.editFlow = [self]() -> const EditFlow * {
        if (!self || !self->store())
            return nullptr;
        EditFlow &edit = self->store()->edit();
        // The question names unsaved text: an open editor writes its drafts only once typing
        // rests.
        edit.bringDraftsUpToDate();
        return &edit;
    };
    inputs.relaunchStartedAt = [self]() -> std::optional<QuitConfirmation::Clock::time_point> {
        if (!self || !self->relaunch())
            return std::nullopt;
        return self->relaunch()->relaunchStartedAt();
    };
    inputs.isInstallingUpdate = [self] {
        return self && self->updateService() && self->updateService()->isInstallingUpdate();
    };
    inputs.waitingCopies = [self]() -> qsizetype {
        return self && self->store() ? self->store()->history().unwrittenCopyCount() : 0;
    };
    const QuitConfirmation rules(std::move(inputs));
    return rules
        .decide(systemQuit ? QuitConfirmation::Source::system : QuitConfirmation::Source::user)
        .terminate;
}

} // namespace mopsel
