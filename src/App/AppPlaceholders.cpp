// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppPlaceholders.h"

#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

// Both arguments are formatted with %s, so each must be a non-null, null-terminated string.
void logPlaceholder(const char *object, const char *operation)
{
    qCInfo(lcApp, "%s is not built yet: %s", object, operation);
}

} // namespace

void PlaceholderAboutWindowController::show()
{
    logPlaceholder("about window", "show");
}

// The items are ignored: an empty list logs the same line as a full one.
void PlaceholderStatsWindowController::show(const QList<ClipboardItem> &)
{
    logPlaceholder("statistics window", "show");
}

} // namespace mopsel
