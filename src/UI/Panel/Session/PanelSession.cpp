// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/Panel/Session/PanelSession.h"

#include <algorithm>

#include <QSet>

#include "Core/Model/Category.h"
#include "Core/Model/ItemType.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/EditFlow.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Settings/AppSettings.h"
#include "Core/Store/ClipboardStore.h"
#include "Core/Support/Logging.h"

namespace mopsel {

namespace {

// Thumbnails are warmed at the size of the largest card.
constexpr int warmThumbnailSide = 640;
// Limits the links one preheatVisuals() call queues; image paths are bounded only by the visible
// card limit.
constexpr qsizetype warmLinksPerShow = 100;
// The caps apply across all slices together. Five full categories give up to 60 + 5 * 30 = 210
// cards to look at, of which at most 200 yield thumbnails and 100 yield links.
constexpr PanelSession::WarmupLimits launchWarmup {
    .historyCount = 60,
    .perCategory = 30,
    .thumbCap = 200,
    .linkCap = 100,
};

} // namespace

PanelSession::PanelSession(ClipboardStore &store, const AppSettings &settings, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
{
    connect(&m_store.ui(), &PanelUIState::enteredArrangeMode, this, [this] {
        // Arranging works on the whole unfiltered list of the view.
        SearchModel &search = m_store.search();
        // The pending debounce is cancelled before both texts are emptied, so that a delayed
        // search for the old input does not follow the reset. Warming comes last because it reads
        // the filtered list.
        search.cancelSearchDebounce();
        search.setSearchInput(QString());
        search.setSearchText(QString());
        search.setTypeFilter(std::nullopt);
        search.setSortOption(SortOption::defaultOrder);
        preheatVisuals();
    });
}

QList<ItemId> PanelSession::draggedGroup() const
{
    // The pressed card decides whether a drag runs: a group without it counts as no drag.
    if (!m_draggingItemID)
        return {};
    return m_draggingItemIDs.isEmpty() ? QList<ItemId> { *m_draggingItemID } : m_draggingItemIDs;
}

void PanelSession::resetForShow()
{
    m_store.ui().setArrangeMode(false);
    m_store.history().applyRetention(false);
    m_store.ui().bumpFileCheckTick();
    // Drafts left in an editor are saved, an untouched new text item is removed.
    m_store.edit().commitPendingEdits();
    m_store.ui().setSearchBarExpanded(false);

    // The list of the last showing stays when nothing it is made from has changed since.
    m_store.search().clearSearch();
    if (m_store.search().typeFilter())
        m_store.search().setTypeFilter(std::nullopt);

    // Closed only after commitPendingEdits() above, while the drafts still had their editors.
    // Among these are the four values hasActiveOverlay() reads, so a new showing starts without an
    // overlay.
    m_store.ui().setPreviewItem(std::nullopt);
    m_store.edit().setEditingItem(std::nullopt);
    m_store.edit().setImageEditingItem(std::nullopt);
    m_store.edit().setRenamingItemID(std::nullopt);
    m_store.ui().setCategoryPrompt(std::nullopt);
    m_store.ui().setDropIndicatorIndex(std::nullopt);

    m_draggingItemID.reset();
    m_draggingItemIDs.clear();
    m_draggingCategoryID.reset();
    m_store.ui().setTargetedTabKey(std::nullopt);

    // With no activity the view mode stays as it was, and the first card is the fallback when the
    // last selection cannot be restored.
    if (!m_store.selection().clipboardActivitySinceHide()) {
        if (!m_store.selection().restoreLastSelection())
            m_store.selection().selectFirst();
    } else {
        // Something new arrived while hidden: it is shown on top of the history.
        m_store.search().setViewMode(ViewMode::history());
        m_store.selection().selectFirst();
    }
    // Comes last, once the selection to scroll to is settled.
    m_store.selection().bumpScrollToSelectionTick();
}

void PanelSession::preheatVisuals()
{
    const FilteredItems filtered = m_store.search().filtered();
    // Cards beyond the visible limit are not warmed; a shorter list is taken whole.
    const QList<ClipboardItem> shown
        = filtered.first(std::min<qsizetype>(filtered.size(), SelectionModel::visibleCardLimit));
    QStringList imagePaths;
    QStringList links;
    for (const ClipboardItem &item : shown) {
        // An image path takes precedence, so an item with one never counts as a link.
        if (const std::optional<QString> path = item.imagePath())
            imagePaths.append(*path);
        else if (item.type == ItemType::url && links.size() < warmLinksPerShow)
            links.append(item.content);
    }
    m_store.thumbnails().preheat(imagePaths, warmThumbnailSide);
    m_store.linkMetadata().preheat(links);
}

void PanelSession::preheatOnLaunch()
{
    const QList<ClipboardItem> &items = m_store.history().items();
    QList<QList<ClipboardItem>> categoryLists;
    for (const Category &category : m_store.boards().categories()) {
        QList<ClipboardItem> members;
        for (const ClipboardItem &item : items) {
            // Members are gathered from all loaded items, including those no longer in the
            // history.
            if (item.categoryID == category.id)
                members.append(item);
        }
        // Only the first cards of each category are warmed, so they must be in board order before
        // slicing. Items with an equal sortOrder keep their loaded order.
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
    m_store.thumbnails().preheat(slices.imagePaths, warmThumbnailSide);
    m_store.linkMetadata().preheat(slices.linkURLs);
}

// The counts limit cards looked at, not things warmed. Repeats, and cards with neither image nor
// link, still use up places: with perCategory 2 and a category A, B, C whose A was in the history
// slice, only B is added and C is not reached.
PanelSession::WarmupSlices
PanelSession::warmupSlices(const QList<ClipboardItem> &history,
                           const QList<QList<ClipboardItem>> &categoryLists, WarmupLimits limits)
{
    WarmupSlices result;
    QSet<ItemId> seen;
    const auto take = [&](const QList<ClipboardItem> &list, qsizetype count) {
        // A negative count is taken as zero, and a short list ends the slice early.
        const qsizetype end = std::min(list.size(), std::max<qsizetype>(count, 0));
        for (qsizetype i = 0; i < end; ++i) {
            const ClipboardItem &item = list.at(i);
            if (seen.contains(item.id))
                continue;
            seen.insert(item.id);
            const std::optional<QString> path = item.imagePath();
            // Each cap closes only its own list: once the thumbnails are full, links are still
            // collected. An item that has an image path and is of url type can then still be taken
            // as a link.
            if (result.imagePaths.size() < limits.thumbCap && path)
                result.imagePaths.append(*path);
            else if (result.linkURLs.size() < limits.linkCap && item.type == ItemType::url)
                result.linkURLs.append(item.content);
        }
    };
    // The history goes first and so has first claim on both caps; later categories share what is
    // left.
    take(history, limits.historyCount);
    for (const QList<ClipboardItem> &list : categoryLists)
        take(list, limits.perCategory);
    return result;
}

bool PanelSession::hasActiveOverlay() const
{
    // Renaming, the search bar and the emoji popover do not count.
    return m_store.ui().previewItem() || m_store.edit().editingItem()
        || m_store.edit().imageEditingItem() || m_store.ui().categoryPrompt();
}

void PanelSession::selectTab(const ViewMode &mode)
{
    // A collapsed bar can still hold text and an open one can be empty, so either leads to the
    // reset. The type filter and the sort option stay as they are.
    if (!m_store.search().searchInput().isEmpty() || m_store.ui().searchBarExpanded()) {
        m_store.search().cancelSearchDebounce();
        m_store.search().setSearchInput(QString());
        m_store.search().setSearchText(QString());
        m_store.ui().setSearchBarExpanded(false);
    }
    m_store.search().setViewMode(mode);
    // Must follow the mode change, so that the first card is taken from the new tab; warming then
    // covers that tab's cards.
    m_store.selection().selectFirst();
    preheatVisuals();
}

void PanelSession::switchView(int delta)
{
    QList<ViewMode> tabs { ViewMode::history(), ViewMode::pinboard() };
    for (const Category &category : m_store.boards().categories())
        tabs.append(ViewMode::category(category.id));
    // At least 2, since history and pinboard are in the list, so the remainder below never divides
    // by zero.
    const qsizetype count = tabs.size();
    // A view that is not among the tabs gives -1 and counts as the history. With four tabs and
    // current 0, a delta of -5 leaves remainder -1, and adding 4 gives tab 3.
    const qsizetype current = std::max<qsizetype>(tabs.indexOf(m_store.search().viewMode()), 0);
    // Wraps around in both directions, also for steps longer than the tab list.
    const qsizetype next = ((current + delta) % count + count) % count;
    selectTab(tabs.at(next));
}

void PanelSession::setEmoji(bool shown)
{
    if (m_settings.panelLayoutMode() == PanelLayoutMode::classic) {
        // The settings are read-only here, so the change goes through the installed writer.
        // Calling an empty std::function would throw, so a missing writer only logs a warning.
        if (m_emojiShownWriter)
            m_emojiShownWriter(shown);
        else
            qCWarning(lcUi) << "emoji pane: no settings writer installed";
    } else {
        m_store.ui().setEmojiPopoverShown(shown);
    }
}

bool PanelSession::emojiVisible() const
{
    // In the classic layout this reads the settings, so a setEmoji() call shows here only once the
    // writer has changed them.
    return m_settings.panelLayoutMode() == PanelLayoutMode::classic
        ? m_settings.emojiShown()
        : m_store.ui().emojiPopoverShown();
}

} // namespace mopsel
