// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>

#include "Core/Model/ItemId.h"
#include "UI/Panel/CardViewState.h"

namespace mopsel {

// The view state of every card of one card list, by item id: made empty when the id enters the
// list and dropped when it leaves, so a card's state lasts exactly as long as its identity in
// the list. Owned by the list's CardListModel. GUI thread only.
class CardStateCache final
{
public:
    // The state of `id`, made empty when absent.
    CardViewState &ensure(ItemId id) { return m_states[id]; }
    void drop(ItemId id) { m_states.remove(id); }
    void clear() { m_states.clear(); }

    CardViewState *find(ItemId id)
    {
        const auto found = m_states.find(id);
        return found == m_states.end() ? nullptr : &*found;
    }
    const CardViewState *find(ItemId id) const
    {
        const auto found = m_states.constFind(id);
        return found == m_states.cend() ? nullptr : &*found;
    }
    bool contains(ItemId id) const { return m_states.contains(id); }
    qsizetype size() const { return m_states.size(); }

private:
    QHash<ItemId, CardViewState> m_states;
};

} // namespace mopsel
