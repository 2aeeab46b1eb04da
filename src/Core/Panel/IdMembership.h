// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <vector>

#include <QList>
#include <QSet>

#include "Core/Model/ItemId.h"

namespace mopsel {

// Membership in the full-text lookup's answer, tested once per loaded item. A common term gives
// tens of thousands of ids; a bit per id of their range is built and tested far quicker than a
// hash set of them, and so it is for a rare term whose few ids lie apart: a range of a million
// row ids takes 128 KiB of bits. Row ids are dense in practice; a sparse answer is hashed.
class IdMembership
{
public:
    explicit IdMembership(const QList<ItemId> &ids)
    {
        if (ids.isEmpty())
            return;
        const auto [low, high] = std::minmax_element(
            ids.cbegin(), ids.cend(), [](ItemId a, ItemId b) { return a.value < b.value; });
        const quint64 bitsAllowed = std::max(quint64(ids.size()) * 64 + 4096, quint64(1) << 20);
        if (quint64(high->value - low->value) >= bitsAllowed) {
            m_hashed = QSet<ItemId>(ids.cbegin(), ids.cend());
            return;
        }
        m_base = low->value;
        m_bits.assign(size_t(high->value - low->value) + 1, false);
        for (const ItemId id : ids)
            m_bits[size_t(id.value - m_base)] = true;
    }

    bool contains(ItemId id) const
    {
        if (m_bits.empty())
            return m_hashed.contains(id);
        const qint64 offset = id.value - m_base;
        return offset >= 0 && quint64(offset) < m_bits.size() && m_bits[size_t(offset)];
    }

private:
    qint64 m_base = 0;
    std::vector<bool> m_bits;
    QSet<ItemId> m_hashed;
};

} // namespace mopsel
