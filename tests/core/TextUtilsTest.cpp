// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "Core/Model/TextUtils.h"

namespace mopsel {
namespace {

// Feeds tables of short texts to the TextUtils functions and compares their answers with fixed
// results. A table row carries a name that SCOPED_TRACE adds to a failure message, so a new case
// needs just a new row. The tests share no state and can run in any order. Two of the tables are
// also checked against Qt's own conversion, so that TextUtils and Qt cannot drift apart unnoticed.
TEST(TextUtilsGraphemes, CountAndCutUserPerceivedCharacters)
{
    struct Case
    {
        const char *name;
        QString text;
        // Counted in graphemes, not in QChars: "\r\nb\r\n" has five QChars but a count of 3.
        qsizetype count;
        QString firstTwo;
    };
    const Case cases[] = {
        { "empty", QString(), 0, QString() },
        { "ASCII", QStringLiteral("abc"), 3, QStringLiteral("ab") },
        { "CR LF is one", QStringLiteral("\r\nb\r\n"), 3, QStringLiteral("\r\nb") },
        { "CR LF in non-ASCII text", QStringLiteral("字\r\n字"), 3, QStringLiteral("字\r\n") },
        { "lone CR and LF are two", QStringLiteral("\n\r"), 2, QStringLiteral("\n\r") },
        { "combining mark", QStringLiteral("e\u0301x"), 2, QStringLiteral("e\u0301x") },
        { "surrogate pair", QStringLiteral("😀a"), 2, QStringLiteral("😀a") },
        { "emoji with modifier", QStringLiteral("👍🏽ok"), 3, QStringLiteral("👍🏽o") },
        { "flag", QStringLiteral("🇹🇼!"), 2, QStringLiteral("🇹🇼!") },
        { "family sequence", QStringLiteral("👨‍👩‍👧x"), 2,
          QStringLiteral("👨‍👩‍👧x") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextUtils::graphemeCount(c.text), c.count);
        EXPECT_EQ(TextUtils::graphemePrefix(c.text, 2), c.firstTwo);
    }
    // Asking for more graphemes than there are gives back the whole text.
    EXPECT_EQ(TextUtils::graphemePrefix(QStringLiteral("a\r\nb"), 100), QStringLiteral("a\r\nb"));
    // The offset is in QChars: "a" takes one and CR LF two, so the third grapheme starts at 3.
    EXPECT_EQ(TextUtils::graphemeOffset(QStringLiteral("a\r\nb"), 2), 3);
}

TEST(TextUtilsTrim, WhiteSpaceAndLineBreaksVersusSpacesAndTabs)
{
    EXPECT_EQ(TextUtils::trimmed(QStringLiteral(" \t\r\n a b \u2028\u3000")),
              QStringLiteral("a b"));
    // The no-break space goes like a plain one, but the line feed stops the trimming from the
    // right and stays.
    EXPECT_EQ(TextUtils::trimmedSpacesAndTabs(QStringLiteral(" \t\u00a0a\n \t")),
              QStringLiteral("a\n"));
    EXPECT_TRUE(TextUtils::containsLineBreak(QStringLiteral("a\u0085b")));
    EXPECT_TRUE(TextUtils::containsLineBreak(QStringLiteral("a\u2029")));
    EXPECT_FALSE(TextUtils::containsLineBreak(QStringLiteral("a\tb c")));
}

// As QString::fromUtf8(bytes).trimmed().isEmpty() answers, without decoding a huge text.
TEST(TextUtilsTrim, BlankUtf8AsItsDecodedTextWouldBe)
{
    struct Case
    {
        const char *name;
        QByteArray utf8;
        bool blank;
    };
    // One byte short of 4096, so the three bytes of U+3000 appended to it take offsets 4095 to
    // 4097 and straddle 4096.
    const QByteArray spaces(4095, ' ');
    // A byte-order mark is dropped by the decoder at the very start alone; after a space it stays
    // as a character that is not white space. Broken sequences decode to U+FFFD, which is not
    // blank either. The NUL row gives its length, since a plain literal would end at the NUL.
    const Case cases[] = {
        { "empty", QByteArray(), true },
        { "white space and line breaks", " \t\r\n\v\f", true },
        { "no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8", true },
        { "byte-order mark in front", "\xEF\xBB\xBF \n", true },
        { "byte-order mark after a space", " \xEF\xBB\xBF", false },
        { "a letter", "  a ", false },
        { "a sequence cut off at the end", "  \xE3\x80", false },
        { "a bad byte", " \xFF ", false },
        { "NUL", QByteArray(" \0 ", 3), false },
        { "a space split across the piece border", spaces + "\xE3\x80\x80" + spaces, true },
        { "a letter after many pieces", QByteArray(20'000, '\n') + "x", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the table itself to Qt's answer first, so a wrong row shows up as such.
        EXPECT_EQ(QString::fromUtf8(c.utf8).trimmed().isEmpty(), c.blank);
        EXPECT_EQ(TextUtils::isBlankUtf8(c.utf8), c.blank);
    }
}

// As many bytes as QString::toUtf8() makes of well-formed text; a lone surrogate as U+FFFD.
TEST(TextUtilsUtf8Length, CountsTheBytesWithoutEncoding)
{
    struct Case
    {
        const char *name;
        QString text;
        qsizetype bytes;
        bool wellFormed = true;
    };
    const QChar high(char16_t(0xD83D));
    const QChar low(char16_t(0xDE00));
    // UTF-8 takes two bytes up to U+07FF, three up to U+FFFF and four for a surrogate pair, so
    // "a😀" is 1 + 4 = 5. A lone surrogate counts three, like U+FFFD: two high ones make 6.
    const Case cases[] = {
        { "empty", QString(), 0 },
        { "ASCII", QStringLiteral("abc"), 3 },
        { "two-byte letters", QStringLiteral("é\u07ff"), 4 },
        { "three-byte characters", QStringLiteral("\u0800字\uffff"), 9 },
        { "surrogate pair", QStringLiteral("a😀"), 5 },
        { "lone high surrogate at the end", QStringLiteral("a") + high, 4, false },
        { "lone low surrogate first", QString(low) + u'a', 4, false },
        { "two high surrogates", QString(2, high), 6, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextUtils::utf8Length(c.text), c.bytes);
        // Rows with lone surrogates are held to the table's number alone.
        if (c.wellFormed) {
            EXPECT_EQ(c.text.toUtf8().size(), c.bytes);
        }
    }
}

TEST(TextUtilsFinderOrder, NumbersByValueAndLettersWithoutCase)
{
    QStringList names
        = { QStringLiteral("file10.txt"), QStringLiteral("File2.txt"), QStringLiteral("file1.txt"),
            QStringLiteral("b.txt"), QStringLiteral("A.txt") };
    TextUtils::sortFinderOrder(names);
    // Comparing plain code units would put "File2.txt" before "b.txt" and "file10.txt" before
    // "file2.txt".
    EXPECT_EQ(names,
              (QStringList { QStringLiteral("A.txt"), QStringLiteral("b.txt"),
                             QStringLiteral("file1.txt"), QStringLiteral("File2.txt"),
                             QStringLiteral("file10.txt") }));
    EXPECT_TRUE(TextUtils::finderLessThan(QStringLiteral("img9"), QStringLiteral("img10")));
}

} // namespace
} // namespace mopsel
