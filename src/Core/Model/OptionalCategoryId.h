// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <limits>
#include <optional>

#include <QHashFunctions>
#include <QtGlobal>

#include "Core/Model/CategoryId.h"

namespace mopsel {

// An optional category id in the room of one id (8 bytes, where std::optional<CategoryId> takes
// 16): "none" is the one row id no category gets. Categories take AUTOINCREMENT row ids, which
// count up from 1; the smallest 64-bit value is refused where ids are read from a database
// (see isCategoryRowId), so no stored category is ever mistaken for none.
class OptionalCategoryId
{
public:
    static constexpr qint64 noneValue = std::numeric_limits<qint64>::min();

    // False for the one value held back for "none".
    static constexpr bool isCategoryRowId(qint64 value) noexcept { return value != noneValue; }

    constexpr OptionalCategoryId() noexcept = default;
    constexpr OptionalCategoryId(std::nullopt_t) noexcept {} // NOLINT(google-explicit-constructor)
    // Implicit like std::optional's. The held-back value reads as none.
    constexpr OptionalCategoryId(CategoryId id) noexcept // NOLINT(google-explicit-constructor)
        : m_id(id)
    {
        Q_ASSERT(isCategoryRowId(id.value));
    }
    constexpr OptionalCategoryId( // NOLINT(google-explicit-constructor)
        std::optional<CategoryId> id) noexcept
        : OptionalCategoryId(id ? OptionalCategoryId(*id) : OptionalCategoryId())
    {
    }

    constexpr bool has_value() const noexcept { return m_id.value != noneValue; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    // Like std::optional's, only meaningful when an id is present.
    constexpr const CategoryId &operator*() const noexcept { return m_id; }
    constexpr const CategoryId *operator->() const noexcept { return &m_id; }
    constexpr CategoryId value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_id;
    }
    constexpr CategoryId value_or(CategoryId fallback) const noexcept
    {
        return has_value() ? m_id : fallback;
    }

    constexpr void reset() noexcept { m_id = CategoryId { noneValue }; }

    // For the functions that take a std::optional<CategoryId>.
    constexpr operator std::optional<CategoryId>() const noexcept // NOLINT
    {
        return has_value() ? std::optional<CategoryId>(m_id) : std::nullopt;
    }

    friend constexpr bool operator==(OptionalCategoryId, OptionalCategoryId) noexcept = default;
    friend constexpr bool operator==(OptionalCategoryId a, std::nullopt_t) noexcept
    {
        return !a.has_value();
    }
    friend constexpr bool operator==(OptionalCategoryId a, CategoryId b) noexcept
    {
        return a.has_value() && a.m_id == b;
    }
    friend constexpr bool operator==(OptionalCategoryId a, std::optional<CategoryId> b) noexcept
    {
        return b ? a == *b : !a.has_value();
    }

    // As std::optional<CategoryId> is hashed across the items: presence, then the id.
    friend size_t qHash(OptionalCategoryId id, size_t seed = 0) noexcept
    {
        seed = ::qHash(id.has_value(), seed);
        return id.has_value() ? ::qHash(id.m_id.value, seed) : seed;
    }

private:
    CategoryId m_id { noneValue };
};

} // namespace mopsel

// Not primitive: a zero-filled value would read as category 0, not as none.
Q_DECLARE_TYPEINFO(mopsel::OptionalCategoryId, Q_RELOCATABLE_TYPE);
static_assert(sizeof(mopsel::OptionalCategoryId) == sizeof(qint64));
