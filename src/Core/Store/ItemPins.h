// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"

namespace mopsel {

class BoardsModel;
class HistoryModel;
class PanelUIState;
class SearchModel;

// Pinning and unpinning, reordering dragged cards, and recolouring all categories, with the
// toasts that count what changed.
//
// Owned by the clipboard store, which hands it the models; every reference outlives it. GUI
// thread only.
class ItemPins final
{
    Q_DISABLE_COPY_MOVE(ItemPins)

public:
    ItemPins(HistoryModel &history, BoardsModel &boards, SearchModel &search, PanelUIState &ui);

    // Pins the unpinned cards above the pinboard (the first on top), or unpins the pinned ones,
    // telling how many went back to the history.
    void setPinned(const QList<ClipboardItem> &items, bool pinned);
    // Moves the dragged cards (the group of a drag, the pressed card first when it is one card)
    // to the insertion index of the shown list; only in the unsearched, unfiltered list in its
    // default order, and nothing without dragged cards.
    void moveDragged(const QList<ItemId> &dragged, qsizetype index);
    // Gives every category the palette colour of its position.
    void autoColorCategories();

private:
    HistoryModel &m_history;
    BoardsModel &m_boards;
    SearchModel &m_search;
    PanelUIState &m_ui;
};

} // namespace mopsel
