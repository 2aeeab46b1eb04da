// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include <QExplicitlySharedDataPointer>
#include <QHashFunctions>
#include <QSharedData>
#include <QString>

namespace mopsel {

// An optional text in the room of one pointer (8 bytes, where a QString takes 24 and
// std::optional<QString> 32): "none" is no pointer, a text lives in a small shared block. Every
// loaded item carries four of them (source app id and name, title, track data), and most are
// either none or one of a few source names shared by thousands of items, so a full history keeps
// megabytes less this way than with a string in each.
//
// It reads like std::optional<QString>. A text given as a value is never null (a null QString
// becomes the empty one), so a present text reads as no null string and none and an empty text
// stay apart. Copies share the block; the text is only replaced whole, never changed in place.
class OptionalText
{
public:
    OptionalText() noexcept = default;
    OptionalText(std::nullopt_t) noexcept {} // NOLINT(google-explicit-constructor)
    // Implicit like std::optional's: a text is a present optional text.
    OptionalText(const QString &text) // NOLINT(google-explicit-constructor)
        : m_block(new Block(text.isNull() ? emptyText() : text))
    {
    }
    OptionalText(QString &&text) // NOLINT(google-explicit-constructor)
        : m_block(new Block(text.isNull() ? emptyText() : std::move(text)))
    {
    }
    OptionalText(const std::optional<QString> &text) // NOLINT(google-explicit-constructor)
        : OptionalText(text ? OptionalText(*text) : OptionalText())
    {
    }
    OptionalText(std::optional<QString> &&text) // NOLINT(google-explicit-constructor)
        : OptionalText(text ? OptionalText(std::move(*text)) : OptionalText())
    {
    }

    bool has_value() const noexcept { return bool(m_block); }
    explicit operator bool() const noexcept { return has_value(); }

    // Like std::optional's, only meaningful when a text is present (none reads as the null
    // string).
    const QString &operator*() const & noexcept { return m_block ? m_block->text : noText(); }
    QString operator*() && noexcept { return m_block ? m_block->text : QString(); }
    const QString *operator->() const noexcept { return &**this; }
    const QString &value() const &
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_block->text;
    }
    QString value() &&
    {
        if (!has_value())
            throw std::bad_optional_access();
        return m_block->text;
    }
    template<typename U> QString value_or(U &&fallback) const &
    {
        return has_value() ? m_block->text : QString(std::forward<U>(fallback));
    }
    void reset() noexcept { m_block.reset(); }

    // For the functions that take a std::optional<QString>.
    operator std::optional<QString>() const // NOLINT(google-explicit-constructor)
    {
        return has_value() ? std::optional<QString>(m_block->text) : std::nullopt;
    }

    friend bool operator==(const OptionalText &a, const OptionalText &b) noexcept
    {
        if (a.m_block == b.m_block)
            return true;
        return a.has_value() && b.has_value() && a.m_block->text == b.m_block->text;
    }
    friend bool operator==(const OptionalText &a, std::nullopt_t) noexcept
    {
        return !a.has_value();
    }
    friend bool operator==(const OptionalText &a, const QString &b) noexcept
    {
        return a.has_value() && a.m_block->text == b;
    }
    friend bool operator==(const OptionalText &a, const std::optional<QString> &b) noexcept
    {
        return b ? a == *b : !a.has_value();
    }
    // As std::optional<QString> is hashed across the items: presence, then the text.
    friend size_t qHash(const OptionalText &text, size_t seed = 0) noexcept
    {
        seed = ::qHash(text.has_value(), seed);
        return text.has_value() ? ::qHash(text.m_block->text, seed) : seed;
    }

private:
    struct Block : QSharedData
    {
        explicit Block(QString value) noexcept
            : text(std::move(value))
        {
        }
        const QString text;
    };

    // Empty but not null, and shared without an allocation.
    static QString emptyText() noexcept
    {
        static constexpr char16_t nothing[1] = { u'\0' };
        return QString::fromRawData(reinterpret_cast<const QChar *>(nothing), 0);
    }
    static const QString &noText() noexcept
    {
        static const QString none;
        return none;
    }

    QExplicitlySharedDataPointer<const Block> m_block;
};

} // namespace mopsel

// One pointer, which moves as its bytes.
Q_DECLARE_TYPEINFO(mopsel::OptionalText, Q_RELOCATABLE_TYPE);
static_assert(sizeof(mopsel::OptionalText) == sizeof(void *));
