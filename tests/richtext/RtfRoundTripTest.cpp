// SPDX-License-Identifier: GPL-3.0-or-later
#include <functional>

#include <gtest/gtest.h>

#include <QFont>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>

#include "Core/RichText/RichText.h"
#include "Core/RichText/RtfReader.h"
#include "Core/RichText/RtfWriter.h"
#include "richtext/DocumentDescription.h"

namespace mopsel {
namespace {

using Builder = std::function<void(QTextCursor &)>;

// Starts from an empty format, so the result holds only the properties that change sets, and a
// failing case points at a single attribute.
QTextCharFormat with(const std::function<void(QTextCharFormat &)> &change)
{
    QTextCharFormat format;
    change(format);
    return format;
}

// "plain " + styled + " tail" in one paragraph.
Builder styledRun(const QTextCharFormat &format)
{
    // The format is captured by copy because the builder runs long after the temporary passed to
    // styledRun is gone. The unstyled runs pass an empty format explicitly: without one,
    // insertText would go on with the format at the cursor and " tail" would be styled too.
    return [format](QTextCursor &cursor) {
        cursor.insertText(QStringLiteral("plain "), QTextCharFormat());
        cursor.insertText(QStringLiteral("styled"), format);
        cursor.insertText(QStringLiteral(" tail"), QTextCharFormat());
    };
}

// Puts the changed paragraph between two plain ones, so that a property leaking into a neighbour
// shows up as well as one that gets lost.
Builder paragraph(const std::function<void(QTextBlockFormat &)> &change)
{
    return [change](QTextCursor &cursor) {
        cursor.insertText(QStringLiteral("first paragraph"));
        QTextBlockFormat format;
        change(format);
        cursor.insertBlock(format);
        cursor.insertText(QStringLiteral("formatted paragraph"));
        // insertBlock without an argument would copy the format of the current paragraph; the
        // empty format ends it here.
        cursor.insertBlock(QTextBlockFormat());
        cursor.insertText(QStringLiteral("last paragraph"));
    };
}

// One document to send through the writer and the reader. The builder receives a cursor at the
// start of an empty document and may leave it empty.
struct RoundTripCase
{
    const char *name;
    Builder build;
};

// Values are chosen to show rounding or mix-ups: RTF counts font sizes in half points, so 23.5 has
// to become \fs47, and the foreground colour has three different components, so swapped channels
// would be noticed.
const RoundTripCase roundTripCases[] = {
    { "empty document", [](QTextCursor &) {} },
    { "bold", styledRun(with([](auto &f) { f.setFontWeight(QFont::Bold); })) },
    { "italic", styledRun(with([](auto &f) { f.setFontItalic(true); })) },
    { "underline", styledRun(with([](auto &f) { f.setFontUnderline(true); })) },
    { "dashed underline",
      styledRun(with([](auto &f) { f.setUnderlineStyle(QTextCharFormat::DashUnderline); })) },
    { "strike-through", styledRun(with([](auto &f) { f.setFontStrikeOut(true); })) },
    { "font family",
      styledRun(with([](auto &f) { f.setFontFamilies({ QStringLiteral("DejaVu Serif") }); })) },
    { "font size", styledRun(with([](auto &f) { f.setFontPointSize(23.5); })) },
    { "foreground colour",
      styledRun(with([](auto &f) { f.setForeground(QColor(0xC0, 0x10, 0x20)); })) },
    { "background colour",
      styledRun(with([](auto &f) { f.setBackground(QColor(0xFF, 0xEE, 0x00)); })) },
    { "superscript",
      styledRun(with([](auto &f) { f.setVerticalAlignment(QTextCharFormat::AlignSuperScript); })) },
    { "subscript",
      styledRun(with([](auto &f) { f.setVerticalAlignment(QTextCharFormat::AlignSubScript); })) },
    { "hyperlink", styledRun(with([](auto &f) {
          f.setAnchor(true);
          // The address holds characters outside ASCII and a pair of braces, which would open and
          // close a group in RTF if they were written as they are.
          f.setAnchorHref(QStringLiteral("https://例子.example/路径?q=1&r={2}#top"));
      })) },
    { "centred paragraph", paragraph([](auto &f) { f.setAlignment(Qt::AlignHCenter); }) },
    { "right-aligned paragraph", paragraph([](auto &f) { f.setAlignment(Qt::AlignRight); }) },
    { "justified paragraph", paragraph([](auto &f) { f.setAlignment(Qt::AlignJustify); }) },
    { "indents and spacing", paragraph([](auto &f) {
          // The negative indent makes a hanging first line, 36 - 18 = 18 from the edge. RTF counts
          // in twentieths of a point, so 36 corresponds to \li720 and -18 to \fi-360.
          f.setLeftMargin(36);
          f.setTextIndent(-18);
          f.setRightMargin(10);
          f.setTopMargin(6);
          f.setBottomMargin(12);
      }) },
    { "line spacing",
      paragraph([](auto &f) { f.setLineHeight(150, QTextBlockFormat::ProportionalHeight); }) },
    { "right-to-left paragraph",
      paragraph([](auto &f) { f.setLayoutDirection(Qt::RightToLeft); }) },
    { "line break and tab",
      [](QTextCursor &c) { c.insertText(QStringLiteral("one\u2028two\tthree\u2028")); } },
    { "bullet list",
      [](QTextCursor &c) {
          c.insertText(QStringLiteral("intro"));
          // createList turns the current paragraph into the first item, so a new one is needed to
          // keep "intro" out of the list.
          c.insertBlock();
          QTextListFormat list;
          list.setStyle(QTextListFormat::ListDisc);
          c.createList(list);
          c.insertText(QStringLiteral("first"));
          // The new paragraph copies the block format with its list membership, which makes
          // "second" the second item without another call.
          c.insertBlock();
          c.insertText(QStringLiteral("second"));
      } },
    { "nested numbered list",
      [](QTextCursor &c) {
          QTextListFormat outer;
          outer.setStyle(QTextListFormat::ListDecimal);
          // The pointer is kept because the last item has to rejoin this list after the nested
          // one; a new list would start again at 1.
          QTextList *outerList = c.createList(outer);
          c.insertText(QStringLiteral("a"));
          c.insertBlock();
          c.insertText(QStringLiteral("b"));
          c.insertBlock();
          QTextListFormat inner;
          inner.setStyle(QTextListFormat::ListLowerAlpha);
          inner.setIndent(2);
          // The paragraph just inserted still belongs to the outer list; createList moves it into
          // the inner one as its first item.
          c.createList(inner);
          c.insertText(QStringLiteral("b.a"));
          c.insertBlock();
          c.insertText(QStringLiteral("b.b"));
          c.insertBlock();
          // The new paragraph has copied the inner list's format. Clearing it and adding the block
          // to the outer list makes "c" the third outer item, so the markers run 1, 2, a, b, 3.
          c.setBlockFormat(QTextBlockFormat());
          outerList->add(c.block());
          c.insertText(QStringLiteral("c"));
      } },
    { "mixed runs",
      [](QTextCursor &c) {
          QTextCharFormat bold;
          bold.setFontWeight(QFont::Bold);
          QTextCharFormat boldItalicRed = bold;
          boldItalicRed.setFontItalic(true);
          boldItalicRed.setForeground(Qt::red);
          QTextCharFormat bigUnderlined;
          bigUnderlined.setFontPointSize(20);
          bigUnderlined.setFontUnderline(true);
          bigUnderlined.setFontFamilies({ QStringLiteral("DejaVu Sans Mono") });
          c.insertText(QStringLiteral("Bold "), bold);
          c.insertText(QStringLiteral("bold italic red "), boldItalicRed);
          c.insertText(QStringLiteral("big"), bigUnderlined);
          c.insertBlock();
          // The cursor still carries the big underlined format from the paragraph before; the
          // explicit empty format keeps it out of this run.
          c.insertText(QStringLiteral("second paragraph "), QTextCharFormat());
          c.insertText(QStringLiteral("bold again"), bold);
      } },
    { "CJK",
      styledRun(with([](auto &f) { f.setFontFamilies({ QStringLiteral("Noto Sans CJK TC") }); })) },
    { "CJK text",
      [](QTextCursor &c) {
          c.insertText(QStringLiteral("繁體中文 简体中文 日本語のテキスト 한국어"));
      } },
    { "emoji",
      [](QTextCursor &c) {
          // These characters lie outside the basic plane and take two UTF-16 units each, and
          // several are sequences of code points held together by joiners or modifiers. Every unit
          // has to come back in order, since the reader drops a lone surrogate.
          c.insertText(
              QStringLiteral("smile 😀 thumbs 👍🏽 family 👨‍👩‍👧 flag 🇹🇼"));
      } },
    { "characters RTF escapes",
      [](QTextCursor &c) {
          // The backslashes and braces must come back as text: the "\par" near the end may not
          // turn into a paragraph break.
          c.insertText(
              QStringLiteral("C:\\path {braces} \u00A0nbsp soft\u00ADhyphen non\u2011breaking "
                             "“quotes” café ½ \\par literal"));
      } },
    { "very long paragraph",
      [](QTextCursor &c) {
          QTextCharFormat bold;
          bold.setFontWeight(QFont::Bold);
          for (int i = 0; i < 5000; ++i) {
              c.insertText(QStringLiteral("word%1 lorem ipsum dolor sit amet, ").arg(i),
                           QTextCharFormat());
              // Adds a bold run at 0, 100 and so on up to 4900, 50 in all, so the long paragraph
              // is also split into many runs.
              if (i % 100 == 0)
                  c.insertText(QStringLiteral("bold run "), bold);
          }
      } },
};

TEST(RtfRoundTrip, KeepsEveryAttribute)
{
    for (const RoundTripCase &c : roundTripCases) {
        SCOPED_TRACE(c.name);
        QTextDocument original;
        // A new document takes the application's default font, which can differ between machines;
        // a fixed one keeps the case the same everywhere.
        original.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 11));
        QTextCursor cursor(&original);
        c.build(cursor);

        const QByteArray rtf = RtfWriter::write(original);
        auto read = RtfReader::read(rtf);
        ASSERT_TRUE(read.has_value());
        // The description compares the formatting, while the plain text below also covers the list
        // markers as a user would see them.
        EXPECT_EQ(test::describeDocument(**read), test::describeDocument(original));
        EXPECT_EQ(RichText::plainText(**read), RichText::plainText(original));
        // Writing what was read gives the same bytes: nothing drifts over repeated round trips.
        (*read)->setDefaultFont(original.defaultFont());
        // The default font was made equal first, so a difference in the bytes can only come from
        // the content that was read.
        EXPECT_EQ(RtfWriter::write(**read), rtf);
    }
}

TEST(RtfRoundTrip, FragmentKeepsItsFormatting)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(QStringLiteral("before "));
    cursor.insertText(QStringLiteral("selected bold"), bold);
    cursor.insertText(QStringLiteral(" after"), QTextCharFormat());
    cursor.setPosition(7);
    // "before " takes up positions 0 to 6, and the 13 characters of "selected bold" end at 7 + 13
    // = 20. KeepAnchor leaves the other end of the selection at 7.
    cursor.setPosition(20, QTextCursor::KeepAnchor);

    auto read = RtfReader::read(RtfWriter::write(cursor.selection()));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(RichText::plainText(**read), QStringLiteral("selected bold"));
    QTextCursor inside(read->get());
    // charFormat describes the character before the cursor, so position 3 asks about the "l" of
    // "selected", well inside the run.
    inside.setPosition(3);
    EXPECT_EQ(inside.charFormat().fontWeight(), QFont::Bold);
}

} // namespace
} // namespace mopsel
