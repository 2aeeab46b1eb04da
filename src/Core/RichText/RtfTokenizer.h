// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>

namespace mopsel {

// Splits RTF bytes into groups, control words, control symbols, hex bytes and text runs.
// It never allocates and never reads past the end: a truncated control word or hex escape ends the
// stream, absurd parameters are saturated to the 32-bit range, and \binN swallows at most what is
// left of the input. The reader and anything that only needs to look at control words (a test for
// bold or italic, say) can share it.
class RtfTokenizer
{
public:
    enum class Kind {
        GroupStart,
        GroupEnd,
        ControlWord, // name in text; parameter when hasParameter
        ControlSymbol, // the symbol character in symbol (for example '*', '~', '-')
        HexByte, // \'hh: the byte in byte
        Text, // a run of plain bytes in text, never holding CR or LF
        Binary, // the bytes that follow \binN, in text
        End,
    };

    struct Token
    {
        Kind kind = Kind::End;
        QByteArrayView text;
        int parameter = 0;
        bool hasParameter = false;
        char symbol = 0;
        unsigned char byte = 0;
    };

    // Control word names longer than this are cut; no real control word comes close.
    static constexpr qsizetype MaxWordLength = 32;

    explicit RtfTokenizer(QByteArrayView data);

    Token next();
    qsizetype position() const { return m_pos; }

private:
    Token controlWord();
    Token controlSymbol();

    QByteArrayView m_data;
    qsizetype m_pos = 0;
};

} // namespace mopsel
