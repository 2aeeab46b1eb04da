// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstring>
#include <memory>
#include <new>

#include <QByteArray>
#include <QByteArrayView>
#include <QExplicitlySharedDataPointer>
#include <QHashFunctions>
#include <QSharedData>
#include <QString>
#include <QStringBuilder>
#include <QStringView>
#include <QUtf8StringView>

namespace mopsel {

// An item's text (its content or its preview), held as UTF-8: the form SQLite stores and hands
// out, and half the size of a QString for the Latin text most histories are made of.
//
// A history of 100,000 items keeps two texts per item, most of them empty (a plain text holds its
// words in the database, not in the list), so a text is one pointer: none for the empty text,
// else a shared block that holds the size and the bytes in one allocation. A QByteArray would
// take three pointers' room in every item. Copies share the block; a text is only replaced whole,
// never changed in place. A huge text (a paste of a copied log) adopts the array it was read into
// instead of being copied.
//
// It reads as a QString wherever one is wanted (each read converts: fine for a card's text or a
// paste, not for a loop over the whole history, which should use utf8()). Half a UTF-16
// surrogate pair, which UTF-8 cannot carry, becomes a "?" as it always did on its way into the
// database.
class ItemText
{
public:
    ItemText() noexcept = default;
    // Deliberately implicit: every text the program makes or reads becomes an item's text.
    ItemText(const QString &text) // NOLINT(google-explicit-constructor)
        : ItemText(fromUtf8(text.toUtf8()))
    {
    }
    ItemText(QStringView text) // NOLINT(google-explicit-constructor)
        : ItemText(fromUtf8(text.toUtf8()))
    {
    }
    template<typename A, typename B>
    ItemText(const QStringBuilder<A, B> &text) // NOLINT(google-explicit-constructor)
        : ItemText(QString(text))
    {
    }
    static ItemText fromUtf8(QByteArrayView utf8)
    {
        ItemText text;
        if (!utf8.isEmpty())
            text.m_block.reset(Block::copied(utf8));
        return text;
    }
    static ItemText fromUtf8(QByteArray &&utf8)
    {
        if (utf8.size() < adoptFrom)
            return fromUtf8(QByteArrayView(utf8));
        ItemText text;
        text.m_block.reset(Block::adopted(std::move(utf8)));
        return text;
    }
    static ItemText fromUtf8(const QByteArray &utf8) { return fromUtf8(QByteArrayView(utf8)); }
    static ItemText fromUtf8(const char *utf8) { return fromUtf8(QByteArrayView(utf8)); }

    QString toString() const { return QString::fromUtf8(utf8Bytes()); }
    // NOLINTNEXTLINE(google-explicit-constructor)
    operator QString() const { return toString(); }

    QUtf8StringView utf8() const
    {
        const QByteArrayView bytes = utf8Bytes();
        return QUtf8StringView(bytes.data(), bytes.size());
    }
    // The bytes, valid while this text (or a copy of it) lives; NUL-terminated when not empty.
    QByteArrayView utf8Bytes() const
    {
        return m_block ? QByteArrayView(m_block->data(), m_block->size) : QByteArrayView();
    }
    // The bytes as an array of their own: a huge text's adopted array is shared, not copied.
    QByteArray toUtf8() const
    {
        if (!m_block)
            return QByteArray();
        return m_block->isAdopted ? *m_block->adoptedArray() : utf8Bytes().toByteArray();
    }
    bool isEmpty() const noexcept { return !m_block; }
    // Whether the text is the same as the other's string: no conversion for a differing length
    // of ASCII text, and none of the other string.
    bool equals(QStringView text) const { return QAnyStringView::equal(utf8(), text); }

    friend bool operator==(const ItemText &a, const ItemText &b)
    {
        return a.m_block == b.m_block || a.utf8Bytes() == b.utf8Bytes();
    }
    friend bool operator==(const ItemText &a, const QString &b) { return a.equals(b); }
    friend bool operator==(const QString &a, const ItemText &b) { return b.equals(a); }
    friend bool operator==(const ItemText &a, QStringView b) { return a.equals(b); }
    friend bool operator==(const ItemText &a, const char16_t *b) { return a.equals(b); }
    friend size_t qHash(const ItemText &text, size_t seed = 0) noexcept
    {
        return qHash(text.utf8Bytes(), seed);
    }

private:
    // Below this a text is copied into a block of its exact size; at it and above, a moved-in
    // array is adopted, as copying would cost more than the array's own header.
    static constexpr qsizetype adoptFrom = 64 * 1024;

    // The header of a text's one allocation; the bytes (and a NUL) follow it, or, for an adopted
    // array, the array does.
    struct Block : QSharedData
    {
        bool isAdopted = false;
        qsizetype size = 0;

        ~Block()
        {
            if (isAdopted)
                std::destroy_at(adoptedArray());
        }
        Block(const Block &) = delete;
        Block &operator=(const Block &) = delete;

        const char *data() const
        {
            return isAdopted ? adoptedArray()->constData()
                             : reinterpret_cast<const char *>(this + 1);
        }
        QByteArray *adoptedArray() const
        {
            return std::launder(reinterpret_cast<QByteArray *>(const_cast<Block *>(this) + 1));
        }

        static Block *copied(QByteArrayView utf8)
        {
            void *room = ::operator new(sizeof(Block) + size_t(utf8.size()) + 1);
            auto *block = new (room) Block(utf8.size(), false);
            char *bytes = reinterpret_cast<char *>(block + 1);
            std::memcpy(bytes, utf8.data(), size_t(utf8.size()));
            bytes[utf8.size()] = '\0';
            return block;
        }
        static Block *adopted(QByteArray &&utf8)
        {
            void *room = ::operator new(sizeof(Block) + sizeof(QByteArray));
            auto *block = new (room) Block(utf8.size(), true);
            new (block + 1) QByteArray(std::move(utf8));
            return block;
        }
        // Made only by copied() and adopted(), in room for what follows the header.
        static void operator delete(void *room) { ::operator delete(room); }

    private:
        Block(qsizetype bytes, bool adoptsArray)
            : isAdopted(adoptsArray)
            , size(bytes)
        {
        }
    };
    static_assert(sizeof(Block) == 16 && alignof(Block) >= alignof(QByteArray));

    QExplicitlySharedDataPointer<Block> m_block;
};

} // namespace mopsel

Q_DECLARE_TYPEINFO(mopsel::ItemText, Q_RELOCATABLE_TYPE);

// An item's text in a concatenation of strings: converted straight into the result.
template<> struct QConcatenable<mopsel::ItemText> : private QAbstractConcatenable
{
    using type = mopsel::ItemText;
    using ConvertTo = QString;
    enum { ExactSize = false };
    static qsizetype size(const mopsel::ItemText &text) { return text.utf8Bytes().size(); }
    static void appendTo(const mopsel::ItemText &text, QChar *&out)
    {
        QAbstractConcatenable::convertFromUtf8(text.utf8Bytes(), out);
    }
};
