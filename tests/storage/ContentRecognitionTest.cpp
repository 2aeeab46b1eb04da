// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QString>

#include "Core/Model/ClipboardItem.h"
#include "Core/Model/SearchText.h"
#include "Core/Recognition/ContentRecognition.h"

namespace mopsel {
namespace {

using namespace ContentRecognition;

// Checks the text heuristics and the search text built for a clipboard item, using fixed inputs
// only. The three heuristic tests share one table row type: a label for the failure trace, a
// UTF-16 literal and the expected verdict, each row run in a loop through a different function.
// The search tests fill an item by hand and compare the whole folded string, so field order,
// separators and letter case are all pinned down. No test depends on another.
struct TextCase
{
    const char *name;
    const char16_t *text;
    bool expected;
};

TEST(ContentRecognitionMarkdown, Cases)
{
    // Several rows sit next to a limit. The first text is 5 + 1 + 5 + 1 + 4 = 16 characters and
    // passes; dropping its last letter gives 15 and fails. Three hash lines of five make 60
    // percent, and two key-value lines of five make 40, above the 30 in the label. When a limit
    // changes, these rows must move with it.
    const TextCase cases[] = {
        { "heading and two list lines, exactly 16 characters", u"# Abc\n- bcd\n- cd", true },
        { "the same at 15 characters", u"# Abc\n- bcd\n- c", false },
        { "a shebang is never markdown", u"#!/bin/sh\n# Heading\n- one item\n- two items", false },
        { "hash lines at 60 percent count no headings",
          u"# One\n# Two\n# Three\n- a item\n- b item", false },
        { "header, separator and one data row make a table",
          u"| Name | Value |\n| --- | :---: |\n| a | b |", true },
        { "a separator alone is not enough", u"| --- | --- |\nplain words here\nmore words",
          false },
        { "key-value lines at 30 percent refuse",
          u"# Title\n- one\n- two\nkey: value\nother: thing", false },
        { "CR LF line ends make one line", u"# Title\r\n- one item\r\n- two items\r\n", false },
        { "two fences and an inline mark", u"```\ncode here\n```\nsome **bold** text", true },
        { "three list lines with two kinds of marks",
          u"- a **b** c\n- see [x](https://y.z)\n- third\nplain", true },
        { "three list lines with one kind of mark", u"- a **b** c\n- second\n- third\nplain",
          false },
        { "two headings and an inline mark", u"# One\ntext `code` here\n## Two\nmore text", true },
        { "plain prose", u"Dear team,\nthe meeting moves to Friday.\nRegards", false },
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The literal is passed without a length, so fromUtf16 reads up to the terminating zero; a
        // row with an embedded zero character would be cut there.
        EXPECT_EQ(markdownHeuristic(QString::fromUtf16(c.text)), c.expected);
    }
}

TEST(ContentRecognitionCode, Cases)
{
    // Many rows come in pairs that differ in one piece of evidence: the same lower-case select is
    // refused as plain words but accepted with a star or with "id=3". "ls -la" has six characters
    // and falls under the minimum of eight.
    const TextCase cases[] = {
        { "a known tool with a second word", u"git status", true },
        { "an ambiguous word with plain words", u"echo hello world", false },
        { "an ambiguous word with a variable", u"echo $HOME is set", true },
        { "find with plain words", u"find photos and more", false },
        { "find with an option", u"find . -name x", true },
        { "a hyphenated tool name", u"docker-compose up now", true },
        { "a hyphenated word ending a sentence", u"well-known facts are here.", false },
        { "a Chinese ideograph rules out a command", u"git 提交 all changes", false },
        { "an SQL keyword in capitals", u"SELECT name FROM users", true },
        { "lower-case select without SQL evidence", u"select name from users", false },
        { "lower-case select with a star", u"select * from users", true },
        { "lower-case select with a tight equals", u"select name from users where id=3", true },
        { "shorter than eight characters", u"ls -la", false },
        { "a C function", u"int main() {\n    printf(\"hi\");\n    return 0;\n}", true },
        { "prose over several lines",
          u"Shopping list for the weekend\napples and pears\nbread from the baker", false },
        { "CR LF text is decided by its one-line rule", u"git add .\r\ngit commit\r\n", true },
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeHeuristic(QString::fromUtf16(c.text)), c.expected);
    }
}

TEST(ContentRecognitionCommandLine, Cases)
{
    // The line check has no eight-character minimum of its own: "commit" has six characters and
    // passes here. Some words count only when they stand alone, so "commit" passes and "commit to
    // the plan" does not.
    const TextCase cases[] = {
        { "a bare commit", u"commit", true },
        { "commit with ordinary words", u"commit to the plan", false },
        { "a bare begin", u"BEGIN", true },
        { "a path to run", u"./configure --prefix=/usr", true },
        { "an absolute path of more than two characters", u"/usr/bin/env python3", true },
        { "a lone slash word", u"/x", false },
        { "update with a trailing semicolon", u"update items set a = 1;", true },
        { "kill with a number is no shell evidence", u"kill the lights", false },
        { "tar with a file name", u"tar xf archive.tar.gz", true },
        { "an empty line", u"", false },
    };
    for (const TextCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineLooksLikeCommand(QString::fromUtf16(c.text)), c.expected);
    }
}

TEST(SearchTextOf, TextItemWithTitleAndNoAppName)
{
    ClipboardItem item;
    item.type = ItemType::text;
    item.content = QStringLiteral("  Hello World  ");
    item.preview = QStringLiteral("Hello World");
    item.title = QStringLiteral("My Title");
    // The order is preview, title, app name, content, each parted by a line feed. The unset app
    // name still leaves its empty line, and the content keeps its outer spaces while its letters
    // are lowered.
    EXPECT_EQ(SearchText::of(item), QStringLiteral("hello world\nmy title\n\n  hello world  "));
}

TEST(SearchTextOf, PathsOfFileItemsStayOut)
{
    ClipboardItem item;
    item.type = ItemType::image;
    item.content = QStringLiteral("/data/files/ABC.png");
    item.preview = QStringLiteral("Image 10×20");
    item.setAppName(QStringLiteral("Viewer"));
    // Preview, empty title and app name remain. The path is left out together with its separator,
    // so a search for "abc" cannot hit this image through its file name.
    EXPECT_EQ(SearchText::of(item), QStringLiteral("image 10×20\n\nviewer"));
}

TEST(SearchTextOf, FoldsTraditionalChineseToSimplified)
{
    ClipboardItem item;
    item.type = ItemType::url;
    item.content = QStringLiteral("剪貼簿歷史 ABC");
    item.preview = QStringLiteral("剪貼簿");
    // A url item does contribute its content. With title and app name both empty, three line feeds
    // stand between preview and content, and the Latin letters are lowered in the same pass.
    EXPECT_EQ(SearchText::of(item), QStringLiteral("剪贴簿\n\n\n剪贴簿历史 abc"));
}

// Regression: a 100 MB text was kept twice (content and search text) and case-folded and
// transformed whole at capture; only its start is searchable now, never cut inside a character.
TEST(SearchTextOf, AHugeTextContributesOnlyItsStart)
{
    ClipboardItem item;
    item.type = ItemType::text;
    item.preview = QStringLiteral("P");
    const QString emoji = QStringLiteral("\U0001F600");
    const qsizetype limit = SearchText::contentLimit;
    // The emoji takes two UTF-16 units, at positions limit - 1 and limit counted from zero. A
    // plain cut at the limit would keep only its first half, so the whole character has to go.
    item.content = QString(limit - 1, QLatin1Char('A')) + emoji + QStringLiteral("TAIL");
    const QString blob = SearchText::of(item);
    EXPECT_EQ(blob, QStringLiteral("p\n\n\n") + QString(limit - 1, QLatin1Char('a')));

    // One letter fewer puts the emoji in the last two units inside the limit, so it stays whole.
    // Ending in "b" and the emoji also shows that "TAIL" was dropped.
    item.content = QString(limit - 2, QLatin1Char('B')) + emoji + QStringLiteral("TAIL");
    EXPECT_TRUE(SearchText::of(item).endsWith(QStringLiteral("b") + emoji));
}

} // namespace
} // namespace mopsel
