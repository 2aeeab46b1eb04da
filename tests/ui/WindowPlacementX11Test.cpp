// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <QWidget>

#include "UI/Shared/MouseScreen.h"
#include "UI/Shared/WindowPlacement.h"
#include "support/TestSupport.h"

namespace mopsel {
namespace {

// An ordinary window shown centred under the window manager stands centred by the frame it
// ends up with: a frame that comes after the exposure neither shifts it nor leaves it centred
// by its bare size.
TEST(WindowPlacementOnX11, AShownWindowStandsCentredByItsFrame)
{
    MOPSEL_REQUIRE_X11();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Placed"));
    window.resize(400, 300);
    WindowPlacement::showCentredOnMouseScreen(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !WindowPlacement::isSettling(window); }, 10000));
    const QRect area = mouseScreen()->availableGeometry();
    const auto centred = [&] {
        const QSize size = window.frameGeometry().size();
        return QRect(centredOrigin(area, size), size);
    };
    // The window system reports the last move a moment after it is made.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry() == centred(); }, 3000))
        << "frame " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
}

} // namespace
} // namespace mopsel
