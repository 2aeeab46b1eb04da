// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFont>
#include <QTextCursor>
#include <QTextDocument>

#include "Core/RichText/RtfWriter.h"

namespace mopsel {
namespace {

// Checks the RTF bytes that RtfWriter::write produces by searching them for expected fragments.
// Most cases go through one helper, which puts plain text into a throwaway document with a chosen
// default font; the empty document is handed to the writer directly.
QByteArray writtenText(const QString &text,
                       const QFont &defaultFont = QFont(QStringLiteral("DejaVu Sans"), 12))
{
    QTextDocument document;
    document.setDefaultFont(defaultFont);
    QTextCursor(&document).insertText(text);
    return RtfWriter::write(document);
}

TEST(RtfWriter, EscapesEverythingOutsidePrintableAscii)
{
    const QByteArray rtf = writtenText(QStringLiteral("中文 😀 é {a\\b} \u00A0\ttab"));
    EXPECT_TRUE(rtf.contains(R"(\u20013?\u25991?)"));
    EXPECT_TRUE(rtf.contains(R"(\u-10179?\u-8704?)")); // U+1F600 as its two UTF-16 halves
    EXPECT_TRUE(rtf.contains(R"(\u233?)"));
    EXPECT_TRUE(rtf.contains(R"(\{a\\b\} \~\tab tab)"));
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
    // the comparison.
    for (const char c : rtf)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80)
            << "non-ASCII byte in " << rtf.constData();
}

TEST(RtfWriter, DelimitsControlWordsBeforeText)
{
    // "\tab" followed by "b" must not become the control word "\tabb".
    EXPECT_TRUE(writtenText(QStringLiteral("a\tb")).contains(R"(a\tab b)"));
    // Found by the fuzzer: "\tab-5" is \tab with the parameter -5, and the "-5" was lost.
    EXPECT_TRUE(writtenText(QStringLiteral("a\t-5")).contains(R"(a\tab -5)"));
    // The first space ends the control word and is swallowed by a reader; the second is the text's
    // own.
    EXPECT_TRUE(writtenText(QStringLiteral("a\u2028 2")).contains(R"(a\line  2)"));
}

TEST(RtfWriter, TakesUnsetAttributesFromTheDefaultFont)
{
    const QByteArray rtf
        = writtenText(QStringLiteral("x"), QFont(QStringLiteral("DejaVu Serif"), 17));
    EXPECT_TRUE(rtf.contains(R"({\f0\fnil\fcharset0 DejaVu Serif;})"));
    // \fs counts half points, so 17 points become 34.
    EXPECT_TRUE(rtf.contains(R"({\f0\fs34 x})"));
}

TEST(RtfWriter, WritesAnEmptyDocumentAsAValidDocument)
{
    QTextDocument document;
    const QByteArray rtf = RtfWriter::write(document);
    EXPECT_TRUE(rtf.startsWith(R"({\rtf1\ansi)"));
    EXPECT_TRUE(rtf.endsWith("}\n"));
    EXPECT_FALSE(rtf.contains("\\par\n"));
}

} // namespace
} // namespace mopsel
