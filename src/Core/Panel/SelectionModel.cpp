// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Panel/SelectionModel.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include <QHash>
#include <QScopedValueRollback>

namespace mopsel {

namespace {

// First position of the id in the list, or -1.
qsizetype indexOf(const FilteredItems &list, ItemId id)
{
    const auto it = std::find_if(list.cbegin(), list.cend(),
                                 [id](const ClipboardItem &item) { return item.id == id; });
    return it == list.cend() ? -1 : std::distance(list.cbegin(), it);
}

// What `pick` takes of the items at `positions`, in their order.
template<typename Pick>
auto picked(const FilteredItems &items, const QList<qsizetype> &positions, Pick pick)
{
    // The element type follows from what `pick` returns: whole items for selectedItems(), ids for
    // selectedListedIDs(). The positions must be valid indexes into `items`.
    QList<std::invoke_result_t<Pick, const ClipboardItem &>> result;
    result.reserve(positions.size());
    for (const qsizetype at : positions)
        result.append(pick(items.at(at)));
    return result;
}

// The list can be longer than what is shown, and keyboard moves stop at the last shown card. An
// empty list gives 0, so callers that use the limit - 1 return early for an empty list.
qsizetype visibleLimit(const FilteredItems &list)
{
    return std::min<qsizetype>(list.size(), SelectionModel::visibleCardLimit);
}

} // namespace

SelectionModel::SelectionModel(QObject *parent)
    : QObject(parent)
{
}

SelectionModel::~SelectionModel() = default;

void SelectionModel::setFilteredProvider(FilteredProvider provider)
{
    m_filteredProvider = std::move(provider);
}

// Asks the provider anew on each call. Methods therefore fetch the list once and work on that, and
// do so after settleSelectAll(), which may make the list longer.
FilteredItems SelectionModel::list() const
{
    return m_filteredProvider ? m_filteredProvider() : FilteredItems();
}

void SelectionModel::setSelectedIDs(const QList<ItemId> &ids)
{
    // Finishing a pending select-all first keeps it from overwriting this selection later.
    settleSelectAll();
    applySelectedIDs(ids);
}

void SelectionModel::applySelectedIDs(const QList<ItemId> &ids)
{
    // Order is part of the comparison because it carries meaning: the first id is the anchor of a
    // range, the last one the cursor.
    if (m_selectedIDs == ids)
        return;
    m_selectedIDs = ids;
    // The set mirrors the list for quick lookups. Both are updated before the signal, so that a
    // slot reading the selection sees them agree.
    m_selectedIDSet = QSet<ItemId>(ids.cbegin(), ids.cend());
    Q_EMIT selectedIDsChanged();
}

void SelectionModel::selectOnly(ItemId id)
{
    setSelectedIDs({ id });
}

void SelectionModel::toggle(ItemId id)
{
    settleSelectAll();
    // Copied after settling, which may have replaced the selection. Toggling B in A, B, C leaves
    // A, C; toggling D appends it, which makes D the cursor.
    QList<ItemId> ids = m_selectedIDs;
    if (m_selectedIDSet.contains(id))
        ids.removeAll(id);
    else
        ids.append(id);
    setSelectedIDs(ids);
}

void SelectionModel::bumpScrollToSelectionTick()
{
    // There is no equality check here: each call changes the value and signals, even if the
    // selection is still the same.
    ++m_scrollToSelectionTick;
    Q_EMIT scrollToSelectionTickChanged();
}

void SelectionModel::setClipboardActivitySinceHide(bool activity)
{
    if (m_clipboardActivitySinceHide == activity)
        return;
    m_clipboardActivitySinceHide = activity;
    Q_EMIT clipboardActivitySinceHideChanged();
}

QList<ClipboardItem> SelectionModel::selectedItems()
{
    settleSelectAll();
    const FilteredItems items = list();
    // The items come in the order they were selected, not in list order, and selected ids that are
    // no longer listed are left out.
    return picked(items, selectedPositions(items), [](const ClipboardItem &item) { return item; });
}

QList<ItemId> SelectionModel::selectedListedIDs()
{
    settleSelectAll();
    const FilteredItems items = list();
    return picked(items, selectedPositions(items),
                  [](const ClipboardItem &item) { return item.id; });
}

QList<qsizetype> SelectionModel::selectedPositions(const FilteredItems &items) const
{
    if (m_selectedIDs.isEmpty())
        return {};
    // A paste asks for this with the whole result of a search in the list (tens of thousands of
    // cards), so look only as far as the last selected card: the selected cards lie among the
    // shown ones unless everything is selected. Only ids of cards no longer listed make the walk
    // go to the end, and then it only looks ids up.
    QHash<ItemId, qsizetype> positions;
    positions.reserve(m_selectedIDSet.size());
    // With selected cards at 2, 5 and 9, the walk ends after 9.
    for (qsizetype i = 0; i < items.size() && positions.size() < m_selectedIDSet.size(); ++i) {
        const ItemId id = items.at(i).id;
        // The first of a repeated id wins.
        if (m_selectedIDSet.contains(id) && !positions.contains(id))
            positions.insert(id, i);
    }
    QList<qsizetype> result;
    result.reserve(m_selectedIDs.size());
    // Goes by the selection to restore its order: with C and then A selected in a list A, B, C,
    // the result is 2, 0.
    for (const ItemId id : m_selectedIDs) {
        const auto it = positions.constFind(id);
        if (it != positions.cend())
            result.append(*it);
    }
    return result;
}

std::optional<ClipboardItem> SelectionModel::primarySelectedItem()
{
    settleSelectAll();
    return cursorItem();
}

std::optional<ClipboardItem> SelectionModel::cursorItem() const
{
    const FilteredItems items = list();
    if (m_selectedIDs.isEmpty()) {
        if (items.isEmpty())
            return std::nullopt;
        return items.first();
    }
    const qsizetype at = indexOf(items, m_selectedIDs.last());
    if (at < 0)
        return std::nullopt;
    return items.at(at);
}

QList<ClipboardItem> SelectionModel::actionTargets(const ClipboardItem &item)
{
    settleSelectAll();
    // An action on a card inside a selection of two or more applies to the whole selection. On any
    // other card it applies to that card alone, and the selection is left as it is.
    if (m_selectedIDs.size() >= 2 && m_selectedIDSet.contains(item.id))
        return selectedItems();
    return { item };
}

void SelectionModel::selectFirst()
{
    settleSelectAll();
    const FilteredItems items = list();
    if (items.isEmpty())
        setSelectedIDs({});
    else
        selectOnly(items.first().id);
}

void SelectionModel::selectLast()
{
    settleSelectAll();
    const FilteredItems items = list();
    if (items.isEmpty())
        setSelectedIDs({});
    else
        selectOnly(items.at(visibleLimit(items) - 1).id);
}

void SelectionModel::selectAll()
{
    settleSelectAll();
    selectListed();
    // What is listed now is already selected; if more is to come, the select-all stays pending and
    // settleSelectAll() repeats it over the whole list. Without an isWhole function the list
    // counts as whole. With one, askSoon must be set too, as it is called unchecked.
    if (m_wholeList.isWhole && !m_wholeList.isWhole()) {
        m_selectAllPending = true;
        m_wholeList.askSoon();
    }
}

void SelectionModel::selectListed()
{
    // Takes every listed item, including those beyond the visible limit.
    const FilteredItems items = list();
    QList<ItemId> ids;
    ids.reserve(items.size());
    for (const ClipboardItem &item : items)
        ids.append(item.id);
    applySelectedIDs(ids);
}

void SelectionModel::afterSelectAll(std::function<void()> action)
{
    // With nothing pending the action runs before this returns. Otherwise it waits for
    // settleSelectAll(), in the order of asking, or is discarded by dropPendingSelectAll().
    if (!m_selectAllPending) {
        action();
        return;
    }
    m_afterSelectAll.append(std::move(action));
}

void SelectionModel::settleSelectAll()
{
    // m_settling stops the recursion that would arise if makeWhole() led back into a method that
    // settles first, as nearly all methods here do.
    if (!m_selectAllPending || m_settling)
        return;
    {
        const QScopedValueRollback settling(m_settling, true);
        if (m_wholeList.makeWhole)
            m_wholeList.makeWhole();
        // Selects again, since the list may have grown since selectAll() took what was there.
        selectListed();
        m_selectAllPending = false;
    }
    // An action may change the selection, or select all again.
    const QList<std::function<void()>> waiting = std::exchange(m_afterSelectAll, {});
    // By now nothing is pending and m_settling is false again, so an action can call the methods
    // of this class as usual.
    for (const std::function<void()> &action : waiting)
        action();
}

void SelectionModel::dropPendingSelectAll()
{
    // Only the outstanding part is given up: what is selected so far stays selected, and the
    // waiting actions are dropped without being run.
    m_selectAllPending = false;
    m_afterSelectAll.clear();
}

void SelectionModel::selectRange(const ClipboardItem &target)
{
    settleSelectAll();
    const FilteredItems items = list();
    if (m_selectedIDs.isEmpty() || items.isEmpty()) {
        selectOnly(target.id);
        return;
    }
    const ItemId anchor = m_selectedIDs.first();
    const qsizetype anchorAt = indexOf(items, anchor);
    const qsizetype targetAt = indexOf(items, target.id);
    // A range needs both ends in the list; without them the target alone is selected and becomes
    // the new anchor.
    if (anchorAt < 0 || targetAt < 0) {
        selectOnly(target.id);
        return;
    }
    // The anchor goes first and the rest follow outward, so the target ends up last, as the
    // cursor. In A, B, C, D, E with D selected, the target B gives D, C, B; the target E after
    // that gives D, E, because the anchor is still D.
    QList<ItemId> ids { anchor };
    if (targetAt < anchorAt) {
        for (qsizetype i = anchorAt; i >= targetAt; --i) {
            if (items.at(i).id != anchor)
                ids.append(items.at(i).id);
        }
    } else {
        for (qsizetype i = anchorAt; i <= targetAt; ++i) {
            if (items.at(i).id != anchor)
                ids.append(items.at(i).id);
        }
    }
    setSelectedIDs(ids);
}

void SelectionModel::extendSelectionToFirst()
{
    settleSelectAll();
    const FilteredItems items = list();
    if (!items.isEmpty())
        selectRange(items.first());
}

void SelectionModel::extendSelectionToLast()
{
    settleSelectAll();
    const FilteredItems items = list();
    if (!items.isEmpty())
        selectRange(items.at(visibleLimit(items) - 1));
}

void SelectionModel::moveSelection(int step)
{
    settleSelectAll();
    const FilteredItems items = list();
    if (items.isEmpty())
        return;
    const qsizetype cursor = m_selectedIDs.isEmpty() ? -1 : indexOf(items, m_selectedIDs.last());
    // With no selection, or a cursor no longer listed, counting starts at 0, so a step of 1
    // selects the second card. Steps past either end stop there: with 5 visible cards, 1 down from
    // index 4 stays at 4.
    const qsizetype target
        = std::clamp<qsizetype>(std::max<qsizetype>(cursor, 0) + step, 0, visibleLimit(items) - 1);
    selectOnly(items.at(target).id);
}

void SelectionModel::extendSelection(int step)
{
    settleSelectAll();
    const FilteredItems items = list();
    if (items.isEmpty())
        return;
    const qsizetype cursor = m_selectedIDs.isEmpty() ? -1 : indexOf(items, m_selectedIDs.last());
    // Without a listed cursor there is nothing to extend, so the first card is selected and the
    // step is ignored.
    if (cursor < 0) {
        selectFirst();
        return;
    }
    const qsizetype target = cursor + step;
    // Unlike moveSelection(), a step past the end is not clamped: clamping could hit a card
    // already selected and shrink the run.
    if (target < 0 || target >= visibleLimit(items))
        return;
    QList<ItemId> ids = m_selectedIDs;
    // With B, C, D selected and D the cursor, a step back reaches C, which is selected already, so
    // D is dropped and B, C remain.
    const ItemId targetID = items.at(target).id;
    if (m_selectedIDSet.contains(targetID))
        ids.removeLast(); // stepping back over the run shrinks it
    else
        ids.append(targetID);
    setSelectedIDs(ids);
}

void SelectionModel::moveSelectionByRow(int step, int columns)
{
    settleSelectAll();
    const FilteredItems items = list();
    // Fewer than one column would also break the row division below.
    if (items.isEmpty() || columns < 1)
        return;
    const qsizetype found = m_selectedIDs.isEmpty() ? -1 : indexOf(items, m_selectedIDs.last());
    const qsizetype cursor = std::max<qsizetype>(found, 0);
    const qsizetype limit = visibleLimit(items);
    // With 4 columns and 10 cards, down from 5 goes to 9. Down from 7 would be 11, which does not
    // exist; 7 is in row 1 and the last card in row 2, so the jump goes to 9. From 8, already in
    // row 2, nothing happens. Widening the step first keeps the product out of int range trouble.
    const qsizetype target = cursor + qsizetype(step) * columns;
    if (target >= 0 && target < limit) {
        selectOnly(items.at(target).id);
        return;
    }
    if (step < 1)
        return; // up from the first row stays put
    // Down with no card directly below: jump to the last visible card, unless already on its row.
    if (cursor / columns < (limit - 1) / columns)
        selectOnly(items.at(limit - 1).id);
}

void SelectionModel::extendSelectionByRow(int step, int columns)
{
    settleSelectAll();
    const FilteredItems items = list();
    if (items.isEmpty() || columns < 1 || m_selectedIDs.isEmpty())
        return;
    const qsizetype cursor = indexOf(items, m_selectedIDs.last());
    if (cursor < 0)
        return;
    // Both ends clamp here. With 4 columns and 10 cards, up from 2 gives -2 and extends to the
    // first card; down from 7 gives 11 and extends to 9.
    qsizetype target = cursor + qsizetype(step) * columns;
    if (target <= 0) {
        target = 0;
        if (cursor == 0)
            return;
    } else {
        target = std::min(target, visibleLimit(items) - 1);
        if (target == cursor)
            return;
    }
    // The range is rebuilt from the first selected id, so cards toggled on outside it are no
    // longer selected afterwards.
    selectRange(items.at(target));
}

bool SelectionModel::restoreLastSelection()
{
    settleSelectAll();
    if (!m_lastSelectionOnHide)
        return false;
    // The remembered item may have left the list. The selection is then untouched, and false tells
    // the caller that nothing was restored.
    if (indexOf(list(), *m_lastSelectionOnHide) < 0)
        return false;
    selectOnly(*m_lastSelectionOnHide);
    return true;
}

void SelectionModel::noteHide()
{
    // Not settled: hiding the panel does not wait for the rest of the list.
    const std::optional<ClipboardItem> current = cursorItem();
    // Only the id is kept, as restoreLastSelection() looks it up in the list of that moment. With
    // nothing selected this is the first item's id; if the cursor's item is no longer listed, the
    // memory is cleared.
    const std::optional<ItemId> remembered
        = current ? std::optional<ItemId>(current->id) : std::nullopt;
    if (m_lastSelectionOnHide != remembered) {
        m_lastSelectionOnHide = remembered;
        Q_EMIT lastSelectionOnHideChanged();
    }
    // Activity is counted from this hide on, so whatever was noted before it is reset.
    setClipboardActivitySinceHide(false);
}

} // namespace mopsel
