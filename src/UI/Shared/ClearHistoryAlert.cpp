// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Shared/ClearHistoryAlert.h"

#include "Core/Localization/L10n.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ClipboardStore.h"
#include "UI/Shared/Alert.h"

namespace mopsel::ClearHistoryAlert {

// Counts what a clear would remove, asks with that number in the text, and clears only on the
// confirming button. run() drives it all: the history is fully loaded before it is counted, and
// the store is left as it was unless the user agrees.
int clearableCount(const QList<ClipboardItem> &items)
{
    int count = 0;
    for (const ClipboardItem &item : items) {
        if (item.inHistory && !item.pinned)
            ++count;
    }
    return count;
}

QString informativeText(int count)
{
    const QString number = QString::number(count);
    return L10n::text({ .en = u"This removes ", .zh = u"會清除 " }) + number
        + L10n::text({ .en = u" history items and can't be undone. Pinned and categorized items "
                             u"are kept.",
                       .zh = u" 筆歷史紀錄，無法復原。已釘選的項目與已歸檔到分類的項目會保留。" });
}

bool run(ClipboardStore &store)
{
    Alert alert(AlertStyle::warning);
    alert.setMessageText(
        L10n::text({ .en = u"Clear clipboard history?", .zh = u"清除剪貼簿歷史？" }));
    // The count is of the whole history.
    store.history().ensureFullyLoaded();
    alert.setInformativeText(informativeText(clearableCount(store.history().items())));
    alert.addButton(L10n::text({ .en = u"Clear", .zh = u"清除" }));
    alert.addButton(L10n::text({ .en = u"Cancel", .zh = u"取消" }), { .answersEscape = true });
    // Clear is the first button because it is added first, so the order of the addButton() calls
    // matters here. Cancel, Escape and an alert closed by other means all give another response
    // and end without clearing.
    if (alert.runModalCentered(true) != AlertResponse::firstButton)
        return false;

    // The history goes first, so that the preview is reconciled last, against the list as it
    // stands after the clear and with nothing selected.
    store.history().clearHistory();
    store.selection().setSelectedIDs({});
    store.deletion().reconcilePreviewWithCurrentList();
    return true;
}

} // namespace mopsel::ClearHistoryAlert
