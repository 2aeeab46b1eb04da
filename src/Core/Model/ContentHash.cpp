// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Model/ContentHash.h"

#include <algorithm>
#include <array>
#include <cstring>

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
// The low four bits are the digit's value and the higher bits are marks: 'b' is stored as 0x1B and
// 'B' as 0x2B.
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
    // The bounds check keeps characters beyond ASCII from reading past the table's 128 entries.
    return c < kHexCodes.size() ? kHexCodes[c] : kNotHex;
}

// Decodes the hexadecimal digits of `text` into `out`, skipping the UUID's dashes when `uuid` is
// set (its groups have even lengths, so no pair of digits spans a dash). False when a character
// is not where it belongs or letters come in both cases; `upperCase` tells which case they had.
bool decodeHex(const char16_t *text, qsizetype length, unsigned char *out, bool uuid,
               bool &upperCase)
{
    // Gathers the marks of all digits, so validity and letter case are judged once at the end. By
    // then `out` may hold bytes of a rejected text, so callers must use it only when the result is
    // true.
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
        // Reads one character ahead, which stays inside the text only because the digits come in
        // pairs: callers pass 64 digits, or 36 characters with the dashes.
        const unsigned low = hexCode(text[at + 1]);
        seen |= high | low;
        *next++ = static_cast<unsigned char>((high & 0xf) << 4 | (low & 0xf));
        at += 2;
    }
    // A text without any letters counts as lower case.
    upperCase = seen & kUpperLetter;
    return !(seen & kNotHex)
        && (seen & (kLowerLetter | kUpperLetter)) != (kLowerLetter | kUpperLetter);
}

} // namespace

ContentHash::ContentHash(const QString &text)
{
    if (!parseCanonical(text))
        holdText(text);
}

ContentHash::ContentHash(const ContentHash &other)
    : m_bytes(other.m_bytes)
    , m_kind(other.m_kind)
{
    // The copied bytes are the address of a text that `other` owns. They are cleared before
    // holdText, which starts with release() and would otherwise delete that text.
    if (const QString *text = other.heldText()) {
        m_bytes = {};
        holdText(*text);
    }
}

ContentHash::ContentHash(ContentHash &&other) noexcept
    : m_bytes(other.m_bytes)
    , m_kind(other.m_kind)
{
    // The source becomes the empty value, so a held text keeps exactly one owner and is deleted
    // once.
    other.m_bytes = {};
    other.m_kind = Kind::text;
}

ContentHash &ContentHash::operator=(const ContentHash &other)
{
    // The copy is complete before the old value is released, so a failed allocation leaves this
    // object unchanged.
    if (this != &other)
        *this = ContentHash(other);
    return *this;
}

ContentHash &ContentHash::operator=(ContentHash &&other) noexcept
{
    // Without this check, moving a value onto itself would release it before its bytes are read.
    if (this != &other) {
        release();
        m_bytes = other.m_bytes;
        m_kind = other.m_kind;
        other.m_bytes = {};
        other.m_kind = Kind::text;
    }
    return *this;
}

ContentHash::~ContentHash()
{
    release();
}

const QString *ContentHash::heldText() const
{
    if (m_kind != Kind::text)
        return nullptr;
    const QString *text = nullptr;
    // The byte array is not aligned for a pointer, so the address is copied out rather than read
    // in place. Zeroed bytes read as null, which stands for the empty text.
    std::memcpy(&text, m_bytes.data(), sizeof text);
    return text;
}

void ContentHash::holdText(QString text)
{
    // Zeroes all the bytes too, so those beyond the pointer stay zero. `text` is this function's
    // own string and outlives the release.
    release();
    if (text.isEmpty())
        return;
    const QString *held = new QString(std::move(text));
    std::memcpy(m_bytes.data(), &held, sizeof held);
    m_kind = Kind::text;
}

void ContentHash::release()
{
    // For the compact kinds heldText() is null and the delete does nothing, so hash bytes are
    // never taken for an address.
    delete heldText();
    m_bytes = {};
    m_kind = Kind::text;
}

ContentHash ContentHash::fromText(QStringView text)
{
    ContentHash hash;
    if (!hash.parseCanonical(text))
        hash.holdText(text.toString());
    return hash;
}

// Changes the object only on success, so callers can go on to holdText after a false. Texts have
// to be tried here first: values of different kinds compare unequal, so a compact form kept as
// text would not match its twin.
bool ContentHash::parseCanonical(QStringView text)
{
    std::array<unsigned char, 32> bytes {};
    bool upperCase = false;
    if (text.size() == 64) {
        // Upper-case digits are refused because this kind is spelled in lower case and would not
        // give back the same text.
        if (decodeHex(text.utf16(), 64, bytes.data(), false, upperCase) && !upperCase) {
            release();
            m_bytes = bytes;
            m_kind = Kind::sha256;
            return true;
        }
    } else if (text.size() == kManualPrefix.size() + 36 && text.startsWith(kManualPrefix)) {
        if (decodeHex(text.utf16() + kManualPrefix.size(), 36, bytes.data(), true, upperCase)) {
            release();
            // A UUID fills only the first 16 bytes; the rest are zero from the initialisation,
            // which lets operator== compare the whole array.
            m_bytes = bytes;
            m_kind = upperCase ? Kind::manualUpperCase : Kind::manualLowerCase;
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
        // Room for the longer form; the other takes 7 + 36 = 43 characters.
        char16_t wide[64];
        for (qsizetype i = 0; i < text.size(); ++i)
            wide[i] = static_cast<unsigned char>(text[i]);
        ContentHash hash;
        if (hash.parseCanonical(QStringView(wide, text.size())))
            return hash;
    }
    ContentHash hash;
    hash.holdText(QString::fromUtf8(text));
    return hash;
}

ContentHash ContentHash::fromSha256(QByteArrayView digest)
{
    ContentHash hash;
    if (digest.size() != 32) {
        // Needs no attempt at the compact form: a digest of another length never gives 64 digits,
        // 20 bytes for example giving 40.
        hash.holdText(QString::fromLatin1(digest.toByteArray().toHex()));
        return hash;
    }
    std::copy(digest.begin(), digest.end(), hash.m_bytes.begin());
    hash.m_kind = Kind::sha256;
    return hash;
}

qsizetype ContentHash::spell(char16_t *out) const
{
    if (m_kind == Kind::sha256) {
        for (size_t i = 0; i < m_bytes.size(); ++i) {
            out[2 * i] = kLowerDigits[m_bytes[i] >> 4];
            out[2 * i + 1] = kLowerDigits[m_bytes[i] & 0xf];
        }
        return 64;
    }
    if (m_kind == Kind::text)
        return -1;
    const char16_t *digits = m_kind == Kind::manualUpperCase ? kUpperDigits : kLowerDigits;
    qsizetype at = 0;
    for (const QChar c : kManualPrefix)
        out[at++] = c.unicode();
    // Counts places within the UUID, dashes included and prefix left out, as isUuidDash expects.
    // After four bytes it is 8, so a dash is written before the fifth byte's first digit.
    qsizetype uuidAt = 0;
    for (size_t i = 0; i < uuidBytes; ++i) {
        for (const int nibble : { m_bytes[i] >> 4, m_bytes[i] & 0xf }) {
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

QString ContentHash::toString() const
{
    if (m_kind == Kind::text) {
        const QString *text = heldText();
        return text ? *text : QString();
    }
    char16_t spelled[64];
    const qsizetype length = spell(spelled);
    return QString(reinterpret_cast<const QChar *>(spelled), length);
}

bool ContentHash::isEmpty() const
{
    return m_kind == Kind::text && !heldText();
}

bool operator==(const ContentHash &a, const ContentHash &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    if (a.m_kind != ContentHash::Kind::text)
        return a.m_bytes == b.m_bytes;
    const QString *x = a.heldText();
    const QString *y = b.heldText();
    // The pointers are equal when both texts are empty or a value is compared with itself;
    // separate values own separate strings, so their characters decide.
    return x == y || (x && y && *x == *y);
}

size_t qHash(const ContentHash &hash, size_t seed) noexcept
{
    if (hash.m_kind == ContentHash::Kind::text) {
        const QString *text = hash.heldText();
        return qHash(text ? QStringView(*text) : QStringView(), seed);
    }
    // Spelled on the stack, so hashing a compact value allocates nothing and matches the hash of
    // its text.
    char16_t spelled[64];
    const qsizetype length = hash.spell(spelled);
    return qHash(QStringView(spelled, length), seed);
}

} // namespace mopsel
