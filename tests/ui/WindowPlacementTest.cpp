// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "UI/Shared/MouseScreen.h"
#include "UI/Shared/WindowPlacement.h"

namespace mopsel {
namespace {

// A window shown centred is put back while its placement settles (as after a window manager's
// late frame), and is left to the user after that and once it is closed.
TEST(WindowPlacementWatch, PutsBackWhileSettlingThenLeavesTheWindowToTheUser)
{
    enum class Moved { whileSettling, afterSettling, afterClosing };
    const struct
    {
        const char *name;
        Moved moved;
        bool putBack;
    } cases[] = {
        { "moved while settling: put back", Moved::whileSettling, true },
        { "moved by the user after the watch: stays", Moved::afterSettling, false },
        { "closed, then moved: stays", Moved::afterClosing, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        window.resize(300, 200);
        // Placed by hand first, so Qt's own placement cannot make the test pass.
        window.move(3, 5);
        WindowPlacement::showCentredOnMouseScreen(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QPoint centred
            = centredOrigin(mouseScreen()->availableGeometry(), window.frameGeometry().size());
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.pos() == centred; }, 10000));
        switch (c.moved) {
        case Moved::whileSettling:
            ASSERT_TRUE(WindowPlacement::isSettling(window));
            break;
        case Moved::afterSettling:
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !WindowPlacement::isSettling(window); }, 10000));
            break;
        case Moved::afterClosing:
            window.close();
            EXPECT_FALSE(WindowPlacement::isSettling(window));
            break;
        }
        const QPoint shifted = centred + QPoint(20, 0);
        window.move(shifted);
        if (c.putBack) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return window.pos() == centred; }, 10000));
        } else {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(window.pos(), shifted);
        }
    }
}

} // namespace
} // namespace mopsel
