// SPDX-License-Identifier: GPL-3.0-or-later
// The stack window's content, driven through its buttons, on a real store.
#include "PasteStackFixture.h"

#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

#include "Core/Localization/L10n.h"
#include "Core/Model/ItemPreview.h"
#include "UI/PasteStack/PasteStackWindow.h"
#include "UI/PasteStack/StackView.h"

namespace mopsel::test {
namespace {

using namespace Qt::StringLiterals;

// Drives the paste stack's window through its buttons and reads back what its labels and rows
// show. A copy made through the fixture enters the stack, the view makes its rows, and rowTexts()
// turns them into "number:preview" strings to compare, with the controller and the clipboard
// checked beside them. The fixture tests get a new window each, built in English on the fixture's
// stack. The two plain tests at the end need no window, since they call static functions.
class StackViewTest : public PasteStackFixture
{
protected:
    void SetUp() override
    {
        PasteStackFixture::SetUp();
        L10n::setLanguage(L10n::Language::en);
        m_window = std::make_unique<PasteStackWindow>(*m_stack);
    }
    void TearDown() override
    {
        // The window was built on the fixture's stack, so it is destroyed while that stack still
        // stands.
        m_window.reset();
        PasteStackFixture::TearDown();
    }

    StackView &view() const { return m_window->view(); }
    // Searches at any depth below the view by object name. It gives null when no widget has both
    // the name and the type, so a renamed widget shows up as a null pointer in the callers.
    template<typename T> T *child(const QString &name) const { return view().findChild<T *>(name); }
    // Rows come in the order in which they are children of the list's content widget, which the
    // tests take as the order on screen. Without a list or a content widget the result is empty.
    QList<QWidget *> rows() const
    {
        QList<QWidget *> result;
        if (auto *list = child<QScrollArea>(u"list"_s); list && list->widget()) {
            for (QWidget *row :
                 list->widget()->findChildren<QWidget *>(u"row"_s, Qt::FindDirectChildrenOnly))
                result.append(row);
        }
        return result;
    }
    // Each row as "number:the preview it shows".
    QStringList rowTexts() const
    {
        QStringList texts;
        for (QWidget *row : rows()) {
            const auto *badge = row->findChild<QLabel *>(u"badge"_s);
            const auto *preview = row->findChild<QWidget *>(u"preview"_s);
            // The number is a property of the badge and the text is the preview's accessible name,
            // so neither is read from a label's text. Both children must exist, as neither pointer
            // is checked.
            texts.append(badge->property("number").toString() + u':' + preview->accessibleName());
        }
        return texts;
    }

    std::unique_ptr<PasteStackWindow> m_window;
};

TEST_F(StackViewTest, EmptyStackShowsTheHint)
{
    m_stack->activate();
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_EQ(m_window->size(), QSize(280, 340));
    EXPECT_EQ(child<QLabel>(u"count"_s)->text(), u"0");
    EXPECT_FALSE(child<QWidget>(u"emptyHint"_s)->isHidden());
    EXPECT_TRUE(child<QScrollArea>(u"list"_s)->isHidden());
    EXPECT_EQ(child<QLabel>(u"hintText"_s)->text(),
              u"Copy items into the Stack\nPress Ctrl+V in the target app to paste in order");
    // Without the optional picture, the symbol stands in.
    EXPECT_EQ(child<QLabel>(u"hintPicture"_s)->property("symbol").toString(),
              u"square.stack.3d.up");
    EXPECT_TRUE(child<QLabel>(u"keyWatchNotice"_s)->isHidden());
    EXPECT_EQ(child<QToolButton>(u"closeButton"_s)->toolTip(), u"Close Paste Stack");

    copy(u"A"_s);
    EXPECT_TRUE(child<QWidget>(u"emptyHint"_s)->isHidden());
    EXPECT_FALSE(child<QScrollArea>(u"list"_s)->isHidden());
    EXPECT_EQ(child<QLabel>(u"count"_s)->text(), u"1");
}

// Regression: the surface was 8 % translucent, and under a compositing manager, which blurs
// nothing on X11, the text of the window behind read through it.
TEST_F(StackViewTest, TheSurfaceHidesWhatLiesBehindIt)
{
    view().resize(280, 340);
    QImage image(view().size(), QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency, a pixel the view leaves unpainted or paints translucently
    // ends with an alpha below 255 and is counted.
    image.fill(Qt::transparent);
    // DrawWindowBackground is left out, so render() does not lay a background of its own under
    // what the view paints.
    view().render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Inside the rounded corners.
    const QRect inner = image.rect().adjusted(12, 12, -12, -12);
    int seeThrough = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x)
            seeThrough += qAlpha(image.pixel(x, y)) < 255;
    }
    EXPECT_EQ(seeThrough, 0);
}

TEST_F(StackViewTest, RowsAreNumberedInPasteOrder)
{
    m_stack->activate();
    for (const QString &text : { u"A"_s, u"B"_s, u"C"_s })
        copy(text);
    auto *order = child<QToolButton>(u"orderButton"_s);
    EXPECT_EQ(rowTexts(), (QStringList { u"1:A"_s, u"2:B"_s, u"3:C"_s }));
    EXPECT_EQ(order->property("symbol").toString(), u"arrow.down");
    EXPECT_EQ(order->toolTip(), u"First copied pastes first (click to reverse)");

    order->click();
    EXPECT_FALSE(m_stack->fifo());
    EXPECT_EQ(rowTexts(), (QStringList { u"1:C"_s, u"2:B"_s, u"3:A"_s }));
    EXPECT_EQ(order->property("symbol").toString(), u"arrow.up");
    EXPECT_EQ(order->toolTip(), u"Last copied pastes first (click to reverse)");
    EXPECT_EQ(clipboard(), u"C");
}

TEST_F(StackViewTest, RemoveButtonRemovesThatRowOnly)
{
    m_stack->activate();
    for (const QString &text : { u"A"_s, u"B"_s, u"C"_s })
        copy(text);
    // Index 1 is B, the second row; C then moves up from number 3 to 2.
    rows().at(1)->findChild<QToolButton *>(u"removeButton"_s)->click();
    EXPECT_EQ(rowTexts(), (QStringList { u"1:A"_s, u"2:C"_s }));
    EXPECT_EQ(child<QLabel>(u"count"_s)->text(), u"2");
}

// The list holds none of a plain text's words: a row shows the first line of the preview the
// stack read from the database as the item came in, whatever its length, and keeps it as the
// rows are made again, not reading the database for every row each time.
TEST_F(StackViewTest, RowsShowThePreviewReadAsTheItemCame)
{
    m_stack->activate();
    const QString page = u"a line of notes on the page "_s.repeated(30);
    const ClipboardItem note = copy(u"first line\nsecond line"_s);
    copy(page);
    copy(u"https://example.org/notes"_s);
    ASSERT_TRUE(note.contentIsHead);
    const QStringList shown { u"1:first line second line"_s, u"2:"_s + ItemPreview::text(page),
                              u"3:https://example.org/notes"_s };
    EXPECT_EQ(rowTexts(), shown);

    m_storage->updatePreview(note.id, u"changed behind the stack"_s);
    // Two reversals bring back the first order but make the rows again; a row that read the
    // database then would show the changed preview.
    child<QToolButton>(u"orderButton"_s)->click();
    child<QToolButton>(u"orderButton"_s)->click();
    EXPECT_EQ(rowTexts(), shown);
}

TEST_F(StackViewTest, CloseButtonSwitchesTheStackOff)
{
    m_stack->activate();
    copy(u"A"_s);
    child<QToolButton>(u"closeButton"_s)->click();
    EXPECT_FALSE(m_stack->isActive());
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_TRUE(m_stack->stackItems().isEmpty());
}

TEST_F(StackViewTest, TheWindowSaysWhenCtrlVCannotBeSeen)
{
    // The flag is changed only while the stack is off, so each activation finds the state it has
    // to report.
    m_watcher.available = false;
    m_stack->activate();
    auto *notice = child<QLabel>(u"keyWatchNotice"_s);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->text(), L10n::text(PasteStackController::keyWatchFailedText));
    m_stack->deactivate();
    m_watcher.available = true;
    m_stack->activate();
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(StackViewTest, TextsFollowTheLanguage)
{
    // The window was already built in English by SetUp(), so its texts must be replaced.
    // toggleOrder() then changes the order without the button, whose tooltip has to follow.
    L10n::setLanguage(L10n::Language::hant);
    m_stack->activate();
    m_stack->toggleOrder();
    EXPECT_EQ(child<QLabel>(u"hintText"_s)->text(),
              u"複製東西進 Stack\n到目標 app 按 Ctrl+V 依序貼出");
    EXPECT_EQ(child<QToolButton>(u"orderButton"_s)->toolTip(), u"後複製的先貼（點擊反轉）");
    EXPECT_EQ(child<QToolButton>(u"closeButton"_s)->toolTip(), u"關閉 Paste Stack");
    L10n::setLanguage(L10n::Language::en);
}

TEST(StackViewRows, PreviewTypeSymbolAndBadgeColour)
{
    // Each line break gives one space and they are not merged, so the empty line leaves two.
    EXPECT_EQ(StackView::oneLinePreview(u"one\ntwo\n\nthree"_s), u"one two  three");
    struct Case
    {
        ItemType type;
        QStringView symbol;
        QColor colour;
    };
    const Case cases[] = {
        { ItemType::text, u"doc.text", QColor(0x68, 0xB5, 0xF5) },
        { ItemType::rtf, u"textformat", QColor(0xAD, 0xA0, 0xF5) },
        { ItemType::image, u"photo", QColor(0xDD, 0x90, 0xCC) },
        { ItemType::url, u"link", QColor(0x68, 0xE7, 0xCD) },
        { ItemType::file, u"folder", QColor(0xEF, 0xC9, 0x6C) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toStorageString(c.type).toString().toStdString());
        EXPECT_EQ(StackView::typeSymbol(c.type), c.symbol);
        EXPECT_EQ(StackView::badgeColor(c.type).rgb(), c.colour.rgb());
    }
}

TEST(PasteStackWindowFrame, TopRightOfTheAvailableArea)
{
    // x is the right edge less margin and width, 1920 - 12 - 280 = 1628. On the second area, which
    // does not start at zero, 1920 + 1280 - 12 - 280 = 2908 and y = 30 + 12 = 42.
    EXPECT_EQ(PasteStackWindow::frameOn(QRect(0, 0, 1920, 1050)), QRect(1628, 12, 280, 340));
    EXPECT_EQ(PasteStackWindow::frameOn(QRect(1920, 30, 1280, 994)), QRect(2908, 42, 280, 340));
}

} // namespace
} // namespace mopsel::test
