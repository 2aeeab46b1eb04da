// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppPlaceholders.h"

#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

void logPlaceholder(const char *object, const char *operation)
{
    qCInfo(lcApp, "%s is not built yet: %s", object, operation);
}

} // namespace

void PlaceholderPanelController::show()
{
    logPlaceholder("panel controller", "show");
}

void PlaceholderPanelController::hide()
{
    logPlaceholder("panel controller", "hide");
}

void PlaceholderPanelController::handleLayoutChange()
{
    logPlaceholder("panel controller", "handleLayoutChange");
}

void PlaceholderPanelController::showArrangeMode()
{
    logPlaceholder("panel controller", "showArrangeMode");
}

void PlaceholderPanelController::setEmojiVisible(bool)
{
    logPlaceholder("panel controller", "setEmojiVisible");
}

void PlaceholderPanelController::setOnOpenSettings(std::function<void()>)
{
    logPlaceholder("panel controller", "setOnOpenSettings");
}

void PlaceholderAboutWindowController::show()
{
    logPlaceholder("about window", "show");
}

void PlaceholderStatsWindowController::show(const QList<ClipboardItem> &)
{
    logPlaceholder("statistics window", "show");
}

} // namespace mopsel
