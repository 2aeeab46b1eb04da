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

    // Until set, the list is empty.
    void setFilteredProvider(FilteredProvider provider);
    // Run before an action over the whole list (select all), so that the list holds every item
    // it would hold once the history is read in full.
    void setWholeListPreparer(std::function<void()> prepare)
    {
        m_prepareWholeList = std::move(prepare);
    }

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
    QList<ClipboardItem> selectedItems() const;
    // The cursor's item; with an empty selection the list's first item. None when the list is
    // empty or the cursor's item is not in it.
    std::optional<ClipboardItem> primarySelectedItem() const;
    // What a card menu command acts on: the selected items when two or more are selected and
    // `item` is one of them, else `item` alone.
    QList<ClipboardItem> actionTargets(const ClipboardItem &item) const;

    void selectFirst();
    void selectLast();
    void selectAll();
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

    FilteredProvider m_filteredProvider;
    std::function<void()> m_prepareWholeList;
    QList<ItemId> m_selectedIDs;
    QSet<ItemId> m_selectedIDSet;
    int m_scrollToSelectionTick = 0;
    std::optional<ItemId> m_lastSelectionOnHide;
    bool m_clipboardActivitySinceHide = false;
};

} // namespace mopsel
