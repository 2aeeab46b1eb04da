// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>
#include <QStringBuilder>
#include <QStringView>
#include <QUtf8StringView>

namespace mopsel {

// An item's text (its content or its preview), held as UTF-8: the form SQLite stores and hands
// out, and half the size of a QString for the Latin text most histories are made of. A history
// of 100,000 items keeps every text in memory, so this is megabytes, and a load copies the
// stored bytes as they are instead of converting each text.
//
// It reads as a QString wherever one is wanted (each read converts: fine for a card's text or a
// paste, not for a loop over the whole history, which should use utf8()). Half a UTF-16
// surrogate pair, which UTF-8 cannot carry, becomes a "?" as it always did on its way into the
// database.
class ItemText
{
public:
    ItemText() = default;
    // Deliberately implicit: every text the program makes or reads becomes an item's text.
    ItemText(const QString &text) // NOLINT(google-explicit-constructor)
        : m_utf8(text.toUtf8())
    {
    }
    ItemText(QStringView text) // NOLINT(google-explicit-constructor)
        : m_utf8(text.toUtf8())
    {
    }
    template<typename A, typename B>
    ItemText(const QStringBuilder<A, B> &text) // NOLINT(google-explicit-constructor)
        : ItemText(QString(text))
    {
    }
    static ItemText fromUtf8(QByteArray utf8)
    {
        ItemText text;
        text.m_utf8 = std::move(utf8);
        return text;
    }
    static ItemText fromUtf8(QByteArrayView utf8) { return fromUtf8(utf8.toByteArray()); }

    QString toString() const { return QString::fromUtf8(m_utf8); }
    // NOLINTNEXTLINE(google-explicit-constructor)
    operator QString() const { return toString(); }

    QUtf8StringView utf8() const { return QUtf8StringView(m_utf8.constData(), m_utf8.size()); }
    const QByteArray &utf8Bytes() const { return m_utf8; }
    bool isEmpty() const { return m_utf8.isEmpty(); }
    // Whether the text is the same as the other's string: no conversion for a differing length
    // of ASCII text, and none of the other string.
    bool equals(QStringView text) const { return QAnyStringView::equal(utf8(), text); }

    friend bool operator==(const ItemText &, const ItemText &) = default;
    friend bool operator==(const ItemText &a, const QString &b) { return a.equals(b); }
    friend bool operator==(const QString &a, const ItemText &b) { return b.equals(a); }
    friend bool operator==(const ItemText &a, QStringView b) { return a.equals(b); }
    friend bool operator==(const ItemText &a, const char16_t *b) { return a.equals(b); }
    friend size_t qHash(const ItemText &text, size_t seed = 0) noexcept
    {
        return qHash(text.m_utf8, seed);
    }

private:
    QByteArray m_utf8;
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
