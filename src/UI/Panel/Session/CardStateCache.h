// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>

#include "Core/Model/ItemId.h"
#include "UI/Panel/Cards/CardViewState.h"

namespace mopsel {

// The view state of every card of one card list, by item id: made empty when the id enters the
// list and dropped when it leaves, so a card's state lasts exactly as long as its identity in
// the list. Owned by the list's CardListModel. GUI thread only.
//
// Each card also has a generation that moves whenever its state may be written (any writable
// access) or its item changed (touch()), and is never given out twice: painted copies of a card
// kept under an older generation are stale.
class CardStateCache final
{
public:
    // The state of `id`, made empty when absent.
    CardViewState &ensure(ItemId id) { return written(m_states[id]); }
    void drop(ItemId id) { m_states.remove(id); }
    void clear() { m_states.clear(); }

    CardViewState *find(ItemId id)
    {
        const auto found = m_states.find(id);
        return found == m_states.end() ? nullptr : &written(*found);
    }
    const CardViewState *find(ItemId id) const
    {
        const auto found = m_states.constFind(id);
        return found == m_states.cend() ? nullptr : &found->state;
    }
    bool contains(ItemId id) const { return m_states.contains(id); }
    qsizetype size() const { return m_states.size(); }

    // The card's item changed: its generation moves as for a write of its state.
    void touch(ItemId id)
    {
        if (const auto found = m_states.find(id); found != m_states.end())
            written(*found);
    }
    // 0 for an id without a state.
    quint64 generation(ItemId id) const
    {
        const auto found = m_states.constFind(id);
        return found == m_states.cend() ? 0 : found->generation;
    }

private:
    struct Entry
    {
        CardViewState state;
        quint64 generation = 0;
    };

    CardViewState &written(Entry &entry)
    {
        entry.generation = ++m_lastGeneration;
        return entry.state;
    }

    QHash<ItemId, Entry> m_states;
    quint64 m_lastGeneration = 0;
};

} // namespace mopsel
