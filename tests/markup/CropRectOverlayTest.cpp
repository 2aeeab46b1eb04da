// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include "UI/OverlayWindow/CropRectOverlay.h"

namespace mopsel {
namespace {

// The canvas under the overlay: it counts the presses the overlay lets through.
class Canvas final : public QWidget
{
public:
    int presses = 0;

protected:
    // The event stays accepted, so a press that an overlay passes to its parent ends here and is
    // counted once.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// A 600 x 400 canvas showing the image in (50, 50, 500, 300), as the editor's fitted rectangle
// puts a 5:3 image centred in it; the editor's crop rectangle is `rect`.
class CropRectOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        canvas.resize(600, 400);
        // The overlay reads and writes the rectangle through these two callbacks. A test can
        // therefore assign rect directly and the overlay works from the new value. The canvas is
        // the parent and deletes the overlay, so the fixture needs no cleanup.
        overlay = new CropRectOverlay([this] { return rect; },
                                      [this](const QRectF &r) { rect = r; }, &canvas);
        overlay->setGeometry(0, 0, 600, 400);
        // The bounds are in the overlay's own pixels, while rect holds fractions of them: x 0.2 is
        // 50 + 0.2 * 500 = 150, and y 0.2 is 50 + 0.2 * 300 = 110.
        overlay->setBounds(QRectF(50, 50, 500, 300));
    }

    // Showing the canvas shows its child too, and that turns a rect still at zero into the whole
    // image. The drag tests call this first and then set the rectangle they need.
    void show()
    {
        canvas.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas));
    }

    // The shown point of a normalised position.
    static QPoint at(qreal x, qreal y)
    {
        return QPoint(qRound(50 + x * 500), qRound(50 + y * 300));
    }

    // A press, a few moves along the way and the release, as a hand drags.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(overlay, Qt::LeftButton, {}, from);
        // Multiplying before dividing makes the fourth step land exactly on `to`; dividing first
        // would round the offset and multiply the error.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(overlay, from + (to - from) * step / 4);
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, to);
    }

    void expectRect(const QRectF &expected) const
    {
        // Pixel offsets divided by 500 and 300 are seldom exact in binary, hence the small
        // tolerance.
        EXPECT_NEAR(rect.x(), expected.x(), 1e-9);
        EXPECT_NEAR(rect.y(), expected.y(), 1e-9);
        EXPECT_NEAR(rect.width(), expected.width(), 1e-9);
        EXPECT_NEAR(rect.height(), expected.height(), 1e-9);
    }

    Canvas canvas;
    CropRectOverlay *overlay = nullptr;
    QRectF rect;
};

TEST_F(CropRectOverlayTest, AllZeroRectangleBecomesTheWholeImageWhenShown)
{
    rect = QRectF();
    // Before the first show an all-zero rect already gives a box over the whole bounds, in pixels.
    // The show then writes the same choice back as fractions.
    EXPECT_EQ(overlay->cropBox(), QRectF(50, 50, 500, 300));
    show();
    EXPECT_EQ(rect, QRectF(0, 0, 1, 1));

    // A rectangle that isn't zero must survive hiding and showing again, or reopening the crop
    // would lose the user's choice.
    const QRectF chosen(0.1, 0.2, 0.3, 0.4);
    rect = chosen;
    overlay->hide();
    overlay->show();
    EXPECT_EQ(rect, chosen);
}

TEST_F(CropRectOverlayTest, DragsFollowTheRulesOfTheMoveAreaAndTheHandles)
{
    show();
    const struct
    {
        const char *name;
        QRectF start;
        QPoint from;
        QPoint to;
        // A move clamps the position and keeps the size: 250 pixels are 0.5 of the width, so x 0.5
        // would become 1.0 and is held at 1 - 0.4 = 0.6. A handle moves its own two edges and
        // stops 0.05 short of the opposite ones: with the far edge at 0.8 the near one stops at
        // 0.75.
        QRectF expected;
    } rows[] = {
        { "moving the whole image changes nothing", QRectF(0, 0, 1, 1), at(0.5, 0.5),
          at(0.5, 0.5) + QPoint(120, 60), QRectF(0, 0, 1, 1) },
        { "move right by half the width stops at the right edge", QRectF(0.5, 0.5, 0.4, 0.4),
          at(0.7, 0.7), at(0.7, 0.7) + QPoint(250, 0), QRectF(0.6, 0.5, 0.4, 0.4) },
        { "move inside the image keeps the size", QRectF(0.2, 0.2, 0.4, 0.4), at(0.4, 0.4),
          at(0.4, 0.4) + QPoint(-50, 30), QRectF(0.1, 0.3, 0.4, 0.4) },
        { "top-left past the opposite corner leaves the minimum", QRectF(0.2, 0.2, 0.6, 0.6),
          at(0.2, 0.2), QPoint(590, 390), QRectF(0.75, 0.75, 0.05, 0.05) },
        { "top-left far up and left stops at the image's corner", QRectF(0.2, 0.2, 0.6, 0.6),
          at(0.2, 0.2), QPoint(-300, -300), QRectF(0, 0, 0.8, 0.8) },
        { "bottom-right out of the image stops at 1", QRectF(0.2, 0.2, 0.6, 0.6), at(0.8, 0.8),
          QPoint(900, 700), QRectF(0.2, 0.2, 0.8, 0.8) },
        { "top-right moves only the top and right edges", QRectF(0.2, 0.2, 0.6, 0.6), at(0.8, 0.2),
          at(0.8, 0.2) + QPoint(-100, 30), QRectF(0.2, 0.3, 0.4, 0.5) },
        { "bottom-left moves only the bottom and left edges", QRectF(0.2, 0.2, 0.6, 0.6),
          at(0.2, 0.8), at(0.2, 0.8) + QPoint(50, -60), QRectF(0.3, 0.2, 0.5, 0.4) },
        // 0.001 of 500 pixels is half a pixel wide; its move area is still one pixel.
        { "a box under one pixel wide moves through its move area", QRectF(0.5, 0.1, 0.001, 0.8),
          QPoint(300, 200), QPoint(350, 200), QRectF(0.6, 0.1, 0.001, 0.8) },
        { "a press on the dimming does nothing", QRectF(0.2, 0.2, 0.6, 0.6), at(0.1, 0.5),
          at(0.1, 0.5) + QPoint(100, 0), QRectF(0.2, 0.2, 0.6, 0.6) },
        { "a press and release on the spot changes nothing", QRectF(0.2, 0.2, 0.6, 0.6),
          at(0.5, 0.5), at(0.5, 0.5), QRectF(0.2, 0.2, 0.6, 0.6) },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        rect = row.start;
        drag(row.from, row.to);
        // Rows where nothing should happen pass because rect still holds the start assigned above.
        expectRect(row.expected);
    }
}

TEST_F(CropRectOverlayTest, EveryStepStartsFromThePressSoADragBackRestoresTheStart)
{
    show();
    const QRectF start(0.3, 0.3, 0.4, 0.4);
    // The three grips are the middle of the box, which moves it, and the top-left and bottom-right
    // handles, which resize it.
    for (const QPoint grip : { at(0.5, 0.5), at(0.3, 0.3), at(0.7, 0.7) }) {
        // If steps were added up from the clamped rectangle, the move would end at x 0.594: the
        // clamps at 0.6 and 0 swallow part of the way. Measured from the press, the last offset of
        // zero gives 0.3 again.
        rect = start;
        QTest::mousePress(overlay, Qt::LeftButton, {}, grip);
        // Out against the edges, where the clamps hold the rectangle, and back.
        for (const QPoint step :
             { QPoint(37, -11), QPoint(400, 300), QPoint(-500, -260), QPoint(3, 2), QPoint(0, 0) })
            QTest::mouseMove(overlay, grip + step);
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, grip);
        EXPECT_EQ(rect, start);
    }
}

TEST_F(CropRectOverlayTest, PressesOutsideTheBoxAndHandlesReachTheCanvas)
{
    show();
    rect = QRectF(0.2, 0.2, 0.6, 0.6);
    // The first click is beside the image, the second inside it but left of the box, which starts
    // at x 150.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseClick(overlay, Qt::LeftButton, {}, at(0.1, 0.5));
    EXPECT_EQ(canvas.presses, 2);
    // From here the count must stand still, since the overlay keeps presses on the box and on its
    // handles.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, at(0.5, 0.5));
    // On a handle, a little outside the box: the handle takes it.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, at(0.2, 0.2) - QPoint(5, 4));
    EXPECT_EQ(canvas.presses, 2);
}

TEST_F(CropRectOverlayTest, DimsAroundTheBoxAndDrawsThirdsAndHandles)
{
    rect = QRectF(0.2, 0.2, 0.6, 0.6); // (150, 110) to (450, 290)
    QImage image(600, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    overlay->render(&image);
    const struct
    {
        const char *name;
        QPoint at;
        // Compared within 40 levels, which leaves room for antialiasing and still keeps a dimmed
        // 115 well apart from a clear 255.
        int grey;
    } pixels[] = {
        { "dimmed beside the image", QPoint(10, 10), 115 },
        { "dimmed inside the image", QPoint(100, 200), 115 },
        { "clear inside the box", QPoint(200, 150), 255 },
        { "first vertical third", QPoint(250, 150), 255 },
        { "handle", QPoint(152, 112), 255 },
        { "handle's shadow", QPoint(141, 110), 80 },
    };
    for (const auto &pixel : pixels) {
        SCOPED_TRACE(pixel.name);
        EXPECT_NEAR(qGray(image.pixel(pixel.at)), pixel.grey, 40);
    }
    // Over black, the frame and the thirds show: lines at x 250 and 350, y 170 and 230.
    image.fill(Qt::black);
    overlay->render(&image);
    for (const QPoint line : { QPoint(250, 150), QPoint(350, 150), QPoint(200, 170),
                               QPoint(200, 230), QPoint(150, 200), QPoint(300, 290) }) {
        // Packs the point into one number for the failure message: (250, 150) reads 250150.
        SCOPED_TRACE(line.x() * 1000 + line.y());
        // A thin line centred on a whole coordinate can fall in the pixel on either side of it, so
        // the brighter of the two diagonal neighbours counts.
        EXPECT_GT(std::max(qGray(image.pixel(line)), qGray(image.pixel(line - QPoint(1, 1)))), 90);
    }
    // The middle of the centre cell has no line over it and must stay black.
    EXPECT_LT(qGray(image.pixel(300, 200)), 10);
}

TEST_F(CropRectOverlayTest, ATinyBoxIsResizedByTheTopmostHandle)
{
    show();
    // All four handles overlap; the bottom-right one is painted last and takes the press.
    rect = QRectF(0.5, 0.5, 0.01, 0.01);
    // The press is in the middle of a box of 5 x 3 pixels. The bottom-right corner moves from 0.51
    // by 100 / 500 and 60 / 300, so to 0.71, which leaves a size of 0.21. A move would have kept
    // 0.01.
    drag(at(0.505, 0.505), at(0.505, 0.505) + QPoint(100, 60));
    expectRect(QRectF(0.5, 0.5, 0.21, 0.21));
}

} // namespace
} // namespace mopsel
