// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QMenu>
#include <QScrollBar>

#include "CardGridFixture.h"
#include "Core/Panel/PanelUIState.h"
#include "UI/Panel/Lists/LightPreviewWindow.h"
#include "UI/Panel/Session/CardListModel.h"

namespace mopsel::test {
namespace {

using Placement = LightPreviewWindow::Placement;

// Placement is checked as pure geometry here, with no window or grid. The work area is the screen
// less 8 pixels on each side, so on this screen x and y run from 8 up to 1912 and 1072.
TEST(LightPreviewPlacement, BesideTheCardInsideTheWorkAreaLessItsMargin)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize surface(300, 210); // 200 of content and the arrow
    struct Row
    {
        const char *name;
        QRect card;
        // Holds the surface rectangle, whether it sits below the card, and the arrow's x counted
        // from the surface's left edge rather than the screen's.
        Placement expected;
    };
    // Above means top = card top - 210, taken while that is at least 8: 218 gives 8 and stays
    // above, 214 gives 4 and goes below at 214 + 250 = 464. Left is the card's centre less 150,
    // clamped to 8..1612. The arrow then makes up the shift: the card at x 0 has its centre at 50,
    // so it lands at 50 - 8 = 42. In the corner row 1917 - 1612 = 305 is held to 280, 20 short of
    // the surface's right edge.
    const Row rows[] = {
        { "a card in the middle: above, centred",
          QRect(800, 500, 250, 250),
          { QRect(775, 290, 300, 210), false, 150 } },
        { "a card at the top edge: below",
          QRect(800, 100, 250, 250),
          { QRect(775, 350, 300, 210), true, 150 } },
        { "exactly room above, beside the margin: above",
          QRect(800, 218, 250, 250),
          { QRect(775, 8, 300, 210), false, 150 } },
        { "room above only without the margin: below",
          QRect(800, 214, 250, 250),
          { QRect(775, 464, 300, 210), true, 150 } },
        { "a card at the left edge: 8 pixels in, the arrow at the card",
          QRect(0, 500, 100, 100),
          { QRect(8, 290, 300, 210), false, 42 } },
        { "a card at the right edge: 8 pixels in, the arrow at the card",
          QRect(1860, 500, 60, 100),
          { QRect(1612, 290, 300, 210), false, 278 } },
        { "a card in the corner: the arrow stays clear of the rounded corner",
          QRect(1915, 500, 5, 100),
          { QRect(1612, 290, 300, 210), false, 280 } },
    };
    for (const Row &row : rows) {
        // Names the row in a failure message, since the expectation below is the same line for
        // each of them.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(LightPreviewWindow::place(row.card, surface, screen), row.expected);
    }
    // Too tall for either side: the side with more room, kept inside the margin over the card.
    EXPECT_EQ(LightPreviewWindow::place(QRect(800, 540, 250, 250), QSize(620, 570), screen),
              (Placement { QRect(615, 8, 620, 570), false, 310 }));
    // The card ends at y 450, and 450 + 570 = 1020 still ends above 1072, so the surface touches
    // the card without being shifted.
    EXPECT_EQ(LightPreviewWindow::place(QRect(800, 200, 250, 250), QSize(620, 570), screen),
              (Placement { QRect(615, 450, 620, 570), true, 310 }));
    // Below has 1072 - 350 = 722 pixels against 92 above, yet 990 are needed, so the top is pulled
    // up to 1072 - 990 = 82 and the surface covers the card.
    EXPECT_EQ(LightPreviewWindow::place(QRect(800, 100, 250, 250), QSize(620, 990), screen),
              (Placement { QRect(615, 82, 620, 990), true, 310 }));
    // Another screen's geometry is kept too.
    const QRect right(1920, 0, 1280, 1024);
    // The card straddles the screen's left edge at 1920. Centring would give 1950 - 150 = 1800, so
    // the clamp has to start from the screen's own origin: 1920 + 8 = 1928.
    EXPECT_EQ(LightPreviewWindow::place(QRect(1900, 600, 100, 100), surface, right).surface,
              QRect(1928, 390, 300, 210));
}

class LightPreviewListTest : public CardGridFixture
{
protected:
    static constexpr QSize contentSize { 200, 100 };

    // Builds the grid with a preview allowed for each item. The callbacks capture the fixture, so
    // it must outlive their use by the grid.
    CardGrid &gridWithPreview()
    {
        // With three cards in a row, seven items make three rows, which gives the scroll tests a
        // range to move through.
        addTexts(7);
        CardGrid &grid = makeGrid();
        grid.setLightPreviewTest([](const ClipboardItem &) { return true; });
        grid.setLightPreviewContent([this](const ClipboardItem &item, QWidget *parent) {
            auto *content = new QWidget(parent);
            content->setFixedSize(contentSize);
            // The item's id travels in the object name, so a test can tell which item the content
            // was built for.
            content->setObjectName(QString::number(item.id.value));
            ++m_made;
            return content;
        });
        grid.setMenuHooks({ .paste = {}, .closed = [this] { ++m_menusClosed; }, .sharing = {} });
        return grid;
    }

    // Marks an item by its position in the filtered list, which must exist, then runs the event
    // loop so that pending work is done before the caller looks at the window.
    void preview(int position)
    {
        store().ui().setPreviewItem(store().search().filtered().at(position));
        QCoreApplication::processEvents();
    }

    // The frame is dereferenced unchecked, so the id must belong to a card the grid has a frame
    // for. Its corner is mapped to global coordinates to be comparable with the window's surface.
    static QRect globalCard(CardGrid &grid, ItemId id)
    {
        const QRect frame = *grid.cardFrame(id);
        return { grid.mapToGlobal(frame.topLeft()), frame.size() };
    }

    int m_made = 0;
    int m_menusClosed = 0;
};

TEST_F(LightPreviewListTest, OpensBesideTheMarkedCardFollowsTheScrollAndClosesWhenItLeaves)
{
    CardGrid &grid = gridWithPreview();
    EXPECT_EQ(grid.lightPreviewWindow(), nullptr);
    // The first card of the second row.
    preview(3);
    const ItemId id = idAt(3);
    LightPreviewWindow *window = grid.lightPreviewWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(m_made, 1);
    ASSERT_NE(window->content(), nullptr);
    EXPECT_EQ(window->content()->objectName(), QString::number(id.value));
    // The arrow adds to the height only; the width is the content's own.
    EXPECT_EQ(window->surfaceGeometry().size(),
              contentSize + QSize(0, LightPreviewWindow::kArrowLength));
    const QRect card = globalCard(grid, id);
    // The arrow's offset is relative to the surface, so adding the surface's left must give the
    // card's centre on the screen.
    EXPECT_EQ(window->surfaceGeometry().left() + window->placement().arrowX,
              card.x() + card.width() / 2);
    // QRect's bottom() is top + height - 1, the last row inside it, hence the extra 1: a card
    // ending in row 349 and a surface starting at 350 have a gap of 0.
    const int gap = window->placement().below ? window->surfaceGeometry().top() - card.bottom() - 1
                                              : card.top() - window->surfaceGeometry().bottom() - 1;
    EXPECT_EQ(gap, 0);

    // A scroll moves the card: the popover follows, made once.
    const QRect before = window->surfaceGeometry();
    // Scrolling down by 100 moves the cards up by 100, so the surface is expected at the same x
    // and 100 pixels higher.
    grid.verticalScrollBar()->setValue(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(window->surfaceGeometry(), before.translated(0, -100));
    EXPECT_EQ(m_made, 1);
    EXPECT_EQ(store().ui().previewItem()->id, id);

    // The marked card of the first row scrolls out of view: the popover closes through the
    // card's binding, which clears the panel's preview.
    preview(0);
    ASSERT_NE(grid.lightPreviewWindow(), nullptr);
    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.lightPreviewWindow(), nullptr);
    // Still the pointer taken for the first marked card, so the window object has to outlive its
    // closing for this read.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(store().ui().previewItem().has_value());
}

TEST_F(LightPreviewListTest, APressBesideItClosesItAndAPressInsideKeepsIt)
{
    CardGrid &grid = gridWithPreview();
    preview(3);
    LightPreviewWindow *window = grid.lightPreviewWindow();
    ASSERT_NE(window, nullptr);
    // The press is given in global coordinates, which is what geometry() returns for a top-level
    // window.
    LightPreviewWindow::notifyPress(window->geometry().center());
    EXPECT_NE(grid.lightPreviewWindow(), nullptr);
    EXPECT_TRUE(store().ui().previewItem().has_value());

    // A menu of the content hands the keyboard back when it closes.
    auto *menu = new QMenu(window->content());
    menu->addAction(QStringLiteral("Copy"));
    menu->popup(window->geometry().center());
    QCoreApplication::processEvents();
    // The event loop runs once after opening and once after closing, so the hook's count is read
    // only when both have been handled; it must be exactly one.
    menu->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_menusClosed, 1);

    // Forty pixels past the bottom right corner is outside the window, and the press clears the
    // mark as well as closing the popover.
    LightPreviewWindow::notifyPress(window->geometry().bottomRight() + QPoint(40, 40));
    EXPECT_EQ(grid.lightPreviewWindow(), nullptr);
    EXPECT_FALSE(store().ui().previewItem().has_value());

    // A preview moved on to another item is not cleared by the old card's popover.
    preview(3);
    window = grid.lightPreviewWindow();
    ASSERT_NE(window, nullptr);
    // Refusing previews from here on lets item 4 be marked without a popover of its own, so the
    // mark can be seen to survive both the old popover's closing and a later press elsewhere.
    grid.setLightPreviewTest([](const ClipboardItem &) { return false; });
    preview(4);
    EXPECT_EQ(grid.lightPreviewWindow(), nullptr);
    LightPreviewWindow::notifyPress(QPoint(-500, -500));
    EXPECT_EQ(store().ui().previewItem()->id, idAt(4));
}

TEST_F(LightPreviewListTest, TheListHiddenTakesThePopoverWith)
{
    CardGrid &grid = gridWithPreview();
    preview(3);
    LightPreviewWindow *window = grid.lightPreviewWindow();
    ASSERT_NE(window, nullptr);
    grid.hide();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(grid.lightPreviewWindow(), nullptr);
    // Nothing is marked again before the grid is shown, so the popover can return only if the mark
    // outlived the hiding.
    grid.show();
    QCoreApplication::processEvents();
    // The window is asked for anew, as the one that comes back need not be the object held before.
    ASSERT_NE(grid.lightPreviewWindow(), nullptr);
    EXPECT_TRUE(grid.lightPreviewWindow()->isVisible());
}

} // namespace
} // namespace mopsel::test
