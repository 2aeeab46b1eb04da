// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <compare>
#include <cstddef>
#include <functional>

#include <QHashFunctions>
#include <QtGlobal>

namespace mopsel {

// Row id of a category in the categories table. A type of its own so that a category id can never
// be passed where an item id is expected.
struct CategoryId
{
    qint64 value = 0;

    auto operator<=>(const CategoryId &) const = default;
};

inline size_t qHash(CategoryId id, size_t seed = 0) noexcept
{
    return ::qHash(id.value, seed);
}

} // namespace mopsel

template<> struct std::hash<mopsel::CategoryId>
{
    size_t operator()(mopsel::CategoryId id) const noexcept
    {
        return std::hash<qint64>()(id.value);
    }
};
