// SPDX-License-Identifier: GPL-3.0-or-later
// The previews when their modules cannot be found (a test executable of its own: a module's
// answer holds for the rest of the process). Markdown lines keep their markup as typed and a PDF
// view stays empty, as when the parser or the PDF library gives up; the log says once per module
// which files were tried.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "Core/Support/RuntimeModule.h"
#include "UI/Overlays/FilePreviews/MarkdownRenderer.h"
#include "UI/Overlays/MediaPreviews/PDFPreviewView.h"

using namespace Qt::StringLiterals;

namespace mopsel {
namespace {

QStringList s_messages;

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    s_messages.append(message);
}

qsizetype messagesWith(const QString &text)
{
    return std::count_if(s_messages.cbegin(), s_messages.cend(),
                         [&](const QString &message) { return message.contains(text); });
}

TEST(PreviewsWithoutModules, MarkdownKeepsItsInlineMarkupAndAPdfViewStaysEmpty)
{
    QTemporaryDir emptyProgramFolder;
    ASSERT_TRUE(emptyProgramFolder.isValid());
    RuntimeModule::setProgramFolder(emptyProgramFolder.path());
    s_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(capture);

    // The line rules need no parser: the heading is still a heading, its text as typed.
    const QList<MDBlock> blocks = MarkdownRenderer::renderBlocks(u"# Head\nplain **b** `c`"_s);
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks.first().text.text, u"Head\nplain **b** `c`\n"_s);
    ASSERT_EQ(blocks.first().text.styles.size(), 1);
    EXPECT_EQ(blocks.first().text.styles.first().style, MDStyle::heading1);
    MarkdownRenderer::renderBlocks(u"*again*"_s);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString pdf = dir.filePath(u"doc.pdf"_s);
    {
        QPdfWriter writer(pdf);
        QPainter(&writer).fillRect(QRect(0, 0, 300, 300), Qt::red);
    }
    PDFPreviewView view(pdf);
    EXPECT_EQ(view.view(), nullptr);
    EXPECT_EQ(view.document(), nullptr);
    view.setPath(dir.filePath(u"other.pdf"_s));
    EXPECT_EQ(view.document(), nullptr);

    qInstallMessageHandler(previous);
    EXPECT_EQ(messagesWith(u"the markdown module did not load"_s), 1)
        << s_messages.join(u'\n').toStdString();
    EXPECT_EQ(messagesWith(u"the PDF module did not load"_s), 1)
        << s_messages.join(u'\n').toStdString();
}

} // namespace
} // namespace mopsel
