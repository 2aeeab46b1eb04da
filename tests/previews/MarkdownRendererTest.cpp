// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include <QStringList>

#include "UI/OverlayWindow/FilePreviews/MarkdownRenderer.h"

namespace mopsel {
namespace {

using namespace Qt::StringLiterals;

// Checks the Markdown renderer by flattening the blocks it returns into short strings and
// comparing those with the expected ones. The describe overloads build on one another: blocks are
// split into texts and table rows, rows into cells, and a cell is printed like a text, with its
// style ranges named by styleName. The table of cases covers block and inline rules this way.
// Highlight ranges are left out of these strings, so the second test reads them straight from the
// block.
QString styleName(MDStyle style)
{
    // There is no default branch, so a compiler that checks enum switches can point out a style
    // without a name. A value that matches no case falls through to the empty string and shows up
    // as a range with a blank name, such as "{ 0+1}".
    switch (style) {
    case MDStyle::heading1: return QStringLiteral("h1");
    case MDStyle::heading2: return QStringLiteral("h2");
    case MDStyle::heading3: return QStringLiteral("h3");
    case MDStyle::fencedCode: return QStringLiteral("code");
    case MDStyle::bold: return QStringLiteral("bold");
    case MDStyle::italic: return QStringLiteral("italic");
    case MDStyle::inlineCode: return QStringLiteral("inline-code");
    case MDStyle::strikethrough: return QStringLiteral("strike");
    case MDStyle::link: return QStringLiteral("link");
    case MDStyle::secondary: return QStringLiteral("secondary");
    }
    return {};
}

// A text as `"text" {style start+length} ...`, line feeds written as "⏎", styles in order of
// position, so that a row states kinds, texts and ranges rather than pixels.
QString describe(const MDText &text)
{
    // One UTF-16 unit replaces one, so the offsets printed after the text still fit the text as
    // shown. Using a longer marker such as a backslash and n would shift what a reader counts.
    QString out = u'"' + QString(text.text).replace(u'\n', u'⏎') + u'"';
    // The text is const, so a copy is sorted.
    QList<MDStyleRange> styles = text.styles;
    // Ranges are ordered by start, then length, then enum value, which makes the result
    // independent of the order the renderer stored them in. For "# **B** x" both ranges start at
    // 0, so bold 0+1 comes before h1 0+3.
    std::sort(styles.begin(), styles.end(), [](const MDStyleRange &a, const MDStyleRange &b) {
        return std::tie(a.start, a.length) < std::tie(b.start, b.length)
            || (a.start == b.start && a.length == b.length && int(a.style) < int(b.style));
    });
    for (const MDStyleRange &s : styles) {
        // The address is filled in last, so a percent sign followed by a digit in it cannot be
        // taken for a placeholder by a later arg call. It brings its own leading space, which
        // keeps ranges without an address free of a trailing blank.
        out += QStringLiteral(" {%1 %2+%3%4}")
                   .arg(styleName(s.style))
                   .arg(s.start)
                   .arg(s.length)
                   .arg(s.address.isEmpty() ? QString() : u' ' + s.address);
    }
    return out;
}

QString describe(const QList<MDText> &cells)
{
    QStringList parts;
    // An empty cell still yields a pair of quotes, so "| a || b |" reads "a" | "" | "b" and the
    // number of cells stays visible.
    for (const MDText &cell : cells)
        parts.append(describe(cell));
    return parts.join(u" | ");
}

// One line per block: "text: ..." or "table: header / row / row".
QString describe(const QList<MDBlock> &blocks)
{
    QStringList lines;
    for (const MDBlock &block : blocks) {
        if (block.kind == MDBlock::Kind::text) {
            lines.append(u"text: " + describe(block.text));
            continue;
        }
        // The header is the first entry, so a table without body rows prints its header and no
        // slash.
        QStringList rows { describe(block.header) };
        for (const QList<MDText> &row : block.rows)
            rows.append(describe(row));
        lines.append(u"table: " + rows.join(u" / "));
    }
    return lines.join(u'\n');
}

TEST(MarkdownRendererRenderBlocks, FollowsTheLineRules)
{
    // Offsets in the expected strings count from the start of the rendered block, with the markup
    // already removed. In the fenced code case "before" and its line feed take 7 units and "
    // let x" takes 9, hence {code 7+9}; in the headings case "One" and its line feed take 4, so h2
    // starts at 4.
    const struct
    {
        const char *name;
        QString input;
        // Holds the description of the whole block list. A real line break inside the raw string
        // separates two blocks, while ⏎ stands for a line feed within one text.
        QString expected;
    } cases[] = {
        { "empty text", u""_s, uR"(text: "⏎")"_s },
        { "trailing line feed", u"a\n"_s, uR"(text: "a⏎⏎")"_s },
        { "blank lines kept", u"a\n\n\nb"_s, uR"(text: "a⏎⏎⏎b⏎")"_s },
        { "CR LF line ends", u"# Title\r\nbody\r\n- item"_s,
          uR"(text: "Title⏎body⏎  •  item⏎" {h1 0+5})"_s },
        { "lone CR line ends", u"# Title\rbody"_s, uR"(text: "Title⏎body⏎" {h1 0+5})"_s },
        { "headings", u"# One\n## Two\n### Three"_s,
          uR"(text: "One⏎Two⏎Three⏎" {h1 0+3} {h2 4+3} {h3 8+5})"_s },
        { "inline style under a heading", u"# **B** x"_s,
          uR"(text: "B x⏎" {bold 0+1} {h1 0+3})"_s },
        { "indented heading marker", u"   # Heading"_s, uR"(text: "Heading⏎" {h1 0+7})"_s },
        { "paragraph indented by three spaces", u"   para"_s, uR"(text: "   para⏎")"_s },
        { "four spaces before a paragraph", u"    code?"_s, uR"(text: "    code?⏎")"_s },
        { "leading and trailing spaces", u"  a b \t"_s, u"text: \"  a b \t⏎\""_s },
        { "not headings", u"#tag\n#### Title"_s, uR"(text: "#tag⏎#### Title⏎")"_s },
        { "not lists", u"+ item\n1. item"_s, uR"(text: "+ item⏎1. item⏎")"_s },
        { "not rules", u"___\n----\n--- x"_s, uR"(text: "___⏎----⏎--- x⏎")"_s },
        { "bullets, nested flat", u"- a\n  * b\n- - -"_s,
          uR"(text: "  •  a⏎  •  b⏎  •  - -⏎")"_s },
        { "quote", u"> said"_s, uR"(text: "▎ said⏎" {secondary 0+6})"_s },
        { "rules", u"---\n***"_s,
          uR"(text: "────────────⏎────────────⏎" {secondary 0+12} {secondary 13+12})"_s },
        { "fenced code joins the text around it", u"before\n```swift\n    let x\n```\nafter"_s,
          uR"(text: "before⏎    let x⏎after⏎" {code 7+9})"_s },
        { "empty fenced block", u"a\n```\n```\nb"_s, uR"(text: "a⏎b⏎")"_s },
        { "unclosed fence", u"```\n# x\n| a | b |"_s,
          uR"(text: "# x⏎| a | b |⏎" {code 0+13})"_s },
        { "table between texts", u"intro\n| a | b |\n|:--|:-:|\n| 1 | 2 |\nafter"_s,
          uR"(text: "intro⏎"
table: "a" | "b" / "1" | "2"
text: "after⏎")"_s },
        { "separator rows dropped anywhere", u"| a |\n| - |\n| : |\n| - | |"_s,
          uR"(table: "a" / "-" | "")"_s },
        { "header from the line after a leading separator", u"|---|---|\n| x | y |"_s,
          uR"(table: "x" | "y")"_s },
        { "single table line", u"| a | b |"_s, uR"(table: "a" | "b")"_s },
        { "no leading pipe, lone pipe", u"a | b\n|"_s, uR"(text: "a | b⏎|⏎")"_s },
        { "cells without trailing pipe, empty, split code", u"| a | b\n| a || b |\n| `x|y` |"_s,
          uR"(table: "a" | "b" / "a" | "" | "b" / "`x" | "y`")"_s },
        { "heading right after a table", u"| a |\n# H"_s, uR"(table: "a"
text: "H⏎" {h1 0+1})"_s },
        { "ragged rows kept", u"| a | b |\n| 1 | 2 | 3 |"_s,
          uR"(table: "a" | "b" / "1" | "2" | "3")"_s },
        { "inline styles in a cell", u"| **a** | [l](https://example.com) |"_s,
          uR"(table: "a" {bold 0+1} | "l" {link 0+1 https://example.com})"_s },
        { "strong", u"**b**"_s, uR"(text: "b⏎" {bold 0+1})"_s },
        { "emphasis", u"*i*"_s, uR"(text: "i⏎" {italic 0+1})"_s },
        { "underscore emphasis at the start", u"_i_ x"_s, uR"(text: "i x⏎" {italic 0+1})"_s },
        { "code span holding a pipe", u"a `x|y` b"_s, uR"(text: "a x|y b⏎" {inline-code 2+3})"_s },
        { "strikethrough", u"~~s~~"_s, uR"(text: "s⏎" {strike 0+1})"_s },
        { "link", u"[t](https://example.com)"_s,
          uR"(text: "t⏎" {link 0+1 https://example.com})"_s },
        { "raw HTML as typed", u"<b>x</b>"_s, uR"(text: "<b>x</b>⏎")"_s },
        { "image gives its description", u"![alt](http://127.0.0.1:1/y.png)"_s,
          uR"(text: "alt⏎")"_s },
        { "entity", u"&amp; &lt;"_s, uR"(text: "& <⏎")"_s },
        { "backslash escape", u"\\*"_s, uR"(text: "*⏎")"_s },
        { "link reference definition as typed", u"[foo]: /url"_s, uR"(text: "[foo]: /url⏎")"_s },
        { "HTML block start as typed", u"<div>"_s, uR"(text: "<div>⏎")"_s },
        { "quote marker inside a line", u"a > b"_s, uR"(text: "a > b⏎")"_s },
    };
    // The trace adds the case's name to a failure, and EXPECT_EQ lets the remaining cases run
    // after one has failed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides become std::string so that Google Test prints a mismatch as readable text.
        EXPECT_EQ(describe(MarkdownRenderer::renderBlocks(c.input)).toStdString(),
                  c.expected.toStdString());
    }
}

TEST(MarkdownRendererRenderBlocks, HighlightsFencedCodeInsideTheTextBlock)
{
    // The rendered text is "x", a line feed, the 18 characters of the command and a final line
    // feed, 21 units in all. The fence lines leave nothing behind, so the code starts at 2.
    const QList<MDBlock> blocks = MarkdownRenderer::renderBlocks(u"x\n```\nrm -rf /tmp # gone\n```");
    // The block is indexed next, so a wrong count has to end the test here.
    ASSERT_EQ(blocks.size(), 1);
    const MDText &text = blocks[0].text;
    // Without this check an empty list would pass the loop below unnoticed.
    ASSERT_FALSE(text.highlights.isEmpty());
    // The highlighter's offsets are moved past the text before the code.
    const qsizetype codeStart = text.text.indexOf(u"rm");
    // The upper bound leaves out the final line feed: with 21 units, ranges have to lie between 2
    // and 20.
    for (const CodeHighlighter::Range &range : text.highlights) {
        EXPECT_GE(range.start, codeStart);
        EXPECT_LE(range.start + range.length, text.text.size() - 1);
    }
    const auto comment = std::find_if(text.highlights.begin(), text.highlights.end(),
                                      [](const auto &r) { return r.kind == CodeHighlighter::Kind::comment; });
    // The iterator is dereferenced below, which is valid only if a comment range was found.
    ASSERT_NE(comment, text.highlights.end());
    // The comment is at 12 within the code and at 14 within the text. A range that had not been
    // moved would read "p # go" instead.
    EXPECT_EQ(text.text.mid(comment->start, comment->length), u"# gone");
}

} // namespace
} // namespace mopsel
