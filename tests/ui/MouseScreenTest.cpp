// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "UI/Shared/MouseScreen.h"

namespace mopsel {
namespace {

// Checks how a screen is chosen for the pointer and how a window is centred on it. Both rules are
// plain functions over rectangles, so they can be tried with made-up screen layouts; the last test
// asks for the real screen of the running application.
TEST(MouseScreenChoice, FirstFrameHoldingThePointerElsePrimaryElseFirst)
{
    // A QRect of width 1280 at 0 covers columns 0 to 1279, so neighbouring frames share no pixel
    // and column 1280 belongs to the second.
    const QList<QRect> twoSideBySide { QRect(0, 0, 1280, 1024), QRect(1280, 0, 1280, 1024) };
    const QList<QRect> overlapping { QRect(0, 0, 1000, 1000), QRect(500, 500, 1000, 1000) };
    const struct
    {
        const char *name;
        QPoint point;
        QList<QRect> frames;
        // An index into the frames. One past the end, such as 7 of 2, is treated like no primary.
        std::optional<qsizetype> primary;
        std::optional<qsizetype> expected;
    } cases[] = {
        { "on the first", { 10, 10 }, twoSideBySide, 0, 0 },
        { "on the second", { 1500, 300 }, twoSideBySide, 0, 1 },
        { "last column of the first", { 1279, 0 }, twoSideBySide, 1, 0 },
        { "first column of the second", { 1280, 1023 }, twoSideBySide, 0, 1 },
        { "below every screen: primary", { 100, 1024 }, twoSideBySide, 1, 1 },
        { "outside, no primary: first", { -5, -5 }, twoSideBySide, std::nullopt, 0 },
        { "outside, stale primary: first", { -5, -5 }, twoSideBySide, 7, 0 },
        { "overlap: first in list order", { 700, 700 }, overlapping, 1, 0 },
        { "no screens", { 0, 0 }, {}, std::nullopt, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screenIndexUnder(c.point, c.frames, c.primary), c.expected);
    }
}

TEST(MouseScreenChoice, CentredOriginRoundsHalvesTowardsTheTopLeft)
{
    EXPECT_EQ(centredOrigin(QRect(0, 0, 1280, 1024), QSize(400, 200)), QPoint(440, 412));
    // 1280 + 879 / 2 = 1719.5 becomes 1719, and 25 + 799 / 2 = 424.5 becomes 424.
    EXPECT_EQ(centredOrigin(QRect(1280, 25, 1280, 999), QSize(401, 200)), QPoint(1719, 424));
    // (100 - 201) / 2 = -50.5 must go down to -51; integer division would cut it to -50.
    EXPECT_EQ(centredOrigin(QRect(0, 0, 100, 100), QSize(201, 100)), QPoint(-51, 0));
}

TEST(MouseScreenChoice, RealScreenListGivesAScreen)
{
    QScreen *screen = mouseScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(QGuiApplication::screens().contains(screen));
}

} // namespace
} // namespace mopsel
