// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include <QFontMetricsF>
#include <QString>

#include "UI/Shared/CardMetrics.h"
#include "UI/Shared/Fonts.h"

namespace mopsel {
namespace {

// Checks the arithmetic that spreads square cards over a row and the measuring of the note text
// and titles drawn on them. The row cases are plain calculations, while the note and title cases
// measure text in the fonts the cards use. Note layouts go through a memo shared by the whole
// process, with a counter of the layouts really performed. The note tests therefore empty the memo
// first and compare differences of the counter, not its absolute value, so they don't depend on
// which tests ran before.
TEST(CardMetricsLayout, ColumnsAndGapsForWidths)
{
    // The space left over is split evenly before, between and after the cards: gap = (width - n *
    // side) / (n + 1), and step = side + gap. At 1000 compact three cards of 250 leave 250, so the
    // gap is 250 / 4 = 62.5 and the step 312.5. At 1049 compact four cards would leave gaps of 49
    // / 5 = 9.8, below the 10 that 1050 just reaches, so the row falls back to three. There is at
    // least one column, hence (5 - 250) / 2 = -122.5 for the narrowest row.
    const struct
    {
        const char *name;
        qreal width;
        bool compact;
        CardMetrics::RowLayout expected;
    } cases[] = {
        { "1000 compact", 1000, true, { 3, 62.5, 312.5 } },
        { "1000 regular", 1000, false, { 3, 40, 320 } },
        { "1050 compact: four cards, gaps exactly 10", 1050, true, { 4, 10, 260 } },
        { "1049 compact: one pixel short of four", 1049, true, { 3, 74.75, 324.75 } },
        { "1050 regular", 1050, false, { 3, 52.5, 332.5 } },
        { "1049 regular", 1049, false, { 3, 52.25, 332.25 } },
        { "5 compact: too narrow, negative gap kept", 5, true, { 1, -122.5, 127.5 } },
        { "5 regular", 5, false, { 1, -137.5, 142.5 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CardMetrics::RowLayout got = CardMetrics::layout(c.width, c.compact);
        EXPECT_DOUBLE_EQ(got.columns, c.expected.columns);
        EXPECT_DOUBLE_EQ(got.gap, c.expected.gap);
        EXPECT_DOUBLE_EQ(got.step, c.expected.step);
    }
    // The expected numbers above are built on these two sides, so a change of either makes the
    // whole table stale.
    EXPECT_EQ(CardMetrics::cardSide(true), 250);
    EXPECT_EQ(CardMetrics::cardSide(false), 280);
}

TEST(CardMetricsNoteLayout, EmptyTextIsOneLineOfNothing)
{
    CardMetrics::detail::clearNoteMemo();
    const auto layout = CardMetrics::noteLayout(QString(), 16, 250);
    ASSERT_TRUE(layout);
    // An empty note still takes up one line; zero lines would be wrong even though its last line
    // has no characters.
    EXPECT_EQ(*layout, (CardMetrics::NoteLayout { 1, 0 }));
}

TEST(CardMetricsNoteLayout, LengthCapCountsUtf8Bytes)
{
    CardMetrics::detail::clearNoteMemo();
    // The four accepted texts differ from each other and the memo has just been emptied, so each
    // costs one layout; the four refused ones must be turned away before any layout is done, which
    // makes the difference exactly 4.
    const qint64 before = CardMetrics::detail::noteLayoutsPerformed();
    EXPECT_TRUE(CardMetrics::noteLayout(QString(512, u'a'), 16, 250));
    EXPECT_FALSE(CardMetrics::noteLayout(QString(513, u'a'), 16, 250));
    // 171 three-byte characters are 513 bytes in only 171 UTF-16 units, on one short line.
    EXPECT_FALSE(CardMetrics::noteLayout(QString(171, u'字'), 16, 250));
    // 170 * 3 + 2 = 512 bytes, exactly at the cap, which is inclusive.
    EXPECT_TRUE(CardMetrics::noteLayout(QString(170, u'字') + u"ab", 16, 250));
    // Four bytes per emoji: 128 make 512 bytes, 129 one too many; two bytes per é.
    EXPECT_TRUE(CardMetrics::noteLayout(QStringLiteral("😀").repeated(128), 16, 250));
    EXPECT_FALSE(CardMetrics::noteLayout(QStringLiteral("😀").repeated(129), 16, 250));
    // 256 * 2 = 512 bytes; the single ASCII letter added on the next line makes 513.
    EXPECT_TRUE(CardMetrics::noteLayout(QString(256, u'é'), 16, 250));
    EXPECT_FALSE(CardMetrics::noteLayout(QString(256, u'é') + u"a", 16, 250));
    // Only the texts under the cap were laid out.
    EXPECT_EQ(CardMetrics::detail::noteLayoutsPerformed() - before, 4);
}

TEST(CardMetricsNoteLayout, LinesAndLastLineInCharacters)
{
    CardMetrics::detail::clearNoteMemo();
    const auto single = CardMetrics::noteLayout(QStringLiteral("hello"), 16, 250);
    ASSERT_TRUE(single);
    EXPECT_EQ(*single, (CardMetrics::NoteLayout { 1, 5 }));

    // A line's break belongs to it, so a text ending in one stays on one line; CR LF is one
    // character.
    const auto withBreaks = CardMetrics::noteLayout(QStringLiteral("ab\r\ncd\nxyz"), 16, 250);
    ASSERT_TRUE(withBreaks);
    // The lines are "ab" with its CR LF, "cd" with its LF, and "xyz", so the last one holds 3
    // characters.
    EXPECT_EQ(*withBreaks, (CardMetrics::NoteLayout { 3, 3 }));
    const auto trailing = CardMetrics::noteLayout(QStringLiteral("ab\r\n"), 16, 250);
    ASSERT_TRUE(trailing);
    // Two letters and the CR LF counted as one give 3; counting UTF-16 units would give 4.
    EXPECT_EQ(*trailing, (CardMetrics::NoteLayout { 1, 3 }));

    // Emoji with modifiers count as one character each.
    const auto emoji = CardMetrics::noteLayout(QStringLiteral("👍🏽👍🏽"), 16, 250);
    ASSERT_TRUE(emoji);
    EXPECT_EQ(emoji->lastLineLength, 2);

    // A long text wraps within the card side less 52 and its last line is shorter than the text.
    const QString words = QStringLiteral("the quick brown fox jumps over the lazy dog ").repeated(6);
    // 44 characters six times are 264 bytes, well under the length cap, so the result is a layout
    // and not a refusal.
    const auto wrapped = CardMetrics::noteLayout(words, 16, 250);
    ASSERT_TRUE(wrapped);
    EXPECT_GT(wrapped->lines, 3);
    EXPECT_LT(wrapped->lastLineLength, words.size());
    const QFontMetricsF metrics(Fonts::serif(16));
    // Taking the last line with right() works because the text is ASCII, where a character is one
    // UTF-16 unit. The trailing space is trimmed since it may hang past the wrapping width of 198.
    EXPECT_LE(metrics.horizontalAdvance(words.right(wrapped->lastLineLength).trimmed()),
              250 - 52);
    // A wider card takes fewer lines.
    EXPECT_LT(CardMetrics::noteLayout(words, 16, 400)->lines, wrapped->lines);
}

TEST(CardMetricsNoteLayout, MemoLaysOutOnceAndEmptiesAtTwoThousand)
{
    CardMetrics::detail::clearNoteMemo();
    const qint64 start = CardMetrics::detail::noteLayoutsPerformed();
    CardMetrics::noteLayout(QStringLiteral("same note"), 16, 250);
    CardMetrics::noteLayout(QStringLiteral("same note"), 16, 250);
    EXPECT_EQ(CardMetrics::detail::noteLayoutsPerformed() - start, 1);
    // Another size or card side is another key.
    CardMetrics::noteLayout(QStringLiteral("same note"), 13, 250);
    CardMetrics::noteLayout(QStringLiteral("same note"), 16, 280);
    EXPECT_EQ(CardMetrics::detail::noteLayoutsPerformed() - start, 3);

    CardMetrics::detail::clearNoteMemo();
    // The numbers 0 to 1999 are 2000 distinct texts at one size and side, so they fill the memo
    // exactly to its limit without emptying it.
    for (int i = 0; i < 2000; ++i)
        CardMetrics::noteLayout(QString::number(i), 16, 250);
    EXPECT_EQ(CardMetrics::detail::noteMemoSize(), 2000);
    // Known keys do not count as new.
    CardMetrics::noteLayout(QStringLiteral("7"), 16, 250);
    EXPECT_EQ(CardMetrics::detail::noteMemoSize(), 2000);
    CardMetrics::noteLayout(QStringLiteral("new key"), 16, 250);
    // The 2001st key empties the full memo before it is stored, so it is the one entry left; there
    // is no eviction of single entries.
    EXPECT_EQ(CardMetrics::detail::noteMemoSize(), 1);
    // The key that caused the emptying must itself have been kept, so asking for it again costs no
    // layout.
    const qint64 before = CardMetrics::detail::noteLayoutsPerformed();
    CardMetrics::noteLayout(QStringLiteral("new key"), 16, 250);
    EXPECT_EQ(CardMetrics::detail::noteLayoutsPerformed(), before);
}

TEST(CardMetricsTitleWidth, RoundedUpToWholePixels)
{
    // Latin, a dash and CJK in one title, so the widths cover font fallback as well as the main
    // font.
    const QString title = QStringLiteral("Quarterly report — 第三季");
    const qreal tab = CardMetrics::indexTabNaturalWidth(title);
    const qreal caption = CardMetrics::polaroidCaptionTitleNaturalWidth(title);
    // A value equal to its own ceiling is a whole number. The checks after this one measure the
    // title independently, so a width that is whole but wrong fails too.
    EXPECT_EQ(tab, std::ceil(tab));
    EXPECT_EQ(caption, std::ceil(caption));
    EXPECT_EQ(tab, std::ceil(QFontMetricsF(Fonts::system(12.5, QFont::DemiBold))
                                 .horizontalAdvance(title)));
    EXPECT_EQ(caption, std::ceil(QFontMetricsF(CardMetrics::polaroidCaptionTitleFont())
                                     .horizontalAdvance(title)));
    EXPECT_GT(caption, tab); // 13.5 against 12.5 pixels
    EXPECT_EQ(CardMetrics::polaroidCaptionTitleFont().weight(), QFont::DemiBold);
    EXPECT_EQ(CardMetrics::indexTabNaturalWidth(QString()), 0);
}

} // namespace
} // namespace mopsel
