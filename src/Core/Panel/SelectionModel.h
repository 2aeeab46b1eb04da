// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QSet>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Panel/FilteredItems.h"
#include "Core/Panel/VisibleCards.h"

namespace mopsel {

// Which cards of the panel are selected, in selection order: the first id anchors range
// selection and the last one is the cursor (the current card). Positions are positions in the
// list that the filtered provider returns (the search model's filtered list); the selection is
// kept as ids, so it survives changes of that list and may hold ids the list no longer shows.
// The keyboard moves keep the cursor within the first visibleCardLimit cards; select-all, ranges
// and the lookups work on the whole list. Also remembers the current card across hiding and
// showing the panel.
//
// Created once by the clipboard store right after the search model; GUI thread only.
class SelectionModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectionModel)

    Q_PROPERTY(
        int scrollToSelectionTick READ scrollToSelectionTick NOTIFY scrollToSelectionTickChanged)
    Q_PROPERTY(bool clipboardActivitySinceHide READ clipboardActivitySinceHide WRITE
                   setClipboardActivitySinceHide NOTIFY clipboardActivitySinceHideChanged)

public:
    static constexpr int visibleCardLimit = mopsel::visibleCardLimit;

    using FilteredProvider = std::function<FilteredItems()>;

    explicit SelectionModel(QObject *parent = nullptr);
    ~SelectionModel() override;

    // The history's list may still miss its rest, read on a thread of its own: Select All
    // needs every item, and must not hold the panel until the read is done.
    struct WholeList
    {
        // The list holds every item it will hold once the history is read in full.
        std::function<bool()> isWhole;
        // Asks for the rest to be taken in as soon as it is read, without waiting for it.
        std::function<void()> askSoon;
        // Waits for the rest and takes it in.
        std::function<void()> makeWhole;
    };

    // Until set, the list is empty.
    void setFilteredProvider(FilteredProvider provider);
    // Until set, the list counts as whole.
    void setWholeList(WholeList wholeList) { m_wholeList = std::move(wholeList); }

    const QList<ItemId> &selectedIDs() const { return m_selectedIDs; }
    // Notifies only when the list differs; selectedIDSet() follows every change.
    void setSelectedIDs(const QList<ItemId> &ids);
    const QSet<ItemId> &selectedIDSet() const { return m_selectedIDSet; }
    // A Command-click: appends an unselected id (it becomes the cursor), removes a selected one.
    void toggle(ItemId id);

    // Each increment asks the grid and the strip to scroll the cursor's card into view.
    int scrollToSelectionTick() const { return m_scrollToSelectionTick; }
    void bumpScrollToSelectionTick();

    // Whether a capture reached the history since the panel was last hidden.
    bool clipboardActivitySinceHide() const { return m_clipboardActivitySinceHide; }
    void setClipboardActivitySinceHide(bool activity);
    std::optional<ItemId> lastSelectionOnHide() const { return m_lastSelectionOnHide; }

    // The list's items whose ids are selected, in selection order; ids not in the list skipped.
    // These three act on the selection: they settle a pending Select All first.
    QList<ClipboardItem> selectedItems();
    // Their ids, for what needs no copy of the items (a delete of the whole history).
    QList<ItemId> selectedListedIDs();
    // The cursor's item; with an empty selection the list's first item. None when the list is
    // empty or the cursor's item is not in it.
    std::optional<ClipboardItem> primarySelectedItem();
    // What a card menu command acts on: the selected items when two or more are selected and
    // `item` is one of them, else `item` alone.
    QList<ClipboardItem> actionTargets(const ClipboardItem &item);

    void selectFirst();
    void selectLast();
    // While the list is not whole, the cards listed so far are selected at once and the rest
    // joins them when it is in (settleSelectAll()).
    void selectAll();
    bool isSelectAllPending() const { return m_selectAllPending; }
    // Runs `action` once a pending Select All holds the whole list; at once when none is pending.
    void afterSelectAll(std::function<void()> action);
    // Completes a pending Select All, waiting for the rest of the list if need be, then runs the
    // actions that waited for it. Whatever reads the selection to act on it settles it first, as
    // does any other change of the selection: keys keep their order.
    void settleSelectAll();
    // The list was replaced (a restore): what waited for the old one's rest is dropped.
    void dropPendingSelectAll();
    // The run from the anchor to `target`, anchor first and `target` (the new cursor) last.
    void selectRange(const ClipboardItem &target);
    void extendSelectionToFirst();
    void extendSelectionToLast();
    void moveSelection(int step);
    void extendSelection(int step);
    void moveSelectionByRow(int step, int columns);
    void extendSelectionByRow(int step, int columns);

    // Reselects the card remembered by noteHide() when it is still in the list.
    bool restoreLastSelection();
    // Remembers the current card and clears the clipboard-activity flag.
    void noteHide();

Q_SIGNALS:
    void selectedIDsChanged();
    void scrollToSelectionTickChanged();
    void clipboardActivitySinceHideChanged();
    void lastSelectionOnHideChanged();

private:
    FilteredItems list() const;
    void selectOnly(ItemId id);
    void selectListed();
    // Where the selected ids stand in `items`, in selection order; ids not in it skipped.
    QList<qsizetype> selectedPositions(const FilteredItems &items) const;
    std::optional<ClipboardItem> cursorItem() const;
    void applySelectedIDs(const QList<ItemId> &ids);

    FilteredProvider m_filteredProvider;
    WholeList m_wholeList;
    bool m_selectAllPending = false;
    bool m_settling = false;
    QList<std::function<void()>> m_afterSelectAll;
    QList<ItemId> m_selectedIDs;
    QSet<ItemId> m_selectedIDSet;
    int m_scrollToSelectionTick = 0;
    std::optional<ItemId> m_lastSelectionOnHide;
    bool m_clipboardActivitySinceHide = false;
};

} // namespace mopsel
