// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/PauseEntry.h"

#include "Core/Localization/L10n.h"

namespace mopsel::PauseEntry {

// Names what choosing the entry will do, not the present state, so a paused monitor gets the text
// for resuming.
QString title(bool paused)
{
    return paused ? L10n::text({ .en = u"Resume Monitoring", .zh = u"恢復監聽" })
                  : L10n::text({ .en = u"Pause Monitoring", .zh = u"暫停監聽" });
}

} // namespace mopsel::PauseEntry
