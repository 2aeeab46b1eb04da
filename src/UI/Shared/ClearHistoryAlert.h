// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

namespace mopsel {

class ClipboardStore;
struct ClipboardItem;

// The one confirmation before the clipboard history is cleared, asked by the status menu and by
// the Data tab of the settings window alike. GUI thread only.
namespace ClearHistoryAlert {

// What a clear takes out: items in the history that are not pinned, over the whole list (filed
// items that are also in the history count; items only in a category do not).
int clearableCount(const QList<ClipboardItem> &items);

// "This removes N history items …", N in plain digits.
QString informativeText(int count);

// Asks, centred under the pointer above the panels, with the count of this moment; on "Clear"
// empties the history, the selection, and a preview whose item is gone. Answers whether it
// cleared.
bool run(ClipboardStore &store);

} // namespace ClearHistoryAlert
} // namespace mopsel
