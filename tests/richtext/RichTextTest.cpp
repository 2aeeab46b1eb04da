// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include "Core/RichText/RichText.h"
#include "Core/RichText/RtfReader.h"
#include "Core/RichText/RtfWriter.h"

namespace mopsel {
namespace {

TEST(RichTextPlainText, TurnsLineAndParagraphSeparatorsIntoLineFeeds)
{
    EXPECT_EQ(RichText::plainTextOfRtf(R"({\rtf1 a\line b\par c\par\par d})"),
              QStringLiteral("a\nb\nc\n\nd"));
    QTextDocument document;
    QTextCursor cursor(&document);
    cursor.insertText(QStringLiteral("one\u2028two"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("three\u00A0four"));
    // No-break spaces stay as they are; only the separators change.
    EXPECT_EQ(RichText::plainText(document), QStringLiteral("one\ntwo\nthree\u00A0four"));
    EXPECT_EQ(RichText::plainTextOfRtf("not rtf"), std::nullopt);
}

TEST(RichTextHtml, ImportsFormattingAndConvertsToRtf)
{
    const auto document = RichText::documentFromHtml(
        "<html><body><p>plain <b>bold</b> <a href=\"https://example.org/\">link</a></p>"
        "<ul><li>item</li></ul><p>line<br>break</p></body></html>");
    EXPECT_EQ(RichText::plainText(*document),
              QStringLiteral("plain bold link\n•\titem\nline\nbreak"));

    auto read = RtfReader::read(RtfWriter::write(*document));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(RichText::plainText(**read), RichText::plainText(*document));
    QTextCursor cursor(read->get());
    cursor.setPosition(7);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(13);
    EXPECT_EQ(cursor.charFormat().anchorHref(), QStringLiteral("https://example.org/"));
}

// Regression: Qt's import takes time that grows with the square of the nesting depth; HTML
// nested 50,000 deep (a megabyte) held the program for about 100 s. Levels beyond the limit are
// flattened: all text stays, and formatting outside the deep part too.
TEST(RichTextHtml, NestingBeyondTheLimitIsFlattenedKeepingAllText)
{
    constexpr int depth = 50'000;
    QByteArray html = "<p><b>start</b><!-- <i> --><br/>";
    for (int level = 0; level < depth; ++level)
        html += "<span title='a>b'>x";
    html += "end";
    for (int level = 0; level < depth; ++level)
        html += "</span>";
    html += " <i>tail</i></p>";

    const auto document = RichText::documentFromHtml(html);
    const QString expected
        = QStringLiteral("start\n") + QString(depth, QLatin1Char('x')) + QStringLiteral("end tail");
    EXPECT_EQ(RichText::plainText(*document), expected);
    QTextCursor cursor(document.get());
    cursor.setPosition(2);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(int(expected.size()) - 1);
    EXPECT_TRUE(cursor.charFormat().fontItalic());
    cursor.setPosition(int(expected.size()) - 6);
    EXPECT_FALSE(cursor.charFormat().fontItalic());
}

TEST(RichTextHtml, DecodesByTheDeclaredCharset)
{
    const QByteArray big5
        = "<html><head><meta charset=\"big5\"></head><body>\xa4\xa4\xa4\xe5</body></html>";
    EXPECT_EQ(RichText::plainText(*RichText::documentFromHtml(big5)), QStringLiteral("中文"));
    EXPECT_EQ(RichText::plainText(*RichText::documentFromHtml("<p>caf\xc3\xa9</p>")),
              QStringLiteral("café"));
}

// HTML from the clipboard comes from anywhere; a document that followed its file: links would
// read local files (and read /dev/zero without end).
TEST(RichTextHtml, NeverLoadsWhatTheHtmlRefersTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile css(dir.filePath(QStringLiteral("red.css")));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("p { color: #ff0000; }");
    css.close();
    const QString imagePath = dir.filePath(QStringLiteral("dot.png"));
    QImage(4, 4, QImage::Format_RGB32).save(imagePath);
    const QUrl cssUrl = QUrl::fromLocalFile(css.fileName());
    const QUrl imageUrl = QUrl::fromLocalFile(imagePath);
    const QString html
        = QStringLiteral(
              "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"></head>"
              "<body><p>text<img src=\"%2\"></p></body></html>")
              .arg(cssUrl.toString(), imageUrl.toString());

    // A plain QTextDocument does follow the link; the test would prove nothing otherwise.
    QTextDocument unsealed;
    unsealed.setHtml(html);
    QTextCursor unsealedCursor(&unsealed);
    unsealedCursor.setPosition(1);
    ASSERT_EQ(unsealedCursor.charFormat().foreground().color(), QColor(Qt::red));

    const auto document = RichText::documentFromHtml(html.toUtf8());
    QTextCursor cursor(document.get());
    cursor.setPosition(1);
    EXPECT_NE(cursor.charFormat().foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, imageUrl).isValid());
    EXPECT_FALSE(document->resource(QTextDocument::StyleSheetResource, cssUrl).isValid());
}

} // namespace
} // namespace mopsel
