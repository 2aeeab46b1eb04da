// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <memory>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QtMath>

#include "PreviewFixture.h"
#include "UI/OverlayWindow/FilePreviews/MDBlocksView.h"
#include "UI/OverlayWindow/FilePreviews/MarkdownRenderer.h"
#include "UI/OverlayWindow/FilePreviews/MarkdownTableView.h"
#include "UI/OverlayWindow/FilePreviews/ReadOnlyTextView.h"
#include "UI/Shared/DynamicColors.h"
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
    // A request of the test's own, sent once the view is shown, goes after any the view would
    // have sent on its layout, and the view paints while it travels: when it is answered, the
    // server has seen only it.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> marker(
        network.get(QNetworkRequest(server.url(QStringLiteral("/marker")))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return marker->isFinished(); }, 10000));
    EXPECT_EQ(server.requests(), QStringList { QStringLiteral("/marker") });
}

TEST(MDBlocksViewText, InlineStylesBecomeFontsAndLinks)
{
    test::FakeWorkspace workspace;
    MDBlocksView view(MarkdownRenderer::renderBlocks(u"# Head `hc`\nplain **b** *i* `code` ~~s~~ [l](https://x.org)"),
                      workspace);
    view.resize(500, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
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

TEST(MDBlocksViewText, FollowsTheAppearanceOfItsPalette)
{
    test::FakeWorkspace workspace;
    MDBlocksView view(MarkdownRenderer::renderBlocks(u"> quoted"), workspace);
    view.resize(500, 200);
    view.show();
    const auto quoteColour = [&view] {
        // A palette change rebuilds the text views; each shows its text once it has a width.
        ReadOnlyTextView *text = nullptr;
        const bool shown = QTest::qWaitFor([&] {
            text = view.findChild<ReadOnlyTextView *>();
            return text && !text->document()->isEmpty();
        });
        if (!shown)
            return QColor();
        QTextCursor cursor(text->document());
        cursor.setPosition(3);
        return cursor.charFormat().foreground().color();
    };
    QPalette palette = view.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    view.setPalette(palette);
    EXPECT_EQ(quoteColour(), DynamicColors::secondaryText().light);
    palette.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2d));
    palette.setColor(QPalette::WindowText, Qt::white);
    view.setPalette(palette);
    EXPECT_EQ(quoteColour(), DynamicColors::secondaryText().dark);
}

TEST(MDBlocksViewTable, HasAsManyColumnsAsItsLongestRow)
{
    test::FakeWorkspace workspace;
    MDBlocksView view(
        MarkdownRenderer::renderBlocks(u"intro\n| a | b |\n| 1 | 2 | 3 |\n| x | [l](https://x.org) |"),
        workspace);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *table = view.findChild<MarkdownTableView *>();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->rowCount(), 3);
    // The header's third cell stays empty.
    EXPECT_EQ(table->cellDocument(0, 2), nullptr);
    ASSERT_NE(table->cellDocument(1, 2), nullptr);
    EXPECT_EQ(table->cellDocument(1, 2)->toPlainText(), u"3");
    // Columns share the full width evenly; the cells keep their insets.
    EXPECT_EQ(table->width(), view.width());
    EXPECT_NEAR(table->cellRect(1, 0).width(), table->cellRect(1, 2).width(), 1);
    EXPECT_EQ(table->cellRect(0, 0).height(),
              qCeil(table->cellDocument(0, 0)->size().height()) + 12);
    EXPECT_EQ(table->cellDocument(0, 0)->defaultFont().weight(), QFont::DemiBold);
    EXPECT_EQ(table->cellDocument(1, 0)->defaultFont().weight(), QFont::Normal);
    // Rows follow one another, and the table is as tall as they are.
    EXPECT_EQ(table->cellRect(1, 0).top(), table->cellRect(0, 0).bottom() + 1);
    EXPECT_EQ(table->height(), table->cellRect(2, 0).bottom() + 1 + 2);

    // A link in a cell is clicked like any other.
    const QRect cell = table->cellRect(2, 1);
    QTest::mouseClick(table, Qt::LeftButton, {}, cell.topLeft() + QPoint(12, 8));
    EXPECT_EQ(workspace.opened, QList<QUrl> { QUrl(QStringLiteral("https://x.org")) });
}

// A body cell's text is selected by dragging across it or double-clicking a word, and the copy
// key puts the selection on the clipboard; the header's text is not selectable.
TEST(MDBlocksViewTable, BodyCellsAreSelectableAndCopiedButTheHeaderIsNot)
{
    test::FakeWorkspace workspace;
    MDBlocksView view(MarkdownRenderer::renderBlocks(
                          u"| Name | Note |\n|---|---|\n| alpha beta | [l](https://x.org) |"),
                      workspace);
    view.resize(600, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *table = view.findChild<MarkdownTableView *>();
    ASSERT_NE(table, nullptr);
    const auto pointAt = [&](int row, int column, int position) {
        const QRect cell = table->cellRect(row, column);
        QTextCursor cursor(const_cast<QTextDocument *>(table->cellDocument(row, column)));
        cursor.setPosition(position);
        const QTextLine line = cursor.block().layout()->lineForTextPosition(position);
        const qreal x = line.cursorToX(position);
        return QPoint(cell.left() + 10 + qRound(x),
                      cell.top() + 5 + qRound(line.y() + line.height() / 2));
    };

    // A drag over the header selects nothing.
    QTest::mousePress(table, Qt::LeftButton, {}, pointAt(0, 0, 0));
    QTest::mouseMove(table, pointAt(0, 0, 4));
    QTest::mouseRelease(table, Qt::LeftButton, {}, pointAt(0, 0, 4));
    EXPECT_TRUE(table->selectedText().isEmpty());

    // A drag over a body cell selects what it covers, and Ctrl+C copies it.
    QTest::mousePress(table, Qt::LeftButton, {}, pointAt(1, 0, 0));
    QMouseEvent move(QEvent::MouseMove, pointAt(1, 0, 5), table->mapToGlobal(pointAt(1, 0, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table, &move);
    QTest::mouseRelease(table, Qt::LeftButton, {}, pointAt(1, 0, 5));
    EXPECT_EQ(table->selectedText(), u"alpha");
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"alpha");

    // A double click selects the word under the pointer.
    QTest::mouseDClick(table, Qt::LeftButton, {}, pointAt(1, 0, 8));
    EXPECT_EQ(table->selectedText(), u"beta");

    // A plain click on a link still opens it and leaves nothing selected.
    QTest::mouseClick(table, Qt::LeftButton, {}, pointAt(1, 1, 0) + QPoint(2, 0));
    EXPECT_TRUE(table->selectedText().isEmpty());
    EXPECT_EQ(workspace.opened, QList<QUrl> { QUrl(QStringLiteral("https://x.org")) });
}

// A long document is built over several turns of the event loop; when the last piece is in, the
// view holds one widget per block, in order, each the same as one built at once, and each text
// view as tall as its laid-out text.
TEST(MDBlocksViewPieces, ALongDocumentEndsAsTheSameBlocksInOrder)
{
    test::FakeWorkspace workspace;
    QString markdown;
    for (int section = 0; section < 150; ++section)
        markdown += QStringLiteral(
                        "## Part %1\nSome **bold** text, `code` and [a link](https://x.org/%1)\n\n"
                        "| key | value |\n|---|---|\n| a | %1 |\n")
                        .arg(section);
    for (int line = 0; line < 1500; ++line)
        markdown
            += QStringLiteral("A long closing paragraph with *emphasis*, line %1.\r\n").arg(line);
    const QList<MDBlock> blocks = MarkdownRenderer::renderBlocks(markdown);
    ASSERT_EQ(blocks.size(), 301);

    MDBlocksView view(blocks, workspace);
    view.resize(700, 500);
    view.show();
    if (!view.isComplete()) {
        // A generous bound: a loaded machine builds three hundred blocks slowly.
        QSignalSpy built(&view, &MDBlocksView::built);
        ASSERT_TRUE(built.wait(180000));
    }
    ASSERT_TRUE(view.isComplete());
    QList<QWidget *> shown;
    for (QWidget *widget : view.findChildren<QWidget *>()) {
        if (qobject_cast<ReadOnlyTextView *>(widget) || qobject_cast<MarkdownTableView *>(widget))
            shown.append(widget);
    }
    ASSERT_EQ(shown.size(), blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        SCOPED_TRACE(i);
        if (blocks[i].kind == MDBlock::Kind::table) {
            const auto *table = qobject_cast<MarkdownTableView *>(shown[i]);
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->rowCount(), 1 + blocks[i].rows.size());
            continue;
        }
        const auto *text = qobject_cast<ReadOnlyTextView *>(shown[i]);
        ASSERT_NE(text, nullptr);
        QTextDocument whole;
        MDBlocksView::fillDocument(whole, blocks[i].text, view.font(), view);
        EXPECT_EQ(text->document()->toHtml(), whole.toHtml());
    }
    // The long paragraph's layout runs in steps; the view ends as tall as its text.
    auto *last = qobject_cast<ReadOnlyTextView *>(shown.last());
    ASSERT_NE(last, nullptr);
    const int textHeight = qCeil(last->document()->size().height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return last->height() == textHeight; }, 10000))
        << last->height() << " against " << textHeight;
    EXPECT_GT(textHeight, 1500 * 10);
}

} // namespace
} // namespace mopsel
