// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QWheelEvent>

#include "UI/Panel/Lists/WheelSmoothScroller.h"

namespace mopsel::test {
namespace {

// A view that only holds numbers: its origin, how far it scrolls, whether it is on screen.
class FakeScrollTarget final : public WheelScrollTarget
{
public:
    bool isScrollable() const override { return onScreen; }
    qreal origin() const override { return x; }
    qreal scrollableWidth() const override { return width; }
    void setOrigin(qreal to) override
    {
        x = to;
        writes.append(to);
    }

    qreal x = 0;
    qreal width = 1000;
    bool onScreen = true;
    QList<qreal> writes;
};

// Frames until the run ends (bounded).
int runToEnd(WheelSmoothScroller &scroller)
{
    int frames = 0;
    while (scroller.isAnimating() && frames < 1000) {
        scroller.tick();
        ++frames;
    }
    return frames;
}

TEST(WheelSmoothScroller, QuickNotchesAddUpOnTheRunningTarget)
{
    WheelSmoothScroller scroller;
    FakeScrollTarget view;
    EXPECT_FALSE(scroller.isAnimating()) << "no timer while idle";
    scroller.scroll(view, -1);
    scroller.tick();
    scroller.scroll(view, -1);
    scroller.scroll(view, -1);
    EXPECT_DOUBLE_EQ(scroller.target(), 60);
    EXPECT_TRUE(scroller.isAnimating());
    runToEnd(scroller);
    EXPECT_DOUBLE_EQ(view.x, 60);
    EXPECT_FALSE(scroller.isAnimating());
}

TEST(WheelSmoothScroller, BothEndsAreClampedAndReachedExactly)
{
    struct Case
    {
        const char *name;
        qreal from;
        qreal notches;
        qreal expected;
    };
    const Case cases[] = {
        { "past the start", 10, 3, 0 },
        { "past the end", 990, -2, 1000 },
        { "already at the end", 1000, -1, 1000 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WheelSmoothScroller scroller;
        FakeScrollTarget view;
        view.x = c.from;
        scroller.scroll(view, c.notches);
        EXPECT_DOUBLE_EQ(scroller.target(), c.expected);
        runToEnd(scroller);
        EXPECT_EQ(view.x, c.expected);
        EXPECT_FALSE(scroller.isAnimating());
    }
}

TEST(WheelSmoothScroller, EachFrameCoversTwentyTwoPercentAndTheLastLandsOnTheTarget)
{
    WheelSmoothScroller scroller;
    FakeScrollTarget view;
    view.x = 100;
    scroller.scroll(view, -1);
    scroller.tick();
    EXPECT_DOUBLE_EQ(view.x, 104.4);
    runToEnd(scroller);
    ASSERT_GE(view.writes.size(), 3);
    for (qsizetype i = 1; i + 1 < view.writes.size(); ++i) {
        const qreal before = view.writes.at(i - 1);
        EXPECT_NEAR(view.writes.at(i), before + (120 - before) * 0.22, 1e-9) << "frame " << i;
    }
    // The last frame starts less than 0.5 away and sets the target itself; the one before was
    // still 0.5 or more away.
    const qsizetype last = view.writes.size() - 1;
    EXPECT_LT(120 - view.writes.at(last - 1), 0.5);
    EXPECT_GE(120 - view.writes.at(last - 2), 0.5);
    EXPECT_EQ(view.writes.at(last), 120);
}

TEST(WheelSmoothScroller, AMoveBySomethingElseStopsTheRunWithoutPullingBack)
{
    WheelSmoothScroller scroller;
    FakeScrollTarget view;
    scroller.scroll(view, -5);
    scroller.tick();
    scroller.tick();
    // A shift of up to a pixel is still the run's own.
    view.x += 0.9;
    scroller.tick();
    EXPECT_TRUE(scroller.isAnimating());
    view.x += 1.5;
    const qreal movedTo = view.x;
    scroller.tick();
    EXPECT_FALSE(scroller.isAnimating());
    EXPECT_EQ(view.x, movedTo);
    // The next notch starts from where the view stands, not from the old target.
    scroller.scroll(view, -1);
    EXPECT_DOUBLE_EQ(scroller.target(), movedTo + 20);
}

TEST(WheelSmoothScroller, ContentShrinkingDuringARunClampsTheTargetAtTheNextFrame)
{
    WheelSmoothScroller scroller;
    FakeScrollTarget view;
    view.x = 40;
    scroller.scroll(view, -4);
    EXPECT_DOUBLE_EQ(scroller.target(), 120);
    view.width = 50;
    scroller.tick();
    EXPECT_DOUBLE_EQ(scroller.target(), 50);
    runToEnd(scroller);
    EXPECT_EQ(view.x, 50);
}

TEST(WheelSmoothScroller, CancelAndALostViewStopTheTimer)
{
    WheelSmoothScroller scroller;
    auto view = std::make_unique<FakeScrollTarget>();
    scroller.scroll(*view, -3);
    scroller.tick();
    const qreal reached = view->x;
    scroller.cancel();
    EXPECT_FALSE(scroller.isAnimating());
    EXPECT_EQ(view->x, reached);
    // Reopened: the next notch starts from the view's origin.
    scroller.scroll(*view, -1);
    EXPECT_DOUBLE_EQ(scroller.target(), reached + 20);

    view->onScreen = false;
    scroller.tick();
    EXPECT_FALSE(scroller.isAnimating());
    view->onScreen = true;
    scroller.scroll(*view, -1);
    view.reset();
    scroller.tick();
    EXPECT_FALSE(scroller.isAnimating());
}

QWheelEvent wheel(QWidget &over, QPoint angle, QPoint pixels = {})
{
    const QPointF at = QRectF(over.rect()).center();
    return QWheelEvent(at, over.mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
}

// The real frame timer over a list view whose horizontal scroll bar has whole pixels only.
TEST(WheelSmoothScroller, WheelNotchesEaseAListViewSidewaysToTheWholeTarget)
{
    QStandardItemModel model;
    for (int i = 0; i < 40; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("card %1").arg(i)));
    QListView view;
    view.setFlow(QListView::LeftToRight);
    view.setWrapping(false);
    view.setUniformItemSizes(true);
    view.setGridSize(QSize(100, 50));
    view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setModel(&model);
    view.resize(400, 80);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QScrollBar &bar = *view.horizontalScrollBar();
    ASSERT_GT(bar.maximum(), 200);

    WheelSmoothScroller scroller;
    // Mostly sideways: not the smoother's.
    EXPECT_FALSE(scroller.handleWheel(view, wheel(view, { -240, 120 })));
    EXPECT_TRUE(scroller.handleWheel(view, wheel(view, { 0, -120 })));
    EXPECT_TRUE(scroller.handleWheel(view, wheel(view, { 10, -240 })));
    EXPECT_DOUBLE_EQ(scroller.target(), 60);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scroller.isAnimating(); }, 3000));
    EXPECT_EQ(bar.value(), 60);

    // Pixel deltas move at once and cancel a run.
    EXPECT_TRUE(scroller.handleWheel(view, wheel(view, { 0, -120 })));
    EXPECT_TRUE(scroller.handleWheel(view, wheel(view, { 0, 0 }, { 0, 15 })));
    EXPECT_FALSE(scroller.isAnimating());
    EXPECT_EQ(bar.value(), 45);

    // A view with nothing to scroll sideways is left alone.
    view.resize(20000, 80);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.maximum() == 0; }, 2000));
    EXPECT_FALSE(scroller.handleWheel(view, wheel(view, { 0, -120 })));
}

} // namespace
} // namespace mopsel::test
