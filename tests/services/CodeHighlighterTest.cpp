// SPDX-License-Identifier: GPL-3.0-or-later
// The highlighter's rules on the texts where they compete or stop: shebangs, addresses, SQL
// comments against flags, quotes inside quotes, numbers beside letters, whole keywords, and
// offsets after characters outside the basic plane.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include <QString>

#include "Services/Highlighting/CodeHighlighter.h"

using namespace Qt::StringLiterals;

namespace mopsel::CodeHighlighter {

// Runs the highlighter over short texts and compares every range it returns with the fragments a
// case lists, then checks the colours those ranges get in the dark and light appearance. Cases
// name fragments instead of offsets; expectedRanges turns them into positions, and the test sorts
// the highlighter's answer by start before comparing. PrintTo stands outside the unnamed
// namespace, beside Range, because GoogleTest finds it there by argument-dependent lookup and then
// prints failures readably.
inline void PrintTo(const Range &range, std::ostream *os)
{
    // Indexed by the numeric value of the kind, so the names must stay in the order of the enum,
    // and a new kind needs an entry here.
    static const char *const names[] = { "comment", "string", "flag", "number", "keyword" };
    *os << "{" << range.start << ", " << range.length << ", " << names[int(range.kind)] << "}";
}

namespace {

// One text with all the ranges it must give. Since whole lists are compared, a word left out of
// the list is thereby claimed to stay uncoloured.
struct Case
{
    const char *name;
    QString text;
    // The coloured fragments in the order they appear in the text.
    std::vector<std::pair<QString, Kind>> coloured;
};

// Finds each fragment from the end of the one before, so the list must follow the text's order and
// fragments cannot overlap. In "rm -1 -x1" the fragment "1" is found at 4, the search goes on from
// 5, and "-x1" is found at 6.
QList<Range> expectedRanges(const Case &c)
{
    QList<Range> ranges;
    qsizetype from = 0;
    for (const auto &[fragment, kind] : c.coloured) {
        // Searching on from the last end lets a fragment occur twice in a text. It takes the first
        // occurrence after that point, so a fragment that also appears earlier inside an
        // uncoloured word would get the wrong offset.
        const qsizetype start = c.text.indexOf(fragment, from);
        EXPECT_GE(start, 0) << c.name << ": fragment missing from the text";
        ranges.append({ start, fragment.size(), kind });
        from = start + fragment.size();
    }
    return ranges;
}

TEST(CodeHighlighterTest, ColoursTheRangesEachRuleWins)
{
    const std::vector<Case> cases{
        { "empty", u""_s, {} },
        { "shebang is no comment, a later number sign is",
          u"#!/bin/sh\necho hi # note"_s,
          { { u"echo"_s, Kind::keyword }, { u"# note"_s, Kind::comment } } },
        { "number sign at a line start, not after a letter",
          u"# full line\nissue#42"_s,
          { { u"# full line"_s, Kind::comment }, { u"42"_s, Kind::number } } },
        { "two slashes of an address run to the line end",
          u"curl https://example.com/a b\nls"_s,
          { { u"curl"_s, Kind::keyword }, { u"//example.com/a b"_s, Kind::comment } } },
        { "SQL comment beats the flag rule, flags after a space",
          u"SELECT 1 -- note --x\nls --all -v"_s,
          { { u"SELECT"_s, Kind::keyword },
            { u"1"_s, Kind::number },
            { u"-- note --x"_s, Kind::comment },
            { u"--all"_s, Kind::flag },
            { u"-v"_s, Kind::flag } } },
        { "two hyphens ending a line leave the next line alone",
          u"x --\nselect 7"_s,
          { { u"select"_s, Kind::keyword }, { u"7"_s, Kind::number } } },
        { "two hyphens and a tab begin a comment", u"a --\tnote"_s,
          { { u"--\tnote"_s, Kind::comment } } },
        { "a hyphen before a digit is no flag",
          u"rm -1 -x1"_s,
          { { u"1"_s, Kind::number }, { u"-x1"_s, Kind::flag } } },
        { "only the single-quoted part inside double quotes",
          u"echo \"say 'hi' now\""_s,
          { { u"echo"_s, Kind::keyword }, { u"'hi'"_s, Kind::string } } },
        { "a number sign after a space inside a string wins",
          u"echo \"a #b\" x\nc"_s,
          { { u"echo"_s, Kind::keyword }, { u"#b\" x"_s, Kind::comment } } },
        { "no string across lines", u"it's\n\"open\nclose\" 'x"_s, {} },
        { "numbers stand alone",
          u"42 3.14 v2 1e5 7up"_s,
          { { u"42"_s, Kind::number }, { u"3.14"_s, Kind::number } } },
        { "keywords are whole words in any case",
          u"Select SELECT selected"_s,
          { { u"Select"_s, Kind::keyword }, { u"SELECT"_s, Kind::keyword } } },
        { "keywords after the pattern's line feeds",
          u"values call export pager dig func struct enum print"_s,
          { { u"values"_s, Kind::keyword },
            { u"call"_s, Kind::keyword },
            { u"export"_s, Kind::keyword },
            { u"pager"_s, Kind::keyword },
            { u"dig"_s, Kind::keyword },
            { u"func"_s, Kind::keyword },
            { u"struct"_s, Kind::keyword },
            { u"enum"_s, Kind::keyword },
            { u"print"_s, Kind::keyword } } },
        { "offsets count UTF-16 units after emoji",
          u"😀😀 'a' 42 # é😀"_s,
          { { u"'a'"_s, Kind::string },
            { u"42"_s, Kind::number },
            { u"# é😀"_s, Kind::comment } } },
        { "Unicode whitespace before a comment and a flag",
          u"a\u3000#note\nb\u00A0-f"_s,
          { { u"#note"_s, Kind::comment }, { u"-f"_s, Kind::flag } } },
    };
    for (const Case &c : cases) {
        QList<Range> ranges = highlight(c.text);
        // The highlighter does not answer in text order, while the expected ranges are in it.
        // Without the sort a correct answer would fail on order alone.
        std::sort(ranges.begin(), ranges.end(),
                  [](const Range &a, const Range &b) { return a.start < b.start; });
        // A non-fatal check, so one failing case does not hide the ones after it.
        EXPECT_EQ(ranges, expectedRanges(c)) << c.name;
    }
}

TEST(CodeHighlighterTest, PaintsInTheColoursOfTheAppearance)
{
    const QList<Range> ranges = highlight(u"ls -a # x"_s);
    // The comment "# x" and the flag "-a"; "ls" gets no colour.
    ASSERT_EQ(ranges.size(), 2);
    const auto dark = formatRanges(ranges, Appearance::dark);
    const auto light = formatRanges(ranges, Appearance::light);
    ASSERT_EQ(dark.size(), 2);
    // The comment comes first although the flag stands earlier in the text: "# x" starts at 6 and
    // is 3 long, "-a" starts at 3. Index 0 below is therefore the comment and index 1 the flag.
    EXPECT_EQ(dark[0].start, 6);
    EXPECT_EQ(dark[0].length, 3);
    EXPECT_EQ(dark[0].format.foreground().color(), QColor::fromRgbF(0.55f, 0.65f, 0.55f));
    EXPECT_EQ(light[0].format.foreground().color(), QColor::fromRgbF(0.35f, 0.48f, 0.35f));
    EXPECT_EQ(dark[1].format.foreground().color(), QColor::fromRgbF(0.5f, 0.85f, 0.85f));
    EXPECT_EQ(light[1].format.foreground().color(), QColor::fromRgbF(0.11f, 0.51f, 0.53f));
}

} // namespace
} // namespace mopsel::CodeHighlighter
