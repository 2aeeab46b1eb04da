// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "UI/Shared/WindowLevels.h"

namespace mopsel {
namespace {

TEST(WindowLevelsSetLevel, AboveZeroStaysOnTopAndZeroDoesNot)
{
    QWidget window;
    EXPECT_EQ(WindowLevels::level(window), 0);
    WindowLevels::setLevel(window, WindowLevels::floatingPanel);
    EXPECT_EQ(WindowLevels::level(window), 25);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    WindowLevels::setLevel(window, WindowLevels::modalDialog);
    EXPECT_EQ(WindowLevels::level(window), 26);
    WindowLevels::setLevel(window, WindowLevels::normal);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(WindowLevelsSetLevel, SameHintOnAVisibleWindowDoesNotRecreateIt)
{
    QWidget window;
    WindowLevels::setLevel(window, WindowLevels::floatingPanel);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const WId before = window.winId();
    WindowLevels::setLevel(window, WindowLevels::modalDialog);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.winId(), before);
}

} // namespace
} // namespace mopsel
