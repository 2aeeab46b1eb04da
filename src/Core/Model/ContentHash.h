// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>

#include <QByteArrayView>
#include <QString>
#include <QStringBuilder>
#include <QStringView>

namespace mopsel {

// An item's content identity as stored in items.hash, held without a string of its own for the
// two forms the program writes: 64 lowercase hexadecimal digits (a SHA-256) as their 32 bytes,
// and "manual-" with a UUID as its 16 bytes. Any other text (an older or odd stored value) is
// kept as it is. Every value gives back exactly the text it was made from, and equality and
// qHash are those of that text, so a history of 100,000 items holds no 100,000 hash strings.
class ContentHash
{
public:
    ContentHash() noexcept = default;
    // Deliberately implicit: a hash is its text, and texts read or computed elsewhere become one.
    ContentHash(const QString &text); // NOLINT(google-explicit-constructor)
    // A text being concatenated: one conversion, as for a QString.
    template<typename A, typename B>
    ContentHash(const QStringBuilder<A, B> &text) // NOLINT(google-explicit-constructor)
        : ContentHash(QString(text))
    {
    }
    ContentHash(const ContentHash &other);
    ContentHash(ContentHash &&other) noexcept;
    ContentHash &operator=(const ContentHash &other);
    ContentHash &operator=(ContentHash &&other) noexcept;
    ~ContentHash();

    static ContentHash fromText(QStringView text);
    // The text as UTF-8, as SQLite hands it out.
    static ContentHash fromUtf8(QByteArrayView text);
    // A SHA-256 result: 32 bytes, else the value holds their hexadecimal text.
    static ContentHash fromSha256(QByteArrayView digest);

    QString toString() const;
    bool isEmpty() const;

    friend bool operator==(const ContentHash &a, const ContentHash &b);
    friend size_t qHash(const ContentHash &hash, size_t seed) noexcept;
    friend size_t qHash(const ContentHash &hash) noexcept { return qHash(hash, 0); }

private:
    enum class Kind : unsigned char { text, sha256, manualLowerCase, manualUpperCase };
    static constexpr size_t uuidBytes = 16;

    // Takes `text` in one of the two compact forms; false when it is neither.
    bool parseCanonical(QStringView text);
    // The canonical text into `out` (room for 64 characters); its length, or -1 for a held text.
    qsizetype spell(char16_t *out) const;
    // A text that is neither form, held on the heap; none for the empty text.
    const QString *heldText() const;
    void holdText(QString text);
    void release();

    // A SHA-256's 32 bytes, a UUID's 16 (and zeros), or the pointer to a held text. The kind
    // sits beside them and nothing needs aligning, so an item can place the 33 bytes where it
    // has room: a variant would take 40.
    std::array<unsigned char, 32> m_bytes {};
    Kind m_kind = Kind::text;
};

} // namespace mopsel

// Plain bytes, one of them perhaps the address of a held text: moved as they are.
Q_DECLARE_TYPEINFO(mopsel::ContentHash, Q_RELOCATABLE_TYPE);
