// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppComponentFactory.h"

#include "App/AppPlaceholders.h"
#include "Core/Support/Logging.h"
#include "UI/Shared/Alert.h"

namespace mopsel {

PlatformObjects AppComponentFactory::createPlatform()
{
    return PlatformFactory::create();
}

std::unique_ptr<StatsWindowControl> AppComponentFactory::createStatsWindowController()
{
    return std::make_unique<PlaceholderStatsWindowController>();
}

std::unique_ptr<OnboardingWindowControl> AppComponentFactory::createOnboardingWindowController()
{
    return std::make_unique<PlaceholderOnboardingWindowController>();
}

std::unique_ptr<PanelControl> AppComponentFactory::createPanelController(ClipboardStore &,
                                                                         PasteService &)
{
    return std::make_unique<PlaceholderPanelController>();
}

std::unique_ptr<PasteStackControl> AppComponentFactory::createPasteStackController(ClipboardStore &,
                                                                                   PasteService &)
{
    return std::make_unique<PlaceholderPasteStackController>();
}

std::unique_ptr<SettingsWindowControl>
AppComponentFactory::createSettingsWindowController(ClipboardStore &, Storage &)
{
    return std::make_unique<PlaceholderSettingsWindowController>();
}

std::unique_ptr<AboutWindowControl> AppComponentFactory::createAboutWindowController()
{
    return std::make_unique<PlaceholderAboutWindowController>();
}

std::unique_ptr<StatusItemControl> AppComponentFactory::createStatusItem(AppDelegate &)
{
    return std::make_unique<PlaceholderStatusItem>();
}

std::unique_ptr<LaunchPromptsControl> AppComponentFactory::createLaunchPrompts(AppDelegate &)
{
    return std::make_unique<PlaceholderLaunchPrompts>();
}

std::unique_ptr<AutoBackupService> AppComponentFactory::createBackupService()
{
    return std::make_unique<PlaceholderBackupService>();
}

std::unique_ptr<ContentCacheMaintenance> AppComponentFactory::createContentCacheMaintenance()
{
    return std::make_unique<PlaceholderContentCacheMaintenance>();
}

void AppComponentFactory::showStorageFailure(const QString &message, const QString &informativeText)
{
    Alert alert(AlertStyle::critical);
    alert.setMessageText(message);
    alert.setInformativeText(informativeText);
    alert.runModalCentered(true);
}

bool AppComponentFactory::shouldTerminate()
{
    qCInfo(lcApp, "quit confirmation is not built yet: quitting without asking");
    return true;
}

} // namespace mopsel
