// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include <QHashFunctions>
#include <QString>

namespace mopsel {

// An optional text in the room of one QString (24 bytes, where std::optional<QString> takes 32):
// "none" is the null string, and a text given as a value is never null (a null QString becomes
// the empty one), so none and an empty text stay apart. It reads like std::optional<QString>;
// the text is only replaced whole, never changed in place, since an in-place clear() would turn
// an empty text into none.
class OptionalText
{
public:
    OptionalText() noexcept = default;
    OptionalText(std::nullopt_t) noexcept {} // NOLINT(google-explicit-constructor)
    // Implicit like std::optional's: a text is a present optional text.
    OptionalText(const QString &text) // NOLINT(google-explicit-constructor)
        : m_text(text.isNull() ? emptyText() : text)
    {
    }
    OptionalText(QString &&text) noexcept // NOLINT(google-explicit-constructor)
        : m_text(text.isNull() ? emptyText() : std::move(text))
    {
    }
    OptionalText(const std::optional<QString> &text) // NOLINT(google-explicit-constructor)
        : OptionalText(text ? OptionalText(*text) : OptionalText())
    {
    }
    OptionalText(std::optional<QString> &&text) noexcept // NOLINT(google-explicit-constructor)
        : OptionalText(text ? OptionalText(std::move(*text)) : OptionalText())
    {
    }

    bool has_value() const noexcept { return !m_text.isNull(); }
    explicit operator bool() const noexcept { return has_value(); }

    // Like std::optional's, only meaningful when a text is present.
    const QString &operator*() const & noexcept { return m_text; }
    QString operator*() && noexcept { return std::move(m_text); }
    const QString *operator->() const noexcept { return &m_text; }

    const QString &value() const &
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_text;
    }
    QString value() &&
    {
        if (!has_value())
            throw std::bad_optional_access();
        return std::move(m_text);
    }
    template<typename U> QString value_or(U &&fallback) const &
    {
        return has_value() ? m_text : QString(std::forward<U>(fallback));
    }

    void reset() noexcept { m_text = QString(); }

    // For the functions that take a std::optional<QString>.
    operator std::optional<QString>() const // NOLINT(google-explicit-constructor)
    {
        return has_value() ? std::optional<QString>(m_text) : std::nullopt;
    }

    friend bool operator==(const OptionalText &a, const OptionalText &b) noexcept
    {
        return a.has_value() == b.has_value() && a.m_text == b.m_text;
    }
    friend bool operator==(const OptionalText &a, std::nullopt_t) noexcept
    {
        return !a.has_value();
    }
    friend bool operator==(const OptionalText &a, const QString &b) noexcept
    {
        return a.has_value() && a.m_text == b;
    }
    friend bool operator==(const OptionalText &a, const std::optional<QString> &b) noexcept
    {
        return b ? a == *b : !a.has_value();
    }

    // As std::optional<QString> is hashed across the items: presence, then the text.
    friend size_t qHash(const OptionalText &text, size_t seed = 0) noexcept
    {
        seed = ::qHash(text.has_value(), seed);
        return text.has_value() ? ::qHash(text.m_text, seed) : seed;
    }

private:
    // Empty but not null, and shared without an allocation.
    static QString emptyText() noexcept
    {
        static constexpr char16_t nothing[1] = { u'\0' };
        return QString::fromRawData(reinterpret_cast<const QChar *>(nothing), 0);
    }

    QString m_text;
};

} // namespace mopsel

// A QString and nothing else.
Q_DECLARE_TYPEINFO(mopsel::OptionalText, Q_RELOCATABLE_TYPE);
static_assert(sizeof(mopsel::OptionalText) == sizeof(QString));
