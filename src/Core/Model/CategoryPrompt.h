// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

#include "Core/Model/Category.h"

namespace mopsel {

// The category dialog the panel is asked to show.
class CategoryPrompt
{
public:
    enum class Kind {
        rename, // rename this category
        remove, // confirm deleting this category
        create, // name a new category
    };

    static CategoryPrompt rename(Category category)
    {
        return CategoryPrompt(Kind::rename, std::move(category));
    }
    static CategoryPrompt remove(Category category)
    {
        return CategoryPrompt(Kind::remove, std::move(category));
    }
    static CategoryPrompt create() { return CategoryPrompt(Kind::create, std::nullopt); }

    Kind kind() const { return m_kind; }
    // The category for rename and remove; none for create.
    const std::optional<Category> &category() const { return m_category; }

    bool operator==(const CategoryPrompt &) const = default;

private:
    CategoryPrompt(Kind kind, std::optional<Category> category)
        : m_kind(kind)
        , m_category(std::move(category))
    {
    }

    Kind m_kind;
    std::optional<Category> m_category;
};

} // namespace mopsel
