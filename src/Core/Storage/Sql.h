// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

namespace mopsel::sqlite {

// SQL text that is known at compile time. The constructor is consteval, so a statement can only be
// made from a string literal (or another constant), never from text assembled at run time: values
// reach SQLite through bound parameters only.
class Sql
{
public:
    template<std::size_t N>
    consteval Sql(const char (&text)[N]) // NOLINT(google-explicit-constructor)
        : m_text(text, N - 1)
    {
    }

    const char *data() const { return m_text.data(); }
    std::string_view view() const { return m_text; }
    int size() const { return static_cast<int>(m_text.size()); }

private:
    std::string_view m_text;
};

} // namespace mopsel::sqlite
