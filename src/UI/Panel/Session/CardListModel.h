// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include "Core/Model/Category.h"
#include "Core/Model/ClipboardItem.h"
#include "Core/Model/ItemId.h"
#include "Core/Panel/VisibleCards.h"
#include "UI/Panel/Session/CardStateCache.h"

namespace mopsel {

class ClipboardStore;

// The thin item model between one card list (the grid, the strip, arrange mode's list) and the
// panel models: the first 150 items of the list it is given, with a card's inputs as roles for
// its ItemCardDelegate. A new list arrives as row removals, moves and inserts computed from the
// id lists (a reset only when asked for), so the list can animate them; a change of selection,
// renaming, the Ctrl badges or the light-preview target signals only the rows concerned. It owns
// the cards' view states (CardStateCache), made when an id enters and dropped when it leaves.
//
// Made by the card list that shows it; the store must outlive it. GUI thread only.
class CardListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardListModel)

public:
    static constexpr int itemCap = visibleCardLimit;

    enum Role {
        ItemRole = Qt::UserRole + 1, // ClipboardItem
        IdRole, // qint64
        CategoryRole, // Category, or invalid when the item has none
        RenamingRole, // bool
        IndexRole, // int, the row
        SelectedRole, // bool
        QuickPasteIndexRole, // int 1-9, or invalid
        CmdHeldRole, // bool
        LightPreviewTargetRole, // bool
        StateRole, // nothing: signalled when the card's view state changed
        ClockRole, // nothing: signalled on the panel's clock tick (relative ages)
    };

    explicit CardListModel(ClipboardStore &store, QObject *parent = nullptr);
    ~CardListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The new list, by its first 150 items: rows of ids that left are removed, ids that stayed
    // are moved into their new order, new ids inserted, and rows whose item changed signal it.
    void setItems(const QList<ClipboardItem> &items);
    // The same list as one reset (a view identity change).
    void resetItems(const QList<ClipboardItem> &items);

    // The grid and the strip number their first nine cards; arrange mode does not (and its cards
    // never show the Ctrl form).
    bool isNumbered() const { return m_numbered; }
    void setNumbered(bool numbered);

    // The card the light preview is open for, decided by the card list.
    void setLightPreviewTarget(std::optional<ItemId> id);
    const std::optional<ItemId> &lightPreviewTarget() const { return m_lightPreviewTarget; }

    const QList<ClipboardItem> &items() const { return m_items; }
    std::optional<int> rowOf(ItemId id) const;
    const ClipboardItem *itemWithId(ItemId id) const;

    CardStateCache &states() { return m_states; }
    const CardStateCache &states() const { return m_states; }
    // Repaints the card of `id` after its view state changed.
    void notifyStateChanged(ItemId id);

    ClipboardStore &store() const { return m_store; }

Q_SIGNALS:
    // Ids that left the list (their states are already dropped).
    void itemsLeft(const QList<mopsel::ItemId> &ids);

private:
    std::optional<Category> categoryOf(const ClipboardItem &item) const;
    void moveRow(int from, int to);
    void emitRows(const QSet<ItemId> &ids, const QList<int> &roles);
    void onSelectionChanged();
    void onRenamingChanged();
    void onBadgesChanged();

    ClipboardStore &m_store;
    QList<ClipboardItem> m_items;
    CardStateCache m_states;
    QSet<ItemId> m_selected;
    std::optional<ItemId> m_renaming;
    std::optional<ItemId> m_lightPreviewTarget;
    bool m_numbered = true;
};

} // namespace mopsel
