// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "Core/Support/Logging.h"
#include "UI/Panel/Lists/GridPageIndicator.h"
#include "UI/Panel/Lists/GridScrollProgress.h"

using namespace std::chrono_literals;

namespace mopsel::test {
namespace {

// The expected values follow from three steps. The ratio is viewport / content, at most 1. The
// fraction is offset / (content - viewport), held between 0 and 1. The thumb is ratio * 504 long,
// at least 26, and starts at fraction * (504 - length). For the first case that is 400 / 1000 =
// 0.4, 300 / 600 = 0.5, 201.6 long and 0.5 * 302.4 = 151.2 down. With a ratio of 1 there is no
// thumb.
TEST(GridScrollProgressUpdate, GivesTheShareAndTheFractionAndTheThumb)
{
    struct Case
    {
        const char *name;
        qreal offset, viewport, content;
        qreal ratio, fraction;
        std::optional<GridPageIndicator::Thumb> thumb; // on a 504 track, 26 at least
    };
    const Case cases[] = {
        { "a page and a half", 300, 400, 1000, 0.4, 0.5, GridPageIndicator::Thumb { 201.6, 151.2 } },
        { "a long list: the minimum thumb", 0, 20, 10000, 0.002, 0, GridPageIndicator::Thumb { 26, 0 } },
        { "rubber band above the top", -30, 400, 1000, 0.4, 0, GridPageIndicator::Thumb { 201.6, 0 } },
        { "past the end", 900, 400, 1000, 0.4, 1, GridPageIndicator::Thumb { 201.6, 302.4 } },
        { "content shorter than the view", 0, 528, 400, 1, 0, std::nullopt },
        { "content as tall as the view", 0, 528, 528, 1, 0, std::nullopt },
        { "an empty grid", 0, 528, 0, 1, 0, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, so that values left by the case before cannot swallow a
        // small change.
        GridScrollProgress progress;
        progress.update(c.offset, c.viewport, c.content);
        EXPECT_NEAR(progress.visibleRatio(), c.ratio, 1e-9);
        EXPECT_NEAR(progress.fraction(), c.fraction, 1e-9);
        const auto thumb
            = GridPageIndicator::thumb(progress.visibleRatio(), progress.fraction(), 504, 26);
        // Has to stop the test on a mismatch, since the expected thumb is dereferenced next.
        ASSERT_EQ(thumb.has_value(), c.thumb.has_value());
        if (thumb) {
            EXPECT_NEAR(thumb->length, c.thumb->length, 1e-9);
            EXPECT_NEAR(thumb->offset, c.thumb->offset, 1e-9);
        }
    }
}

// Time moves only through clock.advance, so the checks can stand one millisecond before and
// exactly on the end of the delay.
TEST(GridScrollProgressDimming, DimsAfterTheDelayAndIgnoresTheDeadBand)
{
    ManualClock clock;
    GridScrollProgress progress(clock);
    EXPECT_EQ(progress.dimDelay(), 1100ms);
    progress.setDimDelay(1000ms);
    QSignalSpy fraction(&progress, &GridScrollProgress::fractionChanged);
    progress.update(300, 400, 1000);
    EXPECT_FALSE(progress.isDimmed());
    ASSERT_TRUE(progress.isDimPending());
    clock.advance(300ms);
    // Less than 0.0005 in both values: nothing written, and the delay runs on.
    progress.update(300.2, 400, 1000);
    // 300.2 / 600 is 0.50033, which is 0.00033 from the value held. The signal count stays at the
    // one from the first update, and 1000 - 300 = 700 ms remain.
    EXPECT_EQ(fraction.size(), 1);
    EXPECT_EQ(progress.dimRemaining(), 700ms);
    clock.advance(700ms - 1ms);
    EXPECT_FALSE(progress.isDimmed());
    clock.advance(1ms);
    EXPECT_TRUE(progress.isDimmed());
    EXPECT_FALSE(progress.isDimPending());

    // A real change brightens it and waits the full delay again.
    progress.update(310, 400, 1000);
    EXPECT_FALSE(progress.isDimmed());
    clock.advance(999ms);
    EXPECT_FALSE(progress.isDimmed());
    clock.advance(1ms);
    EXPECT_TRUE(progress.isDimmed());

    // A reset brightens it and leaves it bright until the next scroll.
    progress.reset();
    EXPECT_FALSE(progress.isDimmed());
    EXPECT_EQ(progress.fraction(), 0);
    // A reset takes back the position but keeps the ratio, which depends on the sizes and not on
    // the scrolling.
    EXPECT_NEAR(progress.visibleRatio(), 0.4, 1e-9);
    EXPECT_FALSE(progress.isDimPending());
    clock.advance(5000ms);
    EXPECT_FALSE(progress.isDimmed());
    progress.update(10, 400, 1000);
    EXPECT_FALSE(progress.isDimmed());
    EXPECT_TRUE(progress.isDimPending());
}

// Each step moves the fraction by 5 / 600, about 0.008, well over the dead band. The steps take
// 1600 ms in all, longer than the default delay of 1100 ms, so a delay that was not restarted
// would have dimmed it by the end.
TEST(GridScrollProgressDimming, ScrollingOnPostponesItWithOneWaitingStep)
{
    ManualClock clock;
    GridScrollProgress progress(clock);
    for (int step = 1; step <= 100; ++step) {
        progress.update(step * 5, 400, 1000);
        clock.advance(16ms);
    }
    EXPECT_FALSE(progress.isDimmed());
    // Restarting the delay replaces the waiting step; a hundred updates must not leave a hundred
    // of them on the clock.
    EXPECT_EQ(clock.pendingSteps(), 1);
    // The last update was followed by 16 ms, which already count towards the delay.
    clock.advance(GridScrollProgress::defaultDimDelay - 16ms);
    EXPECT_TRUE(progress.isDimmed());
    EXPECT_EQ(clock.pendingSteps(), 0);
}

TEST(GridScrollProgressLog, WritesOneLinePerCrossingOfTheHiddenShare)
{
    LogCapture log(lcUi());
    GridScrollProgress progress;
    progress.update(0, 528, 400);
    progress.update(0, 528, 1314);
    progress.update(10, 528, 1314);
    progress.update(0, 528, 2000);
    progress.update(0, 528, 528);
    progress.update(0, 528, 500);
    EXPECT_EQ(log.messages(QtDebugMsg),
              (QStringList { QStringLiteral("gridPageIndicator shown (geometry, visibleRatio=0.402)"),
                             QStringLiteral("gridPageIndicator hidden (geometry, visibleRatio=1.000)") }));
}

TEST(GridPageIndicatorView, FadesWhenDimmedAndStaysOutOfTheWay)
{
    GridScrollProgress progress;
    bool motion = false;
    // The motion setting is passed as a function and read when the opacity changes, so the test
    // can switch it later through the captured variable.
    GridPageIndicator indicator(progress, 504, 4, 26, [&] { return motion; });
    indicator.show();
    EXPECT_TRUE(indicator.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(indicator.trackRect(), QRectF(3, 3, 4, 504));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&indicator);
    ASSERT_TRUE(accessible);
    EXPECT_TRUE(accessible->state().invisible);

    progress.setDimDelay(1ms);
    progress.update(300, 400, 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress.isDimmed(); }, 2000));
    // With motion off the opacity jumps, so it has its final value as soon as the dimming is seen.
    EXPECT_EQ(indicator.drawnOpacity(), GridPageIndicator::dimmedOpacity);

    // With motion on it brightens over 0.25 s.
    motion = true;
    progress.reset();
    // Read straight after the reset, this shows that the brightening has begun from the dimmed
    // value instead of jumping to 1.
    EXPECT_LT(indicator.drawnOpacity(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return indicator.drawnOpacity() == 1; }, 2000));
}

} // namespace
} // namespace mopsel::test
