// SPDX-License-Identifier: GPL-3.0-or-later
// The previews with no module beside the program (a test executable of its own: a module's answer
// holds for the rest of the process). Markdown and PDF files are shown by libraries the program
// links, so their markup is parsed and their pages shown, and nothing is logged as missing.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "Core/Support/RuntimeModule.h"
#include "UI/OverlayWindow/FilePreviews/MarkdownRenderer.h"
#include "UI/OverlayWindow/MediaPreviews/PDFPreviewView.h"
#include "support/LogCapture.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

TEST(PreviewsWithoutModules, MarkdownMarkupIsParsedAndAPdfIsShown)
{
    QTemporaryDir emptyProgramFolder;
    ASSERT_TRUE(emptyProgramFolder.isValid());
    RuntimeModule::setProgramFolder(emptyProgramFolder.path());
    test::LogCapture log;

    const QList<MDBlock> blocks = MarkdownRenderer::renderBlocks(u"# Head\nplain **b** `c`"_s);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks.first().text.text, u"Head\nplain b c\n"_s);
    QList<MDStyle> styles;
    for (const MDStyleRange &range : blocks.first().text.styles)
        styles.append(range.style);
    EXPECT_TRUE(styles.contains(MDStyle::heading1));
    EXPECT_TRUE(styles.contains(MDStyle::bold));
    EXPECT_TRUE(styles.contains(MDStyle::inlineCode));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(u"doc.pdf"_s);
    {
        QPdfWriter writer(pdf);
        QPainter(&writer).fillRect(QRect(0, 0, 300, 300), Qt::red);
    }
    PDFPreviewView view(pdf);
    EXPECT_NE(view.view(), nullptr);
    EXPECT_NE(view.document(), nullptr);
    view.setPath(dir.filePath(u"other.pdf"_s));
    EXPECT_EQ(view.document(), nullptr);

    log.stop();
    for (const QString &message : log.messages())
        EXPECT_FALSE(message.contains(u"did not load"_s)) << message.toStdString();
}

} // namespace
} // namespace mopsel
