// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>
#include <variant>

namespace mopsel {

// The error half of a Result, as std::unexpected in C++23.
template<typename E>
class Unexpected
{
public:
    explicit Unexpected(E error)
        : m_error(std::move(error))
    {
    }
    const E &error() const & { return m_error; }
    E &&error() && { return std::move(m_error); }

private:
    E m_error;
};

// A value or the reason there is none. Spelled like std::expected so that moving to C++23 is a
// rename; used everywhere outside the storage layer, which throws.
template<typename T, typename E>
class Result
{
public:
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Unexpected<E> unexpected)
        : m_data(std::in_place_index<1>, std::move(unexpected).error())
    {
    }

    bool has_value() const { return m_data.index() == 0; }
    explicit operator bool() const { return has_value(); }

    const T &value() const & { return std::get<0>(m_data); }
    T &value() & { return std::get<0>(m_data); }
    T &&value() && { return std::get<0>(std::move(m_data)); }
    const E &error() const & { return std::get<1>(m_data); }

    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }

    template<typename U>
    T value_or(U &&fallback) const &
    {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

private:
    std::variant<T, E> m_data;
};

template<typename E>
class Result<void, E>
{
public:
    Result() = default;
    Result(Unexpected<E> unexpected)
        : m_error(std::move(unexpected).error())
        , m_hasValue(false)
    {
    }

    bool has_value() const { return m_hasValue; }
    explicit operator bool() const { return m_hasValue; }
    void value() const {}
    const E &error() const & { return m_error; }

private:
    E m_error{};
    bool m_hasValue = true;
};

} // namespace mopsel
