// SPDX-License-Identifier: GPL-3.0-or-later
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include "Core/RichText/RichText.h"
#include "Core/RichText/RtfReader.h"
#include "Core/RichText/RtfWriter.h"
#include "richtext/DocumentDescription.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

// Checks the RTF reader and writer against LibreOffice. One test reads a stored file that
// LibreOffice wrote; the other builds a document, writes it as RTF, has a local soffice convert it
// and reads the result back. Both compare lines from describeDocument and the plain text. File
// reading yields an empty array on failure, which the first test checks before parsing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// tests/data/richtext/libreoffice.rtf is libreoffice-source.html converted by LibreOffice 7.4:
//   soffice --headless --infilter="HTML (StarWriter)" --convert-to rtf libreoffice-source.html
TEST(RtfLibreOffice, ReadsTheFormattingOfADocumentLibreOfficeWrote)
{
    const QByteArray rtf = readFile(test::testDataPath(QStringLiteral("richtext/libreoffice.rtf")));
    ASSERT_FALSE(rtf.isEmpty());
    auto document = RtfReader::read(rtf);
    // The result is an optional around a pointer, hence the double dereference below, which needs
    // a value to be present.
    ASSERT_TRUE(document.has_value());
    const QStringList lines = test::describeDocument(**document);
    // Looks for a whole line anywhere in the description and prints the full description if it is
    // absent. Order is not checked here; the paragraph list below does that.
    const auto expectLine = [&lines](const QString &line) {
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\nnot in\n"
                                          << lines.join(u'\n').toStdString();
    };
    const QString serif14 = QStringLiteral("font=DejaVu Serif/14");
    expectLine(QStringLiteral("  \"bold\" %1 bold").arg(serif14));
    expectLine(QStringLiteral("  \"italic\" %1 italic").arg(serif14));
    expectLine(QStringLiteral("  \"underline\" %1 underline=1").arg(serif14));
    expectLine(QStringLiteral("  \"struck\" %1 strike").arg(serif14));
    expectLine(QStringLiteral("  \"red\" %1 fg=#c00000").arg(serif14));
    expectLine(QStringLiteral("  \"marked\" %1 bg=#ffff00").arg(serif14));
    expectLine(QStringLiteral("  \"link to example\" font=DejaVu Serif/12 underline=1 fg=#000080 "
                              "href=https://example.org/path?q=1"));
    expectLine(QStringLiteral("  \"中文字 繁體 and emoji 😀 and café\" font=DejaVu Serif/12"));

    QStringList paragraphs;
    for (const QString &line : lines) {
        // Run lines start with two spaces, so the letter p picks out the paragraph lines. Keeping
        // three fields turns "paragraph align=1 list=-1/1 item=0 ..." into "paragraph align=1
        // list=-1/1".
        if (line.startsWith(u'p'))
            paragraphs << line.section(u' ', 0, 2);
    }
    // List style -1 is a disc and -4 is decimal. "Line one" and "Line two" share the fifth entry,
    // since a line break does not start a paragraph, and the last entry is the empty paragraph
    // behind the text's final line feed.
    const QStringList expectedParagraphs = {
        QStringLiteral("paragraph align=1 left=0"),
        QStringLiteral("paragraph align=4 left=0"),
        QStringLiteral("paragraph align=2 left=0"),
        QStringLiteral("paragraph align=1 left=72"),
        QStringLiteral("paragraph align=1 left=0"),
        QStringLiteral("paragraph align=1 list=-1/1"),
        QStringLiteral("paragraph align=1 list=-1/1"),
        QStringLiteral("paragraph align=1 list=-4/1"),
        QStringLiteral("paragraph align=1 list=-4/1"),
        QStringLiteral("paragraph align=1 left=0"),
        QStringLiteral("paragraph align=1 left=0"),
        QStringLiteral("paragraph align=1 left=0"),
        QStringLiteral("paragraph align=1 left=0"),
    };
    EXPECT_EQ(paragraphs, expectedParagraphs);
    // The picture is skipped without a trace; the line break and the list markers are text.
    EXPECT_EQ(
        RichText::plainText(**document),
        QStringLiteral("Plain bold italic underline struck red marked.\nCentred paragraph\n"
                       "Right paragraph\nIndented paragraph\nLine one\nLine two after a tab\n"
                       "•\tFirst bullet\n•\tSecond bullet\n1.\tFirst number\n2.\tSecond number\n"
                       "A link to example here.\n中文字 繁體 and emoji 😀 and café\n"
                       "Picture:  after picture\n"));
}

// Converts an RTF file to RTF through LibreOffice Writer, with a profile of its own so that it
// neither meets a running LibreOffice nor leaves settings behind.
std::optional<QByteArray> throughLibreOffice(const QString &soffice, const QByteArray &rtf)
{
    // The folder is deleted when this function returns, so the converted file is read into memory
    // before that.
    QTemporaryDir dir;
    if (!dir.isValid())
        return std::nullopt;
    // LibreOffice names its output after the input, so both files are called document.rtf and need
    // separate folders.
    const QString input = dir.filePath(QStringLiteral("in/document.rtf"));
    const QString output = dir.filePath(QStringLiteral("out"));
    // QFile does not create missing folders, so the input's folder has to exist before the file is
    // opened.
    QDir().mkpath(dir.filePath(QStringLiteral("in")));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(rtf) != rtf.size())
        return std::nullopt;
    // Closing flushes the buffered bytes, so that the other process finds the complete file.
    file.close();

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The profile setting takes a file URL rather than a plain path.
    process.start(soffice,
                  { QStringLiteral("-env:UserInstallation=")
                        + QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                    QStringLiteral("--headless"), QStringLiteral("--convert-to"),
                    QStringLiteral("rtf"), QStringLiteral("--outdir"), output, input });
    // Covers a program that did not start, one that ran past three minutes and one that reported
    // an error. The kill and the second wait make sure no process still uses the temporary folder
    // when it is removed.
    if (!process.waitForFinished(180000) || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    // If soffice exits with 0 but leaves no file, the caller gets an empty array rather than
    // nullopt.
    return readFile(output + QStringLiteral("/document.rtf"));
}

TEST(RtfLibreOffice, KeepsTheFormattingOfOurRtf)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP()
            << "LibreOffice (soffice) is not installed; our RTF was not checked against it";

    QTextDocument original;
    // The runs that set no family or size are expected back as "DejaVu Sans/11", so this default
    // has to survive the trip through RTF.
    original.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    QTextCursor cursor(&original);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat italicSerif;
    italicSerif.setFontItalic(true);
    italicSerif.setFontFamilies({ QStringLiteral("DejaVu Serif") });
    italicSerif.setFontPointSize(18);
    QTextCharFormat underlinedRed;
    underlinedRed.setFontUnderline(true);
    underlinedRed.setForeground(QColor(0xC0, 0x00, 0x00));
    QTextCharFormat struckMarked;
    struckMarked.setFontStrikeOut(true);
    struckMarked.setBackground(QColor(0xFF, 0xFF, 0x00));
    // Plain pieces pass an empty format explicitly; without it, insertText would continue with the
    // format of the text before the cursor.
    cursor.insertText(QStringLiteral("plain "), QTextCharFormat());
    cursor.insertText(QStringLiteral("bold"), bold);
    cursor.insertText(QStringLiteral(" "), QTextCharFormat());
    cursor.insertText(QStringLiteral("italic serif"), italicSerif);
    cursor.insertText(QStringLiteral(" "), QTextCharFormat());
    cursor.insertText(QStringLiteral("underlined red"), underlinedRed);
    cursor.insertText(QStringLiteral(" "), QTextCharFormat());
    cursor.insertText(QStringLiteral("struck marked"), struckMarked);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.insertBlock(centred);
    // U+2028 breaks the line inside the paragraph. It appears as a line feed in the plain text but
    // adds no block, which matters for the block numbers used below.
    cursor.insertText(QStringLiteral("centred 中文 😀 café\u2028second line\tafter tab"),
                      QTextCharFormat());
    // A fresh block format keeps the centring from carrying over to the list.
    cursor.insertBlock(QTextBlockFormat());
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    // The current block becomes the first item. The insertBlock call without a format then
    // continues the list, and the one with an empty format leaves it.
    cursor.createList(bullets);
    cursor.insertText(QStringLiteral("first item"));
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("second item"));
    cursor.insertBlock(QTextBlockFormat());
    QTextCharFormat link;
    // Both properties are needed: describeRun, for one, prints the address of a run only if it is
    // marked as an anchor.
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("https://example.org/page?x=1"));
    cursor.insertText(QStringLiteral("a "), QTextCharFormat());
    cursor.insertText(QStringLiteral("link"), link);

    const auto converted = throughLibreOffice(soffice, RtfWriter::write(original));
    ASSERT_TRUE(converted.has_value()) << "LibreOffice did not convert our RTF";
    auto read = RtfReader::read(*converted);
    ASSERT_TRUE(read.has_value());

    const QStringList lines = test::describeDocument(**read);
    const auto expectLine = [&lines](const QString &line) {
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\nnot in\n"
                                          << lines.join(u'\n').toStdString();
    };
    expectLine(QStringLiteral("  \"bold\" font=DejaVu Sans/11 bold"));
    expectLine(QStringLiteral("  \"italic serif\" font=DejaVu Serif/18 italic"));
    expectLine(QStringLiteral("  \"underlined red\" font=DejaVu Sans/11 underline=1 fg=#c00000"));
    expectLine(QStringLiteral("  \"struck marked\" font=DejaVu Sans/11 strike bg=#ffff00"));
    const QString text = RichText::plainText(**read);
    // Comparing the start alone leaves open what follows the last word, such as a closing line
    // feed.
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("plain bold italic serif underlined red struck marked\n"
                                       "centred 中文 😀 café\nsecond line\tafter tab\n"
                                       "•\tfirst item\n•\tsecond item\na link")))
        << text.toStdString();
    // Blocks count from 0: the styled line, the centred paragraph, two list items and the link
    // paragraph.
    EXPECT_EQ((*read)->findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    // Block 3 is the second item, so this also shows that the list did not end after its first
    // one.
    ASSERT_NE((*read)->findBlockByNumber(3).textList(), nullptr);
    EXPECT_EQ((*read)->findBlockByNumber(3).textList()->format().style(),
              QTextListFormat::ListDisc);
    QTextCursor linkCursor = (*read)->find(QStringLiteral("link"));
    ASSERT_FALSE(linkCursor.isNull());
    // The search leaves the match selected with the cursor at its end, and charFormat describes
    // the character before the cursor, here the last letter of the link.
    EXPECT_EQ(linkCursor.charFormat().anchorHref(), QStringLiteral("https://example.org/page?x=1"));
}

} // namespace
} // namespace mopsel
