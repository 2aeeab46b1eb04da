// SPDX-License-Identifier: GPL-3.0-or-later
// Pinning and unpinning, reordering dragged cards, and recolouring all categories.
#include "Core/Store/ItemPins.h"

#include <QSet>

#include "Core/Localization/L10n.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"

namespace mopsel {

ItemPins::ItemPins(HistoryModel &history, BoardsModel &boards, SearchModel &search,
                   PanelUIState &ui)
    : m_history(history)
    , m_boards(boards)
    , m_search(search)
    , m_ui(ui)
{
}

void ItemPins::setPinned(const QList<ClipboardItem> &items, bool pinned)
{
    if (pinned) {
        QList<ItemId> ids;
        for (const ClipboardItem &item : items) {
            if (!item.pinned)
                ids.append(item.id);
        }
        m_boards.pinBatch(ids);
        return;
    }

    if (items.isEmpty())
        return;
    int movedBack = 0;
    for (const ClipboardItem &item : items) {
        if (!item.pinned)
            continue;
        // The snapshot may be stale, or the same card may come twice: toggling a card that is no
        // longer pinned would pin it again instead of unpinning it.
        const std::optional<ClipboardItem> live = m_history.item(item.id);
        if (!live || !live->pinned)
            continue;
        if (m_boards.togglePin(*live))
            ++movedBack;
    }

    if (movedBack == 1) {
        m_ui.showToast(L10n::text({ .en = u"Moved back to History", .zh = u"已移回歷史" }));
    } else if (movedBack > 1) {
        const QString count = QString::number(movedBack);
        const QString english = count + u" items moved back to History";
        const QString chinese = count + u" 張已移回歷史";
        m_ui.showToast(L10n::text({ .en = english, .zh = chinese }));
    }
}

void ItemPins::moveDragged(const QList<ItemId> &dragged, qsizetype index)
{
    // A manual order is only taken in the unsearched, unfiltered list in its default order.
    if (m_search.sortOption() != SortOption::defaultOrder || !m_search.searchText().isEmpty()
        || m_search.typeFilter() || dragged.isEmpty()) {
        return;
    }
    m_boards.moveDragged(dragged, m_search.filtered(), m_search.viewMode(), index);
    m_search.invalidateFiltered();
}

void ItemPins::autoColorCategories()
{
    const int count = m_boards.autoColorCategories();
    if (count <= 0) {
        m_ui.showToast(L10n::text({ .en = u"No categories yet", .zh = u"還沒有分類" }));
        return;
    }
    m_search.invalidateFiltered();
    const QString n = QString::number(count);
    const QString english = u"Auto-colored " + n + u" categor" + (count == 1 ? u"y" : u"ies");
    const QString chinese = u"已為 " + n + u" 個分類自動配色";
    m_ui.showToast(L10n::text({ .en = english, .zh = chinese }));
}

} // namespace mopsel
