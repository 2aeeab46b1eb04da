// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <compare>
#include <cstddef>
#include <functional>

#include <QHashFunctions>
#include <QtGlobal>

namespace mopsel {

// Row id of an item in the items table. A type of its own so that an item id can never be
// passed where a category id is expected.
struct ItemId
{
    qint64 value = 0;

    auto operator<=>(const ItemId &) const = default;
};

inline size_t qHash(ItemId id, size_t seed = 0) noexcept
{
    return ::qHash(id.value, seed);
}

} // namespace mopsel

template<> struct std::hash<mopsel::ItemId>
{
    size_t operator()(mopsel::ItemId id) const noexcept { return std::hash<qint64>()(id.value); }
};
