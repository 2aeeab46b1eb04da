// SPDX-License-Identifier: GPL-3.0-or-later
// A clean start for each showing of the panel, tab switching, the emoji picker, warming the
// caches of the first cards, and the removal of an abandoned new text item.
#include "Core/Store/ClipboardStore.h"

#include <algorithm>

#include <QSet>

#include "Core/Model/Category.h"
#include "Core/Model/ItemType.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Storage/Storage.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

// Thumbnails are warmed at the size of the largest card.
constexpr int warmThumbnailSide = 640;
// Limits the links taken by one preheatVisuals call. Image paths have no separate limit there,
// since visibleCardLimit already bounds the cards looked at.
constexpr qsizetype warmLinksPerShow = 100;
// The first two limits bound how far each list is read, the two caps bound the result as a whole.
// With five full categories up to 60 + 5 × 30 = 210 items are looked at, yet at most 200 image
// paths and 100 links come out.
constexpr ClipboardStore::WarmupLimits launchWarmup {
    .historyCount = 60,
    .perCategory = 30,
    .thumbCap = 200,
    .linkCap = 100,
};

} // namespace

// The order matters: drafts are committed before the editors are closed, and the search, filter
// and drag state is cleared before a selection is chosen, so that the selection is made on the
// unfiltered cards.
void ClipboardStore::resetForShow()
{
    m_ui->setArrangeMode(false);
    m_history->applyRetention(false);
    m_ui->bumpFileCheckTick();
    // Drafts left in an editor are saved, an untouched new text item is removed.
    m_edit->commitPendingEdits();
    m_ui->setSearchBarExpanded(false);

    // The pending debounce is cancelled before the fields are emptied, so a query typed before the
    // panel was hidden can't be applied after the reset.
    m_search->cancelSearchDebounce();
    m_search->setSearchInput(QString());
    m_search->setSearchText(QString());
    m_search->setTypeFilter(std::nullopt);

    m_ui->setPreviewItem(std::nullopt);
    m_edit->setEditingItem(std::nullopt);
    m_edit->setImageEditingItem(std::nullopt);
    m_edit->setRenamingItemID(std::nullopt);
    m_ui->setCategoryPrompt(std::nullopt);
    m_ui->setDropIndicatorIndex(std::nullopt);

    // A drag cut short by hiding the panel leaves these set. Once the lead item is reset,
    // draggedGroup() returns an empty list.
    m_draggingItemID.reset();
    m_draggingItemIDs.clear();
    m_draggingCategoryID.reset();
    m_ui->setTargetedTabKey(std::nullopt);

    // With nothing new since the panel was hidden, the user returns to the former selection in the
    // same view. The first card is the choice when that selection can't be restored.
    if (!m_selection->clipboardActivitySinceHide()) {
        if (!m_selection->restoreLastSelection())
            m_selection->selectFirst();
    } else {
        // Something new arrived while hidden: it is shown on top of the history.
        m_search->setViewMode(ViewMode::history());
        m_selection->selectFirst();
    }
    m_selection->bumpScrollToSelectionTick();
}

void ClipboardStore::preheatVisuals()
{
    const FilteredItems filtered = m_search->filtered();
    // The list is clamped to its own size, because QList::first(n) requires n to be no larger than
    // the list.
    const QList<ClipboardItem> shown
        = filtered.first(std::min<qsizetype>(filtered.size(), SelectionModel::visibleCardLimit));
    QStringList imagePaths;
    QStringList links;
    for (const ClipboardItem &item : shown) {
        // An item with an image path is warmed as a thumbnail even when it is a link. The link
        // branch is reached only without such a path.
        if (const std::optional<QString> path = item.imagePath())
            imagePaths.append(*path);
        else if (item.type == ItemType::url && links.size() < warmLinksPerShow)
            links.append(item.content);
    }
    m_thumbnails.preheat(imagePaths, warmThumbnailSide);
    m_linkMetadata.preheat(links);
}

// Builds the lists a user would see in the history and in each category, then lets warmupSlices
// choose from their tops. The category lists are needed because their order differs from that of
// the loaded items.
void ClipboardStore::preheatOnLaunch()
{
    const QList<ClipboardItem> &items = m_history->items();
    QList<QList<ClipboardItem>> categoryLists;
    for (const Category &category : m_boards->categories()) {
        QList<ClipboardItem> members;
        for (const ClipboardItem &item : items) {
            if (item.categoryID == category.id)
                members.append(item);
        }
        // The sort is stable, so members with equal sortOrder keep the order of the loaded items.
        std::stable_sort(members.begin(), members.end(),
                         [](const ClipboardItem &a, const ClipboardItem &b) {
                             return a.sortOrder < b.sortOrder;
                         });
        categoryLists.append(members);
    }
    // Usually every loaded item is in the history: then the list is shared, not copied item by
    // item (100,000 copies held the GUI thread for a quarter of a second).
    const qsizetype inHistory = std::count_if(
        items.cbegin(), items.cend(), [](const ClipboardItem &item) { return item.inHistory; });
    QList<ClipboardItem> history;
    if (inHistory == items.size()) {
        history = items;
    } else {
        history.reserve(inHistory);
        for (const ClipboardItem &item : items) {
            if (item.inHistory)
                history.append(item);
        }
    }

    const WarmupSlices slices = warmupSlices(history, categoryLists, launchWarmup);
    m_thumbnails.preheat(slices.imagePaths, warmThumbnailSide);
    m_linkMetadata.preheat(slices.linkURLs);
}

ClipboardStore::WarmupSlices
ClipboardStore::warmupSlices(const QList<ClipboardItem> &history,
                             const QList<QList<ClipboardItem>> &categoryLists, WarmupLimits limits)
{
    WarmupSlices result;
    QSet<ItemId> seen;
    // Reads at most `count` items from the top of a list; a negative count reads none. An item
    // already seen still uses up its place: if 10 of a category's first 30 are in the history
    // slice, only 20 new ones are considered and the 31st is not reached.
    const auto take = [&](const QList<ClipboardItem> &list, qsizetype count) {
        const qsizetype end = std::min(list.size(), std::max<qsizetype>(count, 0));
        for (qsizetype i = 0; i < end; ++i) {
            const ClipboardItem &item = list.at(i);
            if (seen.contains(item.id))
                continue;
            // Marked before the caps are checked, so an item turned away by a full cap is not
            // tried again from a later list.
            seen.insert(item.id);
            const std::optional<QString> path = item.imagePath();
            if (result.imagePaths.size() < limits.thumbCap && path)
                result.imagePaths.append(*path);
            else if (result.linkURLs.size() < limits.linkCap && item.type == ItemType::url)
                result.linkURLs.append(item.content);
        }
    };
    // The history goes first and so has first claim on both caps. The categories share what is
    // left, in their given order.
    take(history, limits.historyCount);
    for (const QList<ClipboardItem> &list : categoryLists)
        take(list, limits.perCategory);
    return result;
}

// The lead item decides whether a drag exists: without it the result is empty, whatever
// m_draggingItemIDs holds. With a lead and no list, the lead is the whole group.
QList<ItemId> ClipboardStore::draggedGroup() const
{
    if (!m_draggingItemID)
        return {};
    return m_draggingItemIDs.isEmpty() ? QList<ItemId> { *m_draggingItemID } : m_draggingItemIDs;
}

bool ClipboardStore::hasActiveOverlay() const
{
    return m_ui->previewItem() || m_edit->editingItem() || m_edit->imageEditingItem()
        || m_ui->categoryPrompt();
}

// An active search is cleared first, so the tab opens with its full list. The mode must be set
// before selectFirst and preheatVisuals, as both work on the cards of the new tab.
void ClipboardStore::selectTab(const ViewMode &mode)
{
    if (!m_search->searchInput().isEmpty() || m_ui->searchBarExpanded()) {
        m_search->cancelSearchDebounce();
        m_search->setSearchInput(QString());
        m_search->setSearchText(QString());
        m_ui->setSearchBarExpanded(false);
    }
    m_search->setViewMode(mode);
    m_selection->selectFirst();
    preheatVisuals();
}

void ClipboardStore::switchView(int delta)
{
    QList<ViewMode> tabs { ViewMode::history(), ViewMode::pinboard() };
    for (const Category &category : m_boards->categories())
        tabs.append(ViewMode::category(category.id));
    const qsizetype count = tabs.size();
    // indexOf gives -1 for a view that is not among the tabs, which then counts as the history at
    // 0. With five tabs, a step of -1 from 0 gives (-1 + 5) % 5 = 4, and a step of -7 gives (-2 +
    // 5) % 5 = 3.
    const qsizetype current = std::max<qsizetype>(tabs.indexOf(m_search->viewMode()), 0);
    // Wraps around in both directions, also for steps longer than the tab list.
    const qsizetype next = ((current + delta) % count + count) % count;
    selectTab(tabs.at(next));
}

// The classic layout keeps the emoji state in the settings, changed through the installed writer;
// other layouts keep it in the panel's UI state. emojiVisible() must choose its source by the same
// test.
void ClipboardStore::setEmoji(bool shown)
{
    if (m_settings.panelLayoutMode() == PanelLayoutMode::classic) {
        if (m_emojiShownWriter)
            m_emojiShownWriter(shown);
        else
            qCWarning(lcUi) << "emoji pane: no settings writer installed";
    } else {
        m_ui->setEmojiPopoverShown(shown);
    }
}

bool ClipboardStore::emojiVisible() const
{
    return m_settings.panelLayoutMode() == PanelLayoutMode::classic ? m_settings.emojiShown()
                                                                    : m_ui->emojiPopoverShown();
}

} // namespace mopsel
