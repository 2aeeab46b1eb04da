// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QGridLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include "PreviewFixture.h"
#include "UI/Overlays/FilePreviews/MDBlocksView.h"
#include "UI/Overlays/FilePreviews/MarkdownRenderer.h"
#include "UI/Overlays/FilePreviews/ReadOnlyTextView.h"
#include "UI/Shared/Fonts.h"
#include "support/LoopbackHttpServer.h"

namespace mopsel {
namespace {

using namespace Qt::StringLiterals;
using MDBlocksViewLinks = test::PreviewFixture;

// Clicks the middle of the first occurrence of `text` in the view, as a user would.
void clickText(ReadOnlyTextView &view, const QString &text)
{
    const int at = int(view.document()->toPlainText().indexOf(text));
    ASSERT_GE(at, 0) << text.toStdString();
    QTextCursor cursor(view.document());
    cursor.setPosition(at + 1);
    const QRect caret = view.cursorRect(cursor);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, caret.center());
}

TEST_F(MDBlocksViewLinks, OnlyWebAndMailLinksReachTheWorkspace)
{
    const QString markdown = QStringLiteral(
        "[web](https://example.com/a) and [plain](http://example.com/b)\n"
        "[mail](mailto:someone@example.com)\n"
        "[local](file:///etc/passwd) [script](javascript:alert(1)) [custom](mopsel-x:open)\n"
        "[relative](notes/readme.md)");
    MDBlocksView view(MarkdownRenderer::renderBlocks(markdown), m_workspace);
    view.resize(700, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *text = view.findChild<ReadOnlyTextView *>();
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->openLinks());
    EXPECT_FALSE(text->openExternalLinks());

    for (const char *label : { "local", "script", "custom", "relative", "web", "plain", "mail" })
        clickText(*text, QLatin1String(label));
    EXPECT_EQ(m_workspace.opened,
              (QList<QUrl> { QUrl(QStringLiteral("https://example.com/a")),
                             QUrl(QStringLiteral("http://example.com/b")),
                             QUrl(QStringLiteral("mailto:someone@example.com")) }));
}

TEST_F(MDBlocksViewLinks, AnImageIsItsDescriptionAndNothingIsFetched)
{
    test::LoopbackHttpServer server;
    server.serve(QStringLiteral("/y.png"), { 200, QByteArray("x"), "image/png" });
    const QString markdown = QStringLiteral("![alt](%1) <img src=\"%1\">")
                                 .arg(server.url(QStringLiteral("/y.png")).toString());
    MDBlocksView view(MarkdownRenderer::renderBlocks(markdown), m_workspace);
    view.resize(500, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *text = view.findChild<ReadOnlyTextView *>();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->document()->toPlainText().startsWith(u"alt <img src="));
    QTest::qWait(200);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(MDBlocksViewText, InlineStylesBecomeFontsAndLinks)
{
    test::FakeWorkspace workspace;
    MDBlocksView view(MarkdownRenderer::renderBlocks(u"# Head `hc`\nplain **b** *i* `code` ~~s~~ [l](https://x.org)"),
                      workspace);
    auto *text = view.findChild<ReadOnlyTextView *>();
    ASSERT_NE(text, nullptr);
    const QString plain = text->document()->toPlainText();
    const auto formatAt = [&](const QString &word) {
        QTextCursor cursor(text->document());
        cursor.setPosition(int(plain.lastIndexOf(word)) + 1);
        return cursor.charFormat();
    };
    const QString mono = Fonts::monospaced(12).families().first();
    EXPECT_EQ(formatAt(u"Head"_s).font().pixelSize(), 22);
    EXPECT_EQ(formatAt(u"Head"_s).font().weight(), QFont::Bold);
    EXPECT_EQ(formatAt(u"hc"_s).font().families().first(), mono);
    EXPECT_EQ(formatAt(u"hc"_s).font().pixelSize(), 22);
    EXPECT_EQ(formatAt(u"code"_s).font().families().first(), mono);
    EXPECT_EQ(formatAt(u"b"_s).font().weight(), QFont::Bold);
    EXPECT_TRUE(formatAt(u"i"_s).font().italic());
    EXPECT_TRUE(formatAt(u"s"_s).font().strikeOut());
    EXPECT_EQ(formatAt(u"l"_s).anchorHref(), u"https://x.org");
    EXPECT_FALSE(formatAt(u"plain"_s).font().bold());
}

TEST(MDBlocksViewTable, HasAsManyColumnsAsItsLongestRow)
{
    test::FakeWorkspace workspace;
    MDBlocksView view(MarkdownRenderer::renderBlocks(u"intro\n| a | b |\n| 1 | 2 | 3 |\n| x |"),
                      workspace);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QList<QGridLayout *> grids = view.findChildren<QGridLayout *>();
    ASSERT_EQ(grids.size(), 1);
    QGridLayout &grid = *grids.first();
    EXPECT_EQ(grid.columnCount(), 3);
    EXPECT_EQ(grid.rowCount(), 3);
    // The header's third cell and the short row's last two stay empty.
    EXPECT_EQ(grid.itemAtPosition(0, 2), nullptr);
    EXPECT_EQ(grid.itemAtPosition(2, 1), nullptr);
    ASSERT_NE(grid.itemAtPosition(1, 2), nullptr);
    // Cells stretch evenly across the full width.
    const int first = grid.cellRect(1, 0).width();
    EXPECT_NEAR(grid.cellRect(1, 2).width(), first, 2);
    EXPECT_GE(grid.cellRect(1, 0).width() * 3, view.width() - 6);
    // Header text cannot be selected; body text can.
    auto *header = qobject_cast<ReadOnlyTextView *>(grid.itemAtPosition(0, 0)->widget());
    auto *body = qobject_cast<ReadOnlyTextView *>(grid.itemAtPosition(1, 0)->widget());
    ASSERT_TRUE(header && body);
    EXPECT_FALSE(header->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(body->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(header->document()->defaultFont().weight(), QFont::DemiBold);
}

} // namespace
} // namespace mopsel
