// SPDX-License-Identifier: GPL-3.0-or-later
// Deleting cards from the place the user looks at, undo, the purge of cards whose files are gone
// and the deletion of a category; afterwards the selection and an open preview follow the list.
#include "Core/Store/ItemDeletion.h"

#include <algorithm>

#include <QFileInfo>

#include "Core/Localization/L10n.h"
#include "Core/Model/Category.h"
#include "Core/Model/ViewMode.h"
#include "Core/Panel/BoardsModel.h"
#include "Core/Panel/HistoryModel.h"
#include "Core/Panel/PanelUIState.h"
#include "Core/Panel/SearchModel.h"
#include "Core/Panel/SelectionModel.h"
#include "Core/Store/ImageWriteQueue.h"

namespace mopsel {

namespace {

// Scans from the front and gives the first match, or -1 when no card has the id. The callers read
// -1 differently: selectionAnchorIndex() turns it into 0, reconcilePreviewWithCurrentList() closes
// the preview.
qsizetype indexOfID(const FilteredItems &list, ItemId id)
{
    const auto found = std::find_if(list.cbegin(), list.cend(),
                                    [id](const ClipboardItem &item) { return item.id == id; });
    return found == list.cend() ? -1 : qsizetype(found - list.cbegin());
}

// Symbolic links are followed: a link whose target is gone counts as missing.
bool pathExists(const QString &path)
{
    return QFileInfo::exists(path);
}

} // namespace

ItemDeletion::ItemDeletion(HistoryModel &history, BoardsModel &boards, SearchModel &search,
                           SelectionModel &selection, PanelUIState &ui,
                           ImageWriteQueue &imageWrites, QObject *parent)
    : QObject(parent)
    , m_history(history)
    , m_boards(boards)
    , m_search(search)
    , m_selection(selection)
    , m_ui(ui)
    , m_imageWrites(imageWrites)
{
}

// The last id of the selection stands for the cursor. Callers take this index before they delete,
// because it has to describe the list the user was looking at. A selected card that the current
// filter hides also gives 0.
qsizetype ItemDeletion::selectionAnchorIndex() const
{
    const QList<ItemId> &selected = m_selection.selectedIDs();
    if (selected.isEmpty())
        return 0;
    return std::max<qsizetype>(indexOfID(m_search.filtered(), selected.last()), 0);
}

// Outside a global search the view alone decides. In a global search the card has to belong to the
// viewed place as well: with category 3 in view, a found card of category 5 gets the history
// scope, while one of category 3 gets the category scope.
HistoryModel::DeleteScope ItemDeletion::deleteScope(const ClipboardItem &item, const ViewMode &view,
                                                    bool isGlobalSearch)
{
    using DeleteScope = HistoryModel::DeleteScope;
    switch (view.kind()) {
    case ViewMode::Kind::history:
        return DeleteScope::history;
    case ViewMode::Kind::pinboard:
        return !isGlobalSearch || item.pinned ? DeleteScope::pinboard : DeleteScope::history;
    case ViewMode::Kind::category:
        return !isGlobalSearch || item.categoryID == view.categoryID() ? DeleteScope::category
                                                                       : DeleteScope::history;
    }
    return DeleteScope::history;
}

void ItemDeletion::deleteItems(const QList<ClipboardItem> &items)
{
    deleteItems(ClipboardItem::idsOf(items));
}

void ItemDeletion::deleteItems(const QList<ItemId> &ids)
{
    if (ids.isEmpty())
        return;
    // Anchor, view and search mode are read before the delete, so that the scopes and the new
    // cursor rest on the state in which the user asked for it.
    const qsizetype anchor = selectionAnchorIndex();
    const ViewMode view = m_search.viewMode();
    const bool global = m_search.isGlobalSearch();
    // The scope is worked out for each card, so one call can take some cards out of a category and
    // others out of the history.
    m_history.deleteItems(
        ids, [view, global](const ClipboardItem &item) { return deleteScope(item, view, global); });
    m_imageWrites.cancelGone();
    Q_EMIT itemsDeleted();
    reconcileAfterDeletion(QSet<ItemId>(ids.cbegin(), ids.cend()), anchor);
}

// Works whether or not the filtered list still holds the deleted cards, since their ids are
// skipped. Example: in A B C D, B is deleted with anchor 1; the remaining places are 0, 2, 3 and
// place 2 gives C. With D deleted and anchor 3, the clamp lowers the index to 2, which is C again.
void ItemDeletion::reconcileAfterDeletion(const QSet<ItemId> &deletedIDs, qsizetype anchorIndex)
{
    // The list without the deleted items, as places in it: a copy of a long list's items would
    // cost more than the delete.
    const FilteredItems list = m_search.filtered();
    QList<qsizetype> remaining;
    remaining.reserve(list.size());
    for (qsizetype at = 0; at < list.size(); ++at) {
        if (!deletedIDs.contains(list.at(at).id))
            remaining.append(at);
    }

    std::optional<ClipboardItem> cursor;
    // The emptiness test has to come first: with nothing left the upper bound would be -1, below
    // the lower one, which std::clamp does not allow.
    if (!remaining.isEmpty())
        cursor = list.at(remaining.at(std::clamp<qsizetype>(anchorIndex, 0, remaining.size() - 1)));
    m_selection.setSelectedIDs(cursor ? QList<ItemId> { cursor->id } : QList<ItemId>());

    const std::optional<ClipboardItem> &previewed = m_ui.previewItem();
    if (!previewed)
        return;
    const auto kept = std::find_if(remaining.cbegin(), remaining.cend(),
                                   [&](qsizetype at) { return list.at(at).id == previewed->id; });
    if (kept != remaining.cend()) {
        // The card survived but may have changed, for example by losing its category. An equal
        // copy is left alone, so the preview is set only when there is something new to show.
        if (list.at(*kept) != *previewed)
            m_ui.setPreviewItem(list.at(*kept));
    } else {
        // With no card left the cursor is empty, and passing it on closes the preview.
        m_ui.setPreviewItem(cursor);
    }
}

// Unlike reconcileAfterDeletion(), this never moves the preview to a neighbouring card and leaves
// the selection untouched.
void ItemDeletion::reconcilePreviewWithCurrentList()
{
    const std::optional<ClipboardItem> &previewed = m_ui.previewItem();
    if (!previewed)
        return;
    const FilteredItems list = m_search.filtered();
    const qsizetype found = indexOfID(list, previewed->id);
    if (found < 0)
        m_ui.setPreviewItem(std::nullopt);
    else if (list.at(found) != *previewed)
        m_ui.setPreviewItem(list.at(found));
}

void ItemDeletion::undoDelete()
{
    selectRestored(m_history.undoDelete());
}

void ItemDeletion::selectRestored(const QList<ItemId> &ids)
{
    // An empty list means there is nothing to select yet or at all; setting it would wipe the
    // current selection.
    if (!ids.isEmpty())
        m_selection.setSelectedIDs(ids);
}

void ItemDeletion::tellDeleteRefused(HistoryModel::DeleteRefusal because)
{
    switch (because) {
    case HistoryModel::DeleteRefusal::textsUnreadable:
        m_ui.showToast(
            L10n::text({ .en = u"The items' texts could not be read: nothing was deleted",
                         .zh = u"無法讀取這些項目的文字：沒有刪除任何項目" }));
        return;
    case HistoryModel::DeleteRefusal::notWritten:
        m_ui.showToast(L10n::text({ .en = u"The database did not take the delete: nothing was "
                                          u"deleted",
                                    .zh = u"資料庫沒有接受刪除：沒有刪除任何項目" }));
        return;
    }
}

int ItemDeletion::purgeMissingFileItems()
{
    QList<ClipboardItem> missing;
    // The history loads in stages; without this, cards not yet read would escape the check and the
    // count.
    m_history.ensureFullyLoaded();
    for (const ClipboardItem &item : m_history.items()) {
        const QStringList paths = item.localFilePaths();
        // One missing path is enough: a card naming three files goes when one of them is gone. A
        // card without local paths is kept, as any_of is false for an empty list.
        if (std::any_of(paths.cbegin(), paths.cend(),
                        [](const QString &path) { return !pathExists(path); })) {
            missing.append(item);
        }
    }
    if (missing.isEmpty()) {
        m_ui.showToast(
            L10n::text({ .en = u"No missing file cards found", .zh = u"沒有失效的檔案卡" }));
        return 0;
    }

    const qsizetype anchor = selectionAnchorIndex();
    // The history scope applies to every card here, whatever view is open, so deleteScope() is not
    // asked.
    m_history.deleteItems(missing, HistoryModel::DeleteScope::history);
    Q_EMIT itemsDeleted();
    const FilteredItems list = m_search.filtered();
    // The anchor is never negative, so only the upper end needs a limit: anchor 5 in a list of 3
    // selects index 2.
    m_selection.setSelectedIDs(
        list.isEmpty() ? QList<ItemId>()
                       : QList<ItemId> { list.at(std::min(anchor, list.size() - 1)).id });

    const int count = int(missing.size());
    const QString n = QString::number(count);
    const QString english = u"Cleared " + n + u" missing file card" + (count == 1 ? u"" : u"s")
        + u" (Ctrl+Z to undo)";
    const QString chinese = u"已清除 " + n + u" 張失效檔案卡（Ctrl+Z 可復原）";
    m_ui.showToast(L10n::text({ .en = english, .zh = chinese }));
    return count;
}

void ItemDeletion::deleteCategory(const Category &category)
{
    // Three outcomes: no value is a refusal, 0 is a deletion that sent no card back and shows no
    // toast, and 1 or more is the number the toast reports.
    const std::optional<int> returned = m_boards.deleteCategory(category);
    // Refused by the database (logged there): the category and its cards are as they were.
    if (!returned)
        return;
    if (*returned >= 1) {
        const QString n = QString::number(*returned);
        const QString english
            = u"Moved " + n + u" item" + (*returned == 1 ? u"" : u"s") + u" back to History";
        const QString chinese = u"已把 " + n + u" 個項目移回歷史";
        m_ui.showToast(L10n::text({ .en = english, .zh = chinese }));
    }
    // Comes after the refusal check, so a category that still exists stays in view. Other views
    // are kept, but the selection goes to the first card in either case.
    if (m_search.viewMode() == ViewMode::category(category.id))
        m_search.setViewMode(ViewMode::history());
    m_selection.selectFirst();
}

} // namespace mopsel
