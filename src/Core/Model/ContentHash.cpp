// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/ContentHash.h"

#include <QHashFunctions>

namespace mopsel {

namespace {

constexpr char16_t kLowerDigits[] = u"0123456789abcdef";
constexpr char16_t kUpperDigits[] = u"0123456789ABCDEF";
constexpr QStringView kManualPrefix = u"manual-";
// Where the dashes of a UUID's 36 characters are.
constexpr bool isUuidDash(qsizetype at)
{
    return at == 8 || at == 13 || at == 18 || at == 23;
}

enum class Case { none, lower, upper };

// The value of one hexadecimal digit, -1 for anything else; `seen` collects the case of letters.
template<typename Char> int digitValue(Char c, Case &seen)
{
    const auto code = static_cast<char16_t>(c);
    if (code >= u'0' && code <= u'9')
        return code - u'0';
    Case letterCase = Case::none;
    int value = -1;
    if (code >= u'a' && code <= u'f') {
        letterCase = Case::lower;
        value = code - u'a' + 10;
    } else if (code >= u'A' && code <= u'F') {
        letterCase = Case::upper;
        value = code - u'A' + 10;
    } else {
        return -1;
    }
    if (seen != Case::none && seen != letterCase)
        return -1;
    seen = letterCase;
    return value;
}

// Decodes `count` bytes of hexadecimal digits from `text` into `out`, skipping the UUID's dashes
// when `uuid` is set. False when a character is not where it belongs or the case is mixed.
template<typename Char>
bool decodeHex(const Char *text, qsizetype length, unsigned char *out, bool uuid, Case &seen)
{
    int high = -1;
    unsigned char *next = out;
    for (qsizetype at = 0; at < length; ++at) {
        if (uuid && isUuidDash(at)) {
            if (static_cast<char16_t>(text[at]) != u'-')
                return false;
            continue;
        }
        const int value = digitValue(text[at], seen);
        if (value < 0)
            return false;
        if (high < 0) {
            high = value;
        } else {
            *next++ = static_cast<unsigned char>(high << 4 | value);
            high = -1;
        }
    }
    return high < 0;
}

} // namespace

ContentHash::ContentHash(const QString &text)
{
    if (!parseCanonical(text))
        m_value = text;
}

ContentHash ContentHash::fromText(QStringView text)
{
    ContentHash hash;
    if (!hash.parseCanonical(text))
        hash.m_value = text.toString();
    return hash;
}

bool ContentHash::parseCanonical(QStringView text)
{
    if (text.size() == 64) {
        Sha256 sha;
        Case seen = Case::none;
        if (decodeHex(text.utf16(), 64, sha.bytes.data(), false, seen) && seen != Case::upper) {
            m_value = sha;
            return true;
        }
    } else if (text.size() == kManualPrefix.size() + 36 && text.startsWith(kManualPrefix)) {
        Manual manual;
        Case seen = Case::none;
        if (decodeHex(text.utf16() + kManualPrefix.size(), 36, manual.uuid.data(), true, seen)) {
            manual.upperCase = seen == Case::upper;
            m_value = manual;
            return true;
        }
    }
    return false;
}

ContentHash ContentHash::fromUtf8(QByteArrayView text)
{
    // The canonical forms are ASCII, where a byte is a character.
    if (text.size() == 64 || text.size() == kManualPrefix.size() + 36) {
        char16_t wide[64];
        bool ascii = true;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            ascii = ascii && byte < 0x80;
            wide[i] = byte;
        }
        ContentHash hash;
        if (ascii && hash.parseCanonical(QStringView(wide, text.size())))
            return hash;
    }
    ContentHash hash;
    hash.m_value = QString::fromUtf8(text);
    return hash;
}

ContentHash ContentHash::fromSha256(QByteArrayView digest)
{
    ContentHash hash;
    if (digest.size() != 32) {
        hash.m_value = QString::fromLatin1(digest.toByteArray().toHex());
        return hash;
    }
    Sha256 sha;
    std::copy(digest.begin(), digest.end(), sha.bytes.begin());
    hash.m_value = sha;
    return hash;
}

qsizetype ContentHash::spell(char16_t *out) const
{
    if (const auto *sha = std::get_if<Sha256>(&m_value)) {
        for (size_t i = 0; i < sha->bytes.size(); ++i) {
            out[2 * i] = kLowerDigits[sha->bytes[i] >> 4];
            out[2 * i + 1] = kLowerDigits[sha->bytes[i] & 0xf];
        }
        return 64;
    }
    if (const auto *manual = std::get_if<Manual>(&m_value)) {
        const char16_t *digits = manual->upperCase ? kUpperDigits : kLowerDigits;
        qsizetype at = 0;
        for (const QChar c : kManualPrefix)
            out[at++] = c.unicode();
        qsizetype uuidAt = 0;
        for (const unsigned char byte : manual->uuid) {
            for (const int nibble : { byte >> 4, byte & 0xf }) {
                if (isUuidDash(uuidAt)) {
                    out[at++] = u'-';
                    ++uuidAt;
                }
                out[at++] = digits[nibble];
                ++uuidAt;
            }
        }
        return at;
    }
    return -1;
}

QString ContentHash::toString() const
{
    if (const auto *text = std::get_if<QString>(&m_value))
        return *text;
    char16_t spelled[64];
    const qsizetype length = spell(spelled);
    return QString(reinterpret_cast<const QChar *>(spelled), length);
}

bool ContentHash::isEmpty() const
{
    const auto *text = std::get_if<QString>(&m_value);
    return text && text->isEmpty();
}

size_t qHash(const ContentHash &hash, size_t seed) noexcept
{
    if (const auto *text = std::get_if<QString>(&hash.m_value))
        return qHash(*text, seed);
    char16_t spelled[64];
    const qsizetype length = hash.spell(spelled);
    return qHash(QStringView(spelled, length), seed);
}

} // namespace mopsel
