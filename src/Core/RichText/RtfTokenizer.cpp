// SPDX-License-Identifier: GPL-3.0-or-later
#include "RtfTokenizer.h"

#include <algorithm>
#include <limits>

namespace mopsel {

namespace {

// Splits RTF bytes into tokens, one per call to next(), which looks at the byte at m_pos and hands
// anything after a backslash to controlWord() or controlSymbol(). All three advance the shared
// m_pos, so tokens come out strictly in input order. Group nesting is not tracked here; braces are
// just reported. Token text is mostly a view into m_data, so the underlying bytes must outlive the
// tokens.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

RtfTokenizer::Token token(RtfTokenizer::Kind kind)
{
    RtfTokenizer::Token t;
    t.kind = kind;
    return t;
}

RtfTokenizer::Token symbolToken(char symbol)
{
    RtfTokenizer::Token t = token(RtfTokenizer::Kind::ControlSymbol);
    t.symbol = symbol;
    return t;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

RtfTokenizer::RtfTokenizer(QByteArrayView data)
    : m_data(data)
{
}

RtfTokenizer::Token RtfTokenizer::next()
{
    const qsizetype size = m_data.size();
    // Raw line ends carry no meaning in RTF.
    while (m_pos < size && (m_data[m_pos] == '\r' || m_data[m_pos] == '\n'))
        ++m_pos;
    if (m_pos >= size)
        return {};

    const char c = m_data[m_pos];
    if (c == '{') {
        ++m_pos;
        return token(Kind::GroupStart);
    }
    if (c == '}') {
        ++m_pos;
        return token(Kind::GroupEnd);
    }
    if (c == '\\') {
        ++m_pos;
        if (m_pos >= size)
            return {};
        // Both helpers expect m_pos on the character right after the backslash.
        return isLetter(m_data[m_pos]) ? controlWord() : controlSymbol();
    }

    // The byte here is none of the stop characters below, so a text token holds at least one byte.
    // A raw line end splits a run: "ab", newline, "cd" gives two text tokens.
    const qsizetype start = m_pos;
    while (m_pos < size) {
        const char d = m_data[m_pos];
        if (d == '{' || d == '}' || d == '\\' || d == '\r' || d == '\n')
            break;
        ++m_pos;
    }
    Token text = token(Kind::Text);
    text.text = m_data.sliced(start, m_pos - start);
    return text;
}

RtfTokenizer::Token RtfTokenizer::controlWord()
{
    const qsizetype size = m_data.size();
    const qsizetype start = m_pos;
    while (m_pos < size && isLetter(m_data[m_pos]))
        ++m_pos;
    Token word = token(Kind::ControlWord);
    // Only the stored name is cut to MaxWordLength; m_pos has already passed every letter, so the
    // excess does not turn up as text.
    word.text = m_data.sliced(start, std::min(m_pos - start, MaxWordLength));

    bool negative = false;
    // A minus belongs to the word only if a digit follows; otherwise it stays in the input and is
    // read as text.
    if (m_pos + 1 < size && m_data[m_pos] == '-' && isDigit(m_data[m_pos + 1])) {
        negative = true;
        ++m_pos;
    }
    if (m_pos < size && isDigit(m_data[m_pos])) {
        // Saturate rather than overflow: the digits are all consumed either way, so an absurd
        // number never leaks into the text.
        constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
        qint64 value = 0;
        while (m_pos < size && isDigit(m_data[m_pos])) {
            // Growth stops once value reaches the limit, so 99999999999 stops at 9999999999 and is
            // clamped to 2147483647.
            if (value < limit)
                value = value * 10 + (m_data[m_pos] - '0');
            ++m_pos;
        }
        value = negative ? -value : value;
        value = std::clamp<qint64>(value, std::numeric_limits<int>::min(),
                                   std::numeric_limits<int>::max());
        word.parameter = int(value);
        word.hasParameter = true;
    }
    // One space ends the word and is swallowed; a second one is text.
    if (m_pos < size && m_data[m_pos] == ' ')
        ++m_pos;

    // The payload starts after that delimiter and may contain braces or backslashes, so it is
    // stepped over whole. A missing or negative length gives an empty token, and one too large is
    // cut to the bytes left.
    if (word.text == "bin") {
        const qsizetype length = word.hasParameter && word.parameter > 0
            ? std::min<qsizetype>(word.parameter, size - m_pos)
            : 0;
        word.kind = Kind::Binary;
        word.text = m_data.sliced(m_pos, length);
        m_pos += length;
    }
    return word;
}

RtfTokenizer::Token RtfTokenizer::controlSymbol()
{
    const char symbol = m_data[m_pos++];
    if (symbol == '\'') {
        if (m_pos + 2 > m_data.size())
            return {};
        const int high = hexValue(m_data[m_pos]);
        const int low = hexValue(m_data[m_pos + 1]);
        // Only the quote is consumed here, so \'4g gives the symbol and then the text "4g".
        if (high < 0 || low < 0)
            return symbolToken('\'');
        m_pos += 2;
        Token hex = token(Kind::HexByte);
        // For \'e9 this is 14 * 16 + 9 = 233.
        hex.byte = static_cast<unsigned char>(high * 16 + low);
        return hex;
    }
    // A backslash before a raw line end is an old spelling of \par.
    if (symbol == '\r' || symbol == '\n') {
        // With a CR LF pair only the CR is taken here; next() skips the LF, so one paragraph
        // results.
        Token par = token(Kind::ControlWord);
        par.text = "par";
        return par;
    }
    return symbolToken(symbol);
}

} // namespace mopsel
