// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/ContentHash.h"

#include <array>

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

// Per ASCII character: the value of a hexadecimal digit, with a mark for the case of a letter;
// kNotHex for any other character. Loading 100,000 items reads one hash each.
constexpr unsigned kNotHex = 0x80;
constexpr unsigned kLowerLetter = 0x10;
constexpr unsigned kUpperLetter = 0x20;
constexpr std::array<unsigned char, 128> kHexCodes = [] {
    std::array<unsigned char, 128> codes {};
    codes.fill(kNotHex);
    for (unsigned i = 0; i < 10; ++i)
        codes['0' + i] = static_cast<unsigned char>(i);
    for (unsigned i = 0; i < 6; ++i) {
        codes['a' + i] = static_cast<unsigned char>((10 + i) | kLowerLetter);
        codes['A' + i] = static_cast<unsigned char>((10 + i) | kUpperLetter);
    }
    return codes;
}();

unsigned hexCode(char16_t c)
{
    return c < kHexCodes.size() ? kHexCodes[c] : kNotHex;
}

// Decodes the hexadecimal digits of `text` into `out`, skipping the UUID's dashes when `uuid` is
// set (its groups have even lengths, so no pair of digits spans a dash). False when a character
// is not where it belongs or letters come in both cases; `upperCase` tells which case they had.
bool decodeHex(const char16_t *text, qsizetype length, unsigned char *out, bool uuid,
               bool &upperCase)
{
    unsigned seen = 0;
    unsigned char *next = out;
    for (qsizetype at = 0; at < length;) {
        if (uuid && isUuidDash(at)) {
            if (text[at] != u'-')
                return false;
            ++at;
            continue;
        }
        const unsigned high = hexCode(text[at]);
        const unsigned low = hexCode(text[at + 1]);
        seen |= high | low;
        *next++ = static_cast<unsigned char>((high & 0xf) << 4 | (low & 0xf));
        at += 2;
    }
    upperCase = seen & kUpperLetter;
    return !(seen & kNotHex)
        && (seen & (kLowerLetter | kUpperLetter)) != (kLowerLetter | kUpperLetter);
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
        bool upperCase = false;
        if (decodeHex(text.utf16(), 64, sha.bytes.data(), false, upperCase) && !upperCase) {
            m_value = sha;
            return true;
        }
    } else if (text.size() == kManualPrefix.size() + 36 && text.startsWith(kManualPrefix)) {
        Manual manual;
        if (decodeHex(text.utf16() + kManualPrefix.size(), 36, manual.uuid.data(), true,
                      manual.upperCase)) {
            m_value = manual;
            return true;
        }
    }
    return false;
}

ContentHash ContentHash::fromUtf8(QByteArrayView text)
{
    // The canonical forms are ASCII, where a byte is a character; a byte of a longer UTF-8
    // sequence is no digit, so such a text is kept as it is.
    if (text.size() == 64 || text.size() == kManualPrefix.size() + 36) {
        char16_t wide[64];
        for (qsizetype i = 0; i < text.size(); ++i)
            wide[i] = static_cast<unsigned char>(text[i]);
        ContentHash hash;
        if (hash.parseCanonical(QStringView(wide, text.size())))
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
