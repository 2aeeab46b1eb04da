// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include "Core/RichText/RichText.h"
#include "Core/RichText/RtfReader.h"
#include "Core/RichText/RtfWriter.h"
#include "richtext/DocumentDescription.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

QString plainOf(QByteArrayView rtf)
{
    return RichText::plainTextOfRtf(rtf).value_or(QStringLiteral("<not rtf>"));
}

// The format of the character at position (counted in the document's text).
QTextCharFormat formatAt(const QTextDocument &document, int position)
{
    QTextCursor cursor(const_cast<QTextDocument *>(&document));
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

struct TextCase
{
    const char *name;
    QByteArray rtf;
    QString plain;
};

TEST(RtfReaderText, DecodesCharactersAndSkipsWhatIsNotText)
{
    const TextCase cases[] = {
        { "unicode with one fallback byte", R"({\rtf1 caf\u233?s})", QStringLiteral("cafés") },
        { "fallback as hex escape", R"({\rtf1\ansi caf\u233\'e9s})", QStringLiteral("cafés") },
        { "uc0 has no fallback", R"({\rtf1\uc0\u20013\u25991 x})", QStringLiteral("中文x") },
        { "uc2 skips two", R"({\rtf1\uc2\u20013\'a4\'a4x})", QStringLiteral("中x") },
        { "uc is scoped to its group", R"({\rtf1{\uc2\u20013??}\u25991?y})",
          QStringLiteral("中文y") },
        { "fallback ends at a group", R"({\rtf1\uc3\u20013{a}b})", QStringLiteral("中ab") },
        { "negative unicode is unsigned", R"({\rtf1\u-3913?})", QStringLiteral("\uF0B7") },
        { "emoji as surrogate pair", R"({\rtf1\u-10179?\u-8704?})", QStringLiteral("😀") },
        { "emoji as one code point", R"({\rtf1\uc0\u128512 })", QStringLiteral("😀") },
        { "lone surrogate is dropped", R"({\rtf1 a\u-10179?b})", QStringLiteral("ab") },
        { "windows-1252 by default", R"({\rtf1\ansi \'93q\'94 \'80})", QStringLiteral("“q” €") },
        { "ansicpg1251", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", QStringLiteral("При") },
        { "unknown code page reads as windows-1252", R"({\rtf1\ansicpg99999 caf\'e9})",
          QStringLiteral("café") },
        { "mac roman", R"({\rtf1\mac caf\'8e})", QStringLiteral("café") },
        { "font charset, double-byte split over escapes",
          R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset136 PMingLiU;}}\f1\'a4\'a4\'a4\'e5\f0 x})",
          QStringLiteral("中文x") },
        { "shift_jis font", R"({\rtf1{\fonttbl{\f1\fcharset128 MS Gothic;}}\f1\'93\'fa\'96\'7b})",
          QStringLiteral("日本") },
        { "symbol font keeps bytes", R"({\rtf1{\fonttbl{\f2\fcharset2 Symbol;}}\f2\'b7})",
          QStringLiteral("\u00B7") },
        { "utf-8 code page", "{\\rtf1\\ansicpg65001 \xe4\xb8\xad}", QStringLiteral("中") },
        { "escaped specials", R"({\rtf1 \\ \{ \} a\~b c\-d e\_f})",
          QStringLiteral("\\ { } a\u00A0b c\u00ADd e\u2011f") },
        { "named characters", R"({\rtf1\emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote})",
          QStringLiteral("—–•‘’“”") },
        { "paragraphs, lines and tabs", R"({\rtf1 a\par b\line c\tab d\
e})",
          QStringLiteral("a\nb\nc\td\ne") },
        { "raw line ends are not text", "{\\rtf1 a\r\nb\nc}", QStringLiteral("abc") },
        { "control word ends at a space", R"({\rtf1\b bold\b0  x})", QStringLiteral("bold x") },
        { "trailing paragraph mark", R"({\rtf1 Hello\par})", QStringLiteral("Hello\n") },
        { "font and colour tables are not text",
          R"({\rtf1{\fonttbl{\f0\fswiss{\*\panose 0}Helvetica{\*\falt Arial};}}{\colortbl;\red1\green2\blue3;}x})",
          QStringLiteral("x") },
        { "pictures and binary data are skipped",
          R"({\rtf1 a{\pict\pngblip 89504e47}{\*\shppict{\pict\bin6 }{\}\x}}b{\nonshppict{\pict 00}}c})",
          QStringLiteral("abc") },
        { "object shows its result", R"({\rtf1{\object{\*\objdata 0102}{\result shown}}})",
          QStringLiteral("shown") },
        { "skipped destinations",
          R"({\rtf1{\info{\title t}}{\stylesheet{\s0 Normal;}}{\header h}{\footnote f}{\*\bkmkstart b}x{\*\anything y}})",
          QStringLiteral("x") },
        { "unknown words without star keep their text", R"({\rtf1{\madeupword kept}})",
          QStringLiteral("kept") },
        { "hidden text", R"({\rtf1 a{\v hidden}b})", QStringLiteral("ab") },
        { "table cells and rows", R"({\rtf1\trowd a\cell b\cell\row c})",
          QStringLiteral("a\tb\t\nc") },
        { "field result is the text", R"({\rtf1{\field{\*\fldinst PAGE}{\fldrslt 7}}})",
          QStringLiteral("7") },
        { "list fallback text without a list table", R"({\rtf1{\pntext 1.\tab}item\par})",
          QStringLiteral("1.\titem\n") },
        { "text after the document is ignored", R"({\rtf1 a}b{c})", QStringLiteral("a") },
        { "control characters are dropped", R"({\rtf1 a\'00\'07\u65532?\'7fb})",
          QStringLiteral("ab") },
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plainOf(c.rtf), c.plain);
    }
}

TEST(RtfReaderText, DamagedInputYieldsWhatCouldBeRead)
{
    const TextCase cases[] = {
        { "truncated inside a group", R"({\rtf1 a{\b bold)", QStringLiteral("abold") },
        { "truncated control word", R"({\rtf1 a\)", QStringLiteral("a") },
        { "truncated hex escape", R"({\rtf1 a\'4)", QStringLiteral("a") },
        { "bad hex escape", R"({\rtf1 a\'zzb})", QStringLiteral("azzb") },
        { "more closing than opening", R"({\rtf1 a}}}b)", QStringLiteral("a") },
        { "only the header", R"({\rtf1)", QString() },
        { "absurd numbers",
          R"({\rtf1\fs99999999999999999999\li-99999999999\f2147483647\cf-1 a\u99999999999?b{\uc999999999\u66?c}d})",
          QStringLiteral("abBd") },
        { "binary length past the end", R"({\rtf1 a\bin999999999 bc})", QStringLiteral("a") },
        { "negative binary length", R"({\rtf1 a\bin-5 bc})", QStringLiteral("abc") },
        { "overlong control word", "{\\rtf1 a\\" + QByteArray(5000, 'x') + " b}",
          QStringLiteral("ab") },
        { "unterminated font table", R"({\rtf1{\fonttbl{\f0 Arial)", QString() },
        { "colour table without semicolons", R"({\rtf1{\colortbl\red255}\cf1 x})",
          QStringLiteral("x") },
        { "list override to a missing list", R"({\rtf1\ls99\ilvl99 item\par})",
          QStringLiteral("•\titem\n") },
        { "field without result", R"({\rtf1{\field{\*\fldinst HYPERLINK "x"}}a})",
          QStringLiteral("a") },
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plainOf(c.rtf), c.plain);
    }
}

TEST(RtfReaderText, DeepNestingIsBoundedAndKeepsShallowText)
{
    const QByteArray deep
        = "{\\rtf1 before" + QByteArray(200000, '{') + "lost" + QByteArray(200000, '}') + "after}";
    EXPECT_EQ(plainOf(deep), QStringLiteral("beforeafter"));
    // Nesting that real documents use is read in full.
    const QByteArray shallow
        = "{\\rtf1 " + QByteArray(50, '{') + "kept" + QByteArray(50, '}') + "}";
    EXPECT_EQ(plainOf(shallow), QStringLiteral("kept"));
}

// QTextDocument hashes font families poorly, so thousands of them made reading quadratic. Past
// a fixed number of families, runs keep the default font instead.
TEST(RtfReaderFormatting, LimitsTheNumberOfFontFamilies)
{
    QByteArray rtf = "{\\rtf1{\\fonttbl";
    for (int i = 0; i < 1000; ++i)
        rtf += "{\\f" + QByteArray::number(i) + " Family" + QByteArray::number(i) + ";}";
    rtf += "}";
    for (int i = 0; i < 1000; ++i)
        rtf += "\\f" + QByteArray::number(i) + " x";
    rtf += "}";
    auto document = RtfReader::read(rtf);
    ASSERT_TRUE(document.has_value());
    ASSERT_EQ((*document)->characterCount(), 1001);
    EXPECT_EQ(formatAt(**document, 0).fontFamilies().toStringList(),
              QStringList { QStringLiteral("Family0") });
    EXPECT_EQ(formatAt(**document, 127).fontFamilies().toStringList(),
              QStringList { QStringLiteral("Family127") });
    EXPECT_FALSE(formatAt(**document, 128).hasProperty(QTextFormat::FontFamilies));
    EXPECT_FALSE(formatAt(**document, 999).hasProperty(QTextFormat::FontFamilies));
}

TEST(RtfReaderText, RejectsWhatIsNotRtf)
{
    for (const QByteArray &data : { QByteArray(), QByteArray("plain text"),
                                    QByteArray("<html>{\\rtf1}"), QByteArray("{\\rt") }) {
        SCOPED_TRACE(data.constData());
        QTextDocument document;
        document.setPlainText(QStringLiteral("old content"));
        const auto result = RtfReader::read(data, document);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), RtfReadError::NotRtf);
        EXPECT_TRUE(document.isEmpty());
    }
    // A byte-order mark and leading white space are tolerated.
    EXPECT_EQ(plainOf("\xEF\xBB\xBF \r\n{\\rtf1 x}"), QStringLiteral("x"));
}

TEST(RtfReaderFormatting, ReadsCharacterAttributes)
{
    const QByteArray rtf
        = R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Helvetica;}{\f1\froman Times New Roman;}})"
          R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})"
          R"(\f0\fs24 {\b B}{\i I}{\ul U}{\uldash D}{\strike S}{\f1\fs40 T}{\cf1 R}{\cb2 G}{\highlight2 H})"
          R"({\super P}{\sub Q}{\b\b0 N}{\ul\ulnone O}\plain Z})";
    auto document = RtfReader::read(rtf);
    ASSERT_TRUE(document.has_value());
    const QTextDocument &d = **document;
    ASSERT_EQ(d.toPlainText(), QStringLiteral("BIUDSTRGHPQNOZ"));

    EXPECT_EQ(formatAt(d, 0).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatAt(d, 1).fontItalic());
    EXPECT_EQ(formatAt(d, 2).underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(formatAt(d, 3).underlineStyle(), QTextCharFormat::DashUnderline);
    EXPECT_TRUE(formatAt(d, 4).fontStrikeOut());
    EXPECT_EQ(formatAt(d, 5).fontFamilies().toStringList(),
              QStringList { QStringLiteral("Times New Roman") });
    EXPECT_EQ(formatAt(d, 5).fontPointSize(), 20.0);
    EXPECT_EQ(formatAt(d, 6).foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(formatAt(d, 7).background().color(), QColor(0, 0, 255));
    EXPECT_EQ(formatAt(d, 8).background().color(), QColor(0, 0, 255));
    EXPECT_EQ(formatAt(d, 9).verticalAlignment(), QTextCharFormat::AlignSuperScript);
    EXPECT_EQ(formatAt(d, 10).verticalAlignment(), QTextCharFormat::AlignSubScript);
    EXPECT_EQ(formatAt(d, 11).fontWeight(), QFont::Normal);
    EXPECT_EQ(formatAt(d, 12).underlineStyle(), QTextCharFormat::NoUnderline);
    // \plain falls back to the default font at 12 points, with no colour.
    EXPECT_EQ(formatAt(d, 13).fontFamilies().toStringList(),
              QStringList { QStringLiteral("Helvetica") });
    EXPECT_EQ(formatAt(d, 13).fontPointSize(), 12.0);
    EXPECT_FALSE(formatAt(d, 13).hasProperty(QTextFormat::ForegroundBrush));
}

TEST(RtfReaderFormatting, CountsEveryColourTableEntry)
{
    // Two "automatic" entries in one run of semicolons, then red as entry 2.
    auto document = RtfReader::read(R"({\rtf1{\colortbl;;\red255\green0\blue0;}\cf2 x})");
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(formatAt(**document, 0).foreground().color(), QColor(255, 0, 0));
}

TEST(RtfReaderFormatting, ReadsHyperlinks)
{
    const QByteArray rtf
        = R"({\rtf1 see {\field{\*\fldinst{HYPERLINK "https://example.org/a?b=1" \\o "tip"}})"
          R"({\fldrslt{\ul the }{\b page}}} and {\field{\*\fldinst HYPERLINK \\l "intro"}{\fldrslt here}}.})";
    auto document = RtfReader::read(rtf);
    ASSERT_TRUE(document.has_value());
    const QTextDocument &d = **document;
    ASSERT_EQ(d.toPlainText(), QStringLiteral("see the page and here."));
    EXPECT_FALSE(formatAt(d, 0).isAnchor());
    EXPECT_EQ(formatAt(d, 4).anchorHref(), QStringLiteral("https://example.org/a?b=1"));
    EXPECT_EQ(formatAt(d, 9).anchorHref(), QStringLiteral("https://example.org/a?b=1"));
    EXPECT_EQ(formatAt(d, 9).fontWeight(), QFont::Bold);
    EXPECT_FALSE(formatAt(d, 12).isAnchor());
    EXPECT_EQ(formatAt(d, 18).anchorHref(), QStringLiteral("#intro"));
}

TEST(RtfReaderFormatting, ReadsParagraphsAndLists)
{
    const QByteArray rtf
        = R"({\rtf1{\*\listtable{\list{\listlevel\levelnfc23{\leveltext\'01\u8226 ?;}}{\listlevel\levelnfc4}\listid5})"
          R"({\list{\listlevel\levelnfc0}\listid6}}{\listoverridetable{\listoverride\listid5\ls1}{\listoverride\listid6\ls2}})"
          R"(\pard\qc centred\par\pard\qr right\par\pard\qj\li720\fi-360\ri144\sb120\sa240\sl360\slmult1 body\par)"
          R"(\pard\ls1{\listtext\'95\tab}dot\par\pard\ls1\ilvl1{\listtext a.\tab}sub\par\pard\ls1 dot2\par)"
          R"(\pard\ls2{\listtext 1.\tab}one\par\pard\ls2 two\par\pard plain\par})";
    auto document = RtfReader::read(rtf);
    ASSERT_TRUE(document.has_value());
    const QStringList expected = {
        QStringLiteral("paragraph align=4 left=0 first=0 right=0 before=0 after=0"),
        QStringLiteral("paragraph align=2 left=0 first=0 right=0 before=0 after=0"),
        QStringLiteral(
            "paragraph align=8 left=36 first=-18 right=7.2 before=6 after=12 line=1/150"),
        QStringLiteral("paragraph align=1 list=-1/1 item=0 right=0 before=0 after=0"),
        QStringLiteral("paragraph align=1 list=-5/2 item=0 right=0 before=0 after=0"),
        QStringLiteral("paragraph align=1 list=-1/1 item=1 right=0 before=0 after=0"),
        QStringLiteral("paragraph align=1 list=-4/1 item=0 right=0 before=0 after=0"),
        QStringLiteral("paragraph align=1 list=-4/1 item=1 right=0 before=0 after=0"),
        QStringLiteral("paragraph align=1 left=0 first=0 right=0 before=0 after=0"),
        QStringLiteral("paragraph align=1 left=0 first=0 right=0 before=0 after=0"),
    };
    QStringList paragraphs = test::describeDocument(**document).filter(QStringLiteral("paragraph"));
    EXPECT_EQ(paragraphs, expected);
    // The list markers come from the list, not from the fallback text.
    EXPECT_EQ(RichText::plainText(**document),
              QStringLiteral(
                  "centred\nright\nbody\n•\tdot\na.\tsub\n•\tdot2\n1.\tone\n2.\ttwo\nplain\n"));
}

} // namespace
} // namespace mopsel
