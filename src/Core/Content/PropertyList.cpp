// SPDX-License-Identifier: GPL-3.0-or-later
#include "Core/Content/PropertyList.h"

#include <cstring>
#include <limits>
#include <vector>

#include <QDateTime>
#include <QTimeZone>
#include <QXmlStreamReader>

namespace mopsel::PropertyList {

namespace {

// Reads a property list in binary, XML or old text form into a tree of QVariant maps, lists and
// plain values. The read function at the end picks the form from the leading bytes and hands the
// data to BinaryReader, readXml or TextReader, with no second try in another form. The three
// parsers recurse into containers and carry a depth that starts at 0 and may not pass this limit,
// which bounds the stack. A failure anywhere inside drops the whole tree, so callers get a
// complete value or nothing. Callers must test the type of what they get, because the forms
// differ: the text form yields no numbers, dates or booleans.
constexpr int MaxDepth = 64;
// Containers may repeat references to one object, so the element count is bounded apart from
// the input size.
constexpr quint64 MaxElements = 1 << 22;

// --- binary -------------------------------------------------------------------------------------

class BinaryReader
{
public:
    explicit BinaryReader(const QByteArray &data)
        : m_data(data)
    {
    }

    std::optional<QVariant> read()
    {
        const qsizetype size = m_data.size();
        // The shortest input is the 8-byte header plus the 32-byte trailer. The trailer tells
        // where everything else is, so it is read first.
        if (size < 8 + 32 || !m_data.startsWith("bplist00"))
            return std::nullopt;
        const auto *trailer = reinterpret_cast<const uchar *>(m_data.constData() + size - 32);
        // Byte widths of an offset table entry and of an object reference. Both serve as factors
        // later, and the offset size as a divisor just below, so they are validated before use.
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        const quint64 objectCount = bigEndian(trailer + 8, 8);
        const quint64 top = bigEndian(trailer + 16, 8);
        const quint64 tableOffset = bigEndian(trailer + 24, 8);
        if (!validIntSize(m_offsetSize) || !validIntSize(m_refSize) || objectCount == 0
            || top >= objectCount)
            return std::nullopt;
        const quint64 limit = static_cast<quint64>(size - 32);
        // Dividing instead of multiplying keeps a huge objectCount from overflowing. With 100
        // bytes, the table at 50 and 2-byte entries, at most (68 - 50) / 2 = 9 objects fit. The
        // check also ties the size of m_memo to the input size, so it must stay ahead of the
        // assign.
        if (tableOffset < 8 || tableOffset >= limit
            || objectCount > (limit - tableOffset) / m_offsetSize)
            return std::nullopt;
        m_tableOffset = tableOffset;
        m_objectCount = objectCount;
        m_memo.assign(objectCount, std::nullopt);
        return object(top, 0);
    }

private:
    static bool validIntSize(int size) { return size == 1 || size == 2 || size == 4 || size == 8; }

    // Charges a container's elements to a budget for the whole read, before the container is
    // built. m_elements never passes MaxElements, so the subtraction cannot wrap. A dictionary
    // pair costs one.
    bool spend(quint64 elements)
    {
        if (elements > MaxElements - m_elements)
            return false;
        m_elements += elements;
        return true;
    }

    // The most significant byte comes first: 0x01 0x02 gives 258. A count above 8 would push the
    // leading bytes out.
    static quint64 bigEndian(const uchar *p, int count)
    {
        quint64 value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | p[i];
        return value;
    }

    // The one bounds check for object data: the range must lie between the header and the trailer.
    // The offset is tested first so that limit - offset cannot wrap. A count of zero at the very
    // end still gives a pointer, so an empty string there is readable and null means out of range
    // only.
    const uchar *bytes(quint64 offset, quint64 count) const
    {
        const quint64 limit = static_cast<quint64>(m_data.size() - 32);
        if (offset < 8 || offset > limit || count > limit - offset)
            return nullptr;
        return reinterpret_cast<const uchar *>(m_data.constData()) + offset;
    }

    std::optional<quint64> offsetOf(quint64 index) const
    {
        // The index must be below m_objectCount, which object() ensures; read() has checked that
        // the table is long enough for that many entries.
        const uchar *p = bytes(m_tableOffset + index * m_offsetSize, m_offsetSize);
        if (!p)
            return std::nullopt;
        return bigEndian(p, m_offsetSize);
    }

    // The element count of a container, data or string object; moves `offset` past it.
    std::optional<quint64> count(uchar marker, quint64 &offset) const
    {
        // A low half of 0 to 14 is the count itself. 15 means that an integer object with the
        // count follows: for 0x5F 0x10 0x20 the size is 1 << 0 = 1, the count is 32 and offset
        // moves on by 2.
        const quint64 low = marker & 0x0F;
        if (low != 0x0F)
            return low;
        const uchar *p = bytes(offset, 1);
        if (!p || (p[0] & 0xF0) != 0x10)
            return std::nullopt;
        const int size = 1 << (p[0] & 0x0F);
        if (size > 8)
            return std::nullopt;
        const uchar *q = bytes(offset + 1, static_cast<quint64>(size));
        if (!q)
            return std::nullopt;
        offset += 1 + static_cast<quint64>(size);
        return bigEndian(q, size);
    }

    // Containers come back here for each reference. An object is stored only once it is complete,
    // so one that contains itself finds no stored value and recurses until the depth limit ends
    // the read.
    std::optional<QVariant> object(quint64 index, int depth)
    {
        if (index >= m_objectCount || depth > MaxDepth)
            return std::nullopt;
        if (m_memo[index])
            return m_memo[index];
        auto value = decode(index, depth);
        // Failures are not stored, and need not be: a failed element fails its container and so
        // the whole read.
        if (value)
            m_memo[index] = value;
        return value;
    }

    std::optional<QVariant> decode(quint64 index, int depth)
    {
        const auto start = offsetOf(index);
        if (!start)
            return std::nullopt;
        const uchar *markerByte = bytes(*start, 1);
        if (!markerByte)
            return std::nullopt;
        const uchar marker = *markerByte;
        quint64 offset = *start + 1;
        // The upper half of the marker is the type; the lower half is a size exponent or a count,
        // depending on the type.
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return QVariant(marker == 0x09);
            return std::nullopt;
        case 0x1: {
            // The low half is an exponent: 0x10 has 1 byte, 0x13 has 8 and 0x14 has 16.
            const int size = 1 << (marker & 0x0F);
            if (size > 16)
                return std::nullopt;
            const uchar *p = bytes(offset, static_cast<quint64>(size));
            if (!p)
                return std::nullopt;
            if (size == 16) // 128-bit integers hold 64-bit values in their low half
                p += 8;
            const quint64 raw = bigEndian(p, size > 8 ? 8 : size);
            // Integers of 8 bytes and more are signed; shorter ones unsigned.
            qint64 value;
            std::memcpy(&value, &raw, sizeof value);
            // The single byte 0xFF gives 255, while eight bytes of 0xFF give -1.
            return QVariant(size >= 8 ? value : static_cast<qint64>(raw));
        }
        case 0x2: {
            const int size = 1 << (marker & 0x0F);
            const uchar *p = bytes(offset, static_cast<quint64>(size));
            if (!p || (size != 4 && size != 8))
                return std::nullopt;
            const quint64 raw = bigEndian(p, size);
            // The 4-byte form is widened, so callers meet a single type for reals.
            if (size == 4) {
                const auto bits = static_cast<quint32>(raw);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                return QVariant(static_cast<double>(f));
            }
            double d;
            std::memcpy(&d, &raw, sizeof d);
            return QVariant(d);
        }
        case 0x3: {
            const uchar *p = bytes(offset, 8);
            if (marker != 0x33 || !p)
                return std::nullopt;
            const quint64 raw = bigEndian(p, 8);
            double seconds;
            std::memcpy(&seconds, &raw, sizeof seconds);
            // Seconds since 2001-01-01 UTC.
            if (!(seconds > -1e12 && seconds < 1e12))
                return std::nullopt;
            // The range test above is written so that NaN fails it too. It keeps the product
            // within 1e15, which fits a qint64 in the cast. Parts of a millisecond are cut off.
            return QVariant(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())
                                .addMSecs(static_cast<qint64>(seconds * 1000)));
        }
        case 0x4: {
            const auto n = count(marker, offset);
            // A missing count and a range outside the data both end up as a null pointer, so one
            // test covers them.
            const uchar *p = n ? bytes(offset, *n) : nullptr;
            if (!p)
                return std::nullopt;
            return QVariant(
                QByteArray(reinterpret_cast<const char *>(p), static_cast<qsizetype>(*n)));
        }
        case 0x5: {
            const auto n = count(marker, offset);
            const uchar *p = n ? bytes(offset, *n) : nullptr;
            if (!p)
                return std::nullopt;
            // One byte is one character here, so the count is both the byte and the character
            // length.
            return QVariant(
                QString::fromLatin1(reinterpret_cast<const char *>(p), static_cast<qsizetype>(*n)));
        }
        case 0x6: {
            const auto n = count(marker, offset);
            // The count is in 16-bit units, so the byte length is twice as much; the test keeps
            // that doubling from wrapping past the bounds check.
            if (!n || *n > std::numeric_limits<quint64>::max() / 2)
                return std::nullopt;
            const uchar *p = bytes(offset, *n * 2);
            if (!p)
                return std::nullopt;
            QString text(static_cast<qsizetype>(*n), Qt::Uninitialized);
            // Fills the whole uninitialized string, high byte first: 0x00 0x41 becomes "A". A
            // surrogate pair simply takes two units.
            for (quint64 i = 0; i < *n; ++i)
                text[static_cast<qsizetype>(i)]
                    = QChar(static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]));
            return QVariant(text);
        }
        case 0x8: {
            // Here the low half is the length minus one, not an exponent: 0x80 has 1 byte and 0x83
            // has 4. The result is a plain integer, which callers cannot tell from type 1.
            const int size = (marker & 0x0F) + 1;
            const uchar *p = bytes(offset, static_cast<quint64>(size));
            if (!p || size > 8)
                return std::nullopt;
            return QVariant(static_cast<qint64>(bigEndian(p, size)));
        }
        case 0xA:
        case 0xC: {
            const auto n = count(marker, offset);
            // The order matters. spend() first limits n to MaxElements, so n * m_refSize cannot
            // overflow; bytes() then covers all references at once, which is why the loop uses its
            // pointers without a null test. The dictionary case relies on the same order.
            if (!n || !spend(*n) || !bytes(offset, *n * m_refSize))
                return std::nullopt;
            QVariantList list;
            list.reserve(static_cast<qsizetype>(*n));
            for (quint64 i = 0; i < *n; ++i) {
                auto element = object(
                    bigEndian(bytes(offset + i * m_refSize, m_refSize), m_refSize), depth + 1);
                if (!element)
                    return std::nullopt;
                list.append(*element);
            }
            return QVariant(list);
        }
        case 0xD: {
            const auto n = count(marker, offset);
            if (!n || !spend(*n) || !bytes(offset, *n * 2 * m_refSize))
                return std::nullopt;
            QVariantMap map;
            for (quint64 i = 0; i < *n; ++i) {
                const quint64 keyRef
                    = bigEndian(bytes(offset + i * m_refSize, m_refSize), m_refSize);
                // All key references come first, then all value references. With two pairs and
                // 1-byte references the keys are at offset + 0 and + 1, their values at + 2 and +
                // 3.
                const quint64 valueRef
                    = bigEndian(bytes(offset + (*n + i) * m_refSize, m_refSize), m_refSize);
                auto key = object(keyRef, depth + 1);
                if (!key || key->typeId() != QMetaType::QString)
                    return std::nullopt; // only string keys are readable here
                auto value = object(valueRef, depth + 1);
                if (!value)
                    return std::nullopt;
                // When a key occurs twice, the later pair replaces the earlier one.
                map.insert(key->toString(), *value);
            }
            return QVariant(map);
        }
        default:
            return std::nullopt;
        }
    }

    // A reference, not a copy: the bytes must outlive the reader.
    const QByteArray &m_data;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_tableOffset = 0;
    quint64 m_objectCount = 0;
    quint64 m_elements = 0;
    // Objects may be shared by reference; each is decoded once, so shared sub-trees cannot make
    // the work grow exponentially.
    std::vector<std::optional<QVariant>> m_memo;
};

// --- XML ----------------------------------------------------------------------------------------

std::optional<QVariant> xmlValue(QXmlStreamReader &xml, int depth);

// Expects the reader on the dict start and leaves it on the matching end. Each round takes a key
// element and the value element after it; a repeated key keeps the later value.
std::optional<QVariant> xmlDict(QXmlStreamReader &xml, int depth)
{
    QVariantMap map;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key"))
            return std::nullopt;
        const QString key = xml.readElementText();
        // A key with no value after it meets the end of the dict here and fails.
        if (xml.hasError() || !xml.readNextStartElement())
            return std::nullopt;
        auto value = xmlValue(xml, depth + 1);
        if (!value)
            return std::nullopt;
        map.insert(key, *value);
    }
    // The loop ends in the same way at the closing tag and at malformed input; only the error flag
    // tells them apart.
    if (xml.hasError())
        return std::nullopt;
    return QVariant(map);
}

// Reads the element the reader stands on, up to its end.
std::optional<QVariant> xmlValue(QXmlStreamReader &xml, int depth)
{
    if (depth > MaxDepth)
        return std::nullopt;
    // A view into the reader, good only until the reader moves on. It may be compared freely
    // before that, and the true/false branch takes its value before skipping.
    const QStringView name = xml.name();
    if (name == QLatin1String("dict"))
        return xmlDict(xml, depth);
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement()) {
            auto value = xmlValue(xml, depth + 1);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
        if (xml.hasError())
            return std::nullopt;
        return QVariant(list);
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        xml.skipCurrentElement();
        return QVariant(value);
    }
    // readElementText moves the reader, so the name is copied first for the comparisons after it.
    const QString nameCopy = name.toString();
    const QString text = xml.readElementText();
    if (xml.hasError())
        return std::nullopt;
    if (nameCopy == QLatin1String("string"))
        return QVariant(text);
    if (nameCopy == QLatin1String("integer")) {
        bool ok = false;
        const QString trimmed = text.trimmed();
        // "0x1F" gives 31. A sign before the prefix, as in "-0x1F", goes to the decimal branch and
        // fails.
        const qint64 value = trimmed.startsWith(QLatin1String("0x"))
            ? trimmed.mid(2).toLongLong(&ok, 16)
            : trimmed.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return QVariant(value);
    }
    if (nameCopy == QLatin1String("real")) {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
        // Stays a double even for a whole number; callers that want an integer convert it
        // themselves, as integerValue of the music metadata does.
        return QVariant(value);
    }
    // The decoder skips characters outside the base64 alphabet, so line breaks and indentation in
    // the element do no harm.
    if (nameCopy == QLatin1String("data"))
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    if (nameCopy == QLatin1String("date")) {
        const QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        return QVariant(date);
    }
    return std::nullopt;
}

std::optional<QVariant> readXml(const QByteArray &data)
{
    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist"))
        return std::nullopt;
    // A plist element without a value inside is a failure, not an empty result.
    if (!xml.readNextStartElement())
        return std::nullopt;
    auto value = xmlValue(xml, 0);
    if (!value)
        return std::nullopt;
    // Only the plist end may follow.
    if (xml.readNextStartElement() || xml.hasError())
        return std::nullopt;
    return value;
}

// --- old text form ------------------------------------------------------------------------------

class TextReader
{
public:
    explicit TextReader(const QString &text)
        : m_text(text)
    {
    }

    std::optional<QVariant> read()
    {
        auto value = parseValue(0);
        skipSpace();
        // The value must be followed by nothing but blanks and comments up to the end, so "a b" is
        // refused.
        if (!value || m_pos != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    void skipSpace()
    {
        while (m_pos < m_text.size()) {
            const QChar c = m_text.at(m_pos);
            if (c.isSpace()) {
                ++m_pos;
            } else if (m_text.mid(m_pos, 2) == QLatin1String("//")) {
                // Stops on the line break, which the next round takes as a blank.
                while (m_pos < m_text.size() && m_text.at(m_pos) != u'\n')
                    ++m_pos;
            } else if (m_text.mid(m_pos, 2) == QLatin1String("/*")) {
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                m_pos = end < 0 ? m_text.size() : end + 2;
            } else {
                break;
            }
        }
    }

    // The slash is allowed, so "a//b" is one bare word; two slashes open a comment only where
    // skipSpace is looking, before a token.
    static bool isBareChar(QChar c)
    {
        return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'+' || c == u'/' || c == u':'
            || c == u'.' || c == u'-';
    }

    // Reads a dictionary key or a plain value, quoted or bare. A quoted string may be empty, while
    // a bare one needs at least one character.
    std::optional<QString> parseString()
    {
        skipSpace();
        if (m_pos >= m_text.size())
            return std::nullopt;
        if (m_text.at(m_pos) == u'"') {
            ++m_pos;
            QString out;
            while (m_pos < m_text.size()) {
                const QChar c = m_text.at(m_pos++);
                if (c == u'"')
                    return out;
                if (c != u'\\') {
                    out.append(c);
                    continue;
                }
                if (m_pos >= m_text.size())
                    return std::nullopt;
                const QChar e = m_text.at(m_pos++);
                switch (e.unicode()) {
                case 'n':
                    out.append(u'\n');
                    break;
                case 't':
                    out.append(u'\t');
                    break;
                case 'r':
                    out.append(u'\r');
                    break;
                case 'U': {
                    bool ok = false;
                    // Four hex digits give one 16-bit unit, so \U00E9 is "é"; a character beyond
                    // that range takes two such escapes.
                    const ushort code = m_text.mid(m_pos, 4).toUShort(&ok, 16);
                    if (!ok)
                        return std::nullopt;
                    out.append(QChar(code));
                    m_pos += 4;
                    break;
                }
                // Other escaped characters stand for themselves, which is how a quote or a
                // backslash gets into the string.
                default:
                    out.append(e);
                    break;
                }
            }
            // The text ended before the closing quote.
            return std::nullopt;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && isBareChar(m_text.at(m_pos)))
            ++m_pos;
        if (m_pos == start)
            return std::nullopt;
        return m_text.mid(start, m_pos - start);
    }

    // Each branch starts on its opening character and leaves m_pos just behind the value, so the
    // caller can go on with its separator.
    std::optional<QVariant> parseValue(int depth)
    {
        if (depth > MaxDepth)
            return std::nullopt;
        skipSpace();
        if (m_pos >= m_text.size())
            return std::nullopt;
        const QChar c = m_text.at(m_pos);
        if (c == u'{') {
            ++m_pos;
            QVariantMap map;
            for (;;) {
                skipSpace();
                if (m_pos < m_text.size() && m_text.at(m_pos) == u'}') {
                    ++m_pos;
                    return QVariant(map);
                }
                auto key = parseString();
                if (!key || !expect(u'='))
                    return std::nullopt;
                auto value = parseValue(depth + 1);
                // The semicolon is required after the last pair too: "{ a = 1; }" is read, "{ a =
                // 1 }" is not.
                if (!value || !expect(u';'))
                    return std::nullopt;
                map.insert(*key, *value);
            }
        }
        if (c == u'(') {
            ++m_pos;
            QVariantList list;
            // The empty list is handled ahead of the loop, because parseValue would fail on the
            // closing bracket.
            skipSpace();
            if (m_pos < m_text.size() && m_text.at(m_pos) == u')') {
                ++m_pos;
                return QVariant(list);
            }
            for (;;) {
                auto value = parseValue(depth + 1);
                if (!value)
                    return std::nullopt;
                list.append(*value);
                skipSpace();
                if (m_pos >= m_text.size())
                    return std::nullopt;
                const QChar sep = m_text.at(m_pos++);
                if (sep == u')')
                    return QVariant(list);
                if (sep != u',')
                    return std::nullopt;
                // Allows a comma before the closing bracket: "(a, b,)" has two elements.
                skipSpace();
                if (m_pos < m_text.size() && m_text.at(m_pos) == u')') {
                    ++m_pos;
                    return QVariant(list);
                }
            }
        }
        if (c == u'<') {
            const qsizetype end = m_text.indexOf(u'>', m_pos);
            if (end < 0)
                return std::nullopt;
            QString hex = m_text.mid(m_pos + 1, end - m_pos - 1);
            // Hex digits may be grouped, so "<0fbd 7777>" gives four bytes.
            hex.remove(u' ').remove(u'\n').remove(u'\t').remove(u'\r');
            m_pos = end + 1;
            return QVariant(QByteArray::fromHex(hex.toLatin1()));
        }
        auto text = parseString();
        if (!text)
            return std::nullopt;
        // Unquoted numbers stay text: 12 comes back as the string "12".
        return QVariant(*text);
    }

    // Skips blanks and takes the character if it is next. On a mismatch the character is left in
    // place, and the callers give up.
    bool expect(QChar c)
    {
        skipSpace();
        if (m_pos < m_text.size() && m_text.at(m_pos) == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    const QString &m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<QVariant> read(const QByteArray &data)
{
    // Tests only the family of the format; BinaryReader itself insists on version "00", so another
    // version is refused and not tried as text.
    if (data.startsWith("bplist"))
        return BinaryReader(data).read();
    // Trimmed so that blanks before the XML start do not matter; only the first 256 bytes are
    // looked at.
    const QByteArray head = data.left(256).trimmed();
    if (head.startsWith("<?xml") || head.startsWith("<!DOCTYPE") || head.startsWith("<plist"))
        return readXml(data);
    // Kept in a named variable because TextReader holds a reference to it. Empty input ends here
    // and gives nothing, as parseValue finds no character.
    const QString text = QString::fromUtf8(data);
    return TextReader(text).read();
}

} // namespace mopsel::PropertyList
