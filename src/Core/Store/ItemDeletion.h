// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QSet>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Panel/HistoryModel.h"

namespace mopsel {

class BoardsModel;
class ImageWriteQueue;
class PanelUIState;
class SearchModel;
class SelectionModel;
class ViewMode;
struct Category;

// Deleting cards from the place the user looks at, undo, the purge of cards whose files are gone
// and the deletion of a category; afterwards the selection and an open preview follow the list.
//
// Owned by the clipboard store, which hands it the models and the writer of edited images (whose
// saves of deleted items are dropped); every reference outlives it. GUI thread only.
class ItemDeletion final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemDeletion)

public:
    ItemDeletion(HistoryModel &history, BoardsModel &boards, SearchModel &search,
                 SelectionModel &selection, PanelUIState &ui, ImageWriteQueue &imageWrites,
                 QObject *parent = nullptr);

    // Takes the cards out of the place the panel shows (out of the history, the category or the
    // pinboard; during a global search by where each card is), deleting for good those left in
    // no place; one undo step. The selection and an open preview follow.
    void deleteItems(const QList<ClipboardItem> &items);
    // The same by id (the panel's selection): the cards are found in the list.
    void deleteItems(const QList<ItemId> &ids);
    // The scope of one card for a delete made in `view`; during a global search cards that do
    // not belong to the viewed list are deleted from the history.
    static HistoryModel::DeleteScope deleteScope(const ClipboardItem &item, const ViewMode &view,
                                                 bool isGlobalSearch);
    // The preview shows the fresh copy of its card, or closes when the card left the list.
    void reconcilePreviewWithCurrentList();
    // Brings the newest deleted group back and selects it (once written, for an undo the
    // history model writes on its bulk writer: selectRestored()).
    void undoDelete();
    void selectRestored(const QList<ItemId> &ids);
    // Tells the user that a delete did not happen.
    void tellDeleteRefused(HistoryModel::DeleteRefusal because);
    // Deletes from the history the cards naming a local file that no longer exists; answers how
    // many.
    int purgeMissingFileItems();
    // Deletes the category; its cards that were nowhere else go back to the history.
    void deleteCategory(const Category &category);

Q_SIGNALS:
    // After each delete of cards.
    void itemsDeleted();

private:
    // The card at the anchor index of the remaining list becomes the selection; a preview of a
    // deleted card moves to it or closes.
    void reconcileAfterDeletion(const QSet<ItemId> &deletedIDs, qsizetype anchorIndex);
    // The cursor's position in the shown list, 0 without a cursor in it.
    qsizetype selectionAnchorIndex() const;

    HistoryModel &m_history;
    BoardsModel &m_boards;
    SearchModel &m_search;
    SelectionModel &m_selection;
    PanelUIState &m_ui;
    ImageWriteQueue &m_imageWrites;
};

} // namespace mopsel
