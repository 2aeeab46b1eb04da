// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <utility>

#include <QList>
#include <QObject>
#include <QString>

#include "Core/Model/Category.h"
#include "Core/Model/CategoryId.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"

namespace mopsel {

class HistoryModel;
class Storage;
class ViewMode;

// The boards: the user's categories in tab order, and the filing of items (the pinboard,
// membership of one category, and the order of cards inside the pinboard and inside a category).
// The filing state lives in the items themselves, held by the history model; this model changes
// them there and writes them through the storage layer.
//
// Orders: new entries go on top, one below the smallest value of their board, so pin and sort
// orders can become negative; dragging renumbers a whole board to 0 ... n-1. The history has no
// order field of its own: its order is createdAt.
//
// Memory is changed first and the database afterwards; a failed write is logged by the storage
// layer and otherwise dropped, so the next load shows what was stored. Two operations write
// first: creating a category (it needs the row id), renaming one and deleting one (nothing
// changes unless the database agreed).
//
// Created once by the clipboard store right after the history model; GUI thread only.
class BoardsModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BoardsModel)

public:
    // A category tab dragged over another tab.
    struct CategoryMove
    {
        CategoryId draggedID;
        CategoryId over;
    };

    BoardsModel(Storage &storage, HistoryModel &history, QObject *parent = nullptr);
    ~BoardsModel() override;

    // --- categories ----------------------------------------------------------------------------

    // In tab order; empty until the store loads them.
    const QList<Category> &categories() const { return m_categories; }
    // An equal list is stored without notifying.
    void setCategories(const QList<Category> &categories);

    // Colour palette[n mod 16] for the n-th category, sort order one above the largest. Written
    // first; none (logged) when the storage refuses it, and then nothing changes.
    std::optional<Category> createCategory(const QString &name);
    // Only the category's id is used. Written first: false when the id is unknown or the
    // storage refuses the name (logged), and then nothing changes.
    bool renameCategory(const Category &category, const QString &name);
    void setCategoryColor(const Category &category, const QString &colorHex);
    // Gives the category at position i palette[i mod 16]; answers the number of categories.
    int autoColorCategories();
    // The dragged category takes the position of the one it is over; then 0 ... n-1 in list
    // order, writing only the categories whose order changed.
    void reorderCategory(CategoryMove move);
    // Unfiles the category's items (those then in no list return to the top of the history,
    // stamped now) and removes the category, in one transaction written first. Answers how many
    // items went back to the history; none when the database refused: then nothing changed, the
    // failure is logged and the history model's databaseUnavailable is set.
    std::optional<int> deleteCategory(const Category &category);
    // After each load: renumbers 0 ... n-1 in list order when two categories share an order.
    void repairDuplicateSortOrders();
    // After each load and the repair: colours of the older palettes become the current colour at
    // the same index.
    void migrateLegacyPaletteColors();

    // --- filing --------------------------------------------------------------------------------
    //
    // Each of these is written as one HistoryModel::UserWrite: while another program locks the
    // database it is refused, nothing changes, and the model tells it (userWriteRefused()).

    // Flips the loaded item's pin (only the id of the argument is read); a new pin goes on top.
    // True when the item, just unpinned, went back to the top of the history because it was in
    // no other list.
    bool togglePin(const ClipboardItem &item);
    // Pins the loaded, unpinned items above the pinboard's top, the first id on top.
    void pinBatch(const QList<ItemId> &ids);
    // Files the loaded item into `target` (on top of it) or, for none, out of its category. True
    // when the item, just taken out, went to the top of the history (every unpinned item does).
    bool categorize(const ClipboardItem &item, std::optional<CategoryId> target);
    // Files the loaded items that are not in `target` yet on top of it, the first id on top.
    void categorizeBatch(const QList<ItemId> &ids, CategoryId target);

    // Moves the cards of `group`, in their order in `filtered` (the whole board as the panel
    // shows it), to the gap before index `to`, and stores the new order in the way of the view:
    // creation times in the history, pin orders on the pinboard, sort orders in a category. A
    // move that leaves the order as it was writes nothing.
    void moveDragged(const QList<ItemId> &group, const QList<ClipboardItem> &filtered,
                     const ViewMode &viewMode, qsizetype to);

Q_SIGNALS:
    void categoriesChanged();

private:
    struct TimedID
    {
        ItemId id;
        double createdAt = 0.0;
    };

    qsizetype categoryIndex(CategoryId id) const;
    // Sets every sort order to its position in memory; returns the categories that changed.
    QList<Category> renumberInMemory();
    void writeCategorySortOrders(const QList<Category> &changed);
    void assignTopPinOrder(ItemId id);
    void moveInHistory(const QList<ClipboardItem> &newList, qsizetype blockStart,
                       qsizetype blockSize);
    // Gives each item of the list its position as the order field (the pin or the category
    // order) where the history holds another; returns what changed, for the storage.
    QList<std::pair<ItemId, qint64>> renumberItems(const QList<ClipboardItem> &list,
                                                   qint32 ClipboardItem::*order);
    template<typename Write> bool attempt(Write &&write);

    Storage &m_storage;
    HistoryModel &m_history;
    QList<Category> m_categories;
};

} // namespace mopsel
