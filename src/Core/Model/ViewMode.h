// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include <QString>

#include "Core/Model/CategoryId.h"

namespace mopsel {

// Which list the panel shows: the history, the pinboard or one category.
class ViewMode
{
public:
    enum class Kind {
        history,
        pinboard,
        category,
    };

    static ViewMode history() { return ViewMode(Kind::history, {}); }
    static ViewMode pinboard() { return ViewMode(Kind::pinboard, {}); }
    static ViewMode category(CategoryId id) { return ViewMode(Kind::category, id); }

    Kind kind() const { return m_kind; }
    // The category's id for `category`, none otherwise.
    std::optional<CategoryId> categoryID() const
    {
        return m_kind == Kind::category ? std::optional(m_categoryID) : std::nullopt;
    }

    // "history", "pinboard" or "cat-<id>": names tabs, scroll positions, card identities and
    // drop targets. Never parsed back.
    QString key() const;

    bool operator==(const ViewMode &) const = default;

private:
    ViewMode(Kind kind, CategoryId id)
        : m_kind(kind)
        , m_categoryID(id)
    {
    }

    Kind m_kind;
    CategoryId m_categoryID; // zero unless the kind is category
};

size_t qHash(const ViewMode &mode, size_t seed = 0) noexcept;

} // namespace mopsel
