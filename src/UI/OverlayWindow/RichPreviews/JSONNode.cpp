// SPDX-License-Identifier: GPL-3.0-or-later
#include "UI/OverlayWindow/RichPreviews/JSONNode.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include <QChar>
#include <QHash>

namespace mopsel {

namespace {

// The UTF-8 length of a text, counted without encoding it; runs of ASCII are skipped four units
// at a time.
qsizetype utf8Length(QStringView text)
{
    // Bytes beyond one per unit. U+0061 adds 0, U+00E9 adds 1 and U+20AC adds 2. A surrogate adds
    // 1 + 1 - 1 = 1, so a pair comes to the four bytes its code point takes.
    qsizetype extra = 0;
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        if (i + 4 <= size) {
            quint64 word;
            // Copying the bytes avoids an aligned 64-bit read, which the address of a 16-bit unit
            // does not guarantee.
            std::memcpy(&word, units + i, sizeof word);
            // The mask covers bits 7 to 15 of each of the four units, so zero means that all are
            // below 0x80. Otherwise one unit is counted singly and the four after it are tried
            // next.
            if ((word & 0xFF80FF80FF80FF80ULL) == 0) {
                i += 4;
                continue;
            }
        }
        const char16_t c = units[i++];
        extra += qsizetype(c >= 0x80) + qsizetype(c >= 0x800)
            - qsizetype(c >= 0xD800 && c <= 0xDFFF);
    }
    return size + extra;
}

// Without Unicode white space and line breaks at both ends, as a view of the same characters.
QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && QChar(text[begin]).isSpace())
        ++begin;
    while (end > begin && QChar(text[end - 1]).isSpace())
        --end;
    return text.mid(begin, end - begin);
}

// Orders UTF-16 units as their code points order: surrogates after everything else of the
// basic plane, so a key above U+FFFF sorts after one at U+E000.
char16_t codePointOrder(char16_t c)
{
    if (c < 0xD800)
        return c;
    // U+E000 to U+FFFF move down to 0xD800 to 0xF7FF and the surrogates move up to 0xF800 to
    // 0xFFFF. So 0xE000 becomes 0xD800 and 0xD83D becomes 0xF83D, and the two ranges swap without
    // overlapping.
    return c >= 0xE000 ? char16_t(c - 0x800) : char16_t(c + 0x2000);
}

// Returns -1, 0 or 1. The first differing unit decides; when one text is the beginning of the
// other, the shorter comes first.
int compareCodePoints(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return codePointOrder(a[i].unicode()) < codePointOrder(b[i].unicode()) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Gives 0 to 15, or -1 for a unit that is no hexadecimal digit, which hex4() takes as failure.
int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// A strict RFC 8259 reader that builds the tree as it reads, so a document over the node budget
// or the depth bound is refused at the first node past it, before the rest is read.
class Parser
{
public:
    // Keeps pointers into the text and copies nothing, so the text must outlive the parser.
    explicit Parser(QStringView text) : m_p(text.utf16()), m_end(text.utf16() + text.size()) { }

    // After the root only white space may follow, so "{} 1" is refused although its object is well
    // formed.
    JSONNode::Ptr document()
    {
        skipSpace();
        JSONNode::Ptr root = value(1);
        if (!root)
            return {};
        skipSpace();
        return m_p == m_end ? root : JSONNode::Ptr();
    }

private:
    bool at(char16_t c) const { return m_p != m_end && *m_p == c; }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == u' ' || *m_p == u'\t' || *m_p == u'\n' || *m_p == u'\r'))
            ++m_p;
    }

    // Moves past the word only on a full match. What follows the word is left to the caller: in
    // "[truex]" the array finds "x" where it needs a comma or a bracket, and refuses.
    bool literal(QStringView word)
    {
        if (m_end - m_p < word.size() || QStringView(m_p, word.size()) != word)
            return false;
        m_p += word.size();
        return true;
    }

    static JSONNode::Ptr leaf(JSONNode::Kind kind, QString text = {}, bool boolValue = false)
    {
        return std::make_shared<const JSONNode>(kind, std::move(text), boolValue,
                                                std::vector<JSONNode::Member>(),
                                                std::vector<JSONNode::Ptr>());
    }

    // `depth` is the nesting level a container here would have; the root's is 1.
    JSONNode::Ptr value(int depth)
    {
        // Each node is paid for before it is read, containers before their children. With
        // kMaxNodes at 20,000, the next node finds a budget of 0 and the null result passes up
        // through each enclosing container.
        if (m_budget < 1)
            return {};
        --m_budget;
        if (m_p == m_end)
            return {};
        switch (*m_p) {
        case u'{':
            // Depth is checked for containers alone: a scalar inside a container at level 512
            // arrives here with 513 and is still accepted.
            return depth > JSONNode::kMaxDepth ? JSONNode::Ptr() : object(depth);
        case u'[':
            return depth > JSONNode::kMaxDepth ? JSONNode::Ptr() : array(depth);
        case u'"': {
            QString text;
            return string(text) ? leaf(JSONNode::Kind::string, std::move(text)) : JSONNode::Ptr();
        }
        case u't':
            return literal(u"true") ? leaf(JSONNode::Kind::boolean, {}, true) : JSONNode::Ptr();
        case u'f':
            return literal(u"false") ? leaf(JSONNode::Kind::boolean, {}, false) : JSONNode::Ptr();
        case u'n':
            return literal(u"null") ? leaf(JSONNode::Kind::null) : JSONNode::Ptr();
        default:
            // Any other character lands here too, and number() refuses what does not begin as a
            // number, such as the "]" after a trailing comma.
            return number();
        }
    }

    JSONNode::Ptr number()
    {
        const char16_t *start = m_p;
        if (at(u'-'))
            ++m_p;
        // A leading zero stands alone: for "01" the number ends after "0", and the caller then
        // refuses the "1" it finds instead of a separator.
        if (at(u'0')) {
            ++m_p;
        } else if (m_p != m_end && *m_p >= u'1' && *m_p <= u'9') {
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        } else {
            return {};
        }
        if (at(u'.')) {
            ++m_p;
            // At least one digit must follow the point, so "1." is refused; the exponent below has
            // the same rule.
            if (m_p == m_end || !isDigit(*m_p))
                return {};
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        if (at(u'e') || at(u'E')) {
            ++m_p;
            if (at(u'+') || at(u'-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return {};
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
        }
        // The number keeps the text the document writes: a double would change identifiers
        // above 2^53 and decimals such as 1.10.
        return leaf(JSONNode::Kind::number, QString(reinterpret_cast<const QChar *>(start),
                                                    m_p - start));
    }

    // Reads four hexadecimal digits, the highest first: "00e9" gives 14 * 16 + 9 = 233. The
    // position and `out` change only when all four are valid.
    bool hex4(char16_t &out)
    {
        if (m_end - m_p < 4)
            return false;
        int v = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(m_p[i]);
            if (digit < 0)
                return false;
            v = v * 16 + digit;
        }
        m_p += 4;
        out = char16_t(v);
        return true;
    }

    // At an opening quotation mark.
    bool string(QString &out)
    {
        ++m_p;
        // Start of the characters not yet copied. Unescaped stretches are appended in one piece:
        // for `ab\ncd`, "ab" is flushed at the backslash, the line feed is appended, and "cd" is
        // flushed at the closing quotation mark.
        const char16_t *run = m_p;
        const auto flush = [&] {
            out.append(reinterpret_cast<const QChar *>(run), m_p - run);
        };
        while (m_p != m_end) {
            const char16_t c = *m_p;
            if (c == u'"') {
                flush();
                ++m_p;
                return true;
            }
            if (c < 0x20)
                return false;
            // An unescaped surrogate pair is stepped over as one and stays in the run. Half a pair
            // refuses the document, so no decoded string holds a lone surrogate.
            if (QChar::isHighSurrogate(c)) {
                if (m_end - m_p < 2 || !QChar::isLowSurrogate(m_p[1]))
                    return false;
                m_p += 2;
                continue;
            }
            if (QChar::isLowSurrogate(c))
                return false;
            if (c != u'\\') {
                ++m_p;
                continue;
            }
            flush();
            ++m_p;
            if (m_p == m_end)
                return false;
            const char16_t escape = *m_p++;
            switch (escape) {
            case u'"': out.append(u'"'); break;
            case u'\\': out.append(u'\\'); break;
            case u'/': out.append(u'/'); break;
            case u'b': out.append(u'\b'); break;
            case u'f': out.append(u'\f'); break;
            case u'n': out.append(u'\n'); break;
            case u'r': out.append(u'\r'); break;
            case u't': out.append(u'\t'); break;
            case u'u': {
                char16_t unit = 0;
                if (!hex4(unit))
                    return false;
                if (QChar::isLowSurrogate(unit))
                    return false;
                if (QChar::isHighSurrogate(unit)) {
                    char16_t low = 0;
                    if (!literal(u"\\u") || !hex4(low) || !QChar::isLowSurrogate(low))
                        return false;
                    out.append(QChar(unit));
                    out.append(QChar(low));
                } else {
                    out.append(QChar(unit));
                }
                break;
            }
            default:
                return false;
            }
            // The escape is already decoded into `out`, so the next run begins behind it;
            // otherwise its source characters would be copied as well.
            run = m_p;
        }
        // The text ended before the closing quotation mark.
        return false;
    }

    // Called at the opening bracket. After a comma the loop goes back to value(), so "[1,]" is
    // refused, while "[]" is taken by the test before the loop.
    JSONNode::Ptr array(int depth)
    {
        ++m_p;
        std::vector<JSONNode::Ptr> elements;
        skipSpace();
        if (at(u']')) {
            ++m_p;
        } else {
            while (true) {
                skipSpace();
                JSONNode::Ptr element = value(depth + 1);
                if (!element)
                    return {};
                elements.push_back(std::move(element));
                skipSpace();
                if (at(u',')) {
                    ++m_p;
                    continue;
                }
                if (!at(u']'))
                    return {};
                ++m_p;
                break;
            }
        }
        return std::make_shared<const JSONNode>(JSONNode::Kind::array, QString(), false,
                                                std::vector<JSONNode::Member>(),
                                                std::move(elements));
    }

    JSONNode::Ptr object(int depth)
    {
        ++m_p;
        std::vector<JSONNode::Member> members;
        // Nodes of each member's value, so a repeated key gives the replaced value's back.
        std::vector<int> sizes;
        // Maps a decoded key to its position in `members` and `sizes`. The positions hold because
        // sorting waits until the whole object has been read.
        QHash<QString, qsizetype> index;
        skipSpace();
        if (at(u'}')) {
            ++m_p;
        } else {
            while (true) {
                skipSpace();
                QString key;
                if (!at(u'"') || !string(key))
                    return {};
                skipSpace();
                if (!at(u':'))
                    return {};
                ++m_p;
                skipSpace();
                // The last of repeated keys is kept, and only the kept tree counts.
                const auto known = index.constFind(key);
                // Nodes are given back before the new value is read, so it can use them. In
                // {"a":[1,2],"a":3} the root leaves 19,999 and the array takes 3, leaving 19,996;
                // the second "a" restores 19,999 and its number leaves 19,998.
                if (known != index.cend())
                    m_budget += sizes[*known];
                const int before = m_budget;
                JSONNode::Ptr member = value(depth + 1);
                if (!member)
                    return {};
                if (known != index.cend()) {
                    members[*known].value = std::move(member);
                    // The difference is what the value kept after its own refunds, so nested
                    // repeated keys are counted correctly. It replaces the old size in case the
                    // key comes a third time.
                    sizes[*known] = before - m_budget;
                } else {
                    // The key is copied into the index first, because the next statement moves it
                    // away.
                    index.insert(key, qsizetype(members.size()));
                    members.push_back({ std::move(key), std::move(member) });
                    sizes.push_back(before - m_budget);
                }
                skipSpace();
                if (at(u',')) {
                    ++m_p;
                    continue;
                }
                if (!at(u'}'))
                    return {};
                ++m_p;
                break;
            }
        }
        sortByKey(members);
        return std::make_shared<const JSONNode>(JSONNode::Kind::object, QString(), false,
                                                std::move(members),
                                                std::vector<JSONNode::Ptr>());
    }

    static void sortByKey(std::vector<JSONNode::Member> &members)
    {
        if (members.size() < 2)
            return;
        // Keys compare by the code points of their NFC forms; equal forms by their own.
        std::vector<QString> forms;
        forms.reserve(members.size());
        for (const JSONNode::Member &member : members) {
            // ASCII text is its own NFC form, so the normalisation can be skipped. The forms are
            // made once here and not in each comparison.
            forms.push_back(isAscii(member.key)
                                ? member.key
                                : member.key.normalized(QString::NormalizationForm_C));
        }
        // Positions are sorted instead of members, so `forms` and `members` keep matching while
        // the comparison reads both.
        std::vector<std::size_t> order(members.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const int byForm = compareCodePoints(forms[a], forms[b]);
            if (byForm != 0)
                return byForm < 0;
            // U+00E9 and "e" followed by U+0301 have the same NFC form but are distinct keys.
            // Their own units put the second first, as U+0065 is below U+00E9, so the order does
            // not depend on the document's.
            return compareCodePoints(members[a].key, members[b].key) < 0;
        });
        std::vector<JSONNode::Member> sorted;
        sorted.reserve(members.size());
        // `order` holds each position once, so no member is moved from twice.
        for (const std::size_t i : order)
            sorted.push_back(std::move(members[i]));
        members = std::move(sorted);
    }

    const char16_t *m_p;
    const char16_t *m_end;
    // Nodes that may still be created; object() raises it again when a repeated key drops a value.
    int m_budget = JSONNode::kMaxNodes;
};

} // namespace

// Stores the parts as given, without checking that they fit the kind. The parser passes an empty
// vector for each child list a kind does not use, and childCount() relies on that for scalars.
JSONNode::JSONNode(Kind kind, QString text, bool boolValue, std::vector<Member> members,
                   std::vector<Ptr> elements)
    : m_kind(kind)
    , m_text(std::move(text))
    , m_bool(boolValue)
    , m_members(std::move(members))
    , m_elements(std::move(elements))
{
}

JSONNode::Ptr JSONNode::parse(QStringView text)
{
    // Every UTF-16 unit is at least one UTF-8 byte: a longer text is refused without counting.
    if (text.size() >= kMaxBytes || utf8Length(text) >= kMaxBytes)
        return {};
    // The trimming accepts more than the parser's four white space characters: a no-break space is
    // dropped at the ends of the text but refused between tokens.
    const QStringView trimmed = trimmedView(text);
    // The parser itself would take a scalar as root, so this test is what refuses a text such as
    // "42".
    if (!trimmed.startsWith(u'{') && !trimmed.startsWith(u'['))
        return {};
    return Parser(trimmed).document();
}

// Scalars have no elements and give 0.
qsizetype JSONNode::childCount() const
{
    return m_kind == Kind::object ? qsizetype(m_members.size()) : qsizetype(m_elements.size());
}

// An empty string node gives an empty text, which differs from the missing value a container
// gives.
std::optional<QString> JSONNode::leafValue() const
{
    switch (m_kind) {
    case Kind::string:
    case Kind::number:
        return m_text;
    case Kind::boolean:
        return m_bool ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::null:
        return QStringLiteral("null");
    case Kind::object:
    case Kind::array:
        break;
    }
    return std::nullopt;
}

QString JSONNode::serialized(int indent) const
{
    QString out;
    serialize(out, indent);
    return out;
}

// Appends to one shared `out` through the whole tree. The first line gets no padding, since the
// caller has already written the padding and any key before it. {"a":[1]} from level 0 puts "a"
// two spaces in, 1 four spaces in, and the array's closing bracket back at two.
void JSONNode::serialize(QString &out, int indent) const
{
    // Recursion is bounded by the parser's depth limit.
    const auto pad = [&out](int level) {
        for (int i = 0; i < level; ++i)
            out.append(u"  ");
    };
    switch (m_kind) {
    case Kind::string:
        out.append(quote(m_text));
        return;
    case Kind::number:
        // Written back unchanged, so 1.10 stays 1.10.
        out.append(m_text);
        return;
    case Kind::boolean:
        out.append(m_bool ? u"true" : u"false");
        return;
    case Kind::null:
        out.append(u"null");
        return;
    case Kind::array:
        if (m_elements.empty()) {
            out.append(u"[]");
            return;
        }
        out.append(u"[\n");
        for (std::size_t i = 0; i < m_elements.size(); ++i) {
            // The separator goes before each element but the first, which leaves no comma after
            // the last.
            if (i > 0)
                out.append(u",\n");
            pad(indent + 1);
            m_elements[i]->serialize(out, indent + 1);
        }
        out.append(u'\n');
        pad(indent);
        out.append(u']');
        return;
    case Kind::object:
        if (m_members.empty()) {
            out.append(u"{}");
            return;
        }
        out.append(u"{\n");
        for (std::size_t i = 0; i < m_members.size(); ++i) {
            if (i > 0)
                out.append(u",\n");
            pad(indent + 1);
            out.append(quote(m_members[i].key));
            out.append(u": ");
            m_members[i].value->serialize(out, indent + 1);
        }
        out.append(u'\n');
        pad(indent);
        out.append(u'}');
        return;
    }
}

QString JSONNode::quote(QStringView text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(u'"');
    // Start of the part not yet copied. It is appended in one piece when a character needs an
    // escape, and the rest after the loop. Characters from U+0020 on, apart from the quotation
    // mark and the backslash, pass unchanged, non-ASCII ones included.
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        out.append(text.mid(run, i - run));
        run = i + 1;
        switch (c) {
        case u'"': out.append(u"\\\""); break;
        case u'\\': out.append(u"\\\\"); break;
        case u'\n': out.append(u"\\n"); break;
        case u'\r': out.append(u"\\r"); break;
        case u'\t': out.append(u"\\t"); break;
        default: {
            static constexpr char16_t digits[] = u"0123456789abcdef";
            out.append(u"\\u00");
            out.append(QChar(digits[c >> 4]));
            out.append(QChar(digits[c & 0xF]));
        }
        }
    }
    out.append(text.mid(run));
    out.append(u'"');
    return out;
}

} // namespace mopsel
